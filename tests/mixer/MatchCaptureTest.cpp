// The input the master chain keeps for loudness matching.

#include "mixer/MasterChain.h"

#include <gtest/gtest.h>

namespace
{
    constexpr double rate = 48000.0;
}

// What Match tries its settings on: the chain's newest input since the
// meter last restarted, oldest first, leaving out what the audio thread may
// be overwriting.
TEST (MatchCapture, KeepsTheNewestInputSinceTheMeterRestarted)
{
    MasterChain chain;
    juce::AudioBuffer<float> none;
    chain.copyMatchCapture (none);
    EXPECT_EQ (none.getNumSamples(), 0) << "nothing is kept before it is enabled";

    chain.enableMatchCapture (1000);   // keeps 1000, hands out 750
    chain.prepare (rate);
    juce::AudioBuffer<float> b (2, 300);
    int next = 0;
    const auto feed = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            b.setSample (0, i, (float) (next + i));
            b.setSample (1, i, (float) -(next + i));
        }
        chain.process (b, 0, count, 120.0);
        next += count;
    };
    for (int k = 0; k < 7; ++k)
        feed (300);
    juce::AudioBuffer<float> kept;
    chain.copyMatchCapture (kept);
    ASSERT_EQ (kept.getNumSamples(), 750);
    for (int i = 0; i < 750; ++i)
    {
        ASSERT_EQ (kept.getSample (0, i), (float) (2100 - 750 + i)) << i;
        ASSERT_EQ (kept.getSample (1, i), (float) -(2100 - 750 + i)) << i;
    }

    chain.resetRequested.store (true);
    feed (120);
    chain.copyMatchCapture (kept);
    ASSERT_EQ (kept.getNumSamples(), 120);
    EXPECT_EQ (kept.getSample (0, 0), 2100.0f);
    EXPECT_EQ (kept.getSample (0, 119), 2219.0f);
}

// Silence after the mix is not kept over it: Match long after playback
// still has the mix to aim with. A pause between sounds is kept, shortened.
TEST (MatchCapture, SilenceDoesNotPushTheMixOut)
{
    MasterChain chain;
    chain.enableMatchCapture (1000);   // hands out 750; a pause keeps at most 250
    chain.prepare (rate);
    juce::AudioBuffer<float> b (2, 300);
    const auto feed = [&] (int count, float level)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < count; ++i)
                b.setSample (c, i, level * (i % 2 == 0 ? 1.0f : -1.0f));
        chain.process (b, 0, count, 120.0);
    };
    feed (300, 0.5f);
    for (int k = 0; k < 40; ++k)
        feed (300, k % 2 == 0 ? 0.0f : 1.0e-6f);   // zeros and a hum far below the gate
    juce::AudioBuffer<float> kept;
    chain.copyMatchCapture (kept);
    ASSERT_EQ (kept.getNumSamples(), 300);
    EXPECT_EQ (kept.getSample (0, 299), -0.5f);

    feed (100, 0.25f);
    chain.copyMatchCapture (kept);
    ASSERT_EQ (kept.getNumSamples(), 650);
    EXPECT_EQ (kept.getSample (1, 0), 0.5f);
    EXPECT_EQ (kept.getMagnitude (300, 250), 0.0f);
    EXPECT_EQ (kept.getSample (0, 550), 0.25f);
}
