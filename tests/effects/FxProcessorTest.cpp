/*
 * Runs the effects on impulses, sines and silence and checks timing, level, stereo behaviour and
 * resets, mostly by exact comparison. A processor must be prepared with a sample rate before it
 * changes audio, and it keeps delay lines and reverb tails between process calls; many tests feed
 * silence afterwards to see what is still inside. Two tests compare the same audio cut into
 * different block sizes, since the split must not change a single bit. One test ties the panel to
 * the sound by comparing the Decay readout with the measured reverberation time.
 */
#include <gtest/gtest.h>
#include "effects/FxPanel.h"
#include "effects/dsp/FxProcessor.h"
#include "effects/dsp/SimdDispatch.h"
#include "EffectTestUtil.h"

#include <cmath>
#include <cstring>
#include <juce_dsp/juce_dsp.h>

namespace
{
    FxSettings delaySettings (int type, float mix, float repeat)
    {
        // Everything except the delay stays off. Its time keeps the default quarter note, which at
        // 120 BPM and 48000 Hz is 24000 samples.
        FxSettings s;
        s.delay.on = true;
        s.delay.type = type;
        s.delay.mix = mix;
        s.delay.b = repeat;
        return s;
    }

    // Compares memory, not values, so 0 and -0 count as different. The sizes are taken from a; b
    // has to have at least as many channels and samples.
    bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    // Reverberation time over the whole band: the least-squares slope of
    // the Schroeder backward integral from -5 to -35 dB, taken to 60 dB.
    double broadbandT30 (const std::vector<float>& response, double rate)
    {
        std::vector<double> energy (response.size());
        double sum = 0.0;
        // Runs from the end to the start, so energy[i] holds the energy still to come from sample
        // i on, and sum ends up as the total. This curve can only fall, unlike the response
        // itself.
        for (size_t i = response.size(); i-- > 0;)
            energy[i] = (sum += (double) response[i] * response[i]);
        double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
        for (size_t i = 0; i < energy.size(); ++i)
        {
            // Relative to the total, so the curve starts at 0 dB. The tiny constant keeps the
            // logarithm finite where no energy is left.
            const double db = 10.0 * std::log10 (energy[i] / sum + 1e-300);
            if (db > -5.0)
                continue;
            // The curve does not rise again, so nothing after this point can fall back into the
            // range.
            if (db < -35.0)
                break;
            const double t = (double) i / rate;
            n += 1;
            st += t;
            sl += db;
            stt += t * t;
            stl += t * db;
        }
        // The slope of the fitted line in dB per second; -40 would give 60 / 40 = 1.5 s. A
        // response of zeros makes it NaN, which fails the slope < 0 test and returns 0.
        const double slope = (n * stl - st * sl) / (n * stt - st * st);
        return n > 2 && slope < 0 ? -60.0 / slope : 0.0;
    }
}

TEST (NoteValues, IndexTempoAndClamp)
{
    // The index is value * 11 rounded to the nearest: 0.04 gives 0.44 and entry 0, 0.05 gives 0.55
    // and entry 1.
    EXPECT_STREQ (noteValueTable()[(size_t) noteValueIndex (0.55f)].label, "1/4");
    EXPECT_STREQ (noteValueTable()[(size_t) noteValueIndex (0.04f)].label, "1/16");
    EXPECT_STREQ (noteValueTable()[(size_t) noteValueIndex (0.05f)].label, "1/16T");
    EXPECT_STREQ (noteValueTable()[(size_t) noteValueIndex (1.0f)].label, "1/1");
    EXPECT_DOUBLE_EQ (noteValueSeconds (0.55f, 0.0), 0.5);     // bpm 0 counts as 120
    EXPECT_DOUBLE_EQ (noteValueSeconds (0.55f, -5.0), 0.5);
    EXPECT_DOUBLE_EQ (noteValueSeconds (0.55f, 10.0), 3.0);    // 10 counts as 20
    EXPECT_DOUBLE_EQ (noteValueSeconds (0.55f, 400.0), 0.2);   // 400 counts as 300
    EXPECT_DOUBLE_EQ (noteValueSeconds (1.0f, 20.0), 8.0);     // 12 s held to 8 s
    EXPECT_DOUBLE_EQ (noteValueSeconds (0.55f, std::nan ("")), 0.5);
}

TEST (FxDelay, StereoEchoAtTheNoteTime)
{
    FxProcessor fx;
    fx.prepare (48000.0);
    auto b = EffectTest::impulse (2, 30000);
    fx.process (b, 0, b.getNumSamples(), delaySettings (0, 1.0f, 0.0f), 120.0);
    // At full mix the dry signal is lowered to 0.65, not removed, and the echo comes back at full
    // level.
    EXPECT_FLOAT_EQ (b.getSample (0, 0), 0.65f);
    EXPECT_FLOAT_EQ (b.getSample (0, 24000), 1.0f);
    EXPECT_FLOAT_EQ (b.getSample (1, 24000), 1.0f);
    // Zero one sample before the echo shows that a whole-number delay is read exactly, without
    // spreading into its neighbours.
    EXPECT_FLOAT_EQ (b.getSample (0, 23999), 0.0f);
    // With repeat 0 nothing comes back a second time.
    EXPECT_FLOAT_EQ (b.getSample (0, 24001), 0.0f);
}

TEST (FxDelay, FreeTimeAndTempoRules)
{
    struct Case { float freeTime; bool asNote; double bpm; float a; double seconds; };
    const Case cases[] = {
        { 0.62f, false, 120.0, 0.55f, std::pow (2000.0, 0.62) * 0.001 },  // ~111.3 ms
        { 0.0f, false, 120.0, 0.55f, 0.001 },
        { 0.0f, true, 0.0, 0.55f, 0.5 },                                    // bpm 0 counts as 120
    };
    for (const auto& c : cases)
    {
        FxProcessor fx;
        fx.prepare (48000.0);
        auto s = delaySettings (0, 1.0f, 0.0f);
        s.delay.timeAsNote = c.asNote;
        s.delay.freeTime = c.freeTime;
        s.delay.a = c.a;
        auto b = EffectTest::impulse (1, 30000);
        fx.process (b, 0, b.getNumSamples(), s, c.bpm);
        // Starts at 1 because sample 0 holds the dry impulse. The search finds the loudest echo:
        // for 0.62 that is about 111.34 ms, near sample 5344, and one sample of error is allowed.
        int peak = 1;
        for (int i = 1; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (0, i)) > std::abs (b.getSample (0, peak)))
                peak = i;
        EXPECT_NEAR (peak / 48000.0, c.seconds, 1.0 / 48000.0) << c.freeTime;
    }
    EXPECT_NEAR (std::pow (2000.0, 0.62), 111.3, 0.05);
}

TEST (FxDelay, PingPongAlternatesSides)
{
    FxProcessor fx;
    fx.prepare (48000.0);
    auto b = EffectTest::impulse (2, 50000);
    fx.process (b, 0, b.getNumSamples(), delaySettings (1, 1.0f, 0.5f), 120.0);
    const int D = 24000;
    // The impulse goes into both channels, yet the first echo may only appear on the left.
    EXPECT_GT (std::abs (b.getSample (0, D)), 0.9f);   // the mono input reaches the left line
    EXPECT_EQ (b.getSample (1, D), 0.0f);
    // The second echo sits on the right only, around 2D (smoothed by the feedback filter).
    float leftNear2D = 0.0f, rightNear2D = 0.0f;
    for (int i = 2 * D - 8; i < 2 * D + 40; ++i)
    {
        leftNear2D = std::max (leftNear2D, std::abs (b.getSample (0, i)));
        rightNear2D = std::max (rightNear2D, std::abs (b.getSample (1, i)));
    }
    EXPECT_EQ (leftNear2D, 0.0f);
    EXPECT_GT (rightNear2D, 0.05f);
}

TEST (FxDelay, TurningItOnAgainDropsOldRepeats)
{
    FxProcessor fx;
    fx.prepare (48000.0);
    auto s = delaySettings (0, 1.0f, 0.8f);
    // 4800 samples are much shorter than the delay of 24000, so the echo is still waiting in the
    // line when the effect is switched off.
    auto b = EffectTest::impulse (2, 4800);
    fx.process (b, 0, b.getNumSamples(), s, 120.0);
    auto off = s;
    off.delay.on = false;
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    fx.process (silence, 0, silence.getNumSamples(), off, 120.0);
    // A full second with the delay on again is long enough for a kept echo to come out. The input
    // is silent, so any sound would be an old repeat.
    fx.process (silence, 0, silence.getNumSamples(), s, 120.0);
    EXPECT_EQ (silence.getMagnitude (0, silence.getNumSamples()), 0.0f);
}

TEST (FxReverb, EachTypeRingsAsLongAsItsDecayReadoutSays)
{
    // The Decay knob's readout in the panel against the broadband
    // reverberation time of the reverb's impulse response, for every type,
    // short to long decays and a dark and a bright Tone.
    EXPECT_NEAR (reverbDecaySeconds (0.45f, 1), 0.25 * std::pow (60.0, 0.45) * 1.25, 1e-6);
    for (int type = 0; type < 4; ++type)
        for (float decay : { 0.15f, 0.45f, 1.0f })
            for (float tone : { 0.1f, 0.75f })
            {
                FxSettings s;
                s.reverb.on = true;
                s.reverb.type = type;
                s.reverb.mix = 1.0f;
                s.reverb.b = tone;
                s.reverb.extra[1] = decay;
                FxPanel panel;
                panel.load (s, 1, true);
                // The text includes its unit; getDoubleValue below reads just the leading number.
                const auto text = panel.extraKnobs[1].getValueText();

                FxProcessor fx;
                fx.prepare (48000.0);
                // The nominal time plus half a second, so that the decay gets well past the -35 dB
                // where the measurement ends.
                const int length = (int) (48000.0 * (reverbDecaySeconds (decay, type) + 0.5));
                auto b = EffectTest::impulse (2, length);
                for (int start = 0; start < length; start += 4096)
                    fx.process (b, start, std::min (4096, length - start), s, 120.0);
                std::vector<float> left (b.getReadPointer (0), b.getReadPointer (0) + length);
                // At full mix the reverb passes the dry signal at 0.5. Left in, this spike would
                // add to the total energy and shift the start of the decay curve.
                left[0] -= 0.5f;  // remove the dry impulse
                const double measured = broadbandT30 (left, 48000.0);
                EXPECT_NEAR (text.getDoubleValue(), measured, 0.1 * measured)
                    << FxPanel::typeName (1, type) << " decay " << decay << " tone " << tone << ": shows " << text;
            }
}

TEST (FxReverb, WidthMixAndRestart)
{
    FxSettings s;
    s.reverb.on = true;
    s.reverb.mix = 1.0f;

    {   // Width 0: the same wet signal on both sides.
        FxProcessor fx;
        fx.prepare (48000.0);
        auto w = s;
        w.reverb.extra[3] = 0.0f;
        juce::AudioBuffer<float> b (2, 20000);
        b.clear();
        // The impulse is on the left only, so equal sides at width 0 mean that the wet signal is
        // truly mono. Sample 0 is skipped below because it holds the one-sided dry impulse.
        b.setSample (0, 0, 1.0f);
        fx.process (b, 0, b.getNumSamples(), w, 120.0);
        for (int i = 1; i < b.getNumSamples(); ++i)
            ASSERT_EQ (b.getSample (0, i), b.getSample (1, i)) << i;
    }
    {   // Mix 0 gives the input back unchanged.
        FxProcessor fx;
        fx.prepare (48000.0);
        auto dry = s;
        dry.reverb.mix = 0.0f;
        auto b = EffectTest::sine (2, 10000, 440.0, 48000.0, 0.5f);
        juce::AudioBuffer<float> original (b);
        fx.process (b, 0, b.getNumSamples(), dry, 120.0);
        EXPECT_TRUE (sameBits (b, original));
    }
    {   // Off then on starts silent; a size change keeps the tail.
        FxProcessor fx;
        fx.prepare (48000.0);
        auto b = EffectTest::impulse (2, 4800);
        fx.process (b, 0, b.getNumSamples(), s, 120.0);
        auto bigger = s;
        bigger.reverb.a = 0.9f;
        juce::AudioBuffer<float> tail (2, 4800);
        tail.clear();
        // Silence goes in, so whatever comes out is the tail that was ringing before the size
        // changed.
        fx.process (tail, 0, tail.getNumSamples(), bigger, 120.0);
        EXPECT_GT (tail.getMagnitude (0, tail.getNumSamples()), 1.0e-3f);

        auto off = s;
        off.reverb.on = false;
        juce::AudioBuffer<float> silence (2, 4800);
        silence.clear();
        fx.process (silence, 0, silence.getNumSamples(), off, 120.0);
        fx.process (silence, 0, silence.getNumSamples(), s, 120.0);
        EXPECT_EQ (silence.getMagnitude (0, silence.getNumSamples()), 0.0f);
    }
}

TEST (FxChorus, MixZeroIsTransparentAndVibratoIsOnlyTheMovingCopy)
{
    for (int type = 0; type < 3; ++type)
    {
        FxProcessor fx;
        fx.prepare (48000.0);
        FxSettings s;
        s.chorus.on = true;
        s.chorus.type = type;
        s.chorus.mix = 0.0f;
        auto b = EffectTest::sine (2, 8000, 300.0, 48000.0, 0.5f);
        juce::AudioBuffer<float> original (b);
        fx.process (b, 0, b.getNumSamples(), s, 120.0);
        EXPECT_TRUE (sameBits (b, original)) << type;
    }
    FxProcessor fx;
    fx.prepare (48000.0);
    FxSettings s;
    s.chorus.on = true;
    s.chorus.type = 2;
    s.chorus.mix = 1.0f;
    auto b = EffectTest::impulse (1, 2000);
    fx.process (b, 0, b.getNumSamples(), s, 120.0);
    EXPECT_EQ (b.getSample (0, 0), 0.0f);               // no dry signal
    // The window covers samples 200 to 999, about 4 to 21 ms, wide enough for the moving copy
    // wherever the modulation puts it.
    EXPECT_GT (b.getMagnitude (0, 200, 800), 0.1f);     // the copy ~6 ms later
}

TEST (FxProcessor, SplitIntoBlocksGivesTheSameBits)
{
    FxSettings s;
    s.reverb.on = s.delay.on = s.chorus.on = true;
    s.reverb.type = 3;
    s.delay.type = 2;
    s.chorus.type = 1;
    s.harmony.on = true;
    auto input = EffectTest::sine (2, 10000, 220.0, 48000.0, 0.4f);

    FxProcessor whole;
    whole.prepare (48000.0);
    juce::AudioBuffer<float> a (input);
    // Blocks of 4096, 4096 and 1808 samples against single samples below. A value updated once per
    // block, not per sample, would make the two runs drift apart.
    for (int start : { 0, 4096, 8192 })
        whole.process (a, start, std::min (4096, 10000 - start), s, 120.0);

    FxProcessor single;
    single.prepare (48000.0);
    juce::AudioBuffer<float> b (input);
    for (int i = 0; i < 10000; ++i)
        single.process (b, i, 1, s, 120.0);
    EXPECT_TRUE (sameBits (a, b));
}

// The reverb runs its lines in chunks, with AVX2 reads where the processor
// has them: every type, at a rate whose chunks are a few samples and at one
// whose chunks are long, in mono and stereo, must give the bits of a
// sample-by-sample run on the baseline path.
TEST (FxReverb, VectorPathsAndChunksGiveTheSampleBySampleBits)
{
    for (double rate : { 48000.0, 2000.0 })
        for (int type = 0; type < 4; ++type)
            for (int channels : { 1, 2 })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, type " << type << ", " << channels << " channels");
                FxSettings s;
                s.reverb.on = true;
                s.reverb.type = type;
                // The smallest size gives the shortest lines, and with them the shortest chunks.
                s.reverb.a = 0.0f;
                s.reverb.extra = { 0.0f, 0.8f, 0.3f, 0.7f, 1.0f };
                const int n = (int) rate;
                // rate / 97 gives a period of 97 samples at either rate, so both runs get the same
                // waveform.
                auto input = EffectTest::sine (channels, n, rate / 97.0, rate, 0.4f);
                input.clear (n / 4, n - n / 4); // a burst, then the tail

                auto render = [&] (bool avx2, int blockSize)
                {
                    // The switch is global. It is set before the processor is built so that it
                    // holds for the whole run, and put back before returning so that later tests
                    // are not affected.
                    SimdDispatch::avx2Allowed = avx2;
                    FxProcessor fx;
                    fx.prepare (rate);
                    juce::AudioBuffer<float> b (input);
                    for (int start = 0; start < n; start += blockSize)
                        fx.process (b, start, std::min (blockSize, n - start), s, 120.0);
                    SimdDispatch::avx2Allowed = true;
                    return b;
                };
                const auto reference = render (false, 1);
                EXPECT_TRUE (sameBits (render (false, 256), reference));
                // The AVX2 run is skipped on processors without it; the chunked baseline run above
                // is checked everywhere.
                if (SimdDispatch::avx2Present)
                    EXPECT_TRUE (sameBits (render (true, 256), reference));
                // Makes sure that a tail is really sounding in the third quarter; otherwise the
                // comparisons could pass on silence.
                EXPECT_GT (reference.getMagnitude (0, n / 2, n / 4), 1.0e-4f);
            }
}

TEST (FxProcessor, SingleModeResetsOnKindChangeAndLeavesExtraChannels)
{
    FxProcessor fx;
    fx.prepare (48000.0);
    FxSettings s;
    // Here one effect is picked by on and kind at the top level, in place of the switches in the
    // separate blocks.
    s.on = true;
    s.kind = 2;
    s.mix = 1.0f;
    s.b = 0.8f;
    s.delay.timeAsNote = false;
    // 2000^0.3 is about 9.8 ms, roughly 470 samples, so repeats are well under way inside this
    // buffer and would still ring in the next one.
    s.delay.freeTime = 0.3f;
    auto b = EffectTest::impulse (3, 4800);
    b.setSample (2, 10, 0.25f);
    fx.process (b, 0, b.getNumSamples(), s, 120.0);
    EXPECT_EQ (b.getSample (2, 10), 0.25f);   // third channel untouched
    EXPECT_EQ (b.getSample (2, 0), 1.0f);

    auto chorus = s;
    chorus.kind = 3;
    // At mix 0 the chorus adds nothing, so this pass only causes the change of kind and the buffer
    // stays silent.
    chorus.mix = 0.0f;
    juce::AudioBuffer<float> silence (2, 4800);
    silence.clear();
    fx.process (silence, 0, silence.getNumSamples(), chorus, 120.0);
    chorus.kind = 2;   // back to the delay: its lines were cleared by the kind change
    chorus.mix = 1.0f;
    fx.process (silence, 0, silence.getNumSamples(), chorus, 120.0);
    EXPECT_EQ (silence.getMagnitude (0, silence.getNumSamples()), 0.0f);
}

TEST (FxProcessor, BadInputStaysFinite)
{
    FxProcessor unprepared;
    auto b = EffectTest::impulse (2, 64);
    FxSettings s;
    s.reverb.on = true;
    unprepared.process (b, 0, 64, s, 120.0);   // does nothing
    EXPECT_EQ (b.getSample (0, 0), 1.0f);

    FxProcessor fx;
    fx.prepare (0.0);   // counts as 48000
    EXPECT_EQ (fx.sampleRate, 48000.0);
    FxSettings bad;
    const float nan = std::nanf ("");
    // NaN, both infinities and an unknown type go into each block at once. Any of them reaching a
    // delay time, an index or a feedback path would show as a crash or a value that is not finite.
    for (auto* block : { &bad.reverb, &bad.delay, &bad.chorus })
    {
        block->on = true;
        block->type = 99;
        block->mix = nan;
        block->a = INFINITY;
        block->b = -INFINITY;
        block->freeTime = nan;
        for (auto& e : block->extra)
            e = nan;
    }
    bad.harmony.on = true;
    bad.harmony.mix = 1.0f;
    bad.harmony.glide = nan;
    bad.harmony.voices[0].semitones = nan;
    auto x = EffectTest::sine (1, 20000, 200.0, 48000.0, 0.5f);
    fx.process (x, 0, x.getNumSamples(), bad, std::nan (""));
    for (int i = 0; i < x.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (x.getSample (0, i))) << i;
    // A buffer without channels, with a length of 16 asked for: the call has to return without
    // reading or writing.
    juce::AudioBuffer<float> none;
    fx.process (none, 0, 16, bad, 120.0);
}

TEST (FxProcessor, ProcessingDoesNotAllocate)
{
    // The count is made in a separate program, which has to be built before this test runs; the
    // assertion below fails if it is not there.
    const juce::File tool (juce::String (ORVEX_BINARY_DIR) + "/tools/fx_alloc_check");
    ASSERT_TRUE (tool.existsAsFile());
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (tool.getFullPathName()));
    // Reading all output waits for the program to end, so the exit code on the next line is final.
    const auto output = child.readAllProcessOutput();
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("allocations 0")) << output;
}
