#pragma once

#include "effects/dsp/EqProcessor.h"

#include <cstdint>

// One biquad section's coefficients (b0, b1, b2, a1, a2; transposed direct form II).
using VocoderSection = EqCoefficients;

// The vocoder's 22-band filter bank with its envelope followers, carrier
// noise fill, formant shift, unvoiced path and output leveller. Per-band
// values are stored band by band in arrays (padded to `lanes`) so the
// per-sample loops over the bands run as vector operations.
struct VocoderBank
{
    static constexpr int numBands = 22;
    static constexpr int lanes = 24;

    // The design shared by both sections of each band's pair.
    struct BandDesign
    {
        float b0[lanes] {}, b1[lanes] {}, b2[lanes] {}, a1[lanes] {}, a2[lanes] {};

        VocoderSection section (int band) const noexcept { return { b0[band], b1[band], b2[band], a1[band], a2[band] }; }
        void set (int band, const VocoderSection& s) noexcept
        {
            b0[band] = s.b0;
            b1[band] = s.b1;
            b2[band] = s.b2;
            a1[band] = s.a1;
            a2[band] = s.a2;
        }
    };

    // Sets the band frequencies and follower coefficients for the rate
    // (48000 when 1000 or less), clears the state and asks for a new design.
    void prepare (double sampleRate) noexcept;
    // Clears filter states and envelopes, sets the output gain to 1 and
    // reseeds the noise; the filter design is kept.
    void reset() noexcept;
    // Writes n vocoded samples to `out`. A null modulator right channel
    // uses the left alone; a missing modulator or carrier clears the output.
    void process (const float* modulatorLeft, const float* modulatorRight, const float* carrier,
                  float* out, int n, float sharpness, float sustain, float fill, float formant) noexcept;

    double sampleRate = 48000.0;
    float centre[numBands] {};
    BandDesign analysis;    // each band's analysis pair: two sections of this design in series
    BandDesign synthesis;   // each band's synthesis pair
    VocoderSection highPass;
    float designedQ = -1.0f;   // Q of the current design; -1 = none yet

    // Section states by band: first section (z1, z2), second section (z1, z2).
    float analysisZ[4][lanes] {};
    float synthesisZ[4][lanes] {};
    float highPassZ[2] {};
    float modulatorEnvelope[lanes] {};
    float carrierEnvelope[lanes] {};
    float modulatorLevel = 0.0f;   // e_m
    float carrierLevel = 0.0f;     // e_c
    float outputLevel = 0.0f;      // e_o
    float outputGain = 1.0f;       // G
    std::uint32_t noise = 22222;

    // Follower coefficients (rise, fall).
    float bandRise = 0.0f, bandFall = 0.0f;
    float carrierRise = 0.0f, carrierFall = 0.0f;
    float modulatorRise = 0.0f, modulatorFall = 0.0f;
    float outputRise = 0.0f, outputFall = 0.0f;
};
