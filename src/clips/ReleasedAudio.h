#pragma once

#include <juce_core/juce_core.h>
#include <set>
#include <vector>

// The session WAVs the program itself let go of for good: a clip removed
// (its audio held only for undo, which a restart ends), a list cleared, the
// list replaced by an opened work file. They are noted here and stored in
// "session-clips.released" in the data folder by the next list save, before
// the list stops naming them; a start removes the noted files that nothing
// names any more. A session WAV that no list names and that is not noted is
// never removed: it may be a clip the list lost.
namespace ReleasedAudio
{
    juce::File recordFile();

    // Message thread (or wherever the list is saved from).
    void release (const juce::File& sessionFile);

    // Called by the list save right before the list is written, given the
    // file names of the session WAVs that list names: those leave the
    // record, what was released since joins it. True when there was nothing
    // to store or it was stored.
    bool store (const std::set<juce::String>& namedFileNames);
    // Whether store() has anything to do.
    bool anythingToStore();

    // The file names on record.
    std::set<juce::String> recordedNames();
    // The recorded files in "session-clips".
    std::vector<juce::File> recorded();
    // Takes files off the record (removed, gone, or named again).
    void forget (const std::vector<juce::File>& files);
}
