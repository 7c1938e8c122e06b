/*
 * Renders the same signal in one piece and in small blocks and demands identical bits, first
 * through the whole effect rack and then through the drive alone. A processor that keeps its state
 * per call instead of per sample fails here. The last test starts a separate program that counts
 * memory allocations during processing.
 */
#include <gtest/gtest.h>
#include "EffectTestUtil.h"
#include "StaticChain.h"

#include <functional>

using namespace EffectTest;

namespace
{
    juce::AudioBuffer<float> programme (int length, double rate)
    {
        // A loud chord with noise bursts: every processor has work to do.
        juce::AudioBuffer<float> b (2, length);
        // The fixed seed gives the same noise on each call, so runs can be compared.
        juce::Random random (11);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            // Bursts fill samples 0 to 999 of every 3000 and reach 0.3 at most. They enter the
            // right channel with opposite sign, so the two channels differ.
            const float burst = (i / 1000) % 3 == 0 ? 0.6f * (random.nextFloat() - 0.5f) : 0.0f;
            const float tone = (float) (0.5 * std::sin (2 * pi * 110 * t) + 0.3 * std::sin (2 * pi * 2750 * t)
                                        + 0.2 * std::sin (2 * pi * 9100 * t));
            b.setSample (0, i, tone + burst);
            b.setSample (1, i, 0.8f * tone - burst);
        }
        return b;
    }

    // Switches on the EQ, drive, colour parts, compressor, de-esser and limiter together; only the
    // crush style varies between runs.
    RackSettings busyRack (int crushStyle)
    {
        RackSettings r;
        r.eqOn = true;
        r.eqPoints[0] = { true, 2, 60.0f, 0.0f, 0.7f, 96 };
        r.eqPoints[1] = { true, 0, 200.0f, 6.0f, 1.5f, 12 };
        r.eqPoints[4] = { true, 4, 300.0f, -3.0f, 0.5f, 12 };
        r.eqPoints[6] = { true, 5, 7000.0f, 4.0f, 0.7f, 12 };
        r.eqPoints[7] = { true, 3, 16000.0f, -2.0f, 0.7f, 24 };
        r.driveOn = true;
        r.driveAmount = 0.6f;
        r.driveMode = 7;
        r.driveWave = 5;
        r.color.ampOn = r.color.tapeOn = r.color.exciterOn = r.color.crushOn = true;
        r.color.ampCabinet = 4;
        r.color.tapeAge = 1.0f;
        r.color.crushStyle = crushStyle;
        r.color.crushFilter = 4;
        r.color.crushRate = 0.5f;
        r.compOn = r.deEssOn = true;
        r.compThreshold = -24.0f;
        r.deEssThreshold = -40.0f;
        r.limitOn = true;
        r.limitGain = 6.0f;
        return r;
    }

    // Builds a new chain for each run, so no filter or envelope state carries over, and works on a
    // copy of the input.
    juce::AudioBuffer<float> runInBlocks (const RackSettings& rack, const juce::AudioBuffer<float>& input, int block, double rate)
    {
        StaticChain chain;
        chain.prepare (rate);
        auto b = input;
        for (int start = 0; start < b.getNumSamples(); start += block)
            chain.process (b, start, std::min (block, b.getNumSamples() - start), rack);
        return b;
    }
}

TEST (EffectBlocks, BlockSizeDoesNotChangeTheSound)
{
    // Not a multiple of 7, 256 or 4096, so those runs end in a short block: 7 leaves 6 samples
    // over.
    const int length = 9001;
    for (double rate : { 48000.0, 44100.0 })
    {
        const auto input = programme (length, rate);
        for (int style : { 0, 1, 2, 3, 5 })  // Dither draws noise and is left out
        {
            const auto rack = busyRack (style);
            const auto whole = runInBlocks (rack, input, length, rate);
            ASSERT_TRUE (allFinite (whole));
            // Guards against an empty success: a rack that passed its input through would be block
            // independent too.
            ASSERT_FALSE (sameBits (whole, input));
            for (int block : { 1, 7, 256, 4096 })
                EXPECT_TRUE (sameBits (runInBlocks (rack, input, block, rate), whole))
                    << "rate " << rate << " style " << style << " block " << block;
        }
    }
}

TEST (EffectBlocks, DriveModesAreBlockIndependent)
{
    const auto input = programme (5000, 48000.0);
    for (int mode = 0; mode < 8; ++mode)
        for (int wave : { 2, 9 })
        {
            DriveSettings s;
            s.driveOn = true;
            s.driveMode = mode;
            s.driveWave = wave;
            s.driveFilter = 0.4f;
            // Both are created anew for each mode and wave, so they start from equal state.
            DriveProcessor whole, blocks;
            auto a = input, b = input;
            whole.process (a, 0, 5000, s);
            // 5000 is 714 x 7 + 2, so the last block has 2 samples.
            for (int start = 0; start < 5000; start += 7)
                blocks.process (b, start, std::min (7, 5000 - start), s);
            EXPECT_TRUE (sameBits (a, b)) << "mode " << mode << " wave " << wave;
        }
}

TEST (EffectBlocks, ProcessingDoesNotAllocate)
{
    // The check runs in a program of its own, which counts calls of the
    // global operator new while the processors run.
    const juce::File tool (juce::String (ORVEX_BINARY_DIR) + "/tools/effects_alloc_check");
    // The tool has to be built before this test runs; without it the test fails here instead of
    // being skipped.
    ASSERT_TRUE (tool.existsAsFile());
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (tool.getFullPathName()));
    // Waits until the program has finished, so the exit code read afterwards is final.
    const auto output = child.readAllProcessOutput();
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("allocations 0")) << output;
}
