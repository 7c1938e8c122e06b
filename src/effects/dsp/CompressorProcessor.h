#pragma once

#include "effects/RackSettings.h"
#include <juce_audio_basics/juce_audio_basics.h>

// A feed-forward compressor with a soft knee and an optional de-esser in
// front of it. Plain state; one per place of use.
class CompressorProcessor
{
public:
    struct LowPassSection
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z[2][2] {};  // [channel][memory word]
    };

    // Sets the rate and clears the detector; the de-esser is left as it is.
    void prepare (double rate) noexcept;

    // Clears every envelope, reduction and filter memory.
    void reset() noexcept;

    // Processes samples start .. start + count - 1 in place. Returns the
    // block's largest compressor gain reduction in dB (0 when it did not run).
    float process (juce::AudioBuffer<float>& buffer, int start, int count, const CompressorSettings& settings) noexcept;

    // The de-esser alone (called by process).
    void processDeEsser (juce::AudioBuffer<float>& buffer, int start, int count, const CompressorSettings& settings) noexcept;

    double sampleRate = 0.0;
    float envelope = 0.0f;
    float gainReduction = 0.0f;
    bool prepared = false;
    LowPassSection lowPass[2];
    double filterFreq = 0.0;
    float deEssEnvelope = 0.0f;
    float deEssReduction = 0.0f;
};
