/*
 * Adds one block of the arrangement to the buffer, at the host tempo and current meter.
 */
#include "audio/OutputLevel.h"

void OutputLevel::renderArrangeBlock (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    arrangement.render (buffer, start, n, sampleRate, hostTempo.load(),
                        arrangeMinimumEndBeat (meterBeats.load(), meterUnit.load()));
}
