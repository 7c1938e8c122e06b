#pragma once

#include "clips/Clip.h"
#include "clips/ClipList.h"
#include "clips/WorkZip.h"

#include <atomic>
#include <functional>
#include <vector>

// The work file (".ovx"): one ZIP archive holding "project.json" and every
// clip's session WAV. These are the parts that do not need the main
// component: preparing the entries, the background write and read, and the
// report texts.
namespace WorkFile
{
    // The reader's result, moved to the message thread.
    struct LoadedWork
    {
        bool ok = false;
        juce::String error;
        int failed = 0;
        std::vector<Clip> clips;
    };

    // What the message thread hands the write job.
    struct Prepared
    {
        std::vector<WorkZip::Entry> entries;   // session WAV, "audio/" + entry name
        juce::String json;                     // "project.json"
        int withAudio = 0;                     // clips that have audio
        int notReady = 0;                      // of those, without a session WAV
    };

    // The entry name for a file name: "clip.wav" for an empty one; a name
    // already taken gets "-2", "-3", ... before its extension.
    juce::String uniqueEntryName (const juce::String& fileName, juce::StringArray& taken);

    // Chooses the entries and builds the description for these clips.
    Prepared prepare (const std::vector<Clip>& clips);
    // The same for the entries of a stored clip list.
    Prepared prepare (const std::vector<ClipListFile::StoredEntry>& stored);

    // Links (or copies) the entries' files into a new private folder inside
    // `parent` and points the entries at them, so a clip removed or
    // re-recorded while the job runs cannot change what is archived. Returns
    // the folder (to delete after the job), or an empty file on failure.
    // Its name, "work-snapshot-" + the process id + "-" + a random id, tells
    // a later start whether the process that made it still runs.
    juce::File snapshotEntries (std::vector<WorkZip::Entry>& entries, const juce::File& parent);
    // The process that made a snapshot folder, by its name: its id, 0 for
    // the older name that gives none, -1 for a folder of another name.
    long long snapshotMaker (const juce::File& folder);

    // The temporary file this process writes an archive to before it takes
    // the target's place: target + "." + the process id + ".tmp". The
    // archive library completes it through a file of its own beside it,
    // that name + "." + a few random letters and digits.
    juce::File archiveTempFor (const juce::File& target);
    // The process writing an archive temporary (either form), by its name:
    // its id, or -1 when the name is no archive temporary (of a ".ovx" target).
    long long archiveTempWriter (const juce::File& file);
    // Deletes the archive temporaries in the folder (of `target` alone when
    // given) whose writing process no longer runs; returns how many, and
    // adds the bytes freed to `freed` when given.
    int removeDeadArchiveTemps (const juce::File& folder, const juce::File& target = {}, juce::int64* freed = nullptr);

    // Where an Open stores an opened clip's audio in `sessionFolder`: the
    // clip's session WAV name with ".open" + the process id + "-" + random
    // hexadecimal digits before ".wav", a file that does not exist yet. No
    // stored entry names it until the list naming it is stored, so a run
    // killed before that leaves the earlier clips' audio as it was (an
    // opened clip may share its id with one of them).
    juce::File openedAudioFile (const juce::File& sessionFolder, const juce::String& id);

    // The job: writes the archive to archiveTempFor (target), then renames
    // it over the target and syncs. Returns the error text, empty on success.
    juce::String writeArchiveFile (const juce::File& target, const juce::String& json,
                                   const std::vector<WorkZip::Entry>& entries, std::function<bool()> shouldStop);

    // The read job. `saveFolder` decides which saved files are kept.
    // `shouldStop` is asked before each clip: a stop ends the read with no
    // clips (not ok).
    LoadedWork readArchive (const juce::File& file, const juce::File& saveFolder, std::function<bool()> shouldStop = {});

    // "x.wav" -> "x.ovx"; "x.OVX" stays.
    juce::File withWorkExtension (const juce::File& file);

    juce::String notAWorkFileText();
    juce::String saveReport (const juce::File& target, int notReady, bool listSaved);
    juce::String openReport (const juce::File& file, int clipCount, int failed, bool listSaved);

    // Tests make the final rename fail.
    extern std::atomic<bool> failFinalRename;
}
