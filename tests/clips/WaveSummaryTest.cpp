#include "clips/WaveSummary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    juce::AudioBuffer<float> noise (int channels, int samples, int seed)
    {
        juce::AudioBuffer<float> b (channels, samples);
        juce::Random random (seed);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                b.setSample (c, i, random.nextFloat() * 2.2f - 1.1f);
        return b;
    }

    // The plain loop the strip drew from before it kept block extremes.
    void slowExtremes (const juce::AudioBuffer<float>& b, int begin, int end, float& lo, float& hi)
    {
        for (int j = begin; j < end; ++j)
        {
            float sum = 0;
            for (int c = 0; c < b.getNumChannels(); ++c)
                sum += b.getSample (c, j);
            const float x = sum / (float) b.getNumChannels();
            lo = juce::jmin (lo, x);
            hi = juce::jmax (hi, x);
        }
    }
}

// Any range read through the block extremes equals a scan of every sample,
// bit for bit, for one to three channels, ranges inside one block, across
// the buffer's partial last block, and with NaN samples in whole blocks.
TEST (WaveSummary, BlockReadsEqualAFullScan)
{
    for (int channels : { 1, 2, 3 })
    {
        auto b = noise (channels, 100 * WaveSummary::blockSize + 77, channels);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (int i = 5 * WaveSummary::blockSize; i < 6 * WaveSummary::blockSize; ++i)
            b.setSample (0, i, nan);
        b.setSample (channels - 1, 4000, nan);

        WaveSummary summary;
        summary.build (b);
        ASSERT_TRUE (summary.describes (b));
        juce::Random random (11);
        const int n = b.getNumSamples();
        for (int k = 0; k < 400; ++k)
        {
            int begin = random.nextInt (n), end = random.nextInt (n + 1);
            if (k % 4 == 0)
                end = juce::jmin (n, begin + random.nextInt (WaveSummary::blockSize));
            if (begin > end)
                std::swap (begin, end);
            float lo = 1.0f, hi = -1.0f, slowLo = 1.0f, slowHi = -1.0f;
            summary.extremes (b, begin, end, lo, hi);
            slowExtremes (b, begin, end, slowLo, slowHi);
            ASSERT_EQ (lo, slowLo) << channels << " channels, " << begin << ".." << end;
            ASSERT_EQ (hi, slowHi) << channels << " channels, " << begin << ".." << end;
        }
        // The NaN block alone leaves the starting values.
        float lo = 1.0f, hi = -1.0f;
        if (channels == 1)
        {
            summary.extremes (b, 5 * WaveSummary::blockSize, 6 * WaveSummary::blockSize, lo, hi);
            EXPECT_EQ (lo, 1.0f);
            EXPECT_EQ (hi, -1.0f);
        }
    }
}

// A summary speaks only for the buffer and size it was built from; a
// resized buffer is scanned instead, with ranges held inside it.
TEST (WaveSummary, AnotherOrResizedBufferIsScanned)
{
    auto a = noise (2, 20 * WaveSummary::blockSize, 3);
    auto other = noise (2, 20 * WaveSummary::blockSize, 4);
    WaveSummary summary;
    summary.build (a);
    EXPECT_FALSE (summary.describes (other));
    float lo = 1.0f, hi = -1.0f, slowLo = 1.0f, slowHi = -1.0f;
    summary.extremes (other, 0, other.getNumSamples(), lo, hi);
    slowExtremes (other, 0, other.getNumSamples(), slowLo, slowHi);
    EXPECT_EQ (lo, slowLo);
    EXPECT_EQ (hi, slowHi);

    a.setSize (2, 3 * WaveSummary::blockSize, true);
    EXPECT_FALSE (summary.describes (a));
    lo = 1.0f, hi = -1.0f, slowLo = 1.0f, slowHi = -1.0f;
    summary.extremes (a, -50, 1 << 20, lo, hi);
    slowExtremes (a, 0, a.getNumSamples(), slowLo, slowHi);
    EXPECT_EQ (lo, slowLo);
    EXPECT_EQ (hi, slowHi);

    summary.clear();
    juce::AudioBuffer<float> none;
    summary.build (none);
    EXPECT_FALSE (summary.describes (none));
}
