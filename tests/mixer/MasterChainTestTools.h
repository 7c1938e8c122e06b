/*
 * Builds chains, drives them in blocks, and supplies the test signals and measurements that go
 * with them. A test makes a chain, fills a buffer with a sine or noise, sends it through run, and
 * reads the buffer or the chain's meters. The buffer is processed in place, so a test that needs
 * the input later must copy it first.
 */
#pragma once

#include "mixer/MasterChain.h"

#include <cmath>
#include <memory>

// Offline runs of a master chain the way a render drives it: its own
// chain, a six-channel scratch of 8192 samples, blocks of at most 4096.
namespace ChainTest
{
    constexpr double pi = 3.141592653589793;

    // Returned by pointer because a chain holds atomics and cannot be copied. The settings are
    // only pending at this point; the first process call takes them.
    inline std::unique_ptr<MasterChain> makeChain (double rate, const MasterSettings& settings)
    {
        auto chain = std::make_unique<MasterChain>();
        chain->prepare (rate);
        chain->scratch.setSize (6, 8192);
        chain->setSettings (settings);
        return chain;
    }

    // The last call gets what is left: 48000 samples in blocks of 4096 make eleven full blocks and
    // one of 2944. The block size must be above 0 or the loop would not advance.
    inline void run (MasterChain& chain, juce::AudioBuffer<float>& buffer, int block = 4096, double bpm = 120.0)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += block)
            chain.process (buffer, start, std::min (block, buffer.getNumSamples() - start), bpm);
    }

    // Fills the slots from index 0 without a bounds check, so the list must not be longer than the
    // settings have room for.
    inline MasterSettings withBlocks (std::initializer_list<MasterBlock> blocks, bool chainOn = true)
    {
        MasterSettings s;
        s.chainOn = chainOn;
        for (const auto& b : blocks)
            s.blocks[(size_t) s.blockCount++] = b;
        return s;
    }

    inline juce::AudioBuffer<float> sine (int channels, int length, double rate, double hz, float amplitude)
    {
        juce::AudioBuffer<float> b (channels, length);
        for (int i = 0; i < length; ++i)
        {
            const auto v = amplitude * (float) std::sin (2.0 * pi * hz * i / rate);
            for (int ch = 0; ch < channels; ++ch)
                b.setSample (ch, i, v);
        }
        return b;
    }

    // The magnitude of a response at a frequency (a plain DFT sum).
    inline double magnitudeAt (const float* x, int n, double hz, double rate)
    {
        // The sum is not divided by n, so for an impulse response it is the gain itself: a lone 1
        // at sample 0 gives 1 at any frequency.
        double re = 0.0, im = 0.0;
        const double w = 2.0 * pi * hz / rate;
        for (int i = 0; i < n; ++i)
        {
            re += x[i] * std::cos (w * i);
            im -= x[i] * std::sin (w * i);
        }
        return std::sqrt (re * re + im * im);
    }

    inline double rms (const float* x, int n)
    {
        double s = 0.0;
        for (int i = 0; i < n; ++i)
            s += (double) x[i] * x[i];
        // A length of 0 gives 0 instead of a division by zero.
        return std::sqrt (s / std::max (1, n));
    }

    inline double db (double ratio) { return 20.0 * std::log10 (ratio); }

    // Deterministic pink noise (sum of octave-spaced one-pole filters on white noise).
    inline void pinkNoise (juce::AudioBuffer<float>& b, int start, int length, float gain, juce::int64 seed)
    {
        // One generator runs on through the channels, so they carry different noise, yet the same
        // seed repeats the whole buffer.
        juce::Random random (seed);
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
        {
            double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0;
            for (int i = 0; i < length; ++i)
            {
                const double w = random.nextFloat() * 2.0 - 1.0;
                s0 = 0.99886 * s0 + w * 0.0555179;
                s1 = 0.99332 * s1 + w * 0.0750759;
                s2 = 0.96900 * s2 + w * 0.1538520;
                s3 = 0.86650 * s3 + w * 0.3104856;
                s4 = 0.55000 * s4 + w * 0.5329522;
                s5 = -0.7616 * s5 - w * 0.0168980;
                // s6 still holds the value from the previous sample here, so it must be updated
                // after this line and not before.
                const double pink = s0 + s1 + s2 + s3 + s4 + s5 + s6 + w * 0.5362;
                s6 = w * 0.115926;
                b.setSample (ch, start + i, gain * (float) (pink * 0.11));
            }
        }
    }
}
