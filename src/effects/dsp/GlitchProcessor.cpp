/*
 * Changes a block of audio in place, with the kind setting choosing between a tempo-sized slice
 * replayer, a crusher and a noise gate. The slice replayer records the input into one pair of
 * buffers while playing from a second pair, which receives the finished recording at each slice
 * boundary. Position, slice length and the captured flag persist between blocks, so a slice can
 * span many calls, and a change of kind clears them. A separate function at the end blends a whole
 * buffer with its own reversal and shares none of this state.
 */
#include "effects/dsp/GlitchProcessor.h"
#include "effects/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double sliceBeats[6] = { 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };

    // Non-finite values, infinity included, become 0. std::clamp would let NaN through, and the
    // conversion to int in sliceSamples would then be undefined.
    float unit (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; }
}

// The values are matched by position, so their order has to follow the order in which
// GlitchSettings takes them.
GlitchSettings GlitchSettings::of (const RackSettings& r) noexcept
{
    return { r.glitchKind, r.glitchA, r.glitchB, r.glitchC, r.glitchOn, r.glitchStyle,
             r.glitchFilter, r.glitchTone, r.glitchMix, r.glitchSteps };
}

void GlitchProcessor::prepare (double rate)
{
    sampleRate = EffectDsp::workingRate (rate);
    // sliceSamples caps a slice at 2 seconds at this same rate, so the longest slice fits. Raising
    // that cap means enlarging these buffers too.
    const size_t length = (size_t) std::ceil (2.0 * sampleRate) + 8;
    for (auto* b : { &recordL, &recordR, &playL, &playR })
        b->allocateZeroed (length);
    reset();
    prepared = true;
}

void GlitchProcessor::reset() noexcept
{
    crusher.reset();
    // A slice length of 0 differs from whatever sliceSamples returns, so the next slice block
    // restarts its clock.
    step = pos = sliceLength = gateHold = 0;
    envelope = gain = 0.0f;
    captured = false;
    for (auto* b : { &recordL, &recordR, &playL, &playR })
        b->clear();
}

// Checks just the first sliceLength samples of each buffer, because playback reads nothing beyond
// them. With no slice length set yet, nothing can be replayed and the answer is true.
bool GlitchProcessor::memoryBelow (float limit) const noexcept
{
    const auto quiet = [this, limit] (const Dsp::ZeroedBuffer<float>& slice)
    {
        const int n = std::min (sliceLength, (int) slice.size());
        return slice.holdsOnlyZeros() || n < 1 || EffectDsp::allBelow (slice.data(), n, limit);
    };
    return quiet (recordL) && quiet (recordR) && quiet (playL) && quiet (playR);
}

int GlitchProcessor::sliceSamples (float sizeValue, double bpm, double rate) noexcept
{
    double tempo = (std::isfinite (bpm) && bpm > 0.0) ? bpm : 120.0;
    tempo = std::clamp (tempo, 20.0, 300.0);
    // A size of 0.5 gives 2.5, which rounds to index 2, or half a beat. At 120 BPM that is 0.25 s,
    // or 12000 samples at 48 kHz.
    const int index = std::clamp ((int) std::nearbyint (unit (sizeValue) * 5.0), 0, 5);  // ties to even
    // The 2 second cap takes effect at slow tempos: four beats at 60 BPM would last 4 s.
    const double seconds = std::clamp (sliceBeats[index] * 60.0 / tempo, 0.01, 2.0);
    const int samples = (int) std::lround (rate * seconds);
    return samples < 32 ? 32 : samples;
}

void GlitchProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                               const GlitchSettings& s, double bpm) noexcept
{
    if (! s.glitchOn || numSamples < 1 || s.glitchKind < 1 || s.glitchKind > 4 || buffer.getNumChannels() < 1)
    {
        // The device being off makes the next active block start clean.
        if (! s.glitchOn || s.glitchKind < 1 || s.glitchKind > 4)
            lastKind = 0;
        peakOut.store (0.0f);
        meanOut.store (0.0f);
        return;
    }
    const auto range = EffectDsp::clipRange (buffer, startSample, numSamples);
    if (range.count < 1)
        return;
    startSample = range.start;
    numSamples = range.count;

    if (! prepared)
        prepare (48000.0);
    const juce::ScopedNoDenormals noDenormals;
    if (s.glitchKind != lastKind)
    {
        reset();
        lastKind = s.glitchKind;
    }

    // The gate returns early because it publishes its own meter values, which the stores at the
    // end would overwrite with zeros.
    if (s.glitchKind == 4)
    {
        processGate (buffer, startSample, numSamples, s);
        return;
    }
    if (s.glitchKind == 3)
    {
        crusher.process (buffer, startSample, numSamples, s.glitchStyle, s.glitchFilter,
                         s.glitchA, s.glitchB, s.glitchTone, s.glitchMix, sampleRate);
    }
    else if (s.glitchKind == 1)
    {
        const int length = sliceSamples (s.glitchA, bpm, sampleRate);
        // A new size or tempo makes the old recording the wrong length, so replay waits until a
        // full slice of the new length has been recorded. The pattern step is kept.
        if (length != sliceLength)
        {
            pos = 0;
            sliceLength = length;
            captured = false;
        }
        const float mix = unit (s.glitchB);
        if (s.glitchSteps != 0)
            processPattern (buffer, startSample, numSamples, mix, s.glitchSteps);
        else
            processStutter (buffer, startSample, numSamples, mix);
    }
    peakOut.store (0.0f);
    meanOut.store (0.0f);
}

// Call this only once pos has reached sliceLength; earlier, the tail of the recording would still
// come from an older slice.
void GlitchProcessor::startNextSlice() noexcept
{
    // The slice just heard becomes the one to replay.
    std::copy (recordL.begin(), recordL.begin() + sliceLength, playL.begin());
    std::copy (recordR.begin(), recordR.begin() + sliceLength, playR.begin());
    captured = true;
    pos = 0;
}

void GlitchProcessor::processStutter (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, float mix) noexcept
{
    // The fade is 4 ms, or an eighth of the slice if that is shorter, and at least one sample
    // because it is used as a divisor.
    const int fade = std::max (1, std::min ((int) std::lround (sampleRate * 0.004), sliceLength / 8));
    const int channels = std::min (2, buffer.getNumChannels());
    float* data[2] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };
    float* record[2] = { recordL.data(), recordR.data() };
    const float* play[2] = { playL.data(), playR.data() };

    for (int n = startSample; n < startSample + numSamples; ++n)
    {
        if (pos >= sliceLength)
            startNextSlice();
        float w = 1.0f;
        // A raised cosine takes the replay from 0 at the boundary to full level, so the jump
        // between the end and start of a slice is not heard as a click. With a 192-sample fade,
        // position 96 gives 0.5.
        if (pos < fade)
            w = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * pos / fade));
        else if (pos > sliceLength - fade)
            w = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (sliceLength - pos) / fade));

        for (int ch = 0; ch < channels; ++ch)
        {
            const float x = data[ch][n];
            // Recording comes before the output overwrites the same sample, so the next slice
            // replays the input and not an earlier replay. Until the first slice is complete the
            // input passes unchanged.
            record[ch][pos] = x;
            if (captured)
                data[ch][n] = x + mix * (w * play[ch][pos] - x);
        }
        ++pos;
    }
}

void GlitchProcessor::processPattern (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                      float mix, std::uint64_t steps) noexcept
{
    constexpr int mute = 6;
    const int fade = std::max (1, (int) std::lround (sampleRate * 0.003));
    // Muted steps close within 1 ms, so a muted hit leaves no click behind.
    const int muteFade = std::max (1, (int) std::lround (sampleRate * 0.001));
    // Each step takes four bits, with step 0 lowest: 0x21 gives style 1 on step 0 and style 2 on
    // step 1. Adding 16 lets step - 1 wrap from 0 to 15.
    const auto styleOf = [steps] (int s) { return (int) ((steps >> (4 * ((s + 16) % 16))) & 0xF); };
    const int channels = std::min (2, buffer.getNumChannels());
    float* data[2] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };
    float* record[2] = { recordL.data(), recordR.data() };
    const float* play[2] = { playL.data(), playR.data() };

    for (int n = startSample; n < startSample + numSamples; ++n)
    {
        if (pos >= sliceLength)
        {
            startNextSlice();
            step = (step + 1) % 16;
        }
        const int style = styleOf (step);
        // Styles 2, 3 and 4 loop the first half, quarter or eighth of the slice. With 12000
        // samples and style 4 a part is 1500 samples, so position 3200 reads sample 200.
        const int div = style == 2 ? 2 : style == 3 ? 4 : style == 4 ? 8 : 1;
        const int part = std::max (1, sliceLength / div);
        const int i = pos % part;

        float J = 0.0f;
        if (style != 0)
        {
            const bool repeat = style >= 2 && style <= 4;
            const int k = repeat ? i : pos;
            const int len = repeat ? part : sliceLength;
            // Capping the ramp at a quarter of a part keeps the ramps at both ends from
            // overlapping in short repeats.
            const float f = std::min ((float) (style == mute ? muteFade : fade), (float) part / 4.0f);
            // Inside a run of muted steps the sound stays out: no ramp back
            // to the dry signal at the boundaries between them. The first
            // slice after the clock restarts always ramps in.
            const bool rampIn = ! (style == mute && captured && styleOf (step - 1) == mute);
            const bool rampOut = ! (style == mute && styleOf (step + 1) == mute);
            if (rampIn && k < f)
                J = (float) k / f;
            else if (rampOut && k > len - f)
                J = (float) std::max (0, len - k) / f;
            else
                J = 1.0f;
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            const float x = data[ch][n];
            record[ch][pos] = x;
            float M = x;
            switch (style)
            {
                case 1: M = captured ? play[ch][pos] : x; break;
                // The loop reads from the slice still being recorded, so it needs no captured
                // slice. Index i is below part, and those samples were already written by the time
                // pos reaches part.
                case 2: case 3: case 4: M = pos < part ? x : record[ch][i]; break;
                case 5: M = captured ? play[ch][sliceLength - 1 - pos] : x; break;
                case 6: M = 0.0f; break;
                default: break;
            }
            // J crossfades from the input to the styled sound, so the output meets the input at
            // ramped step edges. Style 0 keeps J at 0 and stays dry.
            data[ch][n] = x + mix * J * (M - x);
        }
        ++pos;
    }
}

// Opens at the threshold but starts closing only after the level has spent 10 ms in total below a
// lower one since it last reached the threshold. The gap stops a level hovering near the threshold
// from making the gate chatter.
void GlitchProcessor::processGate (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                   const GlitchSettings& s) noexcept
{
    const double thresholdDb = -80.0 + 80.0 * unit (s.glitchA);
    const float T = (float) std::pow (10.0, thresholdDb / 20.0);
    // The factor is 4 dB down: a setting of 0.5 opens at -40 dB, or 0.01, and the hold counts down
    // below about 0.0063.
    const float closeLevel = T * 0.63095737f;
    const double attackMs = 0.1 * std::pow (1000.0, std::isfinite (s.glitchC) ? std::clamp ((double) s.glitchC, 0.0, 1.0) : 0.0);
    const double releaseMs = 5.0 * std::pow (400.0, std::isfinite (s.glitchB) ? std::clamp ((double) s.glitchB, 0.0, 1.0) : 0.0);
    const float a = (float) std::exp (-1.0 / (sampleRate * attackMs / 1000.0));
    const float r = (float) std::exp (-1.0 / (sampleRate * releaseMs / 1000.0));
    const float e = (float) std::exp (-1.0 / (sampleRate * 0.002));
    const int holdLength = (int) std::lround (sampleRate * 0.01);

    const int channels = std::min (2, buffer.getNumChannels());
    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;
    float peak = 0.0f;
    double sum = 0.0, weighted = 0.0;

    for (int n = startSample; n < startSample + numSamples; ++n)
    {
        float p = std::abs (left[n]);
        if (right != nullptr)
            p = std::max (p, std::abs (right[n]));
        // A NaN or infinity would otherwise stay in the envelope for good, so the detector counts
        // it as silence.
        if (! std::isfinite (p))
            p = 0.0f;
        // The envelope jumps up to a peak at once and falls with a 2 ms time constant. Both
        // channels share it, so the stereo image does not shift.
        envelope = p > envelope ? p : envelope + (p - envelope) * (1.0f - e);
        if (envelope >= T)
        {
            gateHold = holdLength;
            gain += (1.0f - gain) * (1.0f - a);
        }
        else
        {
            if (envelope < closeLevel && gateHold >= 1)
                --gateHold;
            if (gateHold < 1)
                gain += (0.0f - gain) * (1.0f - r);
            else
                gain += (1.0f - gain) * (1.0f - a);
        }
        left[n] *= gain;
        if (right != nullptr)
            right[n] *= gain;
        peak = std::max (peak, p);
        sum += p;
        weighted += p * (1.0f - gain);
    }
    peakOut.store (peak);
    // This is the average gain reduction weighted by input level, so quiet passages count for
    // little. The check avoids dividing by almost nothing on silence.
    meanOut.store (sum > 0.000001 ? (float) (weighted / sum) : 0.0f);
}

void reverseWholeBuffer (juce::AudioBuffer<float>& buffer, float v)
{
    v = std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
    const int N = buffer.getNumSamples();
    if (v <= 0.0001f || N < 2)
        return;
    // The copy is needed because the second half reads mirrored samples that the first half has
    // already overwritten. With v at 0.25, the samples 1, 2, 3, 4 start with 1 + (4 - 1) * 0.25 =
    // 1.75.
    std::vector<float> copy ((size_t) N);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* data = buffer.getWritePointer (ch);
        std::copy (data, data + N, copy.begin());
        for (int j = 0; j < N; ++j)
            data[j] = copy[(size_t) j] + (copy[(size_t) (N - 1 - j)] - copy[(size_t) j]) * v;
    }
}
