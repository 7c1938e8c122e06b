/*
 * Drives a signal through one of eleven wave shapes, removes the DC offset the shape may leave,
 * filters the result and blends it with the undriven input. Settings are turned into coefficients
 * once per block, then a per-sample lambda runs the whole path for one channel. The member arrays
 * hold the filter memories between blocks; most are worked on as local copies and written back at
 * the end, while the state-variable memory is updated in place.
 */
#include "effects/dsp/DriveProcessor.h"
#include "effects/dsp/DspCommon.h"
#include "effects/dsp/Svf.h"

#include <cmath>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Vowel formants u, o, a, e, i.
    constexpr double formant1[5] = { 325.0, 450.0, 700.0, 530.0, 270.0 };
    constexpr double formant2[5] = { 700.0, 800.0, 1220.0, 1840.0, 2290.0 };

    float roundAway (float v) noexcept { return std::round (v); }

    inline float shape (int wave, float x, float gain, float crushLevels, float crushPreGain) noexcept
    {
        const float u = gain * x;
        switch (wave)
        {
            case 0: return std::tanh (u);
            case 1: return std::sin (u);
            case 2:
            {
                // Folds u into a triangle wave of period 4: u = 1.5 gives r = 2.5 and returns 0.5.
                // fmod keeps the sign of its first argument, so negative remainders are moved up
                // by one period.
                float r = std::fmod (u + 1.0f, 4.0f);
                if (r < 0.0f)
                    r += 4.0f;
                return r < 2.0f ? r - 1.0f : 3.0f - r;
            }
            case 3:
            {
                // Wraps instead of folding: u = 1.5 gives r = 0.5 and returns -0.5.
                float r = std::fmod (u + 1.0f, 2.0f);
                if (r < 0.0f)
                    r += 2.0f;
                return r - 1.0f;
            }
            case 4: return std::clamp (u, -1.0f, 1.0f);
            case 5: return u >= 0.0f ? std::tanh (1.2f * u) / 1.2f : std::tanh (0.55f * u) / 0.8f;
            // The two halves saturate differently: the positive one approaches 1, the negative one
            // stops at -0.75, reached near u = -0.46.
            case 6: return u >= 0.0f ? std::min (1.0f - std::exp (-3.0f * u), 1.0f)
                                     : std::max (std::exp (3.0f * u) - 1.0f, -0.75f);
            case 7: return u >= 0.0f ? std::tanh (u) : 0.25f * std::tanh (u);
            // Both polarities are rectified onto the same curve, and zero input gives -0.6, an
            // offset that the DC blocker in process removes.
            case 8: return 1.6f * std::abs (std::tanh (0.8f * u)) - 0.6f;
            // This wave uses its own pre-gain on x and not the drive gain u.
            case 9: return roundAway (crushLevels * std::clamp (crushPreGain * x, -1.0f, 1.0f)) / crushLevels;
            default: return 1.2f * u / (1.0f + 0.8f * std::abs (u));
        }
    }
}

float DriveProcessor::shapeSample (int wave, float x, float gain) noexcept
{
    // Maps gain 1..19 back to 0..1 and derives the same crush values as process: gain = 10 gives d
    // = 0.5, about 38 levels and a pre-gain of 2.
    const float d = (gain - 1.0f) / 18.0f;
    return shape (std::clamp (wave, 0, 10), x, gain, std::pow (2.0f, 9.0f - 7.5f * d), 1.0f + 2.0f * d);
}

void DriveProcessor::prepare (double rate) noexcept
{
    sampleRate = EffectDsp::workingRate (rate);
}

void DriveProcessor::reset() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        lowPass[ch] = band[ch] = dcIn[ch] = dcOut[ch] = 0.0f;
        for (auto& v : svf[ch])
            v = 0.0f;
    }
}

void DriveProcessor::process (juce::AudioBuffer<float>& buffer, int start, int count, const DriveSettings& s) noexcept
{
    const auto range = EffectDsp::clipRange (buffer, start, count);
    if (range.count < 1 || buffer.getNumChannels() < 1)
        return;

    juce::ScopedNoDenormals noDenormals;
    const double rate = EffectDsp::workingRate (sampleRate);
    const DriveSettings defaults;

    const float amount = EffectDsp::finiteOr (s.driveAmount, defaults.driveAmount);
    // A negative amount means unity gain; 0..1 maps to 1..19.
    const float gain = amount < 0.0f ? 1.0f : 1.0f + 18.0f * std::min (amount, 1.0f);
    const double cut = EffectDsp::clampTo (s.driveFilter, defaults.driveFilter, 0.0, 1.0);
    const double fc = 180.0 * std::pow (100.0, cut);
    // One-pole smoothing coefficient for fc: a cut of 0.5 gives 1800 Hz, and at 48000 Hz c is
    // about 0.21.
    const float c = (float) (1.0 - std::exp (-2.0 * pi * fc / rate));
    const float m = (float) EffectDsp::clampTo (s.driveMix, defaults.driveMix, 0.0, 1.0);
    const int mode = std::clamp (s.driveMode, 0, 7);
    const int wave = std::clamp (s.driveWave, 0, 10);
    const float R = (float) (1.0 - 24.0 * pi / rate);

    EffectDsp::SvfCoefficients svf1, svf2;
    if (mode == 4 || mode == 5)
        svf1 = EffectDsp::SvfCoefficients::make (fc, 0.25, rate);
    else if (mode == 6)
        svf1 = EffectDsp::SvfCoefficients::make (450.0 * std::pow (6.0, cut), 0.7142857, rate);
    else if (mode == 7)
    {
        // The index stops at 3 so that i + 1 stays inside the tables; cut = 1 then gives t = 1 and
        // lands on the last vowel. For cut = 0.6, i = 2 and t = 0.4, so the first formant is 700 -
        // 170 * 0.4 = 632 Hz.
        const int i = std::clamp ((int) (4.0 * cut), 0, 3);
        const double t = 4.0 * cut - i;
        svf1 = EffectDsp::SvfCoefficients::make (formant1[i] + (formant1[i + 1] - formant1[i]) * t, 1.0 / 7.0, rate);
        svf2 = EffectDsp::SvfCoefficients::make (formant2[i] + (formant2[i + 1] - formant2[i]) * t, 1.0 / 9.0, rate);
    }

    const float d = (gain - 1.0f) / 18.0f;
    const float crushLevels = std::pow (2.0f, 9.0f - 7.5f * d);
    const float crushPreGain = 1.0f + 2.0f * d;

    // Each channel's filters in locals; both channels of a sample run side
    // by side, so that their filter chains overlap.
    struct Channel
    {
        float lp, bp, xin, xout;
        float* ic;
    };
    const auto tick = [&] (Channel& k, float x) noexcept
    {
        const float y = shape (wave, x, gain, crushLevels, crushPreGain);
        // DC blocker: the difference from the previous shaped value plus a leaky feedback of the
        // previous output. It runs before the filters so that they never see the offset as a
        // steady level.
        const float v = y - k.xin + R * k.xout;
        k.xout = v;
        k.xin = y;
        // These two one-pole filters advance in every mode, so their memory is current when the
        // mode changes to one that reads it. The state-variable filters advance only in modes 4 to
        // 7.
        k.lp += c * (v - k.lp);
        const float high = v - k.lp;
        k.bp += c * (high - k.bp);
        float w;
        switch (mode)
        {
            case 0: w = k.lp; break;
            case 1: w = high; break;
            case 2: w = k.bp; break;
            case 3: w = v - k.bp; break;
            case 4: w = 0.75f * EffectDsp::svfTick (svf1, k.ic, v).low; break;
            case 5:
            {
                const auto o = EffectDsp::svfTick (svf1, k.ic, v);
                w = 0.75f * (v - svf1.k * o.band - o.low);
                break;
            }
            case 6: w = 1.4f * svf1.k * EffectDsp::svfTick (svf1, k.ic, v).band; break;
            default:
            {
                const auto o1 = EffectDsp::svfTick (svf1, k.ic, v);
                // The second formant filter uses the upper two of the channel's four memory words;
                // the first uses the lower two.
                const auto o2 = EffectDsp::svfTick (svf2, k.ic + 2, v);
                w = 2.6f * (svf1.k * o1.band + 0.7f * svf2.k * o2.band);
                break;
            }
        }
        return x * (1.0f - m) + m * w;
    };

    const int channels = std::min (buffer.getNumChannels(), 2);
    Channel state[2];
    for (int ch = 0; ch < channels; ++ch)
        state[ch] = { lowPass[ch], band[ch], dcIn[ch], dcOut[ch], svf[ch] };
    // Channels beyond the second are left untouched.
    float* left = buffer.getWritePointer (0, range.start);
    if (channels < 2)
    {
        for (int i = 0; i < range.count; ++i)
            left[i] = tick (state[0], left[i]);
    }
    else
    {
        float* right = buffer.getWritePointer (1, range.start);
        for (int i = 0; i < range.count; ++i)
        {
            const float l = tick (state[0], left[i]);
            right[i] = tick (state[1], right[i]);
            left[i] = l;
        }
    }
    // svf needs no copy back, since each Channel points straight into it.
    for (int ch = 0; ch < channels; ++ch)
    {
        lowPass[ch] = state[ch].lp;
        band[ch] = state[ch].bp;
        dcIn[ch] = state[ch].xin;
        dcOut[ch] = state[ch].xout;
    }

    // Checked after the write-back, so that a NaN or infinity cannot stay in the recursive memory
    // for the following blocks.
    if (! EffectDsp::allFinite (lowPass, 2) || ! EffectDsp::allFinite (band, 2) || ! EffectDsp::allFinite (dcIn, 2)
        || ! EffectDsp::allFinite (dcOut, 2) || ! EffectDsp::allFinite (&svf[0][0], 8))
        reset();
}
