#pragma once

#include "base/BackgroundWork.h"
#include "base/DataFolders.h"
#include "base/SettingsStore.h"
#include "base/TextNumbers.h"
#include "base/JsonFields.h"

#include <juce_core/juce_core.h>
#include <algorithm>
#include <cmath>
#include <limits>

// Readers of one field of a stored clip entry: absent keys give the caller's
// value, numbers are clamped, text and flags follow the JSON conversions.
namespace ClipJson
{
    inline const juce::var* property (const juce::var& object, const juce::Identifier& key)
    {
        if (auto* o = object.getDynamicObject())
            if (auto* v = o->getProperties().getVarPointer (key))
                return v;
        return nullptr;
    }

    inline bool has (const juce::var& object, const juce::Identifier& key) { return property (object, key) != nullptr; }

    // A number as the JSON conversion gives it, NaN read as 0.
    inline double number (const juce::var& v)
    {
        double d = 0;
        if (v.isInt() || v.isInt64() || v.isBool())
            d = (double) (juce::int64) v;
        else
            d = (double) v;
        return std::isnan (d) ? 0.0 : d;
    }

    inline double readNumber (const juce::var& o, const juce::Identifier& key, double absent, double lo, double hi)
    {
        if (auto* v = property (o, key))
            return std::clamp (number (*v), lo, hi);
        return absent;
    }

    inline float readFloat (const juce::var& o, const juce::Identifier& key, float absent, float lo, float hi)
    {
        return (float) readNumber (o, key, absent, lo, hi);
    }

    // A double truncated toward zero and saturated to the 64-bit range: the
    // range's top, 2^63 - 1, has no double, so the test is against 2^63
    // itself. NaN reads as 0.
    inline juce::int64 saturatedInt64 (double d) noexcept
    {
        constexpr double twoTo63 = 9223372036854775808.0;
        if (std::isnan (d))
            return 0;
        if (d >= twoTo63)
            return std::numeric_limits<juce::int64>::max();
        if (d < -twoTo63)
            return std::numeric_limits<juce::int64>::min();
        return (juce::int64) d;
    }

    inline juce::int64 readInt64 (const juce::var& o, const juce::Identifier& key, juce::int64 absent, juce::int64 lo, juce::int64 hi)
    {
        auto* v = property (o, key);
        if (v == nullptr)
            return absent;
        if (v->isInt() || v->isInt64() || v->isBool())
            return std::clamp ((juce::int64) *v, lo, hi);
        if (v->isString())
            return std::clamp (TextNumbers::leadingInt64 (v->toString()), lo, hi);
        return std::clamp (saturatedInt64 (number (*v)), lo, hi);
    }

    inline int readInt (const juce::var& o, const juce::Identifier& key, int absent, int lo, int hi)
    {
        return (int) readInt64 (o, key, absent, lo, hi);
    }

    constexpr int intMin = std::numeric_limits<int>::min();
    constexpr int intMax = std::numeric_limits<int>::max();

    inline bool readBool (const juce::var& o, const juce::Identifier& key) { return JsonFields::jsonBool (o, key); }
    inline juce::String readText (const juce::var& o, const juce::Identifier& key) { return JsonFields::jsonString (o, key); }
}
