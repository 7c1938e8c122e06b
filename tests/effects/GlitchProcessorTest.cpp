#include <gtest/gtest.h>
#include "effects/dsp/GlitchProcessor.h"
#include "EffectTestUtil.h"

#include <cstring>

namespace
{
    GlitchSettings stutter (float size, float mix, std::uint64_t steps = 0)
    {
        GlitchSettings s;
        s.glitchOn = true;
        s.glitchKind = 1;
        s.glitchA = size;
        s.glitchB = mix;
        s.glitchSteps = steps;
        return s;
    }

    juce::AudioBuffer<float> ramp (int channels, int length)
    {
        juce::AudioBuffer<float> b (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                b.setSample (ch, i, (float) ((i % 977) + 1) / 1000.0f * (ch == 0 ? 1.0f : -1.0f));
        return b;
    }

    bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }
}

TEST (GlitchProcessor, InactiveKindsLeaveTheAudioAndZeroTheMeters)
{
    struct Case { bool on; int kind; };
    const Case cases[] = { { false, 1 }, { true, 0 }, { true, 5 }, { true, 2 } };
    for (const auto& c : cases)
    {
        GlitchProcessor g;
        g.prepare (48000.0);
        g.peakOut = 0.5f;
        g.meanOut = 0.5f;
        auto s = stutter (0.2f, 1.0f);
        s.glitchOn = c.on;
        s.glitchKind = c.kind;
        auto b = ramp (2, 5000);
        const auto original = b;
        g.process (b, 0, b.getNumSamples(), s, 120.0);
        EXPECT_TRUE (sameBits (b, original)) << c.kind;
        EXPECT_EQ (g.peakOut.load(), 0.0f);
        EXPECT_EQ (g.meanOut.load(), 0.0f);
    }
}

TEST (GlitchProcessor, SliceLengths)
{
    EXPECT_EQ (GlitchProcessor::sliceSamples (0.2f, 120.0, 48000.0), 6000);   // index 1, 1/16
    EXPECT_EQ (GlitchProcessor::sliceSamples (0.2f, 0.0, 48000.0), 6000);     // tempo 0 counts as 120
    EXPECT_EQ (GlitchProcessor::sliceSamples (0.2f, 10.0, 48000.0), 36000);   // 10 counts as 20
    EXPECT_EQ (GlitchProcessor::sliceSamples (1.0f, 20.0, 48000.0), 96000);   // 12 s held to 2 s
    EXPECT_EQ (GlitchProcessor::sliceSamples (0.0f, 300.0, 1100.0), 32);      // never below 32
    EXPECT_EQ (GlitchProcessor::sliceSamples (0.5f, 120.0, 48000.0), 12000);  // 2.5 rounds to even: index 2
}

TEST (GlitchProcessor, PlainStutterReplaysThePreviousSlice)
{
    GlitchProcessor g;
    g.prepare (48000.0);
    auto input = ramp (2, 18000);
    auto b = input;
    g.process (b, 0, b.getNumSamples(), stutter (0.2f, 1.0f), 120.0);
    // The first slice is dry.
    for (int i = 0; i < 6000; ++i)
        ASSERT_EQ (b.getSample (0, i), input.getSample (0, i)) << i;
    // From the second slice on, the output is the slice before, windowed by a 192-sample fade.
    for (int i = 192; i < 6000 - 192; ++i)
        ASSERT_NEAR (b.getSample (1, 6000 + i), input.getSample (1, i), 1e-6f) << i;
    EXPECT_NEAR (b.getSample (0, 6000 + 96), 0.5f * input.getSample (0, 96), 1e-4f);
    EXPECT_EQ (b.getSample (0, 6000), 0.0f);   // the window dips to (1 - mix) x
}

TEST (GlitchProcessor, PatternSteps)
{
    {   // Step 0 Mute at mix 1 fades the slice to silence with 48-sample (1 ms) ramps.
        GlitchProcessor g;
        g.prepare (48000.0);
        auto input = ramp (1, 6000);
        auto b = input;
        g.process (b, 0, 6000, stutter (0.2f, 1.0f, 0x6), 120.0);
        EXPECT_EQ (b.getSample (0, 0), input.getSample (0, 0));
        EXPECT_NEAR (b.getSample (0, 24), 0.5f * input.getSample (0, 24), 1e-6f);
        EXPECT_NEAR (b.getSample (0, 6000 - 24), 0.5f * input.getSample (0, 6000 - 24), 1e-6f);
        for (int i = 48; i <= 6000 - 48; ++i)
            ASSERT_EQ (b.getSample (0, i), 0.0f) << i;
    }
    {   // Between two muted steps the sound stays out: no ramp at the boundary.
        GlitchProcessor g;
        g.prepare (48000.0);
        auto input = ramp (1, 18000);
        auto b = input;
        g.process (b, 0, 18000, stutter (0.2f, 1.0f, 0x660), 120.0);   // steps 1 and 2 Mute
        for (int i = 6000 + 48; i <= 18000 - 48; ++i)
            ASSERT_EQ (b.getSample (0, i), 0.0f) << i;
    }
    {   // x8 plays the first 750 samples dry, then repeats them seven times.
        GlitchProcessor g;
        g.prepare (48000.0);
        auto input = ramp (1, 6000);
        auto b = input;
        g.process (b, 0, 6000, stutter (0.2f, 1.0f, 0x4), 120.0);
        for (int i = 0; i < 750; ++i)
            ASSERT_EQ (b.getSample (0, i), input.getSample (0, i)) << i;
        for (int k = 1; k < 8; ++k)
            for (int i = k * 750 + 150; i < (k + 1) * 750 - 150; ++i)
                ASSERT_NEAR (b.getSample (0, i), input.getSample (0, i - k * 750), 1e-6f) << i;
    }
    {   // An empty step passes the input exactly.
        GlitchProcessor g;
        g.prepare (48000.0);
        auto input = ramp (2, 6000);
        auto b = input;
        g.process (b, 0, 6000, stutter (0.2f, 1.0f, 0x10), 120.0);   // step 0 empty, step 1 Hold
        EXPECT_TRUE (sameBits (b, input));
    }
}

TEST (GlitchProcessor, GateOpensAtThresholdHoldsThenReleases)
{
    GlitchProcessor g;
    g.prepare (48000.0);
    GlitchSettings s;
    s.glitchOn = true;
    s.glitchKind = 4;
    s.glitchA = 0.75f;   // -20 dB: T = 0.1
    s.glitchB = 0.0f;    // 5 ms release
    s.glitchC = 0.0f;    // 0.1 ms attack
    juce::AudioBuffer<float> b (1, 4800);
    b.clear();
    for (int i = 0; i < 2400; ++i)
        b.setSample (0, i, 0.1f);
    g.process (b, 0, b.getNumSamples(), s, 120.0);
    EXPECT_NEAR (b.getSample (0, 2399), 0.1f, 1e-4f);   // a level exactly at the threshold opens the gate
    EXPECT_GT (g.gain, 0.0f);
    EXPECT_NEAR (g.peakOut.load(), 0.1f, 1e-6f);
    EXPECT_GT (g.meanOut.load(), 0.0f);

    // Silence afterwards: the envelope falls below the close level, the gain
    // holds for 10 ms, then releases.
    juce::AudioBuffer<float> probe (1, 4800);
    for (int i = 0; i < 4800; ++i)
        probe.setSample (0, i, 0.001f);
    GlitchProcessor h;
    h.prepare (48000.0);
    juce::AudioBuffer<float> open (1, 2400);
    for (int i = 0; i < 2400; ++i)
        open.setSample (0, i, 0.5f);
    h.process (open, 0, 2400, s, 120.0);
    h.process (probe, 0, 4800, s, 120.0);
    // Envelope decays below the close level (0.063) within ~4 ms; the hold then lasts 480 samples.
    EXPECT_NEAR (probe.getSample (0, 300), 0.001f, 1e-5f);
    EXPECT_LT (probe.getSample (0, 4799), 0.0001f);

    GlitchProcessor quiet;
    juce::AudioBuffer<float> silence (1, 512);
    silence.clear();
    quiet.process (silence, 0, 512, s, 120.0);   // prepares itself
    EXPECT_EQ (quiet.meanOut.load(), 0.0f);
}

TEST (GlitchProcessor, TurningOffAndOnStartsClean)
{
    GlitchProcessor g;
    g.prepare (48000.0);
    auto s = stutter (0.2f, 1.0f);
    auto b = ramp (2, 12000);
    g.process (b, 0, b.getNumSamples(), s, 120.0);
    auto off = s;
    off.glitchOn = false;
    auto c = ramp (2, 100);
    g.process (c, 0, 100, off, 120.0);
    auto input = ramp (2, 6000);
    auto d = input;
    g.process (d, 0, 6000, s, 120.0);
    EXPECT_TRUE (sameBits (d, input));   // dry first slice again: no stale replay
}

TEST (GlitchProcessor, SplitIntoBlocksGivesTheSameBits)
{
    const GlitchSettings kinds[] = { stutter (0.2f, 0.8f), stutter (0.1f, 1.0f, 0x6543210ull), [] {
        GlitchSettings s; s.glitchOn = true; s.glitchKind = 4; s.glitchA = 0.9f; return s; }() };
    for (const auto& s : kinds)
    {
        auto input = ramp (2, 10000);
        GlitchProcessor a, b;
        a.prepare (48000.0);
        b.prepare (48000.0);
        auto x = input, y = input;
        for (int start : { 0, 4096, 8192 })
            a.process (x, start, std::min (4096, 10000 - start), s, 120.0);
        for (int i = 0; i < 10000; ++i)
            b.process (y, i, 1, s, 120.0);
        EXPECT_TRUE (sameBits (x, y)) << s.glitchKind;
    }
}
