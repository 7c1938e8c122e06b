#pragma once

#include <juce_core/juce_core.h>

// The settings store: "session.json" in the data folder, read through a
// cache and replaced whole on every change.
namespace SettingsStore
{
    // "session.json" as an object; anything unreadable reads as an empty object.
    juce::var loadSession();
    // Replaces "session.json" whole (owner-only file). Returns false when the
    // write failed; the old file is then left as it was.
    bool saveSession (const juce::var& object);
    // How many times this process has read and parsed "session.json" from
    // disk. Reads are served from memory while the file stays as this process
    // last read or wrote it; the start-up benchmark reports the count.
    int sessionFileReads() noexcept;

    int sessionInt (const juce::String& key, int defaultValue, int minValue, int maxValue);
    bool sessionBool (const juce::String& key);
    double sessionUnit (const juce::String& key, double defaultValue);
    double sessionDouble (const juce::String& key, double defaultValue, double minValue, double maxValue);
    float sessionLevel (const juce::String& key, float defaultValue, float maxValue);
    juce::String sessionString (const juce::String& key);
    // The same reads from an object loadSession gave, for restores that
    // read many keys at once.
    int sessionIntIn (const juce::var& session, const juce::String& key, int defaultValue, int minValue, int maxValue);
    bool sessionBoolIn (const juce::var& session, const juce::String& key);

    void setSessionBool (const juce::String& key, bool value);
    void setSessionInt (const juce::String& key, int value);
    void setSessionDouble (const juce::String& key, double value);
    void setSessionLevel (const juce::String& key, float value, float maxValue);
    void setSessionVolume (const juce::String& volumeKey, const juce::String& muteKey, bool muted, float value);
    void setSessionString (const juce::String& key, const juce::String& value);
}
