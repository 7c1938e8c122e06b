/*
 * Imposes the modulator's spectral envelope on the carrier. For each sample, process thickens the
 * carrier with noise and distortion, measures the modulator's band envelopes through the analysis
 * filters, and uses them to weight the carrier's synthesis bands, each divided by its own
 * envelope. The band sum plus some high-passed modulator then passes a gate, a leveller and a tanh
 * limit. Filter states, envelopes and the noise seed carry over between blocks, so prepare comes
 * first and one instance serves one continuous stream.
 */
#include "audio/VocoderBank.h"
#include "effects/dsp/DspCommon.h"
#include "audio/EngineSampleSteps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr int bands = VocoderBank::numBands;

    // One-pole coefficient for a time constant in seconds: 0.030 s at 48000 Hz is 1 - exp(-1 /
    // 1440), about 0.0007 of the remaining distance per sample.
    inline float follower (double rate, double seconds) noexcept
    {
        return (float) (1.0 - std::exp (-1.0 / (rate * seconds)));
    }

    inline void follow (float& envelope, float magnitude, float rise, float fall) noexcept
    {
        envelope += (magnitude - envelope) * (magnitude > envelope ? rise : fall);
    }

    // Transposed direct form II: y = b0 x + z1; z1 = z2 + b1 x - a1 y; z2 = b2 x - a2 y.
    inline float biquad (const VocoderSection& c, float* z, float x) noexcept
    {
        const float y = c.b0 * x + z[0];
        // The order matters: z[0] needs the old z[1], which the next line overwrites.
        z[0] = z[1] + c.b1 * x - c.a1 * y;
        z[1] = c.b2 * x - c.a2 * y;
        return y;
    }

    // One sample through every band's pair of sections, then the band's
    // envelope follower; y receives the pairs' outputs. The bands are
    // independent, so the loop runs as vector operations.
    inline void runPairs (const VocoderBank::BandDesign& d, float (&z)[4][VocoderBank::lanes], float x,
                          float* y, float* envelope, float rise, float fall) noexcept
    {
        for (int j = 0; j < bands; ++j)
        {
            const float y1 = d.b0[j] * x + z[0][j];
            z[0][j] = z[1][j] + d.b1[j] * x - d.a1[j] * y1;
            z[1][j] = d.b2[j] * x - d.a2[j] * y1;
            const float y2 = d.b0[j] * y1 + z[2][j];
            z[2][j] = z[3][j] + d.b1[j] * y1 - d.a1[j] * y2;
            z[3][j] = d.b2[j] * y1 - d.a2[j] * y2;
            y[j] = y2;
            const float m = std::abs (y2);
            const float e = envelope[j];
            envelope[j] = e + (m - e) * (m > e ? rise : fall);
        }
    }

    inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
}

void VocoderBank::prepare (double rate) noexcept
{
    sampleRate = EffectDsp::workingRate (rate);
    const double top = std::min (0.42 * sampleRate, 9000.0);
    const double span = top / 110.0;
    // Dividing by 21 puts band 0 at 110 Hz and band 21 exactly at the top, with equal frequency
    // ratios between neighbours.
    for (int j = 0; j < bands; ++j)
        centre[j] = (float) (110.0 * std::pow (span, j / 21.0));

    bandRise = follower (sampleRate, 0.0015);
    bandFall = follower (sampleRate, 0.030);
    carrierRise = follower (sampleRate, 0.004);
    carrierFall = follower (sampleRate, 0.060);
    modulatorRise = follower (sampleRate, 0.008);
    modulatorFall = follower (sampleRate, 0.300);
    outputRise = follower (sampleRate, 0.001);
    outputFall = follower (sampleRate, 0.150);

    // The centres have just moved, so a design made for the old ones no longer applies.
    designedQ = -1.0f;
    reset();
}

void VocoderBank::reset() noexcept
{
    std::memset (analysisZ, 0, sizeof (analysisZ));
    std::memset (synthesisZ, 0, sizeof (synthesisZ));
    highPassZ[0] = highPassZ[1] = 0.0f;
    std::memset (modulatorEnvelope, 0, sizeof (modulatorEnvelope));
    std::memset (carrierEnvelope, 0, sizeof (carrierEnvelope));
    modulatorLevel = carrierLevel = outputLevel = 0.0f;
    outputGain = 1.0f;
    // A fixed seed makes the noise, and so the output, repeatable after each reset.
    noise = 22222;
}

void VocoderBank::process (const float* modulatorLeft, const float* modulatorRight, const float* carrier,
                           float* out, int n, float sharpness, float sustain, float fill, float formant) noexcept
{
    if (out == nullptr || n < 1)
        return;
    if (modulatorLeft == nullptr || carrier == nullptr)
    {
        std::fill (out, out + n, 0.0f);
        return;
    }

    const juce::ScopedNoDenormals noDenormals;
    const double sharp = EffectDsp::clampTo (sharpness, 0.0f, 0.0, 1.0);
    setVocoderBandwidth (*this, (float) (2.5 + 9.5 * sharp));

    const float s = (float) EffectDsp::clampTo (sustain, 0.8f, 0.0, 1.0);
    const float fl = (float) EffectDsp::clampTo (fill, 0.25f, 0.0, 1.0);
    const float noiseAmount = 0.06f + 0.3f * fl;
    const float floorFactor = 0.05f - 0.042f * fl;
    const double shift = 4.0 * EffectDsp::clampTo (formant, 0.0f, -1.0, 1.0);

    // Where each synthesis band reads the modulator envelopes.
    int lower[bands];
    float frac[bands];
    bool inside[bands];
    for (int j = 0; j < bands; ++j)
    {
        // Formant 0.5 shifts by 2 bands: band 10 reads envelope 8, while band 0 would read -2, is
        // marked outside and stays silent.
        const double pos = j - shift;
        inside[j] = pos >= 0.0 && pos <= bands - 1;
        // Capped at bands - 2 because lower + 1 is read too: position 21 becomes lower 20 with
        // fraction 1.
        lower[j] = inside[j] ? std::min ((int) std::floor (pos), bands - 2) : 0;
        frac[j] = inside[j] ? (float) (pos - lower[j]) : 0.0f;
    }

    float y[lanes] {}, g[lanes] {}, contribution[lanes] {};
    std::uint32_t state = noise;
    for (int i = 0; i < n; ++i)
    {
        // One NaN or infinity would lodge in the recursive filters and envelopes, so it is
        // replaced before reaching them.
        const float h = finiteOrZero (modulatorRight != nullptr ? (modulatorLeft[i] + modulatorRight[i]) * 0.5f : modulatorLeft[i]);
        const float c = finiteOrZero (carrier[i]);

        follow (modulatorLevel, std::abs (h), modulatorRise, modulatorFall);
        follow (carrierLevel, std::abs (c), carrierRise, carrierFall);
        const float ec = carrierLevel;

        // Unsigned overflow wraps by definition; the upper 16 bits are then scaled to -1 up to
        // just below 1.
        state = state * 1664525u + 1013904223u;
        const float nz = ((float) (state >> 16) - 32768.0f) / 32768.0f;
        float filled = c + ec * nz * noiseAmount;
        if (fl > 0.0f && ec > 0.00001f)
        {
            const float r = c / ec;
            filled += fl * (0.6f * std::tanh (1.5f * r) + 0.35f * (std::abs (r) - 1.0f)) * ec;
        }

        runPairs (analysis, analysisZ, h, y, modulatorEnvelope, bandRise, bandFall);

        const float u = ec / (ec + 0.0004f);
        // Sustain blends the carrier's own level with a nearly constant 0.22: level 0.1 at sustain
        // 0.8 gives about 0.195. The factor u pulls that constant to zero as the carrier falls
        // silent.
        const float w = ec + s * (0.22f * u - ec);
        const float C = std::max (w, 0.0f);
        // The 0.02 floor limits the modulator normalisation to a gain of 50, so quiet input is not
        // boosted without bound.
        const float A = 1.0f / std::max (modulatorLevel, 0.02f);
        const float B = std::max (floorFactor * ec, 0.00001f);

        if (shift == 0.0)
            std::copy (modulatorEnvelope, modulatorEnvelope + bands, g);
        else
            for (int j = 0; j < bands; ++j)
                g[j] = inside[j] ? modulatorEnvelope[lower[j]] + (modulatorEnvelope[lower[j] + 1] - modulatorEnvelope[lower[j]]) * frac[j]
                                 : 0.0f;

        // Reuses y: the analysis outputs are no longer needed, only the envelopes taken from them.
        runPairs (synthesis, synthesisZ, filled, y, carrierEnvelope, carrierRise, carrierFall);
        for (int j = 0; j < bands; ++j)
            contribution[j] = g[j] * y[j] * (C / std::max (carrierEnvelope[j], B)) * A;
        float D = 0.0f;
        for (int j = 0; j < bands; ++j)
            D += contribution[j];

        const float E = biquad (highPass, highPassZ, h);

        // Smoothstep gate on the modulator level: closed up to 0.004, half open at 0.010, fully
        // open from 0.016.
        const float q = std::clamp ((modulatorLevel - 0.004f) / 0.012f, 0.0f, 1.0f);
        const float gate = q * q * (3.0f - 2.0f * q);
        const float v = gate * (1.5f * D + A * E * std::min (std::max (6.0f * ec, s * u), 1.0f) * 0.12f);

        follow (outputLevel, std::abs (v), outputRise, outputFall);
        const float target = std::max (ec, w) * 1.4f + 0.00001f;
        const float wanted = target < outputLevel ? target / outputLevel : 1.0f;
        // Gain drops by a fifth of the gap per sample to catch peaks, and recovers slowly with the
        // 150 ms output coefficient.
        if (outputGain > wanted)
            outputGain += (wanted - outputGain) * 0.2f;
        else
            outputGain += (wanted - outputGain) * outputFall;

        // Near unity gain for small signals; the output stays within 1 / 1.1, about 0.91.
        out[i] = std::tanh (1.1f * v * outputGain) / 1.1f;
    }
    noise = state;
}
