#include "effects/dsp/Harmonizer.h"
#include "effects/dsp/DspCommon.h"
#include "app/ScaleTable.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int historySize = 8192;
    constexpr int historyMask = historySize - 1;
    constexpr int ringSize = 2048;
    constexpr int ringMask = ringSize - 1;
    constexpr int maxRefineLag = 7165;

    float clampUnit (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; }
}

// ---- PitchTracker -----------------------------------------------------------

void PitchTracker::prepare (double newRate)
{
    sampleRate = EffectDsp::workingRate (newRate);
    decimation = std::max (1, (int) std::lround (sampleRate / 12000.0));
    rate = sampleRate / decimation;
    minLag = std::max (2, (int) std::floor (rate / 1100.0));
    maxLag = std::max (16, (int) std::ceil (rate / 60.0));
    window = std::max ((int) std::ceil (0.03 * rate), 2 * maxLag);
    ring.assign (ringSize, 0.0f);
    cmndf.assign ((size_t) maxLag + 2, 0.0f);
    clear();
}

void PitchTracker::clear() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = filled = decimCount = hopCount = 0;
    accum = lowpass = energy = 0.0f;
    frequency.store (0.0f, std::memory_order_release);
}

bool PitchTracker::push (float x) noexcept
{
    if (ring.empty())
        return false;
    lowpass += 0.35f * (x - lowpass);
    accum += lowpass;
    if (++decimCount < decimation)
        return false;

    const float v = accum / (float) decimation;
    accum = 0.0f;
    decimCount = 0;
    ring[(size_t) writeIndex] = v;
    writeIndex = (writeIndex + 1) & ringMask;
    const int fillBefore = std::min (filled, ringSize - 1);
    filled = fillBefore + 1;
    energy += 0.01f * (v * v - energy);

    const int h = hopCount;
    hopCount = h + 1;
    if (h >= 47 && fillBefore > maxLag + window)
    {
        hopCount = 0;
        update();
        return true;
    }
    return false;
}

void PitchTracker::update() noexcept
{
    if (energy < 1.0e-6f || cmndf.size() < 3)
    {
        frequency.store (0.0f, std::memory_order_release);
        confidence.store (0.0f, std::memory_order_release);
        return;
    }

    const int K = std::min ((int) cmndf.size() - 2, maxLag);
    const int newest = writeIndex - 1;
    auto y = [&] (int k) { return ring[(size_t) ((newest - k) & ringMask)]; };

    cmndf[0] = 1.0f;
    double running = 0.0;
    for (int tau = 1; tau <= K; ++tau)
    {
        double d = 0.0;
        for (int k = 0; k < window; ++k)
        {
            const double diff = (double) y (k) - (double) y (k + tau);
            d += diff * diff;
        }
        running += d;
        cmndf[(size_t) tau] = running > 1.0e-12 ? (float) (d * tau / running) : 1.0f;
    }

    int m = -1;
    for (int tau = minLag; tau < K; ++tau)
    {
        if (cmndf[(size_t) tau] < 0.18f)
        {
            m = tau;
            while (m + 1 < K && cmndf[(size_t) m + 1] < cmndf[(size_t) m])
                ++m;
            break;
        }
    }
    if (m < 0)
    {
        frequency.store (0.0f, std::memory_order_release);
        confidence.store (0.0f, std::memory_order_release);
        return;
    }

    double best = m;
    if (m >= 2)
    {
        const double c0 = cmndf[(size_t) m - 1], c1 = cmndf[(size_t) m], c2 = cmndf[(size_t) m + 1];
        const double curve = c0 - 2.0 * c1 + c2;
        if (std::abs (curve) > 1.0e-9)
            best = m + (c0 - c2) * 0.5 / curve;
    }
    frequency.store ((float) (rate / std::max (best, 1.0)), std::memory_order_release);
    confidence.store (std::clamp (1.0f - cmndf[(size_t) m], 0.0f, 1.0f), std::memory_order_release);
}

// ---- PitchShifter -----------------------------------------------------------

void PitchShifter::prepare (double newRate)
{
    sampleRate = EffectDsp::workingRate (newRate);
    int length = 1;
    const int wanted = (int) (0.25 * sampleRate);
    while (length < wanted)
        length <<= 1;
    buffer.assign ((size_t) length, 0.0f);
    mask = length - 1;
    clear();
}

void PitchShifter::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
    phase = 0.0;
    windowSamples = 0.04 * sampleRate;
}

float PitchShifter::process (float x, double ratio, double windowSeconds) noexcept
{
    if (buffer.empty())
        return x;
    buffer[(size_t) writeIndex] = x;

    const double ws = std::isfinite (windowSeconds) ? std::clamp (windowSeconds, 0.004, 0.1) : 0.035;
    windowSamples += 0.002 * (ws * sampleRate - windowSamples);
    const double r = std::isfinite (ratio) ? std::clamp (ratio, 0.25, 4.0) : 1.0;
    phase += (1.0 - r) / std::max (windowSamples, 8.0);
    phase -= std::floor (phase);

    const double length = (double) buffer.size();
    auto tap = [&] (double p)
    {
        double pos = (double) writeIndex - (p * windowSamples + 2.0);
        while (pos < 0.0)
            pos += length;
        const int i0 = (int) pos;
        const double frac = pos - i0;
        const float a = buffer[(size_t) (i0 & mask)];
        const float b = buffer[(size_t) ((i0 + 1) & mask)];
        return a + (float) frac * (b - a);
    };

    const double p1 = phase;
    double p2 = phase + 0.5;
    p2 -= std::floor (p2);
    const double g1 = EffectDsp::sinCycles (0.5 * p1);
    const double g2 = EffectDsp::sinCycles (0.5 * p2);
    const float out = (float) (g1 * g1 * tap (p1) + g2 * g2 * tap (p2));
    writeIndex = (writeIndex + 1) & mask;
    return out;
}

// ---- Harmonizer -------------------------------------------------------------

Harmonizer::Harmonizer()
    : history ((size_t) historySize, 0.0f),
      refineScratch ((size_t) maxRefineLag + 8, 0.0)
{
}

void Harmonizer::prepare (double rate)
{
    sampleRate = EffectDsp::workingRate (rate);
    tracker.prepare (sampleRate);
    for (auto& s : shifters)
        s.prepare (sampleRate);
    restart();
}

void Harmonizer::restart() noexcept
{
    tracker.clear();
    for (auto& s : shifters)
        s.clear();
    for (int v = 0; v < 4; ++v)
    {
        glide[v] = 0.0;
        toneState[v] = 0.0f;
        panState[v] = 0.0f;
    }
    detectedNote = -1.0;
    window = 0.035;
}

bool Harmonizer::audible (const HarmonySettings& s) noexcept
{
    if (! s.on || ! (s.mix > 0.0001f))
        return false;
    for (const auto& v : s.voices)
        if (v.on && v.level > 0.0001f)
            return true;
    return false;
}

double Harmonizer::stepInKey (MidiFxSettings settings, int steps, double d) noexcept
{
    settings.scaleOn = true;
    settings.rule = 0;
    const int mask = settings.scaleMask();
    if (mask == 0)
        return (double) steps;  // an empty scale counts as no scale

    int n = (int) std::round (d);
    const int r = snapNoteToScale (settings, n);
    if (r >= 0)
        n = r;
    n = std::clamp (n, 0, 127);
    if (steps == 0 || n == 0 || n == 127)
        return n - d;

    const int dir = steps > 0 ? 1 : -1;
    const int wanted = std::abs (steps);
    int count = 0;
    int note = n;
    while (count < wanted)
    {
        if ((dir > 0 && note >= 127) || (dir < 0 && note <= 0))
            break;
        note += dir;
        if (noteInScale (note, settings.key, mask))
            ++count;
    }
    return note - d;
}

double Harmonizer::refinePeriod (double P) noexcept
{
    if (! std::isfinite (P))
        return P;
    const int lo = std::max (2, (int) std::floor (0.96 * P));
    const int hi = std::min ((int) std::ceil (1.04 * P), maxRefineLag);
    if (hi <= lo + 1)
        return P;

    const int newest = historyWrite - 1;
    auto h = [&] (int back) { return (double) history[(size_t) ((newest - back) & historyMask)]; };

    int best = lo;
    for (int tau = lo; tau <= hi; ++tau)
    {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (int k = 0; k < 1024; ++k)
        {
            const double a = h (k), b = h (k + tau);
            ab += a * b;
            aa += a * a;
            bb += b * b;
        }
        const double r = ab / std::sqrt (std::max (aa * bb, 1.0e-12));
        refineScratch[(size_t) (tau - lo)] = r;
        if (r > refineScratch[(size_t) (best - lo)])
            best = tau;
    }
    auto r = [&] (int tau) { return refineScratch[(size_t) (tau - lo)]; };
    if (r (best) < 0.6)
        return P;
    double delta = 0.0;
    if (best > lo && best < hi)
    {
        const double curve = r (best - 1) - 2.0 * r (best) + r (best + 1);
        if (std::abs (curve) > 1.0e-12)
            delta = std::clamp ((r (best - 1) - r (best + 1)) * 0.5 / curve, -0.5, 0.5);
    }
    return best + delta;
}

void Harmonizer::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                          const HarmonySettings& s) noexcept
{
    if (! audible (s) || numSamples < 1 || buffer.getNumChannels() < 1 || sampleRate < 1000.0)
        return;
    const juce::ScopedNoDenormals noDenormals;

    MidiFxSettings scale;
    if (s.inKey)
        scale = sharedMidiScale().get();

    const float m = clampUnit (s.mix);
    const double kG = 1.0 - std::exp (-1.0 / (sampleRate * (0.005 + 0.3 * clampUnit (s.glide))));
    const double dt = 0.25 * clampUnit (s.detune);
    const float tone = clampUnit (s.tone);
    const bool useTone = tone < 0.999f;
    const float kT = (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 1500.0
                                              * std::pow (13.3, (double) tone) / sampleRate));
    const double offsets[4] = { dt, -dt, 0.6 * dt, -0.6 * dt };

    const bool stereo = buffer.getNumChannels() >= 2;
    float* left = buffer.getWritePointer (0);
    float* right = stereo ? buffer.getWritePointer (1) : nullptr;

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        const float x = stereo ? 0.5f * (left[i] + right[i]) : left[i];
        history[(size_t) historyWrite] = x;
        historyWrite = (historyWrite + 1) & historyMask;

        if (tracker.push (x))
        {
            const float f = tracker.frequency.load (std::memory_order_acquire);
            const float c = tracker.confidence.load (std::memory_order_acquire);
            if (f > 50.0f && f < 1200.0f && c > 0.5f)
            {
                detectedNote = 69.0 + 12.0 * std::log2 (f / 440.0);
                const double P = refinePeriod (sampleRate / f);
                const int N = (int) std::round (0.0175 * sampleRate / P);
                window = P * 2.0 * std::max (1, N) / sampleRate;
            }
        }

        float sumL = 0.0f, sumR = 0.0f;
        for (int v = 0; v < 4; ++v)
        {
            const auto& voice = s.voices[(size_t) v];
            if (! voice.on || ! (voice.level > 0.0001f))
                continue;
            double semis = std::isfinite (voice.semitones) ? std::clamp ((double) voice.semitones, -12.0, 12.0) : 0.0;
            if (s.inKey && detectedNote > 0.0)
                semis = stepInKey (scale, (int) std::round (semis), detectedNote);
            const double target = semis + offsets[v];
            glide[v] += kG * (target - glide[v]);
            float y = shifters[v].process (x, std::exp2 (glide[v] / 12.0), window);
            if (useTone)
            {
                toneState[v] += kT * (y - toneState[v]);
                y = toneState[v];
            }
            const float pan = std::isfinite (voice.pan) ? std::clamp (voice.pan, -1.0f, 1.0f) : 0.0f;
            panState[v] += 0.001f * (pan - panState[v]);
            // The pan angle (pan + 1) * pi / 4, in cycles.
            const double theta = (panState[v] + 1.0f) * 0.125;
            const float gain = m * clampUnit (voice.level);
            sumL += y * (float) EffectDsp::sinCycles (theta + 0.25) * gain;
            sumR += y * (float) EffectDsp::sinCycles (theta) * gain;
        }
        if (stereo)
        {
            left[i] += sumL;
            right[i] += sumR;
        }
        else
        {
            left[i] += 0.7071f * (sumL + sumR);
        }
    }
}
