#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <set>
#include <vector>

// What runs of the program killed or crashed in the middle of a write leave
// behind, found by the names the program gives them: the temporary archive
// of a work-file save beside its target, the snapshot folders of a save in
// the data folder, the hidden temporary file of an export or a session WAV,
// and the session WAVs the program let go of for good (a Clear list or a
// removal whose audio was still held for undo) that nothing names. A file
// whose name tells the process that writes it goes once that process no
// longer runs; a snapshot folder of the older name that tells none, once no
// other copy holds the data folder. Hidden files of the older names stay:
// in the save folder they may be a user's own.
namespace Leftovers
{
    struct Places
    {
        juce::File dataFolder;
        juce::File saveFolder;
        juce::Array<juce::File> workFolders;   // where work files are written (the current one's, the autosaves')
        bool othersUse = false;                // another running copy holds the data folder
    };

    struct Removed
    {
        int archives = 0;    // work-file temporaries
        int snapshots = 0;   // snapshot folders
        int partials = 0;    // hidden temporaries of exports and session WAVs
        int audio = 0;       // session WAVs no clip uses
        juce::int64 bytes = 0;

        // One log line, empty when nothing was removed.
        juce::String describe() const;
    };

    // Removes the temporaries and snapshot folders whose writer is gone.
    // Any thread; `shouldStop` is asked between files.
    Removed removeTemporaries (const Places& places, const std::function<bool()>& shouldStop);

    // One session WAV the program let go of for good (ReleasedAudio):
    // removed unless `inUse` (full paths) names it; added to `removed`.
    // True when it is settled and leaves the record: removed, gone, or
    // named again.
    bool removeReleased (const juce::File& file, const std::set<juce::String>& inUse, Removed& removed);
}
