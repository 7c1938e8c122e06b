#pragma once

#include <juce_core/juce_core.h>
#include <vector>

// The keys of "session.json": type, the value used when a key is absent,
// the range a read clamps to, and the subsystem that owns it. Owners read
// through the typed accessors with these values; the helpers below do it
// from the table so a key's default and range live in one place.
namespace SessionKeys
{
    enum class Type { boolean, integer, number, level, text, object, array };

    struct Key
    {
        juce::String name;
        Type type;
        double absent = 0.0;     // numbers and booleans (1 = true)
        double minimum = 0.0;
        double maximum = 0.0;
        int owner = 0;           // subsystem number
        bool computedDefault = false; // the absent value comes from the running program
        bool writtenOnly = false;
    };

    constexpr int numSections = 35;

    // Every named key, families expanded ("zoneSize0".."zoneSize3", ...).
    const std::vector<Key>& table();
    const Key* find (const juce::String& name);

    // The size key of section i (0..34); any other number gives "section".
    juce::String sectionKey (int section);

    // Reads through the typed accessors with the key's table default and
    // range; a computed default is passed by the caller.
    int readInt (const juce::String& name);
    int readInt (const juce::String& name, int computedDefault);
    double readNumber (const juce::String& name);
    float readLevel (const juce::String& name);
    float readLevel (const juce::String& name, float computedDefault);
    // Booleans whose absent value is true are read only when present.
    bool readBool (const juce::String& name);
}
