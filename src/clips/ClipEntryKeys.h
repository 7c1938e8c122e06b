#pragma once

#include "clips/Clip.h"

// The keys of one clip entry, shared by "clip-list.json" and the work file:
// the writer emits them in their fixed order, the reader clamps every value
// and upgrades older layouts.
namespace MainHelpers
{
    // The key's number clamped to 0..1 when present, else the default.
    float readUnitKey (const juce::var& object, const juce::Identifier& key, float defaultValue);

    void writeClipEqKeys (juce::DynamicObject& object, const Clip& clip);
    void readClipEqKeys (const juce::var& object, Clip& clip);
    void writeClipFxKeys (juce::DynamicObject& object, const Clip& clip);
    void readClipFxKeys (const juce::var& object, Clip& clip);
    void writeClipEditedKeys (juce::DynamicObject& object, const Clip& clip);
    void readClipEditedKeys (const juce::var& object, Clip& clip);

    // One stored entry (keys 1 to 104 in order, with "fxWasOn" and "dynWasOn"
    // only while set) and the key reader for one
    // (everything but the id and the audio sources; no analysis).
    juce::var clipEntryToVar (const Clip& clip);

    // The same entry written straight into a list text as the JSON writer
    // would lay it out at that indent (the list writer's fast path).
    void appendClipEntryText (juce::MemoryOutputStream& out, const Clip& clip, int indent);
    void readClipEntryKeys (const juce::var& entry, Clip& clip);

    // The FX extras line: "dt", "ct", "rx", "dx", "cx", "har".
    juce::String fxExtraText (const FxSettings& fx);
    bool harmonyIsDefault (const HarmonySettings& harmony);
    void parseFxExtra (const juce::String& text, FxSettings& fx);
}
