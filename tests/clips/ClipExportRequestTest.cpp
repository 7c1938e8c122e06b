/*
 * Turns clips with known edits into export requests and checks the resulting audio, flags and
 * effect settings. Small helpers build a clip, pass it through buildExportRequest and, where
 * length or level matters, write the result as a WAV that the sox tools measure independently of
 * the code under test. Other tests compare the request's buffer directly with the clip's own,
 * often bit for bit. The stereo spread is also driven alone, with a state that has to be prepared
 * before each separate run.
 */
#include "audio/SpreadBlock.h"
#include "clips/ClipExportRequest.h"
#include "audio/ClipAudioWriter.h"
#include "support/AudioTestTools.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>

using namespace TestTools;

namespace
{
    // A 48 kHz stereo clip: a sine on the left, another on the right.
    Clip stereoClip (int samples = 48000)
    {
        // The buffer is held by shared pointer, so a test that writes through c.audio changes the
        // very samples later comparisons read.
        Clip c;
        c.id = "c1";
        c.name = "Take";
        c.sampleRate = 48000;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (sine (2, samples, 48000, 440));
        return c;
    }

    ClipExportRequest requestFor (const Clip& clip)
    {
        // Default choices stand for no device being gated off and no arp; tests that need either
        // call buildExportRequest themselves.
        return MainHelpers::buildExportRequest (clip, {});
    }

    // The request's audio saved as a float WAV.
    juce::File saveFloatWav (const ClipExportRequest& r, const juce::File& file)
    {
        juce::String error;
        // 32-bit float storage keeps sample values exact, which the bit comparison after the pan
        // test's round trip relies on.
        EXPECT_TRUE (writeClipWav (file, *r.audio, 32, {}, error, r.sampleRate)) << error;
        return file;
    }

    juce::int64 soxiSamples (const juce::File& file)
    {
        // soxi -s counts samples per channel, so a stereo second at 48 kHz reads 48000, not 96000.
        return run ({ "soxi", "-s", file.getFullPathName() }).trim().getLargeIntValue();
    }

    double soxStat (const juce::File& file, const juce::String& field)
    {
        // sox prints its stat report on stderr, hence the redirect. The field must match sox's own
        // padding, inner spaces included; a name that isn't found yields 0 instead of an error.
        const auto out = shell ("sox " + quoted (file) + " -n stat 2>&1");
        return out.fromFirstOccurrenceOf (field + ":", false, false).upToFirstOccurrenceOf ("\n", false, false)
                  .trim().getDoubleValue();
    }

    bool sameSamples (const juce::AudioBuffer<float>& a, int ca, const juce::AudioBuffer<float>& b, int cb)
    {
        // Lengths are compared first so memcmp can't run past the shorter buffer. The match is on
        // bits, so 0.0 and -0.0 count as different.
        return a.getNumSamples() == b.getNumSamples()
            && std::memcmp (a.getReadPointer (ca), b.getReadPointer (cb), sizeof (float) * (size_t) a.getNumSamples()) == 0;
    }
}

TEST (ClipExportRequest, PitchLengthAndFadesReadByTools)
{
    if (! haveTool ("soxi") || ! haveTool ("sox"))
        GTEST_SKIP() << "sox tools missing";
    TempFolder temp;

    // +12 semitones halves the length; the 1000-sample fade-in of the
    // unpitched clip then covers 500 samples.
    {
        auto c = stereoClip();
        // A constant 0.5 makes each sample equal the fade gain times 0.5, so the ramp can be read
        // straight from the buffer.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (c.audio->getWritePointer (ch), 0.5f, c.numSamples());
        c.pitch = 12;
        c.fadeIn = 1000;
        const auto r = requestFor (c);
        EXPECT_EQ (soxiSamples (saveFloatWav (r, temp / "pitch.wav")), 24000);
        // The ramp's gain at sample i is (i + 1) / 500: sample 0 gives 0.001, sample 249 gives
        // 250/500 of 0.5, and sample 499 already reaches the full level.
        EXPECT_NEAR (r.audio->getSample (0, 0), 0.5f / 500, 1e-6f);
        EXPECT_NEAR (r.audio->getSample (1, 249), 0.25f, 1e-6f);
        EXPECT_NEAR (r.audio->getSample (0, 499), 0.5f, 1e-6f);
        EXPECT_EQ (r.audio->getSample (0, 500), 0.5f);
    }

    // Fine tune resamples from half a cent: -40 cents lengthens, 0.4 leaves it bit-identical.
    {
        auto c = stereoClip();
        c.fine = -40.0f;
        // Lower pitch means more samples: 48000 / 2^(-0.4/12) rounds to 49122.
        EXPECT_EQ (soxiSamples (saveFloatWav (requestFor (c), temp / "fine.wav")),
                   std::llround (48000 / std::pow (2.0, -0.4 / 12.0)));
        c.fine = 0.4f;
        const auto r = requestFor (c);
        EXPECT_EQ (soxiSamples (saveFloatWav (r, temp / "fine2.wav")), 48000);
        EXPECT_TRUE (sameSamples (*r.audio, 0, *c.audio, 0));
    }

    // Length 0.01 is held to 5 % of the region.
    {
        auto c = stereoClip();
        c.editLength = 0.01f;
        EXPECT_EQ (soxiSamples (saveFloatWav (requestFor (c), temp / "length.wav")), 2400);
    }

    // Sustain 0.5 with no attack, decay or release: the whole clip 6.02 dB lower.
    {
        auto c = stereoClip();
        const auto plain = soxStat (saveFloatWav (requestFor (c), temp / "plain.wav"), "RMS     amplitude");
        c.editSustain = 0.5f;
        const auto held = soxStat (saveFloatWav (requestFor (c), temp / "sustain.wav"), "RMS     amplitude");
        // Stops here if the level could not be read, since a 0 would otherwise be the divisor
        // below.
        ASSERT_GT (plain, 0.1);
        EXPECT_NEAR (20.0 * std::log10 (held / plain), -6.02, 0.01);
    }

    // Pan hard left: the right is silent, the left untouched.
    {
        auto c = stereoClip();
        c.editPan = -1.0f;
        const auto file = saveFloatWav (requestFor (c), temp / "pan.wav");
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> back (2, 48000);
        reader->read (&back, 0, 48000, 0, true, true);
        // Exact zero is expected, not merely a low level: hard left must leave no residue on the
        // right.
        EXPECT_EQ (back.getMagnitude (1, 0, 48000), 0.0f);
        EXPECT_TRUE (sameSamples (back, 0, *c.audio, 0));
    }
}

TEST (ClipExportRequest, MonoWidthAndPanChannels)
{
    // A Mono clip widened is mixed down, spread to stereo and no longer flagged mono.
    auto c = stereoClip (4800);
    c.mono = true;
    c.editWidth = 1.5f;
    auto r = requestFor (c);
    EXPECT_FALSE (r.mono);
    ASSERT_EQ (r.audio->getNumChannels(), 2);
    EXPECT_GT (r.audio->getMagnitude (0, 0, 4800), 0.1f);

    // Width 1 is neutral, so the clip's mono flag passes through to the request.
    c.editWidth = 1.0f;
    EXPECT_TRUE (requestFor (c).mono);

    // One channel panned becomes stereo; a one-channel clip widened too.
    Clip single;
    single.sampleRate = 48000;
    single.audio = std::make_shared<juce::AudioBuffer<float>> (sine (1, 4800, 48000, 300));
    single.editPan = 0.5f;
    r = requestFor (single);
    ASSERT_EQ (r.audio->getNumChannels(), 2);
    // Pan 0.5 attenuates only the side panned away from: the left peaks at half the right's level,
    // 0.25 against 0.5.
    EXPECT_NEAR (r.audio->getMagnitude (0, 0, 4800), 0.25f, 0.01f);
    EXPECT_NEAR (r.audio->getMagnitude (1, 0, 4800), 0.5f, 0.01f);
    // Pan goes back to the centre so that width alone has to cause the second channel.
    single.editPan = 0.0f;
    single.editWidth = 2.0f;
    EXPECT_EQ (requestFor (single).audio->getNumChannels(), 2);
}

TEST (ClipExportRequest, SpreadBlockIdentityMonoAndDelay)
{
    auto base = sine (2, 2000, 48000, 700);
    // The right channel gets its own wave; with equal channels there would be no side signal and
    // the width checks would prove little.
    for (int i = 0; i < 2000; ++i)
        base.setSample (1, i, 0.3f * std::sin (0.05f * (float) i));

    SpreadState state;
    state.prepare (48000);
    // 528 samples at 48 kHz is 11 ms.
    EXPECT_EQ (state.delayLength(), 528);

    auto copy = base;
    MainHelpers::spreadBlock (state, copy.getWritePointer (0), copy.getWritePointer (1), 2000, 1.0f);
    float largestChange = 0.0f;   // mid plus side gives the input back up to float rounding
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2000; ++i)
            largestChange = std::max (largestChange, std::abs (copy.getSample (ch, i) - base.getSample (ch, i)));
    EXPECT_LT (largestChange, 1e-7f);

    copy = base;
    state.prepare (48000);
    MainHelpers::spreadBlock (state, copy.getWritePointer (0), copy.getWritePointer (1), 2000, 0.0f);
    for (int i = 0; i < 2000; i += 97)
    {
        // Width 0 removes the side signal, leaving both channels with the plain average of the two
        // inputs.
        const float mid = (base.getSample (0, i) + base.getSample (1, i)) / 2;
        EXPECT_FLOAT_EQ (copy.getSample (0, i), mid);
        EXPECT_FLOAT_EQ (copy.getSample (1, i), mid);
    }

    // A centred click at width 2: the sides part only when the delayed mid
    // returns, 529 samples later.
    juce::AudioBuffer<float> click (2, 1000);
    click.clear();
    click.setSample (0, 0, 1.0f);
    click.setSample (1, 0, 1.0f);
    // Preparing again empties the delay line; mid left over from the run above would part the
    // channels before the click returns.
    state.prepare (48000);
    MainHelpers::spreadBlock (state, click.getWritePointer (0), click.getWritePointer (1), 1000, 2.0f);
    int firstApart = -1;
    for (int i = 0; i < 1000 && firstApart < 0; ++i)
        if (click.getSample (0, i) != click.getSample (1, i))
            firstApart = i;
    EXPECT_EQ (firstApart, 529);
}

TEST (ClipExportRequest, FxExtraTextAndDeviceGates)
{
    struct Row { const char* extra; int delayType; int chorusType; };
    // Type 7 is held to 3 and -1 to 0, an unknown key is skipped, and of two dt entries the last
    // one wins.
    for (const Row& row : { Row { "dt=7;ct=-1", 3, 0 }, Row { "zz=9;dt=2;ct=1", 2, 1 }, Row { "dt=1;dt=2", 2, 0 } })
    {
        Clip c;
        c.fxExtra = row.extra;
        const auto fx = MainHelpers::clipFxSettings (c);
        EXPECT_EQ (fx.delay.type, row.delayType) << row.extra;
        EXPECT_EQ (fx.chorus.type, row.chorusType) << row.extra;
    }

    auto c = stereoClip (480);
    c.fxReverbOn = true;
    c.compOn = true;
    c.glitchOn = true;
    c.glitchKind = 2;
    MainHelpers::ClipExportChoices choices;
    EXPECT_TRUE (MainHelpers::buildExportRequest (c, choices).fxActive);
    // A device that isn't free is left out of the request even though the clip has it on. The
    // glitch is under neither of these two gates, so it stays active.
    choices.deviceFree[clipDeviceFx] = false;
    choices.deviceFree[clipDeviceDynamics] = false;
    auto r = MainHelpers::buildExportRequest (c, choices);
    EXPECT_FALSE (r.fxActive);
    EXPECT_FALSE (r.fx.reverb.on);
    EXPECT_FALSE (r.compressor.compOn);
    EXPECT_TRUE (r.glitchActive);

    // The harmonizer alone counts; the clip's own arp needs on and sample.
    c.fxReverbOn = false;
    c.fxExtra = "har=" + harmonyToString ([] { HarmonySettings h; h.on = true; return h; }());
    // Resetting the choices reopens both gates, otherwise the harmonizer would be judged with the
    // effects device still closed.
    choices = {};
    choices.arp.on = true;
    EXPECT_TRUE (MainHelpers::buildExportRequest (c, choices).fxActive);
    EXPECT_FALSE (MainHelpers::buildExportRequest (c, choices).arpOn);
    choices.arp.sample = true;
    EXPECT_TRUE (MainHelpers::buildExportRequest (c, choices).arpOn);
}

TEST (ClipExportRequest, OutOfRangeValuesReadAsNeutral)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto c = stereoClip (1000);
    c.fine = nan;
    c.editLength = nan;
    c.editVolume = inf;
    c.editSustain = nan;
    c.editAttack = -inf;
    c.editWidth = nan;
    c.editPan = nan;
    c.fadeIn = -50;
    // The smallest int has no positive counterpart, so negating it would overflow; like -50, it
    // has to read as no fade.
    c.fadeOut = std::numeric_limits<int>::min();
    c.dither = 99;
    c.glitchSteps = -1;
    const auto r = requestFor (c);
    EXPECT_TRUE (sameSamples (*r.audio, 0, *c.audio, 0));
    EXPECT_TRUE (sameSamples (*r.audio, 1, *c.audio, 1));
    EXPECT_EQ (r.dither, 3);
    // -1 has every bit set, and the request carries it as a full 64-bit mask.
    EXPECT_EQ (r.glitch.glitchSteps, ~std::uint64_t (0));

    // Huge fades and a crop whose end is before its start.
    c = stereoClip (1000);
    c.fadeIn = std::numeric_limits<int>::max();
    c.cropStart = 600;
    c.cropEnd = 10;
    const auto one = requestFor (c);
    // The reversed crop is held to one sample at its start, 600. The fade shrinks to that length
    // too, and its single step has gain 1/1, so the sample keeps its value.
    ASSERT_EQ (one.audio->getNumSamples(), 1);
    EXPECT_FLOAT_EQ (one.audio->getSample (0, 0), c.audio->getSample (0, 600));
}

TEST (ClipExportRequest, SpreadBlockAllocatesNothing)
{
    const juce::File tool (juce::String (ORVEX_BINARY_DIR) + "/tools/spread_block_allocs");
    ASSERT_TRUE (tool.existsAsFile());
    // Starting from -1 keeps a run that never sets the exit code from passing as success.
    int code = -1;
    const auto out = run ({ tool.getFullPathName() }, &code);
    EXPECT_EQ (code, 0) << out;
    EXPECT_EQ (out.trim(), "allocations 0");
}

TEST (ClipExportRequest, EqPointsAreTheClipsStoredFieldsPointByPoint)
{
    Clip c;
    for (size_t i = 0; i < 8; ++i)
    {
        // Values vary with the index, with points 1, 4 and 7 on and frequencies from 50 to 750 Hz,
        // so a swapped point or field shows up in the comparison.
        c.eqPointOn[i] = i % 3 == 1;
        c.eqPointType[i] = (int) i % 6;
        c.eqPointHz[i] = 50.0f + 100.0f * (float) i;
        c.eqPointDb[i] = -6.0f + (float) i;
        c.eqPointQ[i] = 0.5f + 0.25f * (float) i;
        c.eqPointSlope[i] = i == 2 ? 40 : (i == 5 ? 96 : 24);   // stored slopes go through unsnapped
    }
    const auto points = MainHelpers::clipEqPoints (c);
    for (size_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (points[i], (EqPoint { c.eqPointOn[i], c.eqPointType[i], c.eqPointHz[i], c.eqPointDb[i], c.eqPointQ[i],
                                         c.eqPointSlope[i] }));
    }
}
