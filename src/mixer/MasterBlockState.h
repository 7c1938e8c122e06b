#pragma once

#include "effects/RackSettings.h"
#include "effects/dsp/ColorProcessor.h"
#include "effects/dsp/CompressorProcessor.h"
#include "effects/dsp/LimiterProcessor.h"
#include "mixer/MasterSettings.h"

// One biquad section in transposed direct form II, double precision, with
// memories for two channels.
struct MasterBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1[2] {}, z2[2] {};

    void clear() noexcept { z1[0] = z1[1] = z2[0] = z2[1] = 0.0; }

    float process (int ch, float x) noexcept
    {
        const double in = x;
        const double y = b0 * in + z1[ch];
        z1[ch] = b1 * in - a1 * y + z2[ch];
        z2[ch] = b2 * in - a2 * y;
        return (float) y;
    }
};

// The DSP memories of one master chain slot. A slot holds the state of
// every block kind at once; only the part of its current kind is used.
struct MasterBlockState
{
    MasterBiquad eqLow, eqMid, eqHigh;
    CompressorProcessor compressor;
    MasterBiquad crossover[12];
    CompressorProcessor bandCompressors[3];
    LimiterProcessor limiter;
    ColorProcessor color;
    float widthLow = 0.0f;
    float gateEnvelope = 0.0f;
    float gateGain = 0.0f;
    int gateHold = 0;
    double sampleRate = 48000.0;

    // Sets the rate for every part (allocates the limiter and colour
    // lines), computes the crossover and clears everything.
    void prepare (double rate);

    // Clears every memory: the slot starts as if just prepared.
    void reset() noexcept;

    // The three-band split: two Linkwitz-Riley crossovers at 180 and
    // 2500 Hz, the low band passed through a 2500 Hz all-pass to match.
    void prepareCrossover();
    void splitBands (int ch, float x, float& low, float& mid, float& high) noexcept;

    // The gate over the channels given (right may be null).
    void gate (const MasterBlock& block, float* left, float* right, int numSamples) noexcept;
};

// The settings records through which a block drives the effect processors.
FxSettings fxSettingsForBlock (const MasterBlock& block) noexcept;
ColorSettings colorSettingsForBlock (const MasterBlock& block) noexcept;
