#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace MainHelpers
{
    // The wave strip's 480 maxima: value k is the largest absolute sample
    // over all channels of its segment of the buffer, at most 1.
    std::vector<float> clipPeaks (const juce::AudioBuffer<float>& audio);

    // The name of a copy of a clip called `name`: its base ("Clip" for an
    // empty name, a trailing all-digit word taken off) with the next number
    // no listed name uses; base + " copy" after 1000 taken numbers.
    juce::String duplicateName (const juce::String& name, const juce::StringArray& takenNames);
}
