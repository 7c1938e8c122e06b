#pragma once

#include "effects/RackSettings.h"
#include <juce_audio_basics/juce_audio_basics.h>

// One second-order section, a0 normalised to 1:
// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
struct EqCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// The single section designed from a point's shape, frequency, gain and Q
// (on and slope are ignored).
EqCoefficients eqPointCoefficients (const EqPoint& point, double sampleRate);

// The sections a point contributes (1, 2 or 8; cuts cascade by slope),
// written into sections[0..7]. Returns their count.
int eqPointSections (const EqPoint& point, double sampleRate, EqCoefficients* sections);

// Magnitude response of the whole EQ in dB at count frequencies spaced
// logarithmically from 20 Hz to 20 kHz.
void eqResponseDb (bool eqOn, const EqPointArray& points, double sampleRate, double* out, int count);

// The filter memory of one EQ instance; it holds no settings.
class EqProcessor
{
public:
    // Filters channels 0 and 1 of samples start .. start + count - 1 in place.
    void process (juce::AudioBuffer<float>& buffer, int start, int count,
                  bool eqOn, const EqPointArray& points, double sampleRate) noexcept;

    void reset() noexcept;

    // [point][channel][section]
    float z1[8][2][8] {};
    float z2[8][2][8] {};

private:
    struct Chain;
    template <int Channels>
    void runGroup (const Chain&, int first, int group, float* left, float* right, int count) noexcept;
};
