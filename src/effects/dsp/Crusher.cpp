/*
 * Quantises the first one or two channels to a coarse grid and repeats each quantised value for a
 * number of samples. A sample passes an optional filter stage, then a latch that takes a new
 * quantised value or keeps the held one, then a second optional filter stage, and is finally
 * blended with the dry input. One countdown serves both channels, so they latch at the same
 * sample. Countdown, held values and filter memories carry over between calls, so consecutive
 * blocks must arrive in order.
 */
#include "effects/dsp/Crusher.h"
#include "effects/dsp/DspCommon.h"
#include "effects/dsp/Svf.h"

#include <cmath>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    enum Slot { toneBefore = 0, aliasBefore = 1, aliasAfter = 2, toneAfter = 3 };
}

void Crusher::reset() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto& f : svf[ch])
            f[0] = f[1] = 0.0f;
        dcIn[ch] = dcOut[ch] = held[ch] = 0.0f;
    }
    holdLeft = 0;
}

bool Crusher::stateFinite() const noexcept
{
    // 16 covers the whole svf array: 2 channels x 4 slots x 2 memory words.
    return EffectDsp::allFinite (&svf[0][0][0], 16) && EffectDsp::allFinite (dcIn, 2)
        && EffectDsp::allFinite (dcOut, 2) && EffectDsp::allFinite (held, 2);
}

void Crusher::process (juce::AudioBuffer<float>& buffer, int start, int count, int style, int filter,
                       float bits, float rate, float tone, float mix, double sampleRate) noexcept
{
    const auto range = EffectDsp::clipRange (buffer, start, count);
    if (range.count < 1 || buffer.getNumChannels() < 1)
        return;

    juce::ScopedNoDenormals noDenormals;
    const double sr = EffectDsp::workingRate (sampleRate);

    // B runs from 1 to 16, with H steps per unit of amplitude: bits = 0.47 gives round (7.05) = 7,
    // so B = 8 and H = 256.
    const int B = 1 + (int) std::nearbyint (15.0 * EffectDsp::clampTo (bits, 0.47f, 0.0, 1.0));
    const float H = (float) (1 << B);
    // The hold length is a power of two from 1 to 64: rate = 0.35 gives round (2.1) = 2, so N = 4.
    const int N = 1 << (int) std::nearbyint (6.0 * EffectDsp::clampTo (rate, 0.35f, 0.0, 1.0));
    style = std::clamp (style, 0, 5);
    filter = std::clamp (filter, 0, 4);
    const float m = (float) EffectDsp::clampTo (mix, 1.0f, 0.0, 1.0);
    const double toneHz = 200.0 * std::pow (100.0, EffectDsp::clampTo (tone, 0.7f, 0.0, 1.0));
    const auto toneFilter = EffectDsp::SvfCoefficients::make (toneHz, filter > 3 ? 0.5 : 1.25, sr);
    // The cutoff follows the reduced rate: 5400 Hz for N = 4 at 48000 Hz, while N = 1 would give
    // 21600 Hz and is held at 16000 Hz.
    const auto aliasFilter = EffectDsp::SvfCoefficients::make (std::clamp (0.45 * sr / N, 1200.0, 16000.0),
                                                               1.0 / 0.7, sr);
    // Alternate bits below the quantiser's step: B = 8 gives 0x5555 & 0x7f = 0x55. From B = 15 on
    // the shift formula would leave no bits or go negative, so the mask is 1.
    const int flipMask = B <= 14 ? (0x5555 & ((1 << std::min (15 - B, 13)) - 1)) : 1;
    const float R = (float) (1.0 - 24.0 * pi / sr);
    const float muScale = 1.0f / std::log (256.0f);

    const int channels = std::min (buffer.getNumChannels(), 2);
    float* data[2] = { buffer.getWritePointer (0, range.start),
                       channels > 1 ? buffer.getWritePointer (1, range.start) : nullptr };

    for (int i = 0; i < range.count; ++i)
    {
        float dry[2] {}, v[2] {};
        for (int ch = 0; ch < channels; ++ch)
        {
            dry[ch] = v[ch] = data[ch][i];
            if (filter == 1)
                v[ch] = EffectDsp::svfTick (toneFilter, svf[ch][toneBefore], v[ch]).low;
            if (style == 1)
            {
                v[ch] = std::tanh (1.2f * v[ch]) / 1.2f;
                v[ch] = EffectDsp::svfTick (aliasFilter, svf[ch][aliasBefore], v[ch]).low;
            }
        }

        // A change of N takes effect at the next latch, because the countdown in progress is not
        // shortened.
        if (holdLeft <= 0)
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                const float x = std::isfinite (v[ch]) ? std::clamp (v[ch], -1.0f, 1.0f) : 0.0f;
                float q;
                switch (style)
                {
                    // Floor shifts the signal down by half a step on average; the DC blocker below
                    // takes that offset out.
                    case 2: q = std::floor (H * x) / H; break;
                    case 3:
                    {
                        const float sign = x < 0.0f ? -1.0f : (x > 0.0f ? 1.0f : 0.0f);
                        const float c = sign * std::log (1.0f + 255.0f * std::abs (x)) * muScale;
                        const float r = std::round (H * c) / H;
                        const float rs = r < 0.0f ? -1.0f : (r > 0.0f ? 1.0f : 0.0f);
                        q = rs * (std::pow (256.0f, std::abs (r)) - 1.0f) / 255.0f;
                        break;
                    }
                    case 4:
                    {
                        // The difference of two uniform numbers has a triangular spread of up to
                        // one step either way.
                        const float r1 = random.nextFloat(), r2 = random.nextFloat();
                        q = std::round (H * (x + (r1 - r2) / H)) / H;
                        break;
                    }
                    case 5:
                    {
                        // With B = 8, x = 0.5 becomes 16384, the flip makes it 16469, and the
                        // result is 129 / 256.
                        const int n = (int) std::round (32767.0f * x) ^ flipMask;
                        q = std::round (H * (float) std::clamp (n, -32768, 32767) / 32768.0f) / H;
                        break;
                    }
                    default: q = std::round (H * x) / H; break;
                }
                held[ch] = q;
            }
            holdLeft = N - 1;
        }
        else
        {
            --holdLeft;
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            float w = held[ch];
            if (style == 1)
                w = EffectDsp::svfTick (aliasFilter, svf[ch][aliasAfter], w).low;
            else if (style == 2)
            {
                const float out = w - dcIn[ch] + R * dcOut[ch];
                dcIn[ch] = w;
                dcOut[ch] = out;
                w = out;
            }
            if (filter >= 2)
            {
                const auto o = EffectDsp::svfTick (toneFilter, svf[ch][toneAfter], w);
                w = filter == 2 ? o.low : (filter == 3 ? w - toneFilter.k * o.band - o.low : 1.3f * toneFilter.k * o.band);
            }
            data[ch][i] = dry[ch] + m * (w - dry[ch]);
        }
    }

    // Recursive filters would keep a NaN for ever, so the state is checked once per block.
    if (! stateFinite())
        reset();
}
