/*
 * Checks the renderers that apply an effect to a whole buffer in place. Limiter and reverse are
 * held against values worked out by hand. The FX, arp and glitch renders are compared with live
 * processors that get the same input one sample at a time, so both routes must give equal samples.
 * The last test covers devices that are switched on but set to do nothing, which must leave the
 * buffer exactly as it was.
 */
#include <gtest/gtest.h>
#include "effects/dsp/AudioArp.h"
#include "effects/dsp/FxProcessor.h"
#include "effects/dsp/OfflineRenderers.h"
#include "EffectTestUtil.h"

TEST (OfflineRender, LimiterKeepsLengthAndAlignment)
{
    juce::AudioBuffer<float> b (2, 1000);
    // A new AudioBuffer does not clear its memory, and the checks below count on silence around
    // the clicks.
    b.clear();
    b.setSample (0, 0, 0.5f);
    b.setSample (1, 999, 0.25f);
    // The clicks sit on the first and last samples because a delay inside the limiter would show
    // there: the first would move later and the last would be lost.
    LimiterSettings s;
    s.limitOn = true;
    renderLimiterOffline (b, s, 48000.0);
    EXPECT_EQ (b.getNumSamples(), 1000);
    EXPECT_NEAR (b.getSample (0, 0), 0.5f, 1e-6f);      // the click stays at 0
    EXPECT_NEAR (b.getSample (1, 999), 0.25f, 1e-6f);   // the last sample is flushed through
    EXPECT_EQ (b.getSample (0, 1), 0.0f);

    juce::AudioBuffer<float> off (1, 10);
    off.clear();
    // Well above full scale, so any limiting at all would change it.
    off.setSample (0, 3, 4.0f);
    s.limitOn = false;
    renderLimiterOffline (off, s, 48000.0);
    EXPECT_EQ (off.getSample (0, 3), 4.0f);
}

TEST (OfflineRender, ReverseCrossfadesTheWholeBuffer)
{
    GlitchSettings s;
    s.glitchOn = true;
    s.glitchKind = 2;
    struct Case { float v; std::vector<float> in, out; };
    // The output is (1 - v) * in[i] + v * in[n - 1 - i]. With v = 0.5 the first sample is 0.5 * 0
    // + 0.5 * 3 = 1.5, and so are the others. A single sample is its own reverse.
    const Case cases[] = {
        { 1.0f, { 0, 1, 2, 3 }, { 3, 2, 1, 0 } },
        { 0.5f, { 0, 1, 2, 3 }, { 1.5f, 1.5f, 1.5f, 1.5f } },
        { 1.0f, { 7 }, { 7 } },
        { 0.0f, { 0, 1 }, { 0, 1 } },
    };
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> b (1, (int) c.in.size());
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, c.in[(size_t) i]);
        s.glitchB = c.v;
        renderGlitchOffline (b, s, 48000.0, 120.0);
        for (int i = 0; i < b.getNumSamples(); ++i)
            EXPECT_FLOAT_EQ (b.getSample (0, i), c.out[(size_t) i]) << c.v << " " << i;
    }
}

TEST (OfflineRender, ChunkedRendersMatchOneSampleBlocks)
{
    const auto input = EffectTest::sine (2, 10000, 220.0, 48000.0, 0.4f);

    FxSettings fx;
    fx.reverb.on = fx.delay.on = fx.chorus.on = true;
    fx.harmony.on = true;
    auto a = input;
    renderFxOffline (a, fx, 48000.0, 120.0);
    // A fresh processor prepared at the same rate, since reverb and delay tails from earlier use
    // would make the outputs differ.
    FxProcessor live;
    live.prepare (48000.0);
    auto b = input;
    for (int i = 0; i < 10000; ++i)
        live.process (b, i, 1, fx, 120.0);
    // Exact equality is intended: a tolerance would hide state that is updated per block instead
    // of per sample.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 10000; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << i;

    ArpSettings arp;
    arp.on = true;
    auto c = input;
    renderAudioArpOffline (c, arp, 48000.0, 120.0);
    AudioArp liveArp;
    liveArp.prepare (48000.0);
    auto d = input;
    for (int i = 0; i < 10000; ++i)
        liveArp.process (d, i, 1, arp, 120.0);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ (c.getSample (1, i), d.getSample (1, i)) << i;

    GlitchSettings glitch;
    glitch.glitchOn = true;
    glitch.glitchKind = 1;
    auto e = input;
    renderGlitchOffline (e, glitch, 48000.0, 120.0);
    GlitchProcessor liveGlitch;
    liveGlitch.prepare (48000.0);
    auto f = input;
    for (int i = 0; i < 10000; ++i)
        liveGlitch.process (f, i, 1, glitch, 120.0);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ (e.getSample (0, i), f.getSample (0, i)) << i;
}

TEST (OfflineRender, InactiveDevicesLeaveTheBuffer)
{
    const auto input = EffectTest::sine (1, 2000, 220.0, 48000.0, 0.4f);
    auto b = input;
    FxSettings silentHarmony;
    silentHarmony.harmony.on = true;
    // The harmonizer is on, but with no level in any voice there is nothing to add.
    for (auto& v : silentHarmony.harmony.voices)
        v.level = 0.0f;
    renderFxOffline (b, silentHarmony, 48000.0, 120.0);
    ColorDeviceSettings color;
    color.driveOn = true;
    // The drive is on, but at an amount small enough to count as no drive.
    color.driveAmount = 0.001f;
    renderColorOffline (b, color, 48000.0);
    // One comparison covers both renders, and it also ensures that the amp below starts from the
    // untouched tone.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (b.getSample (0, i), input.getSample (0, i));

    color.color.ampOn = true;   // an amp alone runs
    renderColorOffline (b, color, 48000.0);
    // Silence would also pass as a change, so the output must first be shown to carry a signal.
    EXPECT_GT (b.getMagnitude (0, 0, 2000), 0.0f);
    bool changed = false;
    for (int i = 0; i < 2000 && ! changed; ++i)
        changed = b.getSample (0, i) != input.getSample (0, i);
    EXPECT_TRUE (changed);
}
