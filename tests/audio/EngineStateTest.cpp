#include "support/TestLimit.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <utility>
#include <cmath>
#include <limits>
#include <memory>

// A fresh engine's state, the device input hand-over, and the buffers and
// requests that cross between the two threads.

namespace
{
    using EngineTest::makeEngine;
    const auto bufferOf = EngineTest::silence;
}

TEST (EngineState, FreshEngine)
{
    auto engine = makeEngine();
    EXPECT_EQ (engine->sampleRate, 48000.0);
    EXPECT_EQ (engine->sharedSampleRate.load(), 48000.0);
    EXPECT_EQ (engine->ringSampleRate.load(), 48000.0);
    EXPECT_EQ (engine->tempo.load(), 120.0);
    EXPECT_EQ (engine->hostTempo.load(), 120.0);
    for (auto& meter : engine->meters)
    {
        EXPECT_EQ (meter.peakLeft.load(), 0.0f);
        EXPECT_EQ (meter.peakRight.load(), 0.0f);
        EXPECT_FALSE (meter.stereo.load());
    }
    EXPECT_EQ (engine->outputPeakHold.load(), 0.0f);
    EXPECT_EQ (engine->clipPeak.load(), 0.0f);
    for (int r = 0; r < EngineRoute::ringCount; ++r)
        EXPECT_EQ (engine->analysisRings[r].writeCount.load(), 0u);
    EXPECT_EQ (engine->inputBuffer.getNumSamples(), 0) << "no block-sized buffer before prepare";
    EXPECT_EQ (engine->autoTuneOut.getNumSamples(), 0);

    // All seven buses: inactive, with the default rack.
    for (int bus = 0; bus < 7; ++bus)
    {
        EXPECT_EQ (engine->busActive[(size_t) bus].load(), 0);
        const auto& rack = engine->busRack[bus];
        EXPECT_EQ (rack, RackSettings());
        const float hz[8] = { 60, 150, 400, 1000, 2500, 5000, 8000, 12000 };
        for (int p = 0; p < 8; ++p)
        {
            EXPECT_FALSE (rack.eqPoints[(size_t) p].on);
            EXPECT_EQ (rack.eqPoints[(size_t) p].freq, hz[p]);
        }
        EXPECT_EQ (rack.compressorSettings(), (CompressorSettings { false, -18.0f, 4.0f, 12.0f, 140.0f, 0.0f, false, 6000.0f, -30.0f, 6.0f }));
        EXPECT_EQ (rack.limiterSettings(), (LimiterSettings { false, -3.0f, 80.0f, -0.3f, 0.0f }));
    }

    // Arrangement: loop on, stopped, tools the default rack with the arp's own flag on.
    EXPECT_FALSE (engine->isArrangePlaying());
    EXPECT_TRUE (engine->arrangement.loop.load());
    for (const auto& tools : engine->arrangement.tools)
    {
        RackSettings expected;
        expected.arp.sample = true;
        EXPECT_EQ (static_cast<const RackSettings&> (tools), expected);
    }
    for (const auto& slot : engine->arrangement.regions)
    {
        EXPECT_FALSE (slot.used);
        EXPECT_EQ (slot.sampleRate, 48000.0);
    }

    // A raised meter reads its peak once, then 0.
    const float left[4] = { 0.1f, -0.6f, std::numeric_limits<float>::quiet_NaN(), 0.2f };
    const float right[4] = { 0.1f, -0.6f, 0.0f, 0.2f };
    engine->meters[3].raise (left, right, 4);
    EXPECT_FLOAT_EQ (engine->meters[3].takeLeft(), 0.6f);
    EXPECT_EQ (engine->meters[3].takeLeft(), 0.0f);
    EXPECT_FLOAT_EQ (engine->meters[3].takeRight(), 0.6f);
    EXPECT_FALSE (engine->meters[3].takeStereo()) << "the NaN sample is not a difference";
}

TEST (EngineState, RendersSilenceUntilTheRenderIsBuiltOut)
{
    auto engine = makeEngine();
    engine->prepareToPlay (512, 0.0);
    EXPECT_EQ (engine->sampleRate, 48000.0) << "a rate of 0 counts as 48000";
    juce::AudioBuffer<float> out (2, 600);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (out.getWritePointer (ch), 0.5f, 600);
    engine->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 44, 512));
    EXPECT_EQ (out.getSample (0, 43), 0.5f) << "outside the region nothing changes";
    EXPECT_EQ (out.getMagnitude (44, 512), 0.0f);
    EXPECT_EQ (out.getSample (1, 556), 0.5f);
}

TEST (EngineState, BuiltAndDestroyedWithoutPrepareLeavesTheHeapAsItWas)
{
    // One engine first, so one-time statics are in place.
    makeEngine().reset();
    const auto before = mallinfo2().uordblks;
    for (int i = 0; i < 3; ++i)
    {
        auto engine = makeEngine();
        engine->setTempo (90.0);
        engine->setBusRack (2, RackSettings(), true);
    }
    EXPECT_EQ (mallinfo2().uordblks, before);
}

// Preparing sizes every delay line, ring and capture buffer of the racks
// (over 90 MB at 48 kHz, most of it never played through) without writing
// the large ones: the system backs that memory only where a line is played
// through. The lines still read as zeros and fill as they are played.
TEST (EngineState, PrepareTakesTheRacksLinesWithoutWritingThem)
{
    // Large blocks come fresh from the system, as in a program that starts
    // (earlier tests of this process may have raised the allocator's bar).
    mallopt (M_MMAP_THRESHOLD, 128 * 1024);
    const auto residentMiB = []
    {
        std::ifstream statm ("/proc/self/statm");
        long long size = 0, pages = 0;
        statm >> size >> pages;
        return (double) pages * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    };
    auto engine = makeEngine();
    const double before = residentMiB();
    engine->prepareToPlay (512, 48000.0);
    const double grown = residentMiB() - before;
    EXPECT_LT (grown, 32.0) << "resident memory grew by " << grown << " MiB";

    auto& fx = engine->busState[0].fx;
    ASSERT_EQ (fx.delayLeft.size(), 384008u);
    ASSERT_EQ (engine->busState[6].glitch.recordL.size(), 96008u);
    const auto& line = std::as_const (fx.delayLeft);
    EXPECT_TRUE (std::all_of (line.begin(), line.end(), [] (float v) { return v == 0.0f && ! std::signbit (v); }));

    // A delay played through writes its line; a reset clears it again.
    juce::AudioBuffer<float> block (2, 512);
    FxSettings delay;
    delay.delay.on = true;
    delay.delay.mix = 1.0f;
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.25f, 512);
    fx.process (block, 0, 512, delay, 120.0);
    EXPECT_TRUE (std::any_of (line.begin(), line.end(), [] (float v) { return v != 0.0f; }));
    fx.reset();
    EXPECT_TRUE (std::all_of (line.begin(), line.end(), [] (float v) { return v == 0.0f; }));
}

TEST (EngineState, TakeDeviceInput)
{
    auto engine = makeEngine();
    engine->prepareToPlay (512, 48000.0);
    auto& ring = engine->analysisRings[EngineRoute::input];

    const float mono[3] = { 0.5f, -0.25f, std::numeric_limits<float>::quiet_NaN() };
    const float* monoDevice[] = { mono };

    // Nobody listens: nothing is taken and ring 8 stays as it was.
    engine->takeDeviceInput (monoDevice, 1, 3);
    EXPECT_EQ (engine->inputSamples, 0);
    EXPECT_EQ (ring.writeCount.load(), 0u);

    engine->analysisUsesInput.store (true);
    engine->takeDeviceInput (monoDevice, 1, 3);
    ASSERT_EQ (engine->inputSamples, 3);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (engine->inputBuffer.getSample (0, i), mono[i]) << "a mono device fills both channels";
        EXPECT_EQ (engine->inputBuffer.getSample (1, i), mono[i]);
    }
    EXPECT_EQ (ring.writeCount.load(), 3u);
    EXPECT_EQ (ring.samples[0], 0.5f);
    EXPECT_EQ (ring.samples[2], 0.0f) << "NaN is stored as 0";

    const float left[2] = { 0.5f, 0.25f };
    const float right[2] = { -0.25f, 0.75f };
    const float* stereoDevice[] = { left, right };
    engine->analysisUsesInput.store (false);
    engine->looperUsesInput.store (true);
    engine->takeDeviceInput (stereoDevice, 2, 2);
    EXPECT_EQ (ring.samples[3], 0.125f);
    EXPECT_EQ (ring.samples[4], 0.5f);
    EXPECT_EQ (engine->inputBuffer.getSample (1, 1), 0.75f);

    // A missing channel clears its side; a longer block is cut to the buffer.
    const float* halfDevice[] = { left, nullptr };
    engine->takeDeviceInput (halfDevice, 2, 2);
    EXPECT_EQ (engine->inputBuffer.getSample (1, 0), 0.0f);
    EXPECT_EQ (engine->inputBuffer.getSample (1, 1), 0.0f);
    std::vector<float> longBlock (20000, 0.1f);
    const float* longDevice[] = { longBlock.data() };
    engine->takeDeviceInput (longDevice, 1, 20000);
    EXPECT_EQ (engine->inputSamples, engine->inputBuffer.getNumSamples());
    engine->takeDeviceInput (nullptr, 2, 10);
    EXPECT_EQ (engine->inputSamples, 0);

    // Other listeners: the vocoder on the microphone, and Auto-Tune.
    engine->looperUsesInput.store (false);
    engine->setVocoderRouting (1, 0, true, false, 1.0f, 0.5f);
    engine->takeDeviceInput (stereoDevice, 2, 2);
    EXPECT_EQ (engine->inputSamples, 2);
    engine->setVocoderRouting (1, 0, false, false, 1.0f, 0.5f);
    AutoTuneSettings tune;
    tune.on = true;
    engine->setAutoTune (tune, MidiFxSettings());
    engine->takeDeviceInput (stereoDevice, 2, 2);
    EXPECT_EQ (engine->inputSamples, 2);
}

// Switching Auto-Tune on asks the audio thread to clear the corrector; the
// setter itself never touches it.
TEST (EngineState, AutoTuneResetIsTakenByTheAudioSide)
{
    auto engine = makeEngine();
    engine->prepareToPlay (512, 48000.0);
    engine->autoTuneState.targetNote = 64;
    engine->autoTuneState.shift = 1.5;
    engine->autoTuneState.detectedPitch.store (60.0f);

    AutoTuneSettings tune;
    tune.on = true;
    tune.key = 3;
    engine->setAutoTune (tune, MidiFxSettings());
    EXPECT_TRUE (engine->autoTuneOn.load());
    EXPECT_EQ (engine->autoTuneState.targetNote, 64) << "the setter leaves the corrector alone";
    EXPECT_EQ (engine->autoTuneState.detectedPitch.load(), -1.0f) << "the panel stops showing the old note";
    EXPECT_EQ (engine->autoTuneReset.load(), 1);

    AutoTuneSettings taken;
    MidiFxSettings scale;
    engine->takeAutoTuneSettings (taken, scale);
    EXPECT_EQ (taken, tune);
    EXPECT_EQ (engine->autoTuneState.targetNote, -1);
    EXPECT_EQ (engine->autoTuneState.shift, 0.0);
    EXPECT_EQ (engine->autoTuneReset.load(), 0);

    // Staying on raises no new request; off and on again does.
    engine->autoTuneState.targetNote = 70;
    engine->setAutoTune (tune, MidiFxSettings());
    EXPECT_EQ (engine->autoTuneReset.load(), 0);
    tune.on = false;
    engine->setAutoTune (tune, MidiFxSettings());
    EXPECT_FALSE (engine->autoTuneOn.load());
    tune.on = true;
    engine->setAutoTune (tune, MidiFxSettings());
    EXPECT_EQ (engine->autoTuneReset.load(), 1);
}

// The audio side never frees a shared buffer: a source it gave up waits in
// the retire list until the message thread releases it.
TEST (EngineState, ReplacedArpSourceIsFreedOnTheMessageThread)
{
    auto engine = makeEngine();
    auto first = bufferOf (100);
    std::weak_ptr<juce::AudioBuffer<float>> watch = first;
    engine->setClipArpSource (std::move (first), 0, 100, 48000.0, 1.0f);

    const auto& hold = engine->holdArpSource();
    EXPECT_EQ (hold.buffer.get(), watch.lock().get());
    EXPECT_EQ (hold.end, 100);

    // The setter lets go of the old source, but the audio side still holds it.
    engine->setClipArpSource (bufferOf (50), 10, 40, 44100.0, 2.0f);
    EXPECT_FALSE (watch.expired());

    // The next block takes the new one and retires the old without freeing it.
    const auto& next = engine->holdArpSource();
    EXPECT_EQ (next.start, 10);
    EXPECT_EQ (next.end, 40);
    EXPECT_EQ (next.buffer->getNumSamples(), 50);
    EXPECT_FALSE (watch.expired());
    EXPECT_EQ (engine->arpSourceRetired.count, 1);

    engine->releaseRetiredBuffers();
    EXPECT_TRUE (watch.expired());
    EXPECT_EQ (engine->arpSourceRetired.count, 0);
}

TEST (EngineState, ReplacedBeatIsFreedOnTheMessageThread)
{
    auto engine = makeEngine();
    auto first = bufferOf (100);
    std::weak_ptr<juce::AudioBuffer<float>> watch = first;
    engine->setBeat (std::move (first), true, true, false, 0.5f);
    EXPECT_EQ (engine->holdBeat().buffer.get(), watch.lock().get());
    EXPECT_TRUE (engine->holdBeat().playing);

    engine->setBeat (bufferOf (200), false, true, false, 0.5f);
    const auto& next = engine->holdBeat();
    EXPECT_EQ (next.buffer->getNumSamples(), 200);
    EXPECT_EQ (next.generation, 2);
    EXPECT_FALSE (next.playing);
    EXPECT_FALSE (watch.expired()) << "the audio side only retires it";
    engine->releaseRetiredBuffers();
    EXPECT_TRUE (watch.expired());
}

TEST (EngineState, RecorderHandOversNeedAValidCount)
{
    auto engine = makeEngine();
    const float* left = nullptr;
    const float* right = nullptr;
    int count = 0;
    engine->vocoderOutSamples = 10;
    EXPECT_FALSE (engine->takeVocoderOutput (left, right, count)) << "nothing prepared yet";
    engine->prepareToPlay (256, 44100.0);
    EXPECT_EQ (engine->inputBuffer.getNumSamples(), 8192);
    EXPECT_EQ (engine->sharedSampleRate.load(), 44100.0);
    engine->vocoderOutSamples = 10;
    ASSERT_TRUE (engine->takeVocoderOutput (left, right, count));
    EXPECT_EQ (left, engine->inputBuffer.getReadPointer (0));
    EXPECT_EQ (count, 10);
    engine->vocoderOutSamples = 9000;
    EXPECT_FALSE (engine->takeVocoderOutput (left, right, count));
    engine->autoTuneOutSamples = 0;
    EXPECT_FALSE (engine->takeAutoTuneOutput (left, right, count));
    engine->autoTuneOutSamples = 64;
    ASSERT_TRUE (engine->takeAutoTuneOutput (left, right, count));
    EXPECT_EQ (right, engine->autoTuneOut.getReadPointer (1));
}

TEST (EngineState, ClipColourKeepsTheLastCopyWhileTheSetterHoldsTheLock)
{
    auto engine = makeEngine();
    ColorDeviceSettings colour;
    colour.color.tapeOn = true;
    engine->setClipColor (colour, false);
    EXPECT_TRUE (engine->takeClipColor().tapeOn);

    colour.color.tapeOn = false;
    colour.color.crushOn = true;
    engine->setClipColor (colour, true);
    {
        const juce::SpinLock::ScopedLockType held (engine->clipColorLock);
        const auto& during = engine->takeClipColor();
        EXPECT_TRUE (during.tapeOn) << "a busy lock keeps the previous copy";
        EXPECT_FALSE (during.crushOn);
    }
    EXPECT_TRUE (engine->takeClipColor().crushOn);
    EXPECT_EQ (engine->clipColorReset.load(), 1);
}

TEST (EngineState, ArrangementRegions)
{
    auto engine = makeEngine();
    std::vector<ArrangeSlot> slots (130);
    slots[0].audio = bufferOf (480);
    slots[0].track = 3;
    slots[0].used = true;
    slots[1].audio = bufferOf (96);
    slots[1].sampleRate = 44100.0;
    slots[1].used = true;
    std::weak_ptr<juce::AudioBuffer<float>> watch = slots[1].audio;

    engine->setArrangeRegions (slots.data(), 500);
    EXPECT_EQ (engine->arrangement.regionCount, 128);
    EXPECT_EQ (engine->arrangement.regions[0].track, 3);

    slots[1].audio.reset();
    engine->setArrangeRegions (slots.data(), 1);
    EXPECT_EQ (engine->arrangement.regionCount, 1);
    EXPECT_TRUE (watch.expired()) << "a slot beyond the count releases its audio";
    EXPECT_FALSE (engine->arrangement.regions[1].used);
    EXPECT_EQ (engine->arrangement.regions[1].sampleRate, 48000.0);

    engine->setArrangeRegions (nullptr, 5);
    EXPECT_EQ (engine->arrangement.regionCount, 0);
    EXPECT_EQ (engine->arrangement.regions[0].audio, nullptr);

    const std::uint8_t mono[8] = { 1, 0, 0, 0, 0, 0, 0, 1 };
    engine->setArrangeMono (mono);
    engine->setArrangeAudible (mono);
    engine->setArrangeMutes (nullptr);
    EXPECT_TRUE (engine->arrangement.mono[7].load());
    EXPECT_FALSE (engine->arrangement.audible[1].load());

    ArrangeTrackTools tools[8];
    tools[5].compOn = true;
    engine->setArrangeTrackTools (tools);
    engine->setArrangeTrackTools (nullptr);
    EXPECT_TRUE (engine->arrangement.tools[5].compOn);
}

// The audio-thread steps allocate nothing and free no shared buffer while
// the setters run on another thread (the check program counts both). 300
// handovers against at least 3,000 blocks, about ten blocks between two
// handovers: each block renders every bus rack, so the check's cost is set
// by the block count, and a machine busy with other work still finishes it.
TEST (EngineState, AudioThreadAllocatesAndFreesNothing)
{
    const auto tool = juce::File (ORVEX_BINARY_DIR).getChildFile ("tools/engine_alloc_check");
    ASSERT_TRUE (tool.existsAsFile());
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { tool.getFullPathName(), "300", "3000" }));
    const auto out = process.readAllProcessOutput();
    process.waitForProcessToFinish (testlimit::remainingMs());
    EXPECT_EQ (process.getExitCode(), 0u) << out;
    EXPECT_TRUE (out.contains ("allocations 0")) << out;
    EXPECT_TRUE (out.contains ("audio-thread frees 0")) << out;
}
