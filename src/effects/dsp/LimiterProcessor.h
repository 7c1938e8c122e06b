#pragma once

#include "effects/RackSettings.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

// A look-ahead peak limiter with an input gain and a soft ceiling. Its
// output is `lookahead` samples late.
class LimiterProcessor
{
public:
    // Sets the rate, sizes the look-ahead rings and clears them. Allocates:
    // call it while the device is stopped or before an offline render.
    void prepare (double rate);

    // Empties the rings, unity gain, input gain unset.
    void reset() noexcept;

    // Processes channels 0 and 1 of samples start .. start + count - 1 in
    // place. Returns the block's gain reduction in dB (0 when none).
    float process (juce::AudioBuffer<float>& buffer, int start, int count, const LimiterSettings& settings) noexcept;

    // The look-ahead for a rate: 1.5 ms, 8 .. 512 samples.
    static int lookaheadFor (double rate) noexcept;

    double sampleRate = 48000.0;
    int lookahead = 0;
    std::vector<float> delayLeft, delayRight, peaks;
    int writeIndex = 0;
    float gain = 1.0f;
    float inputGain = -1.0f;
    bool prepared = false;
    bool needsReset = false;

private:
    // The window maximum of `peaks`, kept as a falling run of (value, age)
    // pairs in a preallocated ring instead of a scan of every entry.
    std::vector<float> maxValue;
    std::vector<long long> maxTime;
    int maxHead = 0, maxCount = 0;
    long long clock = 0;

    void clearWindow() noexcept;
    float pushPeak (float value) noexcept;
};
