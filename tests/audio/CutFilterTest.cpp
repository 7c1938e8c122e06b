/*
 * Checks the clip cut filters both through OutputLevel, whose setClipCutFilters takes the settings
 * and whose applyClipCutFilters filters a buffer in place, and directly through
 * designClipCutFilters and runClipCutFilters. Expected values come from a sox render, from
 * formulas worked out in the test, or from a copy of the buffer taken before filtering. The filter
 * memory carries over from one block to the next, so blocks have to be run in order on the same
 * engine.
 */
#include "audio/OutputLevel.h"
#include "clips/AnalysisTestSupport.h"
#include "effects/EffectTestUtil.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <cmath>
#include <memory>

// The playing clip's low and high cut: the design against sox's biquads,
// the one-pole form, the thresholds, and when the filter memory is cleared.

namespace
{
    // Runs the engine's cut filter step over a buffer in blocks of 512.
    void runInBlocks (OutputLevel& engine, juce::AudioBuffer<float>& buffer)
    {
        // The last block may be shorter: 96000 samples make 187 blocks of 512 and one of 256.
        for (int start = 0; start < buffer.getNumSamples(); start += 512)
            engine.applyClipCutFilters (buffer, start, std::min (512, buffer.getNumSamples() - start));
    }
}

TEST (CutFilter, MatchesSoxHighpassAndLowpass)
{
    if (! TestTools::haveTool ("sox"))
        GTEST_SKIP() << "sox is missing";
    TempFolder folder;
    const auto in = folder / "n.wav";
    const auto out = folder / "r.wav";
    // Starts as a failure code, so a run that never sets it cannot pass the check below.
    int code = 1;
    TestTools::run ({ "sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", in.getFullPathName(),
                      "synth", "2", "whitenoise", "vol", "0.5" }, &code);
    ASSERT_EQ (code, 0);
    // The reference applies one highpass and one lowpass biquad, both with the Butterworth Q of
    // 0.7071, which is what rolloff 1 has to match below.
    TestTools::run ({ "sox", in.getFullPathName(), "-e", "floating-point", out.getFullPathName(),
                      "highpass", "100", "0.7071q", "lowpass", "5000", "0.7071q" }, &code);
    ASSERT_EQ (code, 0);

    auto signal = AnalysisTest::readWav (in).buffer;
    const auto reference = AnalysisTest::readWav (out).buffer;
    ASSERT_EQ (signal.getNumSamples(), 96000);
    ASSERT_EQ (reference.getNumSamples(), signal.getNumSamples());

    OutputLevel engine;
    engine.prepareToPlay (512, 48000.0);
    engine.setClipCutFilters (1, true, 100.0f, 5000.0f);
    runInBlocks (engine, signal);

    // Keeps the largest difference over both channels, so a single bad sample fails the test. The
    // limit of 1.0e-4 is about 80 dB below full scale.
    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            worst = std::max (worst, (double) std::abs (signal.getSample (ch, i) - reference.getSample (ch, i)));
    EXPECT_LT (worst, 1.0e-4);
}

TEST (CutFilter, Design)
{
    // Rolloff 0: one-pole coefficients c = 1 - exp(-2 pi f / r).
    const auto onePole = designClipCutFilters (0, 44100.0, 150.0f, 3000.0f);
    EXPECT_TRUE (onePole.onePole && onePole.lowOn && onePole.highOn);
    // Worked out: 150 Hz at 44100 Hz gives c of about 0.0211, and 3000 Hz gives about 0.348.
    EXPECT_FLOAT_EQ (onePole.lowCoefficient, (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 150.0 / 44100.0)));
    EXPECT_FLOAT_EQ (onePole.highCoefficient, (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 3000.0 / 44100.0)));

    // The one-pole low cut on a buffer: s += c (x - s), out = x - s.
    juce::AudioBuffer<float> buffer = EffectTest::noise (1, 300, 4), expected (buffer);
    // A high frequency of 0 switches the high cut off, so the output is that of the low cut alone.
    auto lowOnly = designClipCutFilters (0, 48000.0, 200.0f, 0.0f);
    ClipCutMemory memory;
    runClipCutFilters (lowOnly, memory, buffer, 0, 300);
    // The state starts at zero like a fresh ClipCutMemory. The filter overwrites its buffer, so
    // the input is read from the copy in expected.
    double s = 0.0;
    for (int i = 0; i < 300; ++i)
    {
        const double x = expected.getSample (0, i);
        s += (double) lowOnly.lowCoefficient * (x - s);
        EXPECT_NEAR (buffer.getSample (0, i), x - s, 1.0e-6);
    }

    // The thresholds are inclusive: 20 Hz and 1000 Hz switch the cuts on, 19 Hz and 900 Hz do not.
    // The sections column is the larger of the two counts, so one cut being off does not lower it.
    const struct { int rolloff; double rate; float low, high; bool lowOn, highOn; int sections; } cases[] = {
        { 1, 48000.0, 19.0f, 900.0f, false, false, 0 },       // below both thresholds
        { 2, 48000.0, 20.0f, 1000.0f, true, true, 2 },
        { 5, 48000.0, 20.0f, 0.0f, true, false, 2 },           // rolloff clamped to 2
        { 1, 800.0, 100.0f, 5000.0f, false, false, 0 },        // rate too low
    };
    for (const auto& c : cases)
    {
        const auto d = designClipCutFilters (c.rolloff, c.rate, c.low, c.high);
        EXPECT_EQ (d.lowOn, c.lowOn);
        EXPECT_EQ (d.highOn, c.highOn);
        EXPECT_EQ (std::max (d.lowSections, d.highSections), c.sections);
    }

    // A high cut above 0.45 x rate is designed at 0.45 x rate.
    EXPECT_EQ (designClipCutFilters (1, 20000.0, 0.0f, 15000.0f).high[0].b0,
               designClipCutFilters (1, 20000.0, 0.0f, 9000.0f).high[0].b0);
}

TEST (CutFilter, ThresholdsLeaveTheAudioBitIdentical)
{
    // Each value is either just under its threshold or 0, so neither cut is on in these three
    // pairs.
    for (const auto& [low, high] : { std::pair { 19.0f, 0.0f }, std::pair { 0.0f, 900.0f }, std::pair { 19.0f, 900.0f } })
    {
        OutputLevel engine;
        engine.setClipCutFilters (2, false, low, high);
        auto buffer = EffectTest::noise (2, 2048, 9);
        const auto before = buffer;
        runInBlocks (engine, buffer);
        // Compares bits, not a tolerance: a cut that is off has to leave the samples untouched,
        // not pass them through a neutral filter that rounds.
        EXPECT_TRUE (EffectTest::sameBits (buffer, before)) << low << " " << high;
    }
}

TEST (CutFilter, MemoryClearsOnlyWhenTheShapeChanges)
{
    OutputLevel engine;
    engine.setClipCutFilters (1, false, 300.0f, 4000.0f);
    auto buffer = EffectTest::noise (2, 1024, 3);
    runInBlocks (engine, buffer);
    // Guards the checks for zero further down, which would prove nothing if the memory had never
    // been filled.
    ASSERT_NE (engine.cutFilterMemory.lowZ[0][0][0], 0.0);

    engine.setClipCutFilters (1, false, 350.0f, 4500.0f);
    EXPECT_NE (engine.cutFilterMemory.lowZ[0][0][0], 0.0) << "a frequency change keeps the memory";

    engine.setClipCutFilters (2, false, 350.0f, 4500.0f);
    EXPECT_EQ (engine.cutFilterMemory.lowZ[0][0][0], 0.0) << "rolloff 1 to 2 clears it";

    // Fills the memory again, since the rolloff change has just cleared it. The settings then stay
    // the same, so only the reset flag can explain the next clearing.
    runInBlocks (engine, buffer);
    engine.setClipCutFilters (2, true, 350.0f, 4500.0f);
    EXPECT_EQ (engine.cutFilterMemory.highZ[1][1][1], 0.0) << "a reset clears it";

    runInBlocks (engine, buffer);
    engine.prepareToPlay (512, 96000.0);
    EXPECT_EQ (engine.cutFilterMemory.lowZ[0][0][0], 0.0) << "a prepare designs for the new rate and clears";
    // The frequencies and rolloff set earlier outlive the prepare; only the rate in the design
    // changes.
    EXPECT_EQ (engine.cutDesign.high[0].b0, designClipCutFilters (2, 96000.0, 350.0f, 4500.0f).high[0].b0);
}
