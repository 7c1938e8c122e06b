#pragma once

#include <juce_core/juce_core.h>
#include <string>
#include <vector>

// The sources the clip list is brought back from, and the file that keeps
// entries whose audio could not be read.
namespace ClipListRecovery
{
    // Every entry of a damaged list text that is still whole: each object of
    // its "clips" array that reads as a clip entry, in order, up to where the
    // text breaks off (an entry that does not read is passed over, and the
    // reading goes on at the next one).
    std::vector<juce::var> completeEntries (const std::string& text);

    // The clip objects of the newest of the autosaved work files ("Autosave.ovx"
    // beside the session marker and in the data folder), each with its
    // "session" set to the file name of the session WAV it was stored from.
    // False when there is no autosave that reads.
    struct Autosave
    {
        juce::File file;
        juce::Time written;
        std::vector<juce::var> entries;
    };
    bool newestAutosave (Autosave& found);

    // "clip-list.json.unread" beside the list: the entries of clips whose
    // audio could not be read at a start, kept in the list's own form so
    // that they come back when their audio does (or support restores them).
    juce::File keptFileOf (const juce::File& list);
    // `damaged`, when given, is set when the file is there but does not
    // read; its whole entries are given then.
    std::vector<juce::var> readKept (const juce::File& kept, bool* damaged = nullptr);
    // Writes the entries (removes the file when there are none).
    bool writeKept (const juce::File& kept, const std::vector<juce::var>& entries);

    // A clip named in a start notice: "Kick", or "Kick", "Snare" and 3 more.
    juce::String nameList (const juce::StringArray& names);
}
