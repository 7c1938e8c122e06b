/*
 * Makes and measures signals for the effect tests: it gives the level in dB of filter sections or
 * of a signal at one frequency, builds impulses, sines and repeatable noise, and compares or scans
 * whole buffers. The functions keep no state between calls, and the frequency maths runs in double
 * to keep its own rounding far below that of the float samples.
 */
#pragma once

#include "effects/dsp/EqProcessor.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace EffectTest
{
    constexpr double pi = 3.14159265358979323846;

    // |H| in dB of a run of sections at f Hz, evaluated directly.
    inline double sectionsDb (const EqCoefficients* s, int n, double f, double rate)
    {
        // The section magnitudes are multiplied at z = e^(jw), with a0 taken as 1. No sections
        // give 0 dB, and a perfect null gives minus infinity.
        const double w = 2.0 * pi * f / rate;
        const auto z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
        double m = 1.0;
        for (int i = 0; i < n; ++i)
            m *= std::abs ((double) s[i].b0 + (double) s[i].b1 * z1 + (double) s[i].b2 * z2)
                 / std::abs (1.0 + (double) s[i].a1 * z1 + (double) s[i].a2 * z2);
        return 20.0 * std::log10 (m);
    }

    inline double pointDb (const EqPoint& p, double f, double rate)
    {
        // Room for eight sections, so eqPointSections must not write more than that for one point.
        EqCoefficients s[8];
        const int n = eqPointSections (p, rate, s);
        return sectionsDb (s, n, f, rate);
    }

    // The DFT of a signal at one frequency, as dB.
    inline double dftDb (const std::vector<float>& x, double f, double rate)
    {
        // The sum is not divided by the length, so for an impulse response it reads directly as
        // gain: a single sample of 1 gives 0 dB.
        std::complex<double> sum;
        const double w = 2.0 * pi * f / rate;
        for (size_t n = 0; n < x.size(); ++n)
            sum += (double) x[n] * std::polar (1.0, -w * (double) n);
        return 20.0 * std::log10 (std::abs (sum));
    }

    inline juce::AudioBuffer<float> impulse (int channels, int length, float height = 1.0f)
    {
        juce::AudioBuffer<float> b (channels, length);
        // JUCE does not zero a new buffer, so without this the samples after the impulse would be
        // undefined.
        b.clear();
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, 0, height);
        return b;
    }

    inline juce::AudioBuffer<float> sine (int channels, int length, double f, double rate, float amplitude)
    {
        juce::AudioBuffer<float> b (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                b.setSample (ch, i, amplitude * (float) std::sin (2.0 * pi * f * i / rate));
        return b;
    }

    // Copies the samples from "from" up to but not including "to"; a negative "to" means the end
    // of the buffer.
    inline std::vector<float> channel (const juce::AudioBuffer<float>& b, int ch, int from = 0, int to = -1)
    {
        if (to < 0)
            to = b.getNumSamples();
        return std::vector<float> (b.getReadPointer (ch) + from, b.getReadPointer (ch) + to);
    }

    // Stricter than ==, since 0.0 and -0.0 differ, while NaNs with equal bits match.
    inline bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    // An empty range gives 0. A NaN sample is passed over, because std::max keeps m when the
    // comparison fails; allFinite finds those.
    inline float peak (const juce::AudioBuffer<float>& b, int ch, int from, int to)
    {
        float m = 0.0f;
        for (int i = from; i < to; ++i)
            m = std::max (m, std::abs (b.getSample (ch, i)));
        return m;
    }

    // Uniform noise in -0.5..0.5, the same for a seed.
    inline juce::AudioBuffer<float> noise (int channels, int length, int seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> b (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                b.setSample (ch, i, random.nextFloat() - 0.5f);
        return b;
    }

    inline bool allFinite (const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (ch, i)))
                    return false;
        return true;
    }
}
