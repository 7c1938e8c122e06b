#pragma once

#include "clips/Clip.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <functional>
#include <vector>

// "clip-list.json" (version 2) and the clips' 32-bit float WAVs in
// "session-clips", both in the data folder. The per-clip key groups are
// shared with the work file.
namespace MainHelpers
{
    // The data folder's "session-clips", created when missing.
    juce::File sessionClipsFolder();

    // Cleaned id + "-" + hash of the id + ".wav".
    juce::String sessionWavName (const juce::String& id);

    // True for an existing regular file (not a folder, FIFO or device).
    bool isRegularFile (const juce::File& file);

    // The key's number clamped to 0..1 when present, else the default.
    float readUnitKey (const juce::var& object, const juce::Identifier& key, float defaultValue);

    void writeClipEqKeys (juce::DynamicObject& object, const Clip& clip);
    void readClipEqKeys (const juce::var& object, Clip& clip);
    void writeClipFxKeys (juce::DynamicObject& object, const Clip& clip);
    void readClipFxKeys (const juce::var& object, Clip& clip);
    void writeClipEditedKeys (juce::DynamicObject& object, const Clip& clip);
    void readClipEditedKeys (const juce::var& object, Clip& clip);

    // One stored entry (keys 1 to 104 in order) and the key reader for one
    // (everything but the id and the audio sources; no analysis).
    juce::var clipEntryToVar (const Clip& clip);
    void readClipEntryKeys (const juce::var& entry, Clip& clip);

    // The FX extras line: "dt", "ct", "rx", "dx", "cx", "har".
    juce::String fxExtraText (const FxSettings& fx);
    bool harmonyIsDefault (const HarmonySettings& harmony);
    void parseFxExtra (const juce::String& text, FxSettings& fx);
}

// Saving and loading the list, apart from the main component so that the
// library and its tests can run them on any vector of clips.
namespace ClipListFile
{
    juce::File listFile();   // "clip-list.json" in the data folder

    // Writes the WAVs that are needed and the list. True when every needed
    // WAV and the list were written; on failure the previous list stays.
    bool save (std::vector<Clip>& clips);

    struct Hooks
    {
        std::function<bool (Clip&, const juce::File&)> loadAudio;   // required
        std::function<void (Clip&)> quickAnalyze;                   // optional
    };

    struct LoadResult
    {
        int loaded = 0;           // clips appended
        bool saveNeeded = false;  // the caller saves the list once (upgrade, dropped entries, new WAVs)
    };

    // Reads the list into `clips` (expected empty). An empty or missing list
    // is written at once as an empty version 2 list.
    LoadResult load (std::vector<Clip>& clips, const Hooks& hooks);

    // Reads a clip's audio through the format manager: MP3 frame size
    // correction, the 172,800,000-sample limit, rate and channel count.
    bool loadClipAudio (juce::AudioFormatManager& formats, Clip& clip, const juce::File& file);
}
