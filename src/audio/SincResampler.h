#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

// Windowed-sinc rate conversion of an input of known length (four-term
// Blackman-Harris window, 24 zero crossings each side, cutoff 0.92 of the
// lower Nyquist frequency). The output can be rendered in pieces: a piece
// reads only its own stretch of the input, so a long sound streams through
// small buffers, and every piece holds the same samples as a whole render.
// Not for the audio thread (the constructor allocates its tables).
class SincResampler
{
public:
    SincResampler (int inputLength, double fromRate, double toRate);

    // False when there is nothing to convert (no input, a rate below
    // 1000 Hz, or rates within half a hertz): the output is the input.
    bool converts() const noexcept { return active; }
    int outputLength() const noexcept { return outLength; }

    // The input samples that output samples [k0, k1) read.
    juce::Range<int> inputRange (int k0, int k1) const noexcept;

    // Output samples [k0, k1) of each channel into out[c][0 .. k1 - k0).
    // in[c][0] is input sample `inputStart`; the channels hold at least
    // inputRange (k0, k1).
    void render (const float* const* in, int inputStart, int channels, float* const* out, int k0, int k1) const;

private:
    void renderEdge (const float* const* in, int inputStart, int channels, float* const* out, int k, int at) const;

    int n = 0, outLength = 0;
    bool active = false;
    double ratio = 1.0;
    int reach = 0, span = 0, tableLength = 0;
    std::vector<float> table;
    // Whole-number rates in a small ratio (44.1 to 48 kHz is 147:160) put
    // the output positions on a few fractions of an input sample: one row
    // of weights per fraction.
    juce::int64 step = 0, phases = 0;
    std::vector<double> rows;
    mutable std::vector<double> scratch;
};
