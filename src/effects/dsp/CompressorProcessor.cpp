/*
 * Lowers loud passages in place with two dynamics stages: a de-esser that turns down just the high
 * band, then a compressor that turns down the whole signal. Both follow the same scheme: a peak
 * detector gives a level in dB, the excess over a threshold gives a wanted reduction in dB, and a
 * smoothed version of it becomes the gain. prepare has to run before process. Detector, reduction
 * and filter memories live in the object and carry on from block to block until reset or a
 * non-finite value clears them.
 */
#include "effects/dsp/CompressorProcessor.h"
#include "effects/dsp/DspCommon.h"

#include <cmath>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // dB to linear without pow: 10^(dB/20).
    inline float dbToGain (float db) noexcept { return std::exp (db * 0.11512925464970229f); }

    // Stops at -120 dB, so silence does not reach the logarithm, which would give minus infinity.
    inline float levelDb (float linear) noexcept
    {
        return linear > 0.000001f ? 20.0f * std::log10 (linear) : -120.0f;
    }

    // The share of a one-pole smoother's distance to its target that is left after one sample. For
    // 10 ms at 48000 Hz it is exp(-1/480), about 0.998. The lower limit on ms avoids a division by
    // zero.
    inline double coefficientFor (double rate, double ms) noexcept
    {
        return std::exp (-1.0 / (rate * std::max (ms, 0.0001) / 1000.0));
    }
}

// Clears the compressor's envelope and reduction; the de-esser's go on until reset.
void CompressorProcessor::prepare (double rate) noexcept
{
    const double newRate = EffectDsp::workingRate (rate);
    // The de-esser's filter was designed for the old rate: redesign it at
    // the next call (its memories stay).
    if (newRate != sampleRate)
        filterFreq = 0.0;
    sampleRate = newRate;
    envelope = 0.0f;
    gainReduction = 0.0f;
    prepared = true;
}

// The de-esser's coefficients and filterFreq stay, as they still belong together and remain valid.
void CompressorProcessor::reset() noexcept
{
    envelope = gainReduction = 0.0f;
    for (auto& s : lowPass)
        s.z[0][0] = s.z[0][1] = s.z[1][0] = s.z[1][1] = 0.0;
    deEssEnvelope = deEssReduction = 0.0f;
}

// Returns the compressor's largest gain reduction in this block, in dB as a positive number and
// without the makeup gain. It is 0 when the compressor is off, even if the de-esser was at work.
float CompressorProcessor::process (juce::AudioBuffer<float>& buffer, int start, int count, const CompressorSettings& s) noexcept
{
    const auto range = EffectDsp::clipRange (buffer, start, count);
    if (range.count < 1 || ! prepared || buffer.getNumChannels() < 1)
        return 0.0f;
    if (! s.compOn && ! s.deEssOn)
        return 0.0f;

    juce::ScopedNoDenormals noDenormals;
    float blockMax = 0.0f;

    // Silence through a detector and filters that hold still stays silence:
    // such samples are skipped (see EffectDsp::runOverSilence).
    if (s.deEssOn)
    {
        struct DeEssState { LowPassSection sections[2]; float envelope, reduction; double frequency; };
        EffectDsp::runOverSilence (buffer, range.start, range.count, std::min (buffer.getNumChannels(), 2),
                                   [this] { return DeEssState { { lowPass[0], lowPass[1] }, deEssEnvelope, deEssReduction, filterFreq }; },
                                   [&] (int first, int n) { processDeEsser (buffer, first, n, s); });
    }

    // Runs after the de-esser, so its detector hears the softened highs.
    if (s.compOn)
    {
        const CompressorSettings d;
        const double rate = EffectDsp::workingRate (sampleRate);
        const float threshold = (float) EffectDsp::clampTo (s.compThreshold, d.compThreshold, -48.0, 0.0);
        const double ratio = std::max (EffectDsp::clampTo (s.compRatio, d.compRatio, 1.0, 20.0), 1.0);
        // The dB to take away per dB above the threshold: a ratio of 4 gives 0.75, a ratio of 1
        // gives 0 and so no compression.
        const float slope = (float) (1.0 - 1.0 / ratio);
        const float attack = (float) coefficientFor (rate, EffectDsp::clampTo (s.compAttack, d.compAttack, 0.2, 80.0));
        const float release = (float) coefficientFor (rate, EffectDsp::clampTo (s.compRelease, d.compRelease, 10.0, 500.0));
        const float makeupDb = EffectDsp::finiteOr (s.compMakeup, d.compMakeup);
        // Makeup can only raise the level: negative values count as 0 dB, and the boost ends at 24
        // dB.
        const float makeup = makeupDb < 0.0f ? 1.0f : (float) std::pow (10.0, std::min (makeupDb, 24.0f) / 20.0);
        const float detectorRelease = (float) std::exp (-1.0 / (rate * 0.008));

        const int channels = buffer.getNumChannels();
        float* const* data = buffer.getArrayOfWritePointers();
        const auto compress = [&] (int first, int n)
        {
            const int last = first + n;
            float env = envelope, reduction = gainReduction;
            for (int i = first; i < last; ++i)
            {
                // The louder of the first two channels sets one gain for every channel, so the
                // stereo image does not shift.
                float x = std::abs (data[0][i]);
                if (channels > 1)
                    x = std::max (x, std::abs (data[1][i]));
                // The detector jumps up to a new peak at once and falls back with a time constant
                // of 8 ms, which bridges the zero crossings of a wave.
                env = x > env ? x : x + detectorRelease * (env - x);
                const float over = levelDb (env) - threshold;
                float target;
                // A soft knee 6 dB wide around the threshold. With a slope of 0.75 the target is 0
                // at -3 dB, 0.75 * 9 / 12 = 0.56 dB at the threshold and 2.25 dB at +3 dB, where
                // the quadratic meets the straight line.
                if (slope <= 0.0f || over <= -3.0f)
                    target = 0.0f;
                else if (over >= 3.0f)
                    target = slope * over;
                else
                    target = slope * (over + 3.0f) * (over + 3.0f) / 12.0f;
                // Attack applies while more reduction is wanted, release while it eases off. The
                // smoothing works on dB, after the detector.
                const float c = target > reduction ? attack : release;
                reduction = target + c * (reduction - target);
                blockMax = std::max (blockMax, reduction);
                const float g = dbToGain (-reduction) * makeup;
                for (int ch = 0; ch < channels; ++ch)
                    data[ch][i] *= g;
            }
            // Stored back so that the next run of samples continues from here.
            envelope = env;
            gainReduction = reduction;
        };
        // A skipped sample would have given the first one's reduction again.
        struct DetectorState { float envelope, reduction; };
        EffectDsp::runOverSilence (buffer, range.start, range.count, channels,
                                   [this] { return DetectorState { envelope, gainReduction }; }, compress);
    }

    // A non-finite value in either stage clears both, since it would otherwise stay in the
    // feedback for good. The block then reports no reduction.
    if (! std::isfinite (envelope) || ! std::isfinite (gainReduction) || ! std::isfinite (deEssEnvelope)
        || ! std::isfinite (deEssReduction) || ! EffectDsp::allFinite (&lowPass[0].z[0][0], 4)
        || ! EffectDsp::allFinite (&lowPass[1].z[0][0], 4))
    {
        reset();
        return 0.0f;
    }
    return s.compOn ? blockMax : 0.0f;
}

// Splits off the highs by subtracting a low-passed copy from the input, measures them and takes
// part of them away again.
void CompressorProcessor::processDeEsser (juce::AudioBuffer<float>& buffer, int start, int count, const CompressorSettings& s) noexcept
{
    const auto range = EffectDsp::clipRange (buffer, start, count);
    if (range.count < 1 || buffer.getNumChannels() < 1)
        return;

    const CompressorSettings d;
    const double rate = EffectDsp::workingRate (sampleRate);
    const double wanted = EffectDsp::finiteOr (s.deEssFreq, d.deEssFreq);
    // Held between 2000 Hz and the lower of 16000 Hz and 0.45 times the rate: at 48000 Hz a wish
    // for 20000 becomes 16000.
    const double f = wanted < 2000.0 ? 2000.0 : std::min ({ wanted, 0.45 * rate, 16000.0 });
    // Sines and cosines are computed anew only when the frequency has moved by more than half a
    // hertz. prepare sets filterFreq to 0 to force this after a change of rate.
    if (std::abs (f - filterFreq) > 0.5)
    {
        const double w = 2.0 * pi * f / rate;
        const double alpha = std::sin (w) / std::sqrt (2.0);
        const double a0 = 1.0 + alpha, cw = std::cos (w);
        // Both sections get the same Butterworth low pass. In series they fall at 24 dB per octave
        // and are 6 dB down at f.
        for (auto& section : lowPass)
        {
            section.b0 = section.b2 = (1.0 - cw) / 2.0 / a0;
            section.b1 = (1.0 - cw) / a0;
            section.a1 = -2.0 * cw / a0;
            section.a2 = (1.0 - alpha) / a0;
        }
        filterFreq = f;
    }

    const float threshold = (float) EffectDsp::clampTo (s.deEssThreshold, d.deEssThreshold, -60.0, 0.0);
    const float range_ = (float) EffectDsp::clampTo (s.deEssRange, d.deEssRange, 0.0, 24.0);
    // Time constants: 0.5 ms for the attack, 60 ms for the release and 10 ms for the detector's
    // fall.
    const float attack = (float) std::exp (-1.0 / (rate * 0.0005));
    const float release = (float) std::exp (-1.0 / (rate * 0.06));
    const float detectorRelease = (float) std::exp (-1.0 / (rate * 0.01));

    const int channels = std::min (buffer.getNumChannels(), 2);
    float* const* data = buffer.getArrayOfWritePointers();
    auto& s1 = lowPass[0];
    auto& s2 = lowPass[1];
    float env = deEssEnvelope, reduction = deEssReduction;

    for (int i = range.start; i < range.start + range.count; ++i)
    {
        float band[2] {};
        float detector = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            const double x = data[ch][i];
            double y = s1.b0 * x + s1.z[ch][0];
            // The first memory takes the old value of the second, so these two lines must keep
            // their order; the same holds for the second section.
            s1.z[ch][0] = s1.b1 * x - s1.a1 * y + s1.z[ch][1];
            s1.z[ch][1] = s1.b2 * x - s1.a2 * y;
            const double x2 = (float) y;
            y = s2.b0 * x2 + s2.z[ch][0];
            s2.z[ch][0] = s2.b1 * x2 - s2.a1 * y + s2.z[ch][1];
            s2.z[ch][1] = s2.b2 * x2 - s2.a2 * y;
            // What the low pass leaves out, so low part and band add up to the input again.
            band[ch] = data[ch][i] - (float) y;
            detector = std::max (detector, std::abs (band[ch]));
        }
        env = detector > env ? detector : detector + detectorRelease * (env - detector);
        // 0.8 dB of reduction per dB over the threshold, up to the range. With a threshold of -30
        // and a level of -20 dB this is 8 dB, or 6 if the range is 6.
        const float target = std::clamp (0.8f * (levelDb (env) - threshold), 0.0f, range_);
        const float c = target > reduction ? attack : release;
        reduction = target + c * (reduction - target);
        const float g = dbToGain (-reduction);
        // Equal to the low part plus g times the band. At g = 1 the input passes unchanged; at 6
        // dB of reduction about half of the band is removed.
        for (int ch = 0; ch < channels; ++ch)
            data[ch][i] = data[ch][i] - (1.0f - g) * band[ch];
    }
    deEssEnvelope = env;
    deEssReduction = reduction;
}
