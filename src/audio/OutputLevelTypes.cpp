/*
 * Turns route and filter-target numbers into bus and route numbers, feeds meters and analysis
 * rings from sample blocks, and designs and runs the clip cut filters. Meter peaks and the ring's
 * write count are atomics, so a reader can pick them up while blocks are still being added. The
 * cut filters work in two stages: designClipCutFilters turns rolloff, rate and frequencies into
 * coefficients, and runClipCutFilters applies them in place with a ClipCutMemory that carries each
 * channel's state from one block to the next. That memory must be cleared when sameShape reports a
 * new layout.
 */
#include "audio/OutputLevelTypes.h"
#include "effects/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

int EngineRoute::toBus (int route) noexcept
{
    // The -1 at index 0 fills the clip's place, so a route number indexes the table directly:
    // route 3 (seq) gives bus 1.
    static constexpr int buses[] = { -1, EngineBus::synth, EngineBus::sampler, EngineBus::seq, EngineBus::piano,
                                     EngineBus::drums, EngineBus::looper, EngineBus::vocoder };
    return (route >= 1 && route <= 7) ? buses[route] : -1;
}

int EngineRoute::ofXyTarget (int target) noexcept
{
    // Targets start at 2, hence the shift: target 2 reads entry 0 (drums, route 5) and target 8
    // reads entry 6 (vocoder, route 7).
    static constexpr int routes[] = { drums, seq, synth, piano, sampler, looper, vocoder };
    return (target >= 2 && target <= 8) ? routes[target - 2] : -1;
}

// ---- Meters and rings -----------------------------------------------------------

void MeterSlot::raiseTo (std::atomic<float>& peak, float value) noexcept
{
    // Written as a negated comparison so that NaN, which compares false, is turned away too.
    if (! (value > 0.0f) || ! std::isfinite (value))
        return;
    float seen = peak.load();
    // A failed exchange reloads seen, so the loop stops once a higher peak is stored. If a reader
    // has just taken the peak, seen becomes 0 and the value is stored for the next take.
    while (value > seen && ! peak.compare_exchange_weak (seen, value)) {}
}

void MeterSlot::raise (const float* left, const float* right, int n) noexcept
{
    if (left == nullptr || n < 1)
        return;
    float l = 0.0f, r = 0.0f, difference = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float a = std::abs (left[i]);
        // A mono source raises both peaks alike and skips the difference test, so it leaves the
        // stereo flag alone.
        const float b = right != nullptr ? std::abs (right[i]) : a;
        if (std::isfinite (a))
            l = std::max (l, a);
        if (std::isfinite (b))
            r = std::max (r, b);
        if (right != nullptr)
        {
            const float d = std::abs (left[i] - right[i]);
            if (std::isfinite (d))
                difference = std::max (difference, d);
        }
    }
    raiseTo (peakLeft, l);
    raiseTo (peakRight, r);
    // The difference has to pass an absolute floor and 1 % of the louder peak, so tiny rounding
    // differences still count as mono. With a peak of 0.5 the limit is 0.005: a difference of
    // 0.004 is ignored, 0.006 sets the flag. Only takeStereo clears it.
    if (difference > 0.00001f && difference > 0.01f * std::max (l, r))
        stereo.store (true);
}

void AnalysisRing::write (const float* left, const float* right, int n) noexcept
{
    if (left == nullptr || n < 1)
        return;
    const std::uint32_t start = writeCount.load();
    for (int i = 0; i < n; ++i)
    {
        const float v = right != nullptr ? (left[i] + right[i]) * 0.5f : left[i];
        // The count may wrap past 32 bits without a jump in the ring, because the ring size is a
        // power of two and the mask keeps only the low bits.
        samples[(start + (std::uint32_t) i) & mask] = std::isfinite (v) ? v : 0.0f;
    }
    // Stored after the samples, so a reader that sees the new count also finds the samples it
    // covers.
    writeCount.store (start + (std::uint32_t) n);
    zerosAtEnd = 0;
}

void AnalysisRing::writeSilence (int n) noexcept
{
    if (n < 1)
        return;
    const std::uint32_t start = writeCount.load();
    if (zerosAtEnd < size)
    {
        // Only the last ring's length of a long block can survive, so the rest is skipped. For n =
        // 20000, count is 16384 and first lies 3616 samples after start.
        const int count = std::min (n, size);
        const std::uint32_t first = start + (std::uint32_t) (n - count);
        for (int i = 0; i < count; ++i)
            samples[(first + (std::uint32_t) i) & mask] = 0.0f;
        zerosAtEnd = std::min (size, zerosAtEnd + n);
    }
    writeCount.store (start + (std::uint32_t) n);
}

bool isSilentRegion (const juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    if (buffer.hasBeenCleared() || n < 1)
        return true;
    for (int c = 0; c < std::min (2, buffer.getNumChannels()); ++c)
        if (! EffectDsp::allZero (buffer.getReadPointer (c, start), n))
            return false;
    return true;
}

bool EqDeviceSettings::active() const noexcept
{
    return on && std::any_of (points.begin(), points.end(), [] (const EqPoint& p) { return p.on; });
}

// ---- Rack states --------------------------------------------------------------

void RackDspState::prepare (double rate)
{
    const double r = EffectDsp::workingRate (rate);
    compressor.prepare (r);
    compressor.reset();
    eq.reset();
    fx.prepare (rate);
    arp.prepare (r);
    color.prepare (r);
    glitch.prepare (rate);
    limiter.prepare (rate);
    arpWasOn = false;
}

void RackDspState::reset() noexcept
{
    eq.reset();
    color.reset();
    compressor.reset();
    fx.reset();
    glitch.reset();
    limiter.reset();
    arp.reset();
}

// ---- Clip cut filters -----------------------------------------------------------

bool ClipCutDesign::sameShape (const ClipCutDesign& o) const noexcept
{
    // Coefficients are left out on purpose of the comparison: moving a cutoff keeps the layout, so
    // the filter memory still fits.
    return lowOn == o.lowOn && highOn == o.highOn && onePole == o.onePole
        && lowSections == o.lowSections && highSections == o.highSections;
}

ClipCutDesign designClipCutFilters (int rolloff, double rate, float lowHz, float highHz) noexcept
{
    const int m = std::clamp (rolloff, 0, 2);
    ClipCutDesign d;
    d.onePole = (m < 1);
    // Both on flags are still false here, so running this design leaves the audio untouched.
    if (! std::isfinite (rate) || rate < 1000.0)
        return d;

    const double top = 0.45 * rate;
    d.lowOn = std::isfinite (lowHz) && lowHz >= 20.0f;
    d.highOn = std::isfinite (highHz) && highHz >= 1000.0f;
    // A frequency that is not finite may pass through the clamp, but its on flag is false and the
    // result is not used.
    const double fLow = std::clamp ((double) lowHz, 10.0, top);
    const double fHigh = std::clamp ((double) highHz, 10.0, top);
    constexpr double twoPi = 6.283185307179586476925;

    if (m == 0)
    {
        // The share of the remaining distance a one-pole follower covers per sample. 100 Hz at
        // 48000 Hz gives 1 - exp(-0.01309), about 0.0130.
        if (d.lowOn)
            d.lowCoefficient = (float) (1.0 - std::exp (-twoPi * fLow / rate));
        if (d.highOn)
            d.highCoefficient = (float) (1.0 - std::exp (-twoPi * fHigh / rate));
        return d;
    }

    auto section = [rate] (double f, bool highPass)
    {
        const double w = twoPi * f / rate;
        const double cw = std::cos (w);
        // This is sin(w) / 2Q with Q = 1/sqrt(2), the Butterworth response, 3 dB down at the
        // cutoff. Two such sections in a row are 6 dB down there.
        const double alpha = std::sin (w) / std::sqrt (2.0);
        const double a0 = 1.0 + alpha;
        CutSection s;
        if (highPass)
        {
            // Every coefficient is divided by a0 here, so runSection needs no division.
            s.b0 = (float) ((1.0 + cw) / 2.0 / a0);
            s.b1 = (float) (-(1.0 + cw) / a0);
            s.b2 = s.b0;
        }
        else
        {
            s.b0 = (float) ((1.0 - cw) / 2.0 / a0);
            s.b1 = (float) ((1.0 - cw) / a0);
            s.b2 = s.b0;
        }
        s.a1 = (float) (-2.0 * cw / a0);
        s.a2 = (float) ((1.0 - alpha) / a0);
        return s;
    };

    if (d.lowOn)
    {
        d.lowSections = m;
        // Both slots get the same section; lowSections decides whether one or two of them run.
        d.low[0] = d.low[1] = section (fLow, true);
    }
    if (d.highOn)
    {
        d.highSections = m;
        d.high[0] = d.high[1] = section (fHigh, false);
    }
    return d;
}

namespace
{
    // Transposed direct form II with its two state values kept in double, which limits rounding
    // noise at low cutoffs. The state is read from z before the block and written back after it,
    // so consecutive blocks join without a break.
    inline void runSection (const CutSection& s, double* z, float* x, int n) noexcept
    {
        const double b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
        double z1 = z[0], z2 = z[1];
        for (int i = 0; i < n; ++i)
        {
            const double in = x[i];
            const double y = b0 * in + z1;
            // z1 must be updated first, since it needs the z2 of the previous sample.
            z1 = z2 + b1 * in - a1 * y;
            z2 = b2 * in - a2 * y;
            x[i] = (float) y;
        }
        z[0] = z1;
        z[1] = z2;
    }
}

void runClipCutFilters (const ClipCutDesign& d, ClipCutMemory& memory,
                        juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    if (! (d.lowOn || d.highOn) || n < 1 || start < 0 || start + n > buffer.getNumSamples())
        return;
    const int channels = std::min (buffer.getNumChannels(), ClipCutMemory::maxChannels);
    for (int ch = 0; ch < channels; ++ch)
    {
        float* x = buffer.getWritePointer (ch, start);
        if (d.onePole)
        {
            double s = memory.lowPole[ch], y = memory.highPole[ch];
            const double cl = d.lowCoefficient, ch2 = d.highCoefficient;
            for (int i = 0; i < n; ++i)
            {
                double v = x[i];
                if (d.lowOn)
                {
                    // s follows the low frequencies and subtracting it leaves the highs, which
                    // makes the low cut. The high cut below instead outputs its follower y
                    // directly.
                    s += cl * (v - s);
                    v -= s;
                }
                if (d.highOn)
                {
                    y += ch2 * (v - y);
                    v = y;
                }
                x[i] = (float) v;
            }
            memory.lowPole[ch] = s;
            memory.highPole[ch] = y;
            continue;
        }
        // Each section has its own memory per channel, and the second one filters the output of
        // the first.
        for (int k = 0; k < d.lowSections; ++k)
            runSection (d.low[k], memory.lowZ[k][ch], x, n);
        for (int k = 0; k < d.highSections; ++k)
            runSection (d.high[k], memory.highZ[k][ch], x, n);
    }
}
