#pragma once

#include "clips/Clip.h"
#include "clips/ClipEntryKeys.h"
#include "clips/ClipListMerge.h"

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

}

// Saving and loading the list, apart from the main component so that the
// library and its tests can run them on any vector of clips.
namespace ClipListFile
{
    juce::File listFile();   // "clip-list.json" in the data folder

    // The list text of these clips ("version" 2 and their entries).
    juce::String listText (const std::vector<const Clip*>& stored);

    // Writes the WAVs that are needed and the list. True when every needed
    // WAV and the list were written; on failure the previous list stays and
    // the failure is reported (SaveFailures). When another copy changed the
    // file since this process last read or wrote it, its changes are merged
    // in by clip id (ClipListMerge).
    // `listWritten` tells whether the list file itself was stored (a clip
    // whose WAV failed is only left out of it).
    bool save (std::vector<Clip>& clips, bool* listWritten = nullptr);
    // The same with what the caller knows of the file (a copy of its own).
    bool save (std::vector<Clip>& clips, ClipListMerge::State& known, bool* listWritten = nullptr);

    // The list as this process last read or wrote it (with what another
    // copy on the same data folder stored, when saves merged it in): each
    // entry's text and its session WAV. False when it has neither read nor
    // written the list.
    struct StoredEntry
    {
        std::string text;
        juce::File session;
    };
    bool storedEntries (std::vector<StoredEntry>& entries);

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
    LoadResult load (std::vector<Clip>& clips, const Hooks& hooks, ClipListMerge::State& known);

    // Reads a clip's audio through the format manager: MP3 frame size
    // correction, the 172,800,000-sample limit, rate and channel count.
    // `outOfMemory`, when given, is set when the samples found no memory.
    bool loadClipAudio (juce::AudioFormatManager& formats, Clip& clip, const juce::File& file, bool* outOfMemory = nullptr);
    // The same from the bytes of a WAV file held in memory; false when they
    // are not a readable WAV.
    bool loadClipAudio (Clip& clip, const juce::MemoryBlock& wavBytes, bool* outOfMemory = nullptr);
}
