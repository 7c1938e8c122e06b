#pragma once

#include "base/FileStamp.h"

#include <juce_core/juce_core.h>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Two copies of the program on one data folder both rewrite "clip-list.json".
// A save never drops what the other copy stored there since this copy last
// read or wrote the file: it merges by clip id. A clip this copy changed
// takes its version; a clip only the other copy added or changed keeps
// theirs; a clip removed in one copy and untouched in the other stays
// removed (changed there: the change is kept).
namespace ClipListMerge
{
    // One entry of the "clips" array: its id and its exact text in the file.
    struct Entry
    {
        juce::String id;
        std::string text;
        std::uint64_t hash = 0;
    };

    std::uint64_t hashOf (const std::string& text);

    // The entries of a version 2 list text, in file order (entries without
    // an id and image entries are left out). False when the text is not a
    // version 2 list.
    bool readEntries (const std::string& fileText, std::vector<Entry>& entries);
    // The same for a text already parsed into `root`.
    bool readEntries (const std::string& fileText, const juce::var& root, std::vector<Entry>& entries);

    // What one copy knows of the file: its stamp and entries as this copy
    // last read or wrote them, and its own clips' entries at that moment
    // (ids of clips it dropped or removed stay, with hash 0).
    struct State
    {
        bool known = false;
        FileStamp stamp;
        std::vector<Entry> disk;
        std::map<juce::String, std::uint64_t> ours;
    };

    // This copy's clips as they would be written now.
    struct Ours
    {
        juce::String id;
        std::string text;
        std::uint64_t hash = 0;
        bool audioChanged = false;   // the clip's audio is to be written again
    };

    // The list to write, in order: an index into `ours` (0 and up), or an
    // entry of `theirs` given as -1 - its index.
    std::vector<int> merge (const std::vector<Ours>& ours, const State& known, const std::vector<Entry>& theirs);

    // A clip of this copy is changed since the last read or write.
    bool changedHere (const Ours& clip, const State& known);
}
