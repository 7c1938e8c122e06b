#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

struct Clip;
struct RemovedClips;

namespace MainHelpers
{
    // The name of a copy of a clip called `name`: its base ("Clip" for an
    // empty name, a trailing all-digit word taken off) with the next number
    // no listed name uses; base + " copy" after 1000 taken numbers.
    juce::String duplicateName (const juce::String& name, const juce::StringArray& takenNames);

    // "Not enough memory to " + action + ".": what an operation that could
    // not get the memory for its sound says, having changed nothing.
    juce::String notEnoughMemoryText (const juce::String& action);

    // A clip leaving the list at this row: moved into `step` when undo can
    // bring it back (it has its sound and is not still arriving), else its
    // session WAV is deleted now.
    void takeOutClip (RemovedClips* step, int row, Clip& clip);
}
