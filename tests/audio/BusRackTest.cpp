/*
 * Renders seeded stereo tones through an OutputLevel in 512-frame blocks and compares the result
 * bit for bit or by energy. A fixture prepares the engine, setBusRack hands it one bus's settings,
 * and the fixture's run carries the audio through processBusRack. Processor memory stays in the
 * engine between runs, so the tests that loop over buses build a new fixture for each one, while
 * the tail test relies on that memory.
 */
#include "audio/OutputLevel.h"
#include "effects/EffectTestUtil.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <memory>

// One bus's rack on the audio thread: nothing on passes the audio through,
// everything on equals the processors run by hand in their order, the arp
// runs only where the rack arp plays the bus, and a reset clears tails.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    // The same seed gives the same samples. The channels are one radian apart so that a left and
    // right mix-up would show, and the peak stays within 0.6 + 0.05 = 0.65.
    juce::AudioBuffer<float> tone (int length, int seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> b (2, length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                b.setSample (ch, i, 0.6f * (float) std::sin (0.031 * i + ch) + 0.1f * (random.nextFloat() - 0.5f));
        return b;
    }

    // Sums the squares over all channels. The total is exactly 0.0 only when every sample is zero,
    // because even the smallest float squared still fits in a double.
    double energy (const juce::AudioBuffer<float>& b)
    {
        double e = 0.0;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                e += (double) b.getSample (ch, i) * b.getSample (ch, i);
        return e;
    }

    // The -30 dB threshold lies far below the tone's peak of 0.65, about -3.7 dB, so the
    // compressor has work to do. The arp is not switched on here, and the hand-run chain has no
    // step for it.
    RackSettings everythingOn()
    {
        RackSettings rack;
        rack.eqOn = true;
        rack.eqPoints[1].on = true;
        rack.eqPoints[1].gain = 6.0f;
        rack.eqPoints[6].on = true;
        rack.eqPoints[6].gain = -4.0f;
        rack.driveOn = true;
        rack.driveAmount = 0.5f;
        rack.color.tapeOn = true;
        rack.compOn = true;
        rack.compThreshold = -30.0f;
        rack.deEssOn = true;
        rack.fx.reverb.on = true;
        rack.fx.delay.on = true;
        rack.glitchOn = true;
        rack.glitchKind = 4;   // gate
        rack.limitOn = true;
        rack.limitThreshold = -6.0f;
        return rack;
    }

    struct Fixture
    {
        std::unique_ptr<OutputLevel> engine = std::make_unique<OutputLevel>();
        Fixture() { engine->prepareToPlay (block, rate); }

        // Works in place on whole blocks, through a chunk of the size the engine was prepared for.
        // A remainder shorter than a block would stay untouched, so the callers use lengths that
        // are multiples of it.
        void run (juce::AudioBuffer<float>& audio, int bus)
        {
            juce::AudioBuffer<float> chunk (2, block);
            for (int start = 0; start + block <= audio.getNumSamples(); start += block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    chunk.copyFrom (ch, 0, audio, ch, start, block);
                engine->processBusRack (chunk, bus, block);
                for (int ch = 0; ch < 2; ++ch)
                    audio.copyFrom (ch, start, chunk, ch, 0, block);
            }
        }
    };
}

TEST (BusRack, NothingOnIsBitIdentical)
{
    Fixture f;
    // A leftover meter value is planted so that the zero expected below proves the render clears
    // it.
    f.engine->busGlitchPeaks[1].store (0.7f);
    f.engine->setBusRack (1, RackSettings(), true);
    auto audio = tone (block * 8, 1);
    const auto before = audio;
    f.run (audio, 1);
    EXPECT_TRUE (EffectTest::sameBits (audio, before));
    EXPECT_EQ (f.engine->busGlitchPeak (1), 0.0f);
    EXPECT_EQ (f.engine->busGlitchMean (1), 0.0f);

    // Bad calls do nothing.
    f.engine->processBusRack (audio, 7, block);
    f.engine->processBusRack (audio, 1, 0);
    juce::AudioBuffer<float> empty;
    // This buffer has no channels although a full block is asked for, so the call must return
    // before it touches a sample.
    f.engine->processBusRack (empty, 1, block);
    EXPECT_TRUE (EffectTest::sameBits (audio, before));
}

TEST (BusRack, EverythingOnEqualsTheProcessorsInOrder)
{
    const auto rack = everythingOn();
    for (int bus : { 0, 4 })
    {
        Fixture f;
        // Has to match the 97.0 given to the effects and the glitch below, or their tempo-based
        // timing would differ.
        f.engine->hostTempo.store (97.0);
        f.engine->setBusRack (bus, rack, true);
        auto audio = tone (block * 16, 2);
        auto expected = audio;
        f.run (audio, bus);

        // One state serves all blocks, as in the engine. Making a new one for each block would
        // lose filter memory and tails at the block edges.
        RackDspState by;
        by.prepare (rate);
        juce::AudioBuffer<float> chunk (2, block);
        // Overwritten on each pass, so after the loop they hold the last block's values, which are
        // what the engine's meters show after its own last block.
        float compressor = 0.0f, deEsser = 0.0f, limiter = 0.0f, peak = 0.0f;
        for (int start = 0; start < expected.getNumSamples(); start += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                chunk.copyFrom (ch, 0, expected, ch, start, block);
            by.eq.process (chunk, 0, block, true, rack.eqPoints, rate);
            by.color.process (chunk, 0, block, rack.colorDeviceSettings());
            compressor = by.compressor.process (chunk, 0, block, rack.compressorSettings());
            // Set by the compressor's process call, so it is read after that call and before the
            // next block.
            deEsser = by.compressor.deEssReduction;
            by.fx.process (chunk, 0, block, rack.fx, 97.0);
            by.glitch.process (chunk, 0, block, GlitchSettings::of (rack), 97.0);
            peak = by.glitch.peakOut.load();
            limiter = by.limiter.process (chunk, 0, block, rack.limiterSettings());
            for (int ch = 0; ch < 2; ++ch)
                expected.copyFrom (ch, start, chunk, ch, 0, block);
        }
        // Bit equality also fixes the order, since stages such as drive and compression give other
        // samples when swapped.
        EXPECT_TRUE (EffectTest::sameBits (audio, expected)) << "bus " << bus;
        EXPECT_EQ (f.engine->busCompressorReduction (bus), compressor);
        EXPECT_EQ (f.engine->busDeEsserReduction (bus), deEsser);
        EXPECT_EQ (f.engine->busLimiterReduction (bus), limiter);
        EXPECT_EQ (f.engine->busGlitchPeak (bus), peak);
        // Without this, an idle compressor would pass the comparison above as 0 against 0.
        EXPECT_GT (compressor, 0.0f) << "the compressor worked";
    }
}

TEST (BusRack, ArpRunsOnlyOnDrumsSeqLooperAndVocoder)
{
    RackSettings rack;
    rack.arp.on = true;
    rack.arp.rate = 4;
    for (int bus = 0; bus < 7; ++bus)
    {
        Fixture f;
        f.engine->setBusRack (bus, rack, true);
        auto audio = tone (block * 40, 3);
        const auto before = audio;
        f.run (audio, bus);
        const bool arpBus = bus == 0 || bus == 1 || bus == 5 || bus == 6;
        // Checks both directions at once: the four arp buses must change the audio, and the other
        // three must leave every bit alone.
        EXPECT_EQ (! EffectTest::sameBits (audio, before), arpBus) << "bus " << bus;
    }
}

TEST (BusRack, ResetRequestStopsTheTail)
{
    Fixture f;
    RackSettings rack;
    rack.fx.reverb.on = true;
    rack.fx.reverb.mix = 1.0f;
    rack.fx.reverb.extra[1] = 0.9f;   // long decay
    f.engine->setBusRack (5, rack, true);

    auto audio = tone (block * 8, 4);
    f.run (audio, 5);
    juce::AudioBuffer<float> silence (2, block * 4);
    silence.clear();
    auto tail = silence;
    f.run (tail, 5);
    EXPECT_GT (energy (tail), 1.0e-3) << "the reverb rings on";

    // The settings are the same as before, so only the reset asked for by the last argument can
    // silence the reverb.
    f.engine->setBusRack (5, rack, true);
    auto afterReset = silence;
    f.run (afterReset, 5);
    // Exactly zero, not just quiet: the reverb stays on, so anything left in its memory would be
    // heard here.
    EXPECT_EQ (energy (afterReset), 0.0);
}
