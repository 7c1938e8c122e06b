// The looper engine: starting takes, committing layers at the wrap, layer
// limits, mutes and the mix, and arming under an address-space limit.

#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "audio/ClipAudioWriter.h"
#include "audio/LooperEngine.h"

#include <gtest/gtest.h>

namespace
{
    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
    {
        juce::String error;
        return writeClipWav (file, audio, 32, {}, error, rate);
    }

    // Drives a looper with a constant "what plays" level, block by block.
    struct LooperRig
    {
        LooperEngine looper;
        juce::AudioBuffer<float> whatPlays { 2, 512 };
        juce::AudioBuffer<float> out { 2, 512 };

        // Runs `total` samples with what plays = level (0: a cleared buffer);
        // calls `each` after every block with the samples run so far.
        void run (long long total, float level, int block = 512, const std::function<void (long long)>& each = {})
        {
            for (long long done = 0; done < total;)
            {
                const int n = (int) std::min<long long> (block, total - done);
                if (level == 0.0f)
                    whatPlays.clear();
                else
                    for (int c = 0; c < 2; ++c)
                        juce::FloatVectorOperations::fill (whatPlays.getWritePointer (c), level, n);
                out.clear();
                looper.process (whatPlays, nullptr, nullptr, 0, out, n);
                done += n;
                if (each)
                    each (done);
            }
        }
    };
}

TEST (LooperEngine, FirstTakeSetsTheLoopAndLaterTakesWaitForTheTop)
{
    LooperRig rig;
    rig.looper.waitForSound.store (false);
    ASSERT_TRUE (rig.looper.armRecord (96000));
    EXPECT_EQ (rig.looper.state.load(), LooperEngine::waiting);
    rig.run (96000, 0.25f);
    EXPECT_EQ (rig.looper.publishedLayers.load(), 1);
    EXPECT_EQ (rig.looper.state.load(), LooperEngine::playingLayers);

    // Layer 1 plays back what it recorded.
    rig.run (512, 0.0f);
    EXPECT_FLOAT_EQ (rig.out.getSample (0, 100), 0.25f);
    EXPECT_FLOAT_EQ (rig.out.getSample (1, 511), 0.25f);

    // Arm layer 2 at position 1000: it starts 95000 samples later at the top
    // and is a layer exactly one loop after that.
    rig.run (1000 - 512, 0.0f, 488);
    ASSERT_EQ (rig.looper.position, 1000);
    ASSERT_TRUE (rig.looper.armRecord (0));
    long long startedAt = -1, committedAt = -1;
    rig.run (300000, 0.5f, 1, [&] (long long done)
    {
        if (startedAt < 0 && rig.looper.state.load() == LooperEngine::recordingTake)
            startedAt = done - 1;
        if (committedAt < 0 && rig.looper.publishedLayers.load() == 2)
            committedAt = done;
    });
    EXPECT_EQ (startedAt, 95000);
    EXPECT_EQ (committedAt, 95000 + 96000);
    EXPECT_EQ (rig.looper.state.load(), LooperEngine::playingLayers);
    // Both layers sound: 0.25 + 0.5.
    rig.run (512, 0.0f);
    EXPECT_FLOAT_EQ (rig.out.getSample (0, 7), 0.75f);
}

TEST (LooperEngine, WaitHoldsThroughSilenceAndStartsOnTheLoudSample)
{
    LooperRig rig;
    ASSERT_TRUE (rig.looper.armRecord (4800));
    rig.run (48000, 0.0f);
    rig.run (48000, 0.009f);
    EXPECT_EQ (rig.looper.state.load(), LooperEngine::waiting);
    EXPECT_EQ (rig.looper.position, 0);

    // A 0.0101 sample at index 37 of the next block starts the take there.
    rig.whatPlays.clear();
    rig.whatPlays.setSample (1, 37, -0.0101f);
    rig.out.clear();
    rig.looper.process (rig.whatPlays, nullptr, nullptr, 0, rig.out, 512);
    EXPECT_EQ (rig.looper.state.load(), LooperEngine::recordingTake);
    EXPECT_EQ (rig.looper.position, 512 - 37);
    EXPECT_EQ (rig.looper.takeSamples, 512 - 37);
    EXPECT_FLOAT_EQ (rig.looper.take->getSample (1, 0), -0.0101f);

    // The microphone alone (source 1) starts it too; what plays is ignored.
    LooperRig mic;
    mic.looper.source.store (1);
    ASSERT_TRUE (mic.looper.armRecord (4800));
    mic.run (512, 0.5f);
    EXPECT_EQ (mic.looper.state.load(), LooperEngine::waiting);
    std::vector<float> left (512, 0.0f), right (512, 0.3f);
    left[5] = 0.02f;
    mic.looper.process (mic.whatPlays, left.data(), right.data(), 512, mic.out, 512);
    EXPECT_EQ (mic.looper.state.load(), LooperEngine::recordingTake);
    EXPECT_FLOAT_EQ (mic.looper.take->getSample (0, 0), 0.02f);
    EXPECT_FLOAT_EQ (mic.looper.take->getSample (1, 0), 0.3f);
}

TEST (LooperEngine, EightLayersAtMostAndMutedLayersLeaveTheMix)
{
    LooperRig rig;
    rig.looper.waitForSound.store (false);
    for (int layer = 0; layer < 8; ++layer)
    {
        ASSERT_TRUE (rig.looper.armRecord (1024)) << layer;
        EXPECT_FALSE (rig.looper.armRecord (1024)) << "a take is already armed";
        rig.run (2048, 0.01f * (float) (layer + 1));
        ASSERT_EQ (rig.looper.publishedLayers.load(), layer + 1);
    }
    EXPECT_FALSE (rig.looper.armRecord (1024));
    EXPECT_EQ (rig.looper.state.load(), LooperEngine::playingLayers);

    juce::AudioBuffer<float> mix;
    ASSERT_TRUE (rig.looper.mixLayers (mix));
    EXPECT_EQ (mix.getNumSamples(), 1024);
    EXPECT_NEAR (mix.getSample (0, 10), 0.36f, 1e-5f);
    rig.looper.layerMuted[7].store (true);
    rig.looper.layerMuted[0].store (true);
    ASSERT_TRUE (rig.looper.mixLayers (mix));
    EXPECT_NEAR (mix.getSample (1, 1000), 0.36f - 0.08f - 0.01f, 1e-5f);
    rig.run (64, 0.0f);
    EXPECT_NEAR (rig.out.getSample (0, 3), 0.27f, 1e-5f);

    LooperEngine empty;
    EXPECT_FALSE (empty.mixLayers (mix));
}

TEST (LooperEngine, SilentMicrophoneTakeAndTinyLoops)
{
    // Source 1 without a microphone block records silence.
    LooperRig rig;
    rig.looper.source.store (1);
    rig.looper.waitForSound.store (false);
    ASSERT_TRUE (rig.looper.armRecord (10));   // at least 256 samples
    EXPECT_EQ (rig.looper.loopLength, 256);
    rig.run (256, 0.9f);
    EXPECT_EQ (rig.looper.publishedLayers.load(), 1);
    juce::AudioBuffer<float> mix;
    ASSERT_TRUE (rig.looper.mixLayers (mix));
    EXPECT_EQ (mix.getMagnitude (0, 256), 0.0f);

    // An empty block or an empty looper does nothing.
    LooperEngine idle;
    juce::AudioBuffer<float> out (2, 16);
    out.clear();
    idle.process (rig.whatPlays, nullptr, nullptr, 0, out, 16);
    idle.process (rig.whatPlays, nullptr, nullptr, 0, out, 0);
    EXPECT_TRUE (out.hasBeenCleared());
    EXPECT_EQ (idle.positionFraction.load(), 0.0f);
}

// armRecord under an address-space limit: the take cannot be allocated, so
// arming fails and nothing is installed. Runs the check in a child process.
TEST (LooperEngine, ArmingFailsCleanlyWithoutMemory)
{
    const juce::File tool (juce::String (ORVEX_BINARY_DIR) + "/tools/transport_render");
    TempFolder folder;
    // A 30-minute stereo loop needs ~690 MB: under a 600 MB limit arming fails.
    const auto wav = folder / "in.wav";
    juce::AudioBuffer<float> tone (1, 480);
    tone.clear();
    ASSERT_TRUE (writeWav (wav, tone, 48000.0));
    int code = -1;
    const auto out = TestTools::run ({ "prlimit", "--as=600000000", tool.getFullPathName(), "looper",
                                       (folder / "out.wav").getFullPathName(), "in=" + wav.getFullPathName(),
                                       "loop=86400000", "seconds=0.1" },
                                     &code);
    EXPECT_EQ (code, 1);
    EXPECT_TRUE (out.isEmpty()) << out;   // failed at arming, before any render
    EXPECT_FALSE ((folder / "out.wav").exists());

    // The same program arms a small loop under that limit.
    TestTools::run ({ "prlimit", "--as=600000000", tool.getFullPathName(), "looper",
                      (folder / "out.wav").getFullPathName(), "in=" + wav.getFullPathName(), "loop=4800",
                      "seconds=0.2" },
                    &code);
    EXPECT_EQ (code, 0);
}

// The looper through the engine render: the take records what plays and
// sounds one loop later on the looper bus.
TEST (LooperEngine, EngineRenderLayersWhatPlays)
{
    const juce::File tool (juce::String (ORVEX_BINARY_DIR) + "/tools/transport_render");
    TempFolder folder;
    const auto wav = folder / "in.wav";
    juce::AudioBuffer<float> tone (1, 4800);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0));
    ASSERT_TRUE (writeWav (wav, tone, 48000.0));
    int code = -1;
    const auto out = TestTools::run ({ tool.getFullPathName(), "looper", (folder / "out.wav").getFullPathName(),
                                       "in=" + wav.getFullPathName(), "loop=48000", "seconds=4", "block=0",
                                       "arm2=60000" },
                                     &code);
    ASSERT_EQ (code, 0);
    EXPECT_TRUE (out.contains ("layers 2")) << out;
    // What plays (0.2) plus its own layers: layer 1 doubles the tone from
    // the second loop on, layer 2 (recorded in the third) triples it.
    const auto peak = [&] (double from, double to)
    {
        return TestTools::shell ("sox '" + (folder / "out.wav").getFullPathName() + "' -n trim " + juce::String (from)
                                 + " =" + juce::String (to) + " stat 2>&1 | awk '/Maximum amplitude/ {print $3}'")
            .getDoubleValue();
    };
    EXPECT_NEAR (peak (0.1, 0.9), 0.2, 0.01);
    EXPECT_NEAR (peak (1.1, 1.9), 0.4, 0.01);
    EXPECT_NEAR (peak (2.1, 2.9), 0.4, 0.01);
    EXPECT_NEAR (peak (3.1, 3.9), 0.6, 0.01);
}

// The render never allocates or frees while the message side arms and
// clears the looper, swaps beats, changes tempo and meter and counts in.
TEST (LooperEngine, RenderAllocatesNothingWhileTheMessageSideWorks)
{
    const auto tool = juce::File (ORVEX_BINARY_DIR).getChildFile ("tools/transport_alloc_check");
    int code = -1;
    const auto out = TestTools::run ({ tool.getFullPathName(), "2000" }, &code, 120000);
    EXPECT_EQ (code, 0) << out;
    EXPECT_TRUE (out.contains ("allocations 0")) << out;
    EXPECT_TRUE (out.contains ("frees 0")) << out;
}

TEST (LooperEngine, DroppedTakeLeavesTheLayersOrAnEmptyLooper)
{
    // The first take: dropped while waiting, the looper is empty again.
    LooperRig rig;
    ASSERT_TRUE (rig.looper.armRecord (4096));
    rig.run (1000, 0.0f);   // waits for sound
    ASSERT_EQ (rig.looper.state.load(), LooperEngine::waiting);
    {
        const juce::SpinLock::ScopedLockType hold (rig.looper.lock);
        rig.looper.dropTake();
    }
    EXPECT_EQ (rig.looper.state.load(), LooperEngine::empty);
    EXPECT_FALSE (rig.looper.armed);
    EXPECT_FALSE (rig.looper.recording);
    EXPECT_EQ (rig.looper.loopLength, 0);
    EXPECT_EQ (rig.looper.position, 0);

    // A running take over a playing layer: the layer plays on, the loop stays.
    rig.looper.waitForSound.store (false);
    ASSERT_TRUE (rig.looper.armRecord (4096));
    rig.run (4096, 0.25f);
    ASSERT_EQ (rig.looper.publishedLayers.load(), 1);
    ASSERT_TRUE (rig.looper.armRecord (0));
    for (int i = 0; i < 3 * 4096 && rig.looper.state.load() != LooperEngine::recordingTake; ++i)
        rig.run (1, 0.5f, 1);
    rig.run (100, 0.5f, 1);
    ASSERT_EQ (rig.looper.state.load(), LooperEngine::recordingTake);
    const int position = rig.looper.position;
    {
        const juce::SpinLock::ScopedLockType hold (rig.looper.lock);
        rig.looper.dropTake();
    }
    EXPECT_EQ (rig.looper.state.load(), LooperEngine::playingLayers);
    EXPECT_FALSE (rig.looper.recording);
    EXPECT_EQ (rig.looper.loopLength, 4096);
    EXPECT_EQ (rig.looper.position, position);
    rig.run (512, 0.0f);
    EXPECT_EQ (rig.looper.publishedLayers.load(), 1);
    EXPECT_FLOAT_EQ (rig.out.getSample (0, 10), 0.25f);

    // Stopped layers stay stopped.
    rig.looper.playing = false;
    rig.looper.armed = true;
    rig.looper.dropTake();
    EXPECT_EQ (rig.looper.state.load(), LooperEngine::stopped);
    EXPECT_FALSE (rig.looper.armed);
}

TEST (LooperEngine, LoopLengthsOffered)
{
    const std::pair<int, bool> cases[] = { { 0, false }, { 3, false }, { 4, true }, { 8, true }, { 12, false },
                                           { 16, true }, { 32, true }, { 64, false }, { -4, false } };
    for (const auto& [bars, offered] : cases)
        EXPECT_EQ (LooperEngine::validBars (bars), offered) << bars;
}
