/*
 * Reads and writes single settings in one JSON object on disk. A getter loads the whole file,
 * looks its key up and forces the value into a usable range, or falls back when the key is absent.
 * A setter first compares with what is stored and leaves the file alone when nothing really
 * changed; otherwise it loads the object, changes it and writes it back whole. No state is held in
 * memory between calls, so each call sees the file as it is then.
 */
#include "app/MainHelpers.h"

#include <cmath>

namespace
{
    juce::File sessionFile() { return MainHelpers::dataFolder().getChildFile ("session.json"); }

    // `present` tells a missing key from one stored as null or zero, which the returned var alone
    // would not.
    juce::var sessionValue (const juce::String& key, bool& present)
    {
        auto object = MainHelpers::loadSession();
        auto* dyn = object.getDynamicObject();
        present = dyn != nullptr && dyn->hasProperty (key);
        return present ? dyn->getProperty (key) : juce::var();
    }

    // JUCE's var converts strings with their leading number; keep that rule.
    double toDouble (const juce::var& v) { return v.isString() ? v.toString().getDoubleValue() : (double) v; }
    int toInt (const juce::var& v) { return v.isString() ? v.toString().getIntValue() : (int) v; }

    void setKey (const juce::String& key, const juce::var& value)
    {
        // The other keys survive because the whole object is loaded first. The pointer needs no
        // null check: loadSession falls back to an empty object when the file is missing or does
        // not parse to one.
        auto object = MainHelpers::loadSession();
        object.getDynamicObject()->setProperty (key, value);
        MainHelpers::saveSession (object);
    }
}

namespace MainHelpers
{
    juce::var loadSession()
    {
        const auto file = sessionFile();
        if (file.existsAsFile())
        {
            auto parsed = juce::JSON::parse (file.loadFileAsString());
            if (parsed.getDynamicObject() != nullptr && ! parsed.isArray())
                return parsed;
        }
        return juce::var (new juce::DynamicObject());
    }

    void saveSession (const juce::var& object)
    {
        auto text = juce::JSON::toString (object, false, 15);
        // Existing CRLF pairs become LF first, so the second replace cannot turn them into CR CR
        // LF.
        text = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
        sessionFile().replaceWithText (text, false, false, nullptr);
    }

    int sessionInt (const juce::String& key, int defaultValue, int minValue, int maxValue)
    {
        bool present = false;
        const auto v = sessionValue (key, present);
        if (! present)
            return defaultValue;
        const int value = toInt (v);
        // Only a stored value is limited: with a range of 20 to 300, a stored 500 reads as 300,
        // while the default is returned as given.
        return value < minValue ? minValue : (value > maxValue ? maxValue : value);
    }

    bool sessionBool (const juce::String& key)
    {
        bool present = false;
        const auto v = sessionValue (key, present);
        if (! present)
            return false;
        if (v.isBool())
            return (bool) v;
        // Numbers are cut to int before the test, so 0.5 reads as false. Text counts as true only
        // when it spells "true" in any case; "1" is false.
        if (v.isInt() || v.isInt64() || v.isDouble())
            return (int) v != 0;
        return v.toString().equalsIgnoreCase ("true");
    }

    double sessionUnit (const juce::String& key, double defaultValue)
    {
        bool present = false;
        const auto v = sessionValue (key, present);
        return present ? juce::jlimit (0.0, 1.0, toDouble (v)) : defaultValue;
    }

    double sessionDouble (const juce::String& key, double defaultValue, double minValue, double maxValue)
    {
        bool present = false;
        const auto v = sessionValue (key, present);
        const double value = present ? toDouble (v) : 0.0;
        // Infinity and NaN give the default. NaN would pass both range comparisons below
        // unchanged.
        if (! present || ! std::isfinite (value))
            return defaultValue;
        return value < minValue ? minValue : (value > maxValue ? maxValue : value);
    }

    float sessionLevel (const juce::String& key, float defaultValue, float maxValue)
    {
        bool present = false;
        const auto v = sessionValue (key, present);
        const double value = present ? toDouble (v) : 0.0;
        if (! present || ! std::isfinite (value))
            return defaultValue;
        const float f = (float) value;
        return f < 0.0f ? 0.0f : (f > maxValue ? maxValue : f);
    }

    juce::String sessionString (const juce::String& key)
    {
        bool present = false;
        const auto v = sessionValue (key, present);
        return present ? v.toString() : juce::String();
    }

    void setSessionBool (const juce::String& key, bool value)
    {
        bool present = false;
        sessionValue (key, present);
        // An absent key also reads as false, so presence is checked separately: storing false for
        // a new key still writes it.
        if (present && sessionBool (key) == value)
            return;
        setKey (key, value);
    }

    void setSessionInt (const juce::String& key, int value)
    {
        bool present = false;
        const auto v = sessionValue (key, present);
        if (present && toInt (v) == value)
            return;
        setKey (key, value);
    }

    void setSessionDouble (const juce::String& key, double value)
    {
        bool present = false;
        const auto v = sessionValue (key, present);
        // Differences under 0.001 are not written: with 120 stored, 120.0005 leaves the file
        // alone. A stored value that is not finite is always replaced.
        if (present && std::isfinite (toDouble (v)) && std::abs (toDouble (v) - value) < 0.001)
            return;
        setKey (key, value);
    }

    void setSessionLevel (const juce::String& key, float value, float maxValue)
    {
        // Limited before the comparison, so with a maximum of 1 and 1 stored, repeated calls with
        // 1.3 write nothing.
        const float clamped = value < 0.0f ? 0.0f : (value > maxValue ? maxValue : value);
        bool present = false;
        const auto v = sessionValue (key, present);
        if (present && std::abs ((float) toDouble (v) - clamped) < 0.0005f)
            return;
        setKey (key, (double) clamped);
    }

    void setSessionVolume (const juce::String& volumeKey, const juce::String& muteKey, bool muted, float value)
    {
        const float clamped = juce::jlimit (0.0f, 1.0f, value);
        auto object = loadSession();
        auto* dyn = object.getDynamicObject();
        // Both keys must exist and match to skip the write; otherwise both are set on the same
        // object and go out in one save.
        if (dyn->hasProperty (volumeKey) && dyn->hasProperty (muteKey)
            && std::abs ((float) toDouble (dyn->getProperty (volumeKey)) - clamped) < 0.0005f
            && sessionBool (muteKey) == muted)
            return;
        dyn->setProperty (volumeKey, (double) clamped);
        dyn->setProperty (muteKey, muted);
        saveSession (object);
    }

    void setSessionString (const juce::String& key, const juce::String& value)
    {
        // An absent key reads as empty text, so setting an empty value on it adds no key.
        if (sessionString (key) == value)
            return;
        setKey (key, value);
    }
}
