#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// Bit and sample-rate reduction with six quantiser styles and an optional
// tone filter before or after.
class Crusher
{
public:
    // style 0 Classic, 1 Vintage, 2 Dirty, 3 Mu-law, 4 Dither, 5 Bit Flip;
    // filter 0 none, 1 low before, 2 low after, 3 high after, 4 band after;
    // bits, rate, tone and mix 0..1.
    void process (juce::AudioBuffer<float>& buffer, int start, int count, int style, int filter,
                  float bits, float rate, float tone, float mix, double sampleRate) noexcept;

    // Zeroes the filters, the DC blocker and the hold; the noise generator
    // keeps running.
    void reset() noexcept;

    float svf[2][4][2] {};  // [channel][tone before, anti-alias before, anti-alias after, tone after][ic1, ic2]
    float dcIn[2] {};
    float dcOut[2] {};
    juce::Random random;
    int holdLeft = 0;
    float held[2] {};

private:
    bool stateFinite() const noexcept;
};
