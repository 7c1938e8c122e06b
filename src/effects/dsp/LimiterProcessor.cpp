/*
 * Turns down peaks by delaying the sound while the gain already moves toward what the newest
 * samples need. For each sample, process applies the smoothed input gain, fills the delay rings,
 * asks pushPeak for the loudest peak in the window, eases the gain toward its target and sends the
 * delayed sound through a soft knee. prepare must run first because it sizes the rings; until then
 * process leaves the audio alone. A bypassed block sets needsReset, so the next active one starts
 * from empty rings.
 */
#include "effects/dsp/LimiterProcessor.h"
#include "effects/dsp/DspCommon.h"

#include <cmath>

// A working rate of 48000 gives 72 samples and 44100 gives 66.
int LimiterProcessor::lookaheadFor (double rate) noexcept
{
    return std::clamp ((int) std::round (EffectDsp::workingRate (rate) * 0.0015), 8, 512);
}

void LimiterProcessor::prepare (double rate)
{
    sampleRate = EffectDsp::workingRate (rate);
    lookahead = lookaheadFor (sampleRate);
    // One slot more than the delay, because the newest sample and the one `lookahead` samples
    // older must both be in the ring at once.
    for (auto* ring : { &delayLeft, &delayRight, &peaks, &maxValue })
        ring->assign ((size_t) lookahead + 1, 0.0f);
    maxTime.assign ((size_t) lookahead + 1, 0);
    clearWindow();
    writeIndex = 0;
    gain = 1.0f;
    inputGain = -1.0f;
    prepared = true;
}

void LimiterProcessor::reset() noexcept
{
    for (auto* ring : { &delayLeft, &delayRight, &peaks })
        std::fill (ring->begin(), ring->end(), 0.0f);
    clearWindow();
    writeIndex = 0;
    gain = 1.0f;
    inputGain = -1.0f;
}

// Dropping the count is enough: pushPeak reads only entries inside the run, so old pairs need no
// erasing.
void LimiterProcessor::clearWindow() noexcept
{
    maxHead = maxCount = 0;
    clock = 0;
}

// Adds the newest peak and returns the largest of the last L + 1 peaks,
// the same value a scan of the whole ring gives (the entries left from
// before a reset are zeros and peaks are never negative).
float LimiterProcessor::pushPeak (float value) noexcept
{
    const int size = (int) maxValue.size();
    // Entries older than the window leave first, so the run never holds
    // more than L + 1 pairs.
    while (maxCount > 0 && maxTime[(size_t) maxHead] <= clock - (lookahead + 1))
    {
        maxHead = maxHead + 1 == size ? 0 : maxHead + 1;
        --maxCount;
    }
    // The head lies in the ring and the run is never longer than the ring,
    // so a position past the end wraps with one subtraction.
    const auto wrap = [size] (int at) { return at >= size ? at - size : at; };
    // The new peak is at least as large as these entries and outlives them, so they can never be
    // the maximum again. Pushing 0.5 onto a run of 0.9, 0.5, 0.3 leaves 0.9, 0.5, with the largest
    // still at the head.
    while (maxCount > 0)
    {
        const int back = wrap (maxHead + maxCount - 1);
        if (maxValue[(size_t) back] > value)
            break;
        --maxCount;
    }
    const int slot = wrap (maxHead + maxCount);
    maxValue[(size_t) slot] = value;
    maxTime[(size_t) slot] = clock;
    ++maxCount;
    ++clock;
    return maxValue[(size_t) maxHead];
}

float LimiterProcessor::process (juce::AudioBuffer<float>& buffer, int start, int count, const LimiterSettings& s) noexcept
{
    const auto range = EffectDsp::clipRange (buffer, start, count);
    const int ring = lookahead + 1;
    if (range.count < 1 || ! prepared || ! s.limitOn || buffer.getNumChannels() < 1
        || lookahead < 1 || (int) peaks.size() != ring || (int) delayLeft.size() != ring || (int) delayRight.size() != ring
        || (int) maxValue.size() != ring || (int) maxTime.size() != ring)
    {
        needsReset = true;
        return 0.0f;
    }
    if (needsReset)
    {
        reset();
        needsReset = false;
    }

    juce::ScopedNoDenormals noDenormals;
    const LimiterSettings d;
    const float targetGain = (float) std::pow (10.0, EffectDsp::clampTo (s.limitGain, d.limitGain, 0.0, 24.0) / 20.0);
    const float ceiling = (float) std::pow (10.0, EffectDsp::clampTo (s.limitCeiling, d.limitCeiling, -12.0, 0.0) / 20.0);
    const float threshold = (float) std::pow (10.0, EffectDsp::clampTo (s.limitThreshold, d.limitThreshold, -24.0, 0.0) / 20.0);
    const float effective = std::min (threshold, ceiling);
    // After `lookahead` samples about 2 percent of the distance remains (e^-4), so the gain has
    // nearly arrived when the peak leaves the delay.
    const float attack = (float) std::exp (-4.0 / lookahead);
    const float release = (float) std::exp (-1.0 / (sampleRate * EffectDsp::clampTo (s.limitRelease, d.limitRelease, 10.0, 500.0) / 1000.0));
    const float kneeStart = 0.98f * ceiling;
    const float kneeWidth = 0.02f * ceiling;

    // A negative value means unset: the first block starts at its target instead of gliding there.
    if (inputGain < 0.0f)
        inputGain = targetGain;

    const int channels = std::min (buffer.getNumChannels(), 2);
    float* data[2] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };
    float* lines[2] = { delayLeft.data(), delayRight.data() };
    float* peak = peaks.data();
    float minGain = 1.0f;

    for (int i = range.start; i < range.start + range.count; ++i)
    {
        inputGain += (targetGain - inputGain) * 0.002f;
        float p = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float v = data[ch][i] * inputGain;
            lines[ch][writeIndex] = v;
            p = std::max (p, std::abs (v));
        }
        // A NaN sample must not poison the window scan.
        p = std::isnan (p) ? 0.0f : p;
        peak[writeIndex] = p;

        const float m = pushPeak (p);
        const float t = m > effective ? effective / m : 1.0f;
        const float c = t < gain ? attack : release;
        gain += (t - gain) * (1.0f - c);
        minGain = std::min (minGain, gain);

        // After this step the index points at the oldest slot, written `lookahead` samples ago,
        // which is the sound to put out now.
        writeIndex = writeIndex + 1 == ring ? 0 : writeIndex + 1;
        for (int ch = 0; ch < channels; ++ch)
        {
            float y = lines[ch][writeIndex] * gain;
            const float a = std::abs (y);
            if (a > kneeStart)
            {
                // tanh never exceeds 1, so the bend levels off at the ceiling and catches what the
                // gain has not yet pulled down.
                const float bent = std::min (ceiling, kneeStart + kneeWidth * std::tanh ((a - kneeStart) / kneeWidth));
                y = y < 0.0f ? -bent : bent;
            }
            data[ch][i] = y;
        }
    }

    if (! std::isfinite (gain) || ! std::isfinite (inputGain)
        || ! EffectDsp::allFinite (delayLeft.data(), ring) || ! EffectDsp::allFinite (delayRight.data(), ring))
    {
        reset();
        return 0.0f;
    }
    if (minGain >= 0.99999f)
        return 0.0f;
    if (minGain <= 0.0f)
        return 96.0f;
    return std::min (-20.0f * std::log10 (minGain), 96.0f);
}
