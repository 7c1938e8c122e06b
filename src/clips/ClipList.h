#pragma once

#include "clips/Clip.h"
#include "clips/ClipEntryKeys.h"
#include "clips/ClipListMerge.h"
#include "clips/ReleasedAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <functional>
#include <future>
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
    // The list as it was before its last save ("clip-list.json.prev"): each
    // save that replaces a list that reads keeps that list under this name.
    juce::File previousFileOf (const juce::File& list);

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
        // loadAudio may run on several threads at once, each clip on one.
        bool loadsInParallel = false;
    };

    struct LoadResult
    {
        int loaded = 0;           // clips appended
        bool saveNeeded = false;  // the caller saves the list once (upgrade, dropped entries, new WAVs)
        bool listRead = false;    // the list file read as a version 2 list
        bool damaged = false;     // the list did not read and was kept as "clip-list.json.bad" (or was missing)
        bool missing = false;     // the list was missing while something of it was left to bring back
        int fromDamaged = 0;      // of the loaded clips, the whole entries the damaged list still held
        int fromAutosave = 0;     // those restored from the newest autosave
        int restored = 0;         // those that came from the previous copy
        int rebuilt = 0;          // those made again from audio files in "session-clips"
        // Clips (by name) whose audio could not be read: they are left out
        // of the list and their entries kept in "clip-list.json.unread"; the
        // log gives each with its reason.
        juce::StringArray unreadable;
        // Clips whose audio holds less than their entries say.
        juce::StringArray cutShort;
        // Clips whose session audio the list did not name (and the program
        // never let go of): back at the end of the list.
        juce::StringArray unlisted;
        // Clips kept in "clip-list.json.unread" whose audio reads again: back
        // at the end of the list.
        juce::StringArray returned;
    };

    // Reads the list into `clips` (expected empty). A missing list where
    // nothing of it is left (no copy, no autosave, no session audio) is
    // written at once as an empty version 2 list. A list that does not read
    // (or is empty while there is something to bring back) is kept as
    // "clip-list.json.bad"; the clips come back from the whole entries it
    // still holds, then from the newer and then the older of the newest
    // autosave and the previous copy (their entries whose session WAV no
    // clip has yet), and every audio file of "session-clips" still without
    // a clip becomes a clip of its own at the top of the list. A missing
    // list comes back the same way, its whole entries from that ".bad".
    // Session audio that a list that reads does not name, and that the
    // program never let go of (ReleasedAudio), comes back at the end of the
    // list the same way.
    LoadResult load (std::vector<Clip>& clips, const Hooks& hooks);
    LoadResult load (std::vector<Clip>& clips, const Hooks& hooks, ClipListMerge::State& known);

    // The session WAVs the entries kept in "clip-list.json.unread" name:
    // audio a user may put back, which nothing may remove meanwhile.
    std::vector<juce::File> keptAudioFiles();

    // Starts reading the list ahead, on other threads, while the window is
    // built: its text, parsed, and the audio of the session WAVs its entries
    // name. The next load() of the same list takes what is still as it was
    // read (a file written since is read again) and reads the rest itself.
    // The future is ready once the reading has ended.
    std::shared_future<void> readAhead();

    // What the status line says after a load that found the list damaged
    // (empty otherwise): how many clips came back and from where.
    juce::String recoveryMessage (const LoadResult& result);
    // What the status line says after a load that met clips whose audio
    // could not be read, was cut short or came back (empty otherwise).
    juce::String lostAudioMessage (const LoadResult& result);

    // Reads a clip's audio through the format manager: MP3 frame size
    // correction, the 172,800,000-sample limit, rate and channel count.
    // `outOfMemory`, when given, is set when the samples found no memory.
    bool loadClipAudio (juce::AudioFormatManager& formats, Clip& clip, const juce::File& file, bool* outOfMemory = nullptr);
    // The same from the bytes of a WAV file held in memory; false when they
    // are not a readable WAV.
    bool loadClipAudio (Clip& clip, const juce::MemoryBlock& wavBytes, bool* outOfMemory = nullptr);
}
