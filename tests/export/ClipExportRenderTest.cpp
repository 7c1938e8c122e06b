#include "export/ClipExportRender.h"
#include "support/AudioTestTools.h"

#include <gtest/gtest.h>

#include <functional>

using namespace TestTools;

namespace
{
    ClipExportRequest requestOf (juce::AudioBuffer<float> audio, double rate = 48000)
    {
        ClipExportRequest r;
        r.audio = std::make_shared<juce::AudioBuffer<float>> (std::move (audio));
        r.sampleRate = rate;
        return r;
    }

    bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channelA, int channelB)
    {
        return a.getNumSamples() == b.getNumSamples()
            && std::memcmp (a.getReadPointer (channelA), b.getReadPointer (channelB), sizeof (float) * (size_t) a.getNumSamples()) == 0;
    }

    bool sameBuffer (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (! identical (a, b, ch, ch))
                return false;
        return true;
    }

    float peak (const juce::AudioBuffer<float>& b)
    {
        float p = 0;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            p = std::max (p, b.getMagnitude (ch, 0, b.getNumSamples()));
        return p;
    }

    // Left a sine at 0.5, right the same at `rightLevel` of it.
    juce::AudioBuffer<float> unevenPair (float rightLevel, float level = 0.5f)
    {
        auto b = sine (2, 4800, 48000, 440, level);
        b.applyGain (1, 0, b.getNumSamples(), rightLevel);
        return b;
    }

    // Every stage of the render switched on.
    ClipExportRequest everyStage (juce::AudioBuffer<float> audio)
    {
        auto r = requestOf (std::move (audio));
        r.spread = false;
        r.normalize = true;
        r.arpOn = true;
        r.arp.on = r.arp.sample = true;
        r.arp.octaves = 1;
        r.eqActive = true;
        for (auto& p : r.eqPoints)
        {
            p.on = true;
            p.gain = 3.0f;
        }
        r.driveActive = true;
        r.color.color.ampOn = r.color.color.tapeOn = r.color.color.exciterOn = r.color.color.crushOn = true;
        r.compressor.compOn = r.compressor.deEssOn = true;
        r.fxActive = true;
        r.fx.reverb.on = r.fx.delay.on = r.fx.chorus.on = true;
        r.glitchActive = true;
        r.glitch.glitchOn = true;
        r.glitch.glitchKind = 1;
        r.limiter.limitOn = true;
        r.master.chainOn = true;
        r.master.imager.on = true;
        r.master.imager.width = 1.5f;
        r.master.blockCount = 6;
        for (int kind = 0; kind < 6; ++kind)
            r.master.blocks[(size_t) kind] = makeMasterBlock (kind, 0);
        return r;
    }
}

TEST (ClipExportRender, SpreadAndMonoShapeTheChannels)
{
    // Mono + spread: two identical channels; with mono as well: one.
    auto r = requestOf (sine (1, 4800, 48000, 440));
    r.spread = true;
    auto out = renderClipForExport (r);
    ASSERT_EQ (out.getNumChannels(), 2);
    EXPECT_TRUE (identical (out, out, 0, 1));
    EXPECT_TRUE (identical (out, *r.audio, 0, 0));
    r.mono = true;
    EXPECT_EQ (renderClipForExport (r).getNumChannels(), 1);

    // A quiet side is replaced below 2 % of the loudest, kept above; a
    // loudest channel below 0.002 changes nothing.
    const struct { float right, level; bool replaced; } cases[] = {
        { 0.01f, 0.5f, true }, { 0.03f, 0.5f, false }, { 0.01f, 0.0019f, false }, { 1.0f / 0.01f, 0.004f, true },
    };
    for (const auto& c : cases)
    {
        auto spread = requestOf (unevenPair (c.right, c.level));
        spread.spread = true;
        const auto result = renderClipForExport (spread);
        ASSERT_EQ (result.getNumChannels(), 2);
        EXPECT_EQ (identical (result, result, 0, 1), c.replaced) << c.right << " " << c.level;
        if (! c.replaced)
            EXPECT_TRUE (sameBuffer (result, *spread.audio));
    }

    // Mono is the plain average of every channel.
    auto three = requestOf (juce::AudioBuffer<float> (3, 3));
    for (int ch = 0; ch < 3; ++ch)
        three.audio->clear (ch, 0, 3), three.audio->setSample (ch, 0, (float) (ch + 1) * 0.3f);
    three.mono = true;
    const auto averaged = renderClipForExport (three);
    ASSERT_EQ (averaged.getNumChannels(), 1);
    EXPECT_FLOAT_EQ (averaged.getSample (0, 0), 0.6f);
}

TEST (ClipExportRender, NormalizeComesAfterTheLimiter)
{
    auto r = requestOf (sine (2, 4800, 48000, 440, 0.5f));
    r.normalize = true;
    EXPECT_NEAR (peak (renderClipForExport (r)), 0.999f, 1e-5f);

    r.limiter.limitOn = true;
    r.limiter.limitCeiling = -6.0f;
    EXPECT_NEAR (peak (renderClipForExport (r)), 0.999f, 1e-5f);

    juce::AudioBuffer<float> silence (2, 480);
    silence.clear();
    auto quiet = requestOf (silence);
    quiet.normalize = true;
    EXPECT_EQ (peak (renderClipForExport (quiet)), 0.0f);
}

TEST (ClipExportRender, GlitchReverseBlendsAndSkipsTheGlitchStage)
{
    juce::AudioBuffer<float> ramp (2, 1000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            ramp.setSample (ch, i, (float) i / 1000.0f * (ch == 0 ? 1.0f : -0.5f));

    auto r = requestOf (ramp);
    r.glitchActive = true;
    r.glitch.glitchOn = true;
    r.glitch.glitchKind = 2;
    r.glitch.glitchMix = 1.0f;
    r.glitch.glitchB = 1.0f;
    auto backwards = renderClipForExport (r);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; i += 97)
            EXPECT_NEAR (backwards.getSample (ch, i), ramp.getSample (ch, 999 - i), 1e-6f);

    r.glitch.glitchB = 0.5f;
    auto even = renderClipForExport (r);
    EXPECT_NEAR (even.getSample (0, 0), (0.0f + 0.999f) / 2.0f, 1e-6f);

    // Amount 0 (and a NaN amount): nothing runs at all.
    for (float amount : { 0.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        r.glitch.glitchB = amount;
        EXPECT_TRUE (sameBuffer (renderClipForExport (r), ramp));
    }
}

TEST (ClipExportRender, NeutralMasterAndLongTailsLeaveLengthAndSound)
{
    auto clip = sine (2, 24000, 48000, 440, 0.3f);
    clip.applyGain (1, 0, clip.getNumSamples(), 0.5f);   // a side for the imager to widen

    // The imager on at width 1 without stereoize: no master stage.
    auto r = requestOf (clip);
    r.master.imager.on = true;
    r.master.imager.width = 1.0f;
    EXPECT_TRUE (sameBuffer (renderClipForExport (r), clip));
    r.master.imager.width = 1.5f;
    EXPECT_FALSE (sameBuffer (renderClipForExport (r), clip));

    // A long reverb rings no further than the clip.
    auto reverb = requestOf (clip);
    reverb.fxActive = true;
    reverb.fx.reverb.on = true;
    reverb.fx.reverb.mix = 1.0f;
    reverb.fx.reverb.extra[1] = 1.0f;   // decay
    reverb.fx.reverb.a = 1.0f;
    const auto wet = renderClipForExport (reverb);
    EXPECT_EQ (wet.getNumSamples(), clip.getNumSamples());
    EXPECT_FALSE (sameBuffer (wet, clip));
}

TEST (ClipExportRender, AnyChannelCountPassesEveryStage)
{
    for (int channels : { 1, 2, 3 })
    {
        SCOPED_TRACE (channels);
        auto r = everyStage (sine (channels, 48000, 48000, 220, 0.4f));
        const auto out = renderClipForExport (r);
        ASSERT_EQ (out.getNumChannels(), channels);
        ASSERT_EQ (out.getNumSamples(), 48000);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));
        EXPECT_GT (peak (out), 0.1f);
    }

    // The arpeggiator plays the first two channels and leaves the third silent.
    auto arp = requestOf (sine (3, 48000, 48000, 220, 0.4f));
    arp.arpOn = true;
    arp.arp.on = arp.arp.sample = true;
    const auto played = renderClipForExport (arp);
    ASSERT_EQ (played.getNumChannels(), 3);
    EXPECT_GT (played.getMagnitude (0, 0, 48000), 0.01f);
    EXPECT_EQ (played.getMagnitude (2, 0, 48000), 0.0f);

    // An unusable request renders nothing.
    for (double rate : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_EQ (renderClipForExport (requestOf (sine (2, 100, 48000, 440), rate)).getNumChannels(), 0);

    // An exit request between chunks gives up.
    auto stopped = everyStage (sine (2, 48000, 48000, 220, 0.4f));
    EXPECT_EQ (renderClipForExport (stopped, [] { return true; }).getNumSamples(), 0);
}

// The exporter writes a clip's own samples when no stage would run: every
// stage that is on must count, and a request that counts as unchanged
// renders to exactly its input.
TEST (ClipExportRender, ChangesSoundCountsEveryStageThatRuns)
{
    struct Case
    {
        const char* name;
        int channels;
        bool changes;
        std::function<void (ClipExportRequest&)> set;
    };
    const Case cases[] = {
        { "nothing on", 2, false, [] (ClipExportRequest&) {} },
        { "reverse glitch at 0", 2, false, [] (ClipExportRequest& r) { r.glitchActive = true; r.glitch.glitchKind = 2; r.glitch.glitchB = 0.0f; } },
        { "mono of a mono clip", 1, false, [] (ClipExportRequest& r) { r.mono = true; } },
        { "EQ with every point off", 2, false, [] (ClipExportRequest& r) { r.eqActive = true; } },
        { "glitch kind 0", 2, false, [] (ClipExportRequest& r) { r.glitchActive = true; r.glitch.glitchKind = 0; } },
        { "reverse glitch", 2, true, [] (ClipExportRequest& r) { r.glitchActive = true; r.glitch.glitchKind = 2; r.glitch.glitchB = 0.5f; } },
        { "spread", 2, true, [] (ClipExportRequest& r) { r.spread = true; } },
        { "spread of a mono clip", 1, true, [] (ClipExportRequest& r) { r.spread = true; } },
        { "mono", 2, true, [] (ClipExportRequest& r) { r.mono = true; } },
        { "arp", 2, true, [] (ClipExportRequest& r) { r.arpOn = true; r.arp.on = r.arp.sample = true; } },
        { "EQ point", 2, true, [] (ClipExportRequest& r) { r.eqActive = true; r.eqPoints[3].on = true; r.eqPoints[3].gain = 6.0f; } },
        { "drive", 2, true, [] (ClipExportRequest& r) { r.driveActive = true; } },
        { "tape", 2, true, [] (ClipExportRequest& r) { r.color.color.tapeOn = true; } },
        { "de-esser", 2, true, [] (ClipExportRequest& r) { r.compressor.deEssOn = true; } },
        { "FX", 2, true, [] (ClipExportRequest& r) { r.fxActive = true; r.fx.delay.on = true; } },
        { "glitch", 2, true, [] (ClipExportRequest& r) { r.glitchActive = true; r.glitch.glitchKind = 1; } },
        { "limiter", 2, true, [] (ClipExportRequest& r) { r.limiter.limitOn = true; } },
        { "normalize", 2, true, [] (ClipExportRequest& r) { r.normalize = true; } },
        { "imager", 2, true, [] (ClipExportRequest& r) { r.master.imager.on = true; r.master.imager.width = 1.5f; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto r = requestOf (sine (c.channels, 4800, 48000, 440, 0.4f));
        c.set (r);
        EXPECT_EQ (ExportRender::changesSound (r), c.changes);
        if (! c.changes)
            EXPECT_TRUE (sameBuffer (renderClipForExport (r), *r.audio));
    }
}
