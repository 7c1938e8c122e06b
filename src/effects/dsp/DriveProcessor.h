#pragma once

#include "effects/RackSettings.h"
#include <juce_audio_basics/juce_audio_basics.h>

// The Drive part of the Color device: a saturator with eleven wave shapes,
// a DC blocker and one of eight filters, mixed with the dry signal.
class DriveProcessor
{
public:
    // Sets the working rate (48000 when not a finite number above 1000 Hz).
    void prepare (double rate) noexcept;

    // Zeroes every filter memory; the rate stays.
    void reset() noexcept;

    // Channels 0 and 1 of samples start .. start + count - 1, in place.
    // driveOn is not looked at: the caller decides whether the part runs.
    void process (juce::AudioBuffer<float>& buffer, int start, int count, const DriveSettings& settings) noexcept;

    // The wave shape of one sample: gain is the drive gain 1..19.
    static float shapeSample (int wave, float x, float gain) noexcept;

    double sampleRate = 48000.0;
    float lowPass[2] {};
    float band[2] {};
    float dcIn[2] {};
    float dcOut[2] {};
    float svf[2][4] {};
};
