/*
 * Feeds constant blocks to an InputTap and checks the frames, loss counts and meters that come
 * out. Most tests call the tap directly: writeBlock stores frames, pushBlock mixes in the second
 * stream on the way, and meterInput only moves the meters. The callback test puts the tap behind a
 * DeviceOutput with an engine and a player, then switches the tap's flags between blocks to see
 * which ones let input into the store. Constant samples make each expected value simple
 * arithmetic.
 */
#include "support/TestLimit.h"
#include "audio/DeviceOutput.h"
#include "audio/InputTap.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
    // Writes `frames` frames of a constant pair through the recorder.
    void writeConstant (InputTap& tap, int frames, float left, float right, float gainArgument = -1.0f)
    {
        // With the default gain argument of -1 the tap's own gain and unity flag apply. A gain
        // such as 0.5 replaces them for this block.
        std::vector<float> l ((size_t) frames, left), r ((size_t) frames, right);
        const float* channels[2] = { l.data(), r.data() };
        tap.writeBlock (channels, 2, frames, gainArgument);
    }

    std::vector<float> readAll (InputTap& tap, int channel = 0)
    {
        const int n = tap.capturedFrames();
        // At least one element is allocated, so both pointers are valid even when nothing was
        // captured. The resize below then brings the result back to the true length.
        std::vector<float> a ((size_t) std::max (n, 1)), b ((size_t) std::max (n, 1));
        float* dest[2] = { a.data(), b.data() };
        tap.readCapture (dest, 2, n);
        auto& out = channel == 0 ? a : b;
        out.resize ((size_t) n);
        return out;
    }

    // A source that writes a constant into every output channel.
    struct ConstantSource : juce::AudioSource
    {
        // Unlike the 0.5 and -0.25 used as input and the 9.0 the outputs start with, so a sample
        // tells where it came from.
        float value = 0.25f;
        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            // Fills only the part of the buffer that was asked for, starting at startSample.
            for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
                juce::FloatVectorOperations::fill (info.buffer->getWritePointer (ch, info.startSample), value, info.numSamples);
        }
    };
}

TEST (CaptureRecorder, AFullStoreWritesWhatFitsAndCountsTheRest)
{
    InputTap tap;
    tap.captureChannels = 2;
    const int capacity = tap.captureCapacity();
    // 191999 is 4 * 48000 - 1, one frame short of four seconds at 48 kHz.
    ASSERT_GE (capacity, 191999);
    writeConstant (tap, capacity - 600, 0.1f, 0.1f);
    EXPECT_EQ (tap.droppedFrames(), 0);
    // Only 600 frames are free, so 600 of the 1000 are stored and the other 400 are counted as
    // dropped.
    writeConstant (tap, 1000, 0.1f, 0.1f);
    EXPECT_EQ (tap.capturedFrames(), capacity);
    EXPECT_EQ (tap.droppedFrames(), 400);

    tap.resetCapture();
    EXPECT_EQ (tap.capturedFrames(), 0);
    EXPECT_EQ (tap.droppedFrames(), 0);
}

TEST (CaptureRecorder, AReaderStalledFiveSecondsReportsTheLoss)
{
    InputTap tap;
    ASSERT_TRUE (tap.setCaptureRate (48000.0));
    for (int done = 0; done < 5 * 48000; done += 512)
        writeConstant (tap, std::min (512, 5 * 48000 - done), 0.2f, 0.2f);
    // Nothing reads the store, so of the 240000 frames written about 48000 find no room. A frame
    // more or less disappears in rounding to a tenth of a second.
    EXPECT_EQ (tap.lostText (tap.droppedFrames(), 48000.0), "The recording lost 1.0 s.");
    EXPECT_EQ (InputTap::lostText (38400, 48000.0), "The recording lost 0.8 s.");
    EXPECT_EQ (InputTap::lostText (0, 48000.0), "");
}

TEST (CaptureRecorder, TheStoreHoldsFourSecondsAtTheDeviceRate)
{
    InputTap tap;
    ASSERT_TRUE (tap.setCaptureRate (192000.0));
    EXPECT_GE (tap.captureCapacity(), 4 * 192000);
    ASSERT_TRUE (tap.setCaptureRate (44100.0));   // never shrinks below what it has
    EXPECT_GE (tap.captureCapacity(), 4 * 192000);

    InputTap busy;
    // Set before the rate is changed, so the call must return false and leave the store below
    // 384000 frames.
    busy.recording = true;
    EXPECT_FALSE (busy.setCaptureRate (96000.0)); // never resized under a running recording
    EXPECT_LT (busy.captureCapacity(), 4 * 96000);
}

TEST (CaptureRecorder, GainThresholdsAndKeptChannels)
{
    struct Case { float gain; bool unity; float expected; };
    // Gains very near 0 or 1 snap to them: 0.0005 gives true silence, and 0.9995 gives 0.8
    // unchanged instead of 0.7996. The unity flag wins even over a gain of 0.
    const Case cases[] = {
        { 0.0005f, false, 0.0f },
        { 0.9995f, false, 0.8f },
        { 0.5f, false, 0.4f },
        { 0.0f, true, 0.8f },
    };
    for (const auto& c : cases)
    {
        InputTap tap;
        tap.gain = c.gain;
        tap.unityGain = c.unity;
        writeConstant (tap, 64, 0.8f, -0.3f);
        const auto got = readAll (tap);
        ASSERT_EQ (got.size(), 64u);
        for (float s : got)
            ASSERT_EQ (s, c.expected) << "gain " << c.gain;
    }

    InputTap tap;
    writeConstant (tap, 32, 0.5f, 0.5f, 0.5f);  // explicit gain beats the stored one
    EXPECT_EQ (readAll (tap)[0], 0.25f);

    InputTap mono;                              // captureChannels 1: only the first channel
    ASSERT_EQ (mono.captureChannels.load(), 1);
    writeConstant (mono, 16, 0.7f, -0.9f);
    // The -0.9 fed to the second channel must not show up when only one channel is kept.
    EXPECT_EQ (readAll (mono, 1)[0], 0.0f);
    writeConstant (mono, 16, 0.7f, -0.9f);
    EXPECT_EQ (readAll (mono, 0)[0], 0.7f);

    InputTap nullChannel;
    nullChannel.captureChannels = 2;
    std::vector<float> l (8, 0.6f);
    const float* channels[2] = { l.data(), nullptr };
    nullChannel.writeBlock (channels, 2, 8, -1.0f);
    // A null channel is recorded as silence of the same length, so the two channels stay aligned.
    EXPECT_EQ (readAll (nullChannel, 1), std::vector<float> (8, 0.0f));
}

TEST (CaptureRecorder, InMetersFindStereoAndSkipBadSamples)
{
    struct Case { float left, right; bool stereo; };
    // A difference of 0.02 between the sides counts as stereo, while 0.005 is small enough to stay
    // mono.
    const Case cases[] = { { 1.0f, 1.0f, false }, { 1.0f, 0.98f, true }, { 1.0f, 0.995f, false } };
    for (const auto& c : cases)
    {
        InputTap tap;
        std::vector<float> l (32, c.left), r (32, c.right);
        const float* channels[2] = { l.data(), r.data() };
        tap.meterInput (channels, 2, 32);
        EXPECT_EQ (tap.inStereo.load(), c.stereo) << c.right;
        EXPECT_FLOAT_EQ (tap.inPeakLeft.load(), c.left);
    }

    InputTap tap;
    // Infinity would pin the peak and NaN would spoil the comparisons, so 0.3 has to remain. With
    // one input channel, both meters show it.
    std::vector<float> l { 0.3f, std::numeric_limits<float>::infinity(), std::nanf ("") };
    const float* channels[1] = { l.data() };
    tap.meterInput (channels, 1, 3);
    EXPECT_FLOAT_EQ (tap.inPeakLeft.load(), 0.3f);
    EXPECT_FLOAT_EQ (tap.inPeakRight.load(), 0.3f);
    EXPECT_FALSE (tap.inStereo.load());
}

TEST (DeviceCallback, CapturesInputRendersOutputAndPausesWithMetersMoving)
{
    auto engine = EngineTest::makeEngine();
    InputTap tap;
    ConstantSource source;
    juce::AudioSourcePlayer player;
    player.setSource (&source);
    DeviceOutput callback;

    std::vector<float> in0 (256, 0.5f), in1 (256, -0.25f), out0 (256, 9.0f), out1 (256, 9.0f);
    const float* inputs[2] = { in0.data(), in1.data() };
    float* outputs[2] = { out0.data(), out1.data() };
    juce::AudioIODeviceCallbackContext context;

    // Not attached: nothing at all happens.
    tap.recording = true;
    // Recording is already on, so the missing attach is the one thing that keeps the store empty
    // and the outputs at 9.
    callback.audioDeviceIOCallbackWithContext (inputs, 2, outputs, 2, 256, context);
    EXPECT_EQ (out0[0], 9.0f);
    EXPECT_EQ (tap.capturedFrames(), 0);

    callback.attach (engine.get(), &tap, &player);
    // The player needs a sample rate and a block size before it can render its source.
    player.prepareToPlay (48000.0, 256);
    callback.audioDeviceIOCallbackWithContext (inputs, 2, outputs, 2, 256, context);
    EXPECT_EQ (out0[100], 0.25f);
    EXPECT_EQ (out1[100], 0.25f);
    EXPECT_EQ (tap.capturedFrames(), 256);
    // Takes the peak and zeroes it, so the 0.5 seen after the paused block must come from that
    // block.
    EXPECT_FLOAT_EQ (tap.inPeakLeft.exchange (0.0f), 0.5f);

    tap.paused = true;
    callback.audioDeviceIOCallbackWithContext (inputs, 2, outputs, 2, 256, context);
    EXPECT_EQ (tap.capturedFrames(), 256);
    EXPECT_FLOAT_EQ (tap.inPeakLeft.load(), 0.5f);
    // The input is -0.25, so the meter holds the size of the sample without its sign.
    EXPECT_FLOAT_EQ (tap.inPeakRight.load(), 0.25f);

    tap.paused = false;
    tap.resampling = true;   // the render writes a Resample take, not the device
    callback.audioDeviceIOCallbackWithContext (inputs, 2, outputs, 2, 256, context);
    EXPECT_EQ (tap.capturedFrames(), 256);

    // No input at all: the output is still rendered.
    tap.resampling = false;
    // Changed from 0.25 so that output left over from an earlier block cannot pass.
    source.value = 0.125f;
    callback.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 256, context);
    EXPECT_EQ (out0[0], 0.125f);
    EXPECT_EQ (tap.capturedFrames(), 256);

    // Auto-Tune on but no processed block this render: the input is captured instead.
    engine->autoTuneOn = true;
    tap.resetCapture();
    // The engine has not supplied tuned audio for this block, so the raw 0.5 is expected in the
    // store rather than a gap.
    callback.audioDeviceIOCallbackWithContext (inputs, 2, outputs, 2, 256, context);
    ASSERT_EQ (tap.capturedFrames(), 256);
    float got[4] = {};
    float* dest[1] = { got };
    tap.readCapture (dest, 1, 4);
    EXPECT_EQ (got[3], 0.5f);
    player.setSource (nullptr);
}

TEST (DeviceCallback, NeverAllocatesOnTheAudioPath)
{
    // The check runs in its own process, so allocations made by the test framework stay out of its
    // count.
    const auto tool = juce::File (ORVEX_BINARY_DIR).getChildFile ("tools/device_alloc_check");
    ASSERT_TRUE (tool.existsAsFile());
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { tool.getFullPathName(), "10000" }));
    // Reads to the end of the output before waiting, so the child cannot stall on a full pipe.
    const auto out = process.readAllProcessOutput();
    process.waitForProcessToFinish (testlimit::remainingMs());
    EXPECT_EQ (process.getExitCode(), 0u) << out;
    EXPECT_TRUE (out.contains ("allocations 0")) << out;
}

TEST (CaptureRecorder, SecondStreamIsMixedAtItsRateAndItsBacklogCut)
{
    struct Case { double secondRate; float expected; };
    // Both usable rates add 0.25 to the 0.5 input, giving 0.75. At 900 Hz and 0 the second stream
    // is left out and the input passes alone.
    const Case cases[] = { { 48000.0, 0.75f }, { 24000.0, 0.75f }, { 900.0, 0.5f }, { 0.0, 0.5f } };
    for (const auto& c : cases)
    {
        InputTap tap;
        tap.prepareSecondStream (48000.0);
        tap.secondRate = c.secondRate;
        tap.captureChannels = 2;
        tap.mixSecond = true;
        tap.secondBuffer.clear();
        int s1 = 0, z1 = 0, s2 = 0, z2 = 0;
        // A FIFO write can be split in two where it wraps. This one is still empty and starts at
        // the beginning, so only the first part is filled.
        tap.secondFifo.prepareToWrite (2000, s1, z1, s2, z2);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (tap.secondBuffer.getWritePointer (ch, s1), 0.25f, z1);
        tap.secondFifo.finishedWrite (z1 + z2);

        std::vector<float> in (256, 0.5f);
        const float* channels[1] = { in.data() };
        tap.pushBlock (channels, 1, 256);
        const auto left = readAll (tap);
        ASSERT_EQ (left.size(), 256u);
        EXPECT_FLOAT_EQ (left[100], c.expected) << c.secondRate;
    }

    // More than a fifth of a second waiting: cut back to the newest 0.04 s.
    InputTap tap;
    tap.prepareSecondStream (48000.0);
    tap.secondRate = 48000.0;
    int s1 = 0, z1 = 0, s2 = 0, z2 = 0;
    // 20000 frames exceed the limit of 0.2 * 48000 = 9600, so the backlog is cut to 0.04 * 48000 =
    // 1920. Mixing then uses 100 of those and leaves 1820.
    tap.secondFifo.prepareToWrite (20000, s1, z1, s2, z2);
    tap.secondFifo.finishedWrite (z1 + z2);
    juce::AudioBuffer<float> chunk (2, 100);
    chunk.clear();
    tap.mixSecondStream (chunk, 100);
    EXPECT_EQ (tap.secondFifo.getNumReady(), 1920 - 100);
}
