/*
 * Calls the engine's setters on the test's own thread, without preparing the engine or rendering a
 * block, then reads the stored fields back. What the audio side would do, such as moving the beat
 * or writing meter readings, is imitated by storing into the engine's fields directly. Reset
 * requests are integers that a setter raises and the reader takes with exchange (0), so a later
 * check sees only what was raised since. Each test builds a fresh engine, but steps within a test
 * build on the values left by earlier ones.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <memory>

// The message thread's setters: clamps, the fields they keep on bad input,
// and the reset requests they raise.

namespace
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

    using EngineTest::makeEngine;
    // Gives a shared buffer of the requested length. The tests here depend on that length, not on
    // the samples.
    const auto bufferOf = EngineTest::silence;
}

TEST (EngineSetters, TempoRule)
{
    // Zero, negative and non-finite tempos fall back to 120. Others are held to 20..300 and
    // rounded to one decimal: 87.46 becomes 87.5, 119.94 becomes 119.9, and 10 is raised to 20.
    const struct { double in, out; } cases[] = {
        { 0.0, 120.0 }, { -1.0, 120.0 }, { inf, 120.0 }, { std::nan (""), 120.0 },
        { 300.04, 300.0 }, { 87.46, 87.5 }, { 10.0, 20.0 }, { 119.94, 119.9 },
    };
    auto engine = makeEngine();
    for (const auto& c : cases)
    {
        engine->setTempo (c.in);
        EXPECT_DOUBLE_EQ (engine->tempo.load(), c.out) << c.in;
        // The metronome's setter also carries a tempo, which has to follow the same rule as
        // setTempo.
        engine->setMetronome (true, c.in);
        EXPECT_DOUBLE_EQ (engine->tempo.load(), c.out) << c.in;
    }
    EXPECT_TRUE (engine->metronomeOn.load());
    // Switching on does not realign the click by itself: the render does
    // when the click starts sounding, so a count-in's grid runs on into a take.
    EXPECT_EQ (engine->clickRestart.exchange (0), 0);
    // Switching off with a new tempo must not ask for a restart either.
    engine->setMetronome (false, 90.0);
    EXPECT_EQ (engine->clickRestart.load(), 0);
}

TEST (EngineSetters, MeterTakesBeatsAndAKnownUnit)
{
    // Beats are held to 1..12. A unit outside the known ones (3 and 32 here) becomes 4 instead of
    // the nearest known value, so 5/32 is stored as 5/4.
    const struct { int beats, unit, wantBeats, wantUnit; } cases[] = {
        { 0, 3, 1, 4 }, { 20, 16, 12, 16 }, { 7, 8, 7, 8 }, { 3, 2, 3, 2 }, { 5, 32, 5, 4 },
    };
    auto engine = makeEngine();
    for (const auto& c : cases)
    {
        // Cleared for each case, so the 1 read below can only come from this setMeter call.
        engine->clickRestart.store (0);
        engine->setMeter (c.beats, c.unit);
        EXPECT_EQ (engine->meterBeats.load(), c.wantBeats);
        EXPECT_EQ (engine->meterUnit.load(), c.wantUnit);
        EXPECT_EQ (engine->clickRestart.load(), 1);
    }
}

TEST (EngineSetters, ClampedScalarsAndNaNKeepsTheField)
{
    auto engine = makeEngine();
    // Pointers to members let one loop drive setters that share a signature, each paired with the
    // atomic it writes.
    struct Case { void (OutputLevel::*set) (float) noexcept; std::atomic<float> OutputLevel::*field; float in, out; };
    // The gain ceiling 1.9953 is about +6 dB (10 to the power 6/20). The metronome and clip levels
    // stop at 1, pan at -1 on the left, and width at 2.
    const Case cases[] = {
        { &OutputLevel::setMasterGain, &OutputLevel::masterGain, 3.0f, 1.9953f },
        { &OutputLevel::setMasterGain, &OutputLevel::masterGain, -1.0f, 0.0f },
        { &OutputLevel::setVocoderLevel, &OutputLevel::vocoderLevel, 2.5f, 1.9953f },
        { &OutputLevel::setMetronomeLevel, &OutputLevel::metronomeLevel, 1.5f, 1.0f },
        { &OutputLevel::setClipLevel, &OutputLevel::clipLevel, 1.2f, 1.0f },
        { &OutputLevel::setClipPan, &OutputLevel::clipPan, -3.0f, -1.0f },
        { &OutputLevel::setClipWidth, &OutputLevel::clipWidth, 2.5f, 2.0f },
    };
    // The finite value goes first so the field holds a known result before the bad ones arrive.
    // Infinity is rejected, not clamped: after master gain -1 has stored 0, an infinite gain must
    // leave 0 and not jump to 1.9953.
    for (const auto& c : cases)
    {
        ((*engine).*c.set) (c.in);
        EXPECT_FLOAT_EQ (((*engine).*c.field).load(), c.out);
        ((*engine).*c.set) (notANumber);
        EXPECT_FLOAT_EQ (((*engine).*c.field).load(), c.out) << "NaN leaves the field";
        ((*engine).*c.set) (std::numeric_limits<float>::infinity());
        EXPECT_FLOAT_EQ (((*engine).*c.field).load(), c.out) << "infinity leaves the field";
    }

    // Negative sample counts are stored as 0, so a fade or clip length cannot run backwards.
    engine->setClipFades (-5, 10, -1);
    EXPECT_EQ (engine->fadeInSamples.load(), 0);
    EXPECT_EQ (engine->fadeOutSamples.load(), 10);
    EXPECT_EQ (engine->clipLengthSamples.load(), 0);
    engine->setClipEnvelope (5, -2, 7, 1.5f);
    EXPECT_EQ (engine->envDecaySamples.load(), 0);
    EXPECT_FLOAT_EQ (engine->envSustain.load(), 1.0f);

    CompressorSettings comp;
    comp.compOn = true;
    comp.compThreshold = -80.0f;
    // The NaN ratio must not reach the engine: the field reads 4, the same ratio a default rack
    // has. The other three values are finite and end at the nearest limit.
    comp.compRatio = notANumber;
    comp.compAttack = 0.0f;
    comp.deEssFreq = 30000.0f;
    // With false as the second argument, changed settings alone raise no dynamics reset.
    engine->setClipDynamics (comp, false);
    EXPECT_FLOAT_EQ (engine->compThresholdDb.load(), -48.0f);
    EXPECT_FLOAT_EQ (engine->compRatio.load(), 4.0f);
    EXPECT_FLOAT_EQ (engine->compAttackMs.load(), 0.2f);
    EXPECT_FLOAT_EQ (engine->deEssHz.load(), 16000.0f);
    EXPECT_EQ (engine->clipDynamicsReset.load(), 0);

    ArpSettings arp;
    arp.on = true;
    arp.sample = true;
    arp.pattern = 9;
    arp.octaves = 0;
    arp.gate = 0.02f;
    // True as the second argument raises the arpeggiator's reset. Pattern 9 is stored as 7,
    // octaves 0 as 1, and gate 0.02 as 0.15.
    engine->setClipArp (arp, true);
    EXPECT_TRUE (engine->clipArpOn.load() && engine->clipArpOwn.load());
    EXPECT_EQ (engine->clipArpPattern.load(), 7);
    EXPECT_EQ (engine->clipArpOctaves.load(), 1);
    EXPECT_FLOAT_EQ (engine->clipArpGate.load(), 0.15f);
    EXPECT_EQ (engine->clipArpReset.load(), 1);

    engine->setArrangeLoopRange (std::nan (""), -3.0);
    EXPECT_EQ (engine->arrangement.loopFrom.load(), 0.0);
    EXPECT_EQ (engine->arrangement.loopTo.load(), 0.0);
    engine->setArrangePosition (6.5);
    // A NaN position is ignored, so 6.5 survives until stopArrangement rewinds to 0.
    engine->setArrangePosition (std::nan (""));
    EXPECT_EQ (engine->getArrangePosition(), 6.5);
    engine->stopArrangement();
    EXPECT_EQ (engine->getArrangePosition(), 0.0);
    // Track gains stop at 2.0, not at the 1.9953 of the master gain, and the NaN entry reads 0.
    const float gains[8] = { 3.0f, -1.0f, 1.0f, notANumber, 0, 0, 0, 0 };
    engine->setArrangeTrackVolumes (gains);
    // A null array leaves the gains of the call before in place, which the checks below rely on.
    engine->setArrangeTrackVolumes (nullptr);
    EXPECT_FLOAT_EQ (engine->arrangement.trackGain[0].load(), 2.0f);
    EXPECT_FLOAT_EQ (engine->arrangement.trackGain[1].load(), 0.0f);
    EXPECT_FLOAT_EQ (engine->arrangement.trackGain[2].load(), 1.0f);
    EXPECT_FLOAT_EQ (engine->arrangement.trackGain[3].load(), 0.0f);
}

TEST (EngineSetters, ClipArpSourceRange)
{
    auto engine = makeEngine();
    // Start is limited first, then end is held between start and the 1000 samples of the buffer.
    // In the last case start 300 and end 100 give 300..300, an empty range and never a negative
    // length. An unusable rate becomes 48000, and a ratio of zero or less becomes 1.
    const struct { int start, end; double rate; float ratio; int wantStart, wantEnd; double wantRate; float wantRatio; } cases[] = {
        { 10, 5000, 44100.0, 1.5f, 10, 1000, 44100.0, 1.5f },     // end past the buffer
        { -5, 200, 500.0, -1.0f, 0, 200, 48000.0, 1.0f },          // start -5, rate 500, ratio -1
        { 300, 100, 48000.0, 0.0f, 300, 300, 48000.0, 1.0f },       // end before start
    };
    for (const auto& c : cases)
    {
        engine->setClipArpSource (bufferOf (1000), c.start, c.end, c.rate, c.ratio);
        EXPECT_EQ (engine->arpSourceStart, c.wantStart);
        EXPECT_EQ (engine->arpSourceEnd, c.wantEnd);
        EXPECT_EQ (engine->arpSourceRate, c.wantRate);
        EXPECT_EQ (engine->arpSourcePitchRatio, c.wantRatio);
    }
    engine->setClipArpSource (nullptr, 0, 5000, 48000.0, 1.0f);
    EXPECT_EQ (engine->arpSourceEnd, 5000) << "without a buffer the end is not limited";
}

TEST (EngineSetters, BusRackResetsAndReadBacks)
{
    auto engine = makeEngine();
    RackSettings rack;
    rack.compOn = true;

    // One device switched on is enough to make the bus active.
    engine->setBusRack (3, rack, false);
    EXPECT_EQ (engine->busActive[3].load(), 1);
    EXPECT_EQ (engine->busReset[3].exchange (0), 1) << "becoming active resets";

    engine->setBusRack (3, rack, false);
    EXPECT_EQ (engine->busReset[3].load(), 0) << "an unchanged rack raises no reset";
    engine->setBusRack (3, rack, true);
    EXPECT_EQ (engine->busReset[3].exchange (0), 1) << "force does";

    // Stands in for readings left by a render, so the next call can show which of them going
    // inactive clears.
    engine->busCompressorReductions[3].store (-4.0f);
    engine->busDeEsserReductions[3].store (-2.0f);
    engine->busLimiterReductions[3].store (-1.0f);
    engine->busGlitchPeaks[3].store (0.5f);
    engine->busGlitchMeans[3].store (0.25f);
    engine->setBusRack (3, RackSettings(), false);
    EXPECT_EQ (engine->busActive[3].load(), 0);
    EXPECT_EQ (engine->busCompressorReduction (3), 0.0f);
    EXPECT_EQ (engine->busLimiterReduction (3), 0.0f);
    EXPECT_EQ (engine->busGlitchPeak (3), 0.0f);
    EXPECT_EQ (engine->busGlitchMean (3), 0.0f);
    EXPECT_EQ (engine->busDeEsserReduction (3), -2.0f) << "the de-esser keeps its last value";

    // A bus above 6 (or below 0) is ignored and reads 0.
    engine->setBusRack (7, rack, true);
    engine->setBusRack (-1, rack, true);
    // Bus 3 was given the default rack above, so all seven must compare equal. A bus index that
    // was wrapped or clamped instead of ignored would leave compOn set in one of them.
    for (int bus = 0; bus < 7; ++bus)
        EXPECT_EQ (engine->busRack[bus], RackSettings());
    EXPECT_EQ (engine->busCompressorReduction (7), 0.0f);
    EXPECT_EQ (engine->busGlitchMean (-1), 0.0f);
}

TEST (EngineSetters, ChangedRoutesResetTheirDevices)
{
    auto engine = makeEngine();
    // This order gives the columns of the expected resets below: EQ, FX, compressor, limiter,
    // colour, glitch. Five routes map to six requests because the third route covers two devices.
    std::array<std::atomic<int>*, 6> requests { &engine->clipEqReset, &engine->clipFxReset, &engine->clipDynamicsReset,
                                                &engine->clipLimiterReset, &engine->clipColorReset, &engine->clipGlitchReset };
    // Reads and clears all six requests in one go, so each row sees only what its own call raised.
    auto taken = [&]
    {
        std::array<int, 6> r {};
        for (size_t i = 0; i < requests.size(); ++i)
            r[i] = requests[i]->exchange (0);
        return r;
    };

    engine->setClipDeviceRoutes ({ 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0 });
    EXPECT_EQ (taken(), (std::array<int, 6> {})) << "unchanged routes reset nothing";

    // The rows build on each other: a reset is expected only where a route differs from the row
    // before, after clamping.
    const struct { std::array<int, 5> routes; std::array<int, 6> resets; } cases[] = {
        { { 3, 0, 0, 0, 0 }, { 1, 0, 0, 0, 0, 0 } },
        { { 3, 9, 0, 0, 0 }, { 0, 1, 0, 0, 0, 0 } },       // 9 clamps to 7
        { { 3, 7, 2, 0, 0 }, { 0, 0, 1, 1, 0, 0 } },       // Dynamics resets compressor and limiter
        { { 3, 7, 2, -4, 5 }, { 0, 0, 0, 0, 0, 1 } },      // -4 clamps to 0: unchanged
        { { 3, 7, 2, 1, 5 }, { 0, 0, 0, 0, 1, 0 } },
    };
    for (const auto& c : cases)
    {
        // The first pass also changes the device order from all zeros, yet only the EQ reset is
        // expected: a new order alone resets nothing.
        engine->setClipDeviceRoutes (c.routes, { 5, -1, 2, 1, 0 });
        EXPECT_EQ (taken(), c.resets);
    }
    EXPECT_EQ (engine->clipDeviceRoute[1].load(), 7);
    // Order entries are clamped too: 5 is stored as 2 and -1 as 0.
    EXPECT_EQ (engine->clipDeviceOrder[0].load(), 2);
    EXPECT_EQ (engine->clipDeviceOrder[1].load(), 0);

    // Sends: an index out of range is ignored; a changed code resets.
    engine->setSend (7, 0, 3, 0.5f);
    engine->setSend (0, 3, 3, 0.5f);
    engine->setSend (2, 1, 4, 1.5f);
    EXPECT_EQ (engine->sendDevice[2][1].load(), 4);
    EXPECT_EQ (engine->sendReset[2][1].exchange (0), 1);
    EXPECT_FLOAT_EQ (engine->sendLevel[2][1].load(), 1.0f);
    // The same device code raises no reset, and the NaN level leaves the 1.0 that 1.5 was limited
    // to.
    engine->setSend (2, 1, 4, notANumber);
    EXPECT_EQ (engine->sendReset[2][1].load(), 0);
    EXPECT_FLOAT_EQ (engine->sendLevel[2][1].load(), 1.0f);
}

TEST (EngineSetters, BeatKeepsItsRelativePlace)
{
    auto engine = makeEngine();
    engine->setBeat (bufferOf (1000), true, false, false, 5.0f);
    EXPECT_TRUE (engine->beatPlayingShared.load());
    EXPECT_EQ (engine->beatLengthShared.load(), 1000);
    EXPECT_FLOAT_EQ (engine->beatLevel, 1.9953f);
    EXPECT_FALSE (engine->beatLoop);

    engine->beatPos = 250.0;
    // The place is kept as a fraction of the length: 250 of 1000 samples becomes 500 of 2000. The
    // shared position must follow at once, without waiting for a block.
    engine->setBeat (bufferOf (2000), true, true, false, 0.5f);
    EXPECT_DOUBLE_EQ (engine->beatPos, 500.0);
    EXPECT_EQ (engine->beatPositionShared.load(), 500);
    // The fourth argument asks for a restart, which overrides the kept place even though the
    // length is unchanged.
    engine->setBeat (bufferOf (2000), true, true, true, 0.5f);
    EXPECT_DOUBLE_EQ (engine->beatPos, 0.0);
    // Each of the three setBeat calls so far has counted the generation up by one.
    EXPECT_EQ (engine->beatGeneration, 3);

    // At the end, play starts over; without a buffer nothing plays.
    engine->beatPos = 2000.0;
    engine->setBeatPlaying (true);
    EXPECT_DOUBLE_EQ (engine->beatPos, 0.0);
    engine->setBeat (nullptr, true, true, false, 0.5f);
    EXPECT_FALSE (engine->beatPlayingShared.load());
    engine->setBeatPlaying (true);
    EXPECT_FALSE (engine->beatPlaying);
    engine->setBeatSourceBpm (900);
    EXPECT_EQ (engine->beatSourceBpm.load(), 300);
}

TEST (EngineSetters, VocoderAndOutputPeak)
{
    auto engine = makeEngine();
    // Modulator 2 ends up stored as 1 with these arguments and counts as the microphone; the later
    // call with 4 does not. Mix and sharpness are limited to 0..1.
    engine->setVocoderRouting (2, 1, true, true, 1.5f, -1.0f);
    EXPECT_EQ (engine->vocoderModulator.load(), 1);
    EXPECT_TRUE (engine->vocoderCarrierIsSampler.load());
    EXPECT_TRUE (engine->vocoderUsesMic());
    EXPECT_FLOAT_EQ (engine->vocoderMix.load(), 1.0f);
    EXPECT_FLOAT_EQ (engine->vocoderSharpness.load(), 0.0f);
    EXPECT_EQ (engine->vocoderReset.load(), 1);
    engine->setVocoderRouting (4, 0, true, false, 0.5f, 0.5f);
    EXPECT_FALSE (engine->vocoderUsesMic());
    // Sustain stops at 1 and formant at -1, while the NaN fill leaves 0.25 in a field this test
    // has not set before.
    engine->setVocoderShape (2.0f, notANumber, -3.0f);
    EXPECT_FLOAT_EQ (engine->vocoderSustain.load(), 1.0f);
    EXPECT_FLOAT_EQ (engine->vocoderFill.load(), 0.25f);
    EXPECT_FLOAT_EQ (engine->vocoderFormant.load(), -1.0f);

    engine->pushOutputPeak (notANumber);
    EXPECT_EQ (engine->outputPeakHold.load(), 0.0f);
    // The level follows the latest peak, while the hold keeps the largest until it is taken: 0.5
    // then 0.3 gives level 0.3 and hold 0.5.
    engine->pushOutputPeak (0.5f);
    engine->pushOutputPeak (0.3f);
    EXPECT_FLOAT_EQ (engine->outputLevel.load(), 0.3f);
    EXPECT_FLOAT_EQ (engine->outputPeakHold.exchange (0.0f), 0.5f);
    EXPECT_EQ (engine->outputClipped.load(), 0);
    // A peak of 1.2 raises the clip flag, which stays up until it is taken; 0.5 did not raise it.
    engine->pushOutputPeak (1.2f);
    EXPECT_EQ (engine->outputClipped.exchange (0), 1);
    // A negative peak is stored as level 0.
    engine->pushOutputPeak (-1.0f);
    EXPECT_EQ (engine->outputLevel.load(), 0.0f);
}
