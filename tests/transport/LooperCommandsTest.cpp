// The looper's commands on the main component with the engine's looper
// driven offline: loop lengths from bars, meter and tempo, the refusals and
// their texts, layers, the bar setting ("looperBars", read back by jq) and
// To clip (the clip's WAV read back by soxi).

#include "app/MainComponent.h"
#include "base/DataFolders.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "transport/LooperStrip.h"
#include "tools/WavFiles.h"

#include <gtest/gtest.h>

using TestTools::haveTool;
using TestTools::quoted;
using TestTools::shell;

namespace
{
    // Each test gets its own MainComponent and calls the looper commands on it directly. No audio
    // device drives the engine, so time passes for the looper only inside run(). A command's
    // immediate effect (status text, armed state, loop length) can therefore be checked before a
    // single sample is processed.
    struct LooperCommands : ::testing::Test
    {
        // Declared before main, so it is destroyed after it.
        TempFolder data { true };
        std::unique_ptr<MainComponent> main;

        void SetUp() override
        {
            main = std::make_unique<MainComponent>();
            // Loop lengths are worked out from this rate, and it is set by hand because these
            // tests never prepare the engine for playback.
            main->engine.sharedSampleRate.store (48000.0);
            main->engine.looper.waitForSound.store (true);
        }
        void TearDown() override { main.reset(); }

        LooperEngine& looper() { return main->engine.looper; }
        juce::String status() const { return main->getLastStatusText(); }

        // Writes the fields directly instead of going through the commands. Call it before
        // looperRecord(), which fixes the loop length from these values when the first layer is
        // armed.
        void setTime (double bpm, int beats, int unit, int bars)
        {
            main->tempo = bpm;
            main->meter.beats = beats;
            main->meter.unit = unit;
            main->looperBars = bars;
        }

        // Runs the looper over n samples of a constant input.
        void run (int n, float level = 0.5f)
        {
            // One pair of 256-sample buffers serves the whole run. The last block may be shorter:
            // 16010 samples are 62 full blocks and one of 138, which is why fill and process take
            // the block size and not the buffer size.
            juce::AudioBuffer<float> in (2, 256), out (2, 256);
            for (int done = 0; done < n;)
            {
                const int block = std::min (256, n - done);
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (in.getWritePointer (c), level, block);
                out.clear();
                looper().process (in, nullptr, nullptr, 0, out, block);
                done += block;
            }
        }

        // Records one whole layer (the loop length is short at a 1 kHz rate).
        void recordLayer()
        {
            main->looperRecord();
            // The length is read after looperRecord() because the first layer sets it there. A
            // later layer may wait up to one loop for the top and then records one loop, so two
            // loops always cover it, and the 10 extra samples take it past the boundary.
            run (looper().loopLength * 2 + 10);
        }
    };
}

TEST_F (LooperCommands, FirstLayerLengthsFollowBarsMeterAndTempo)
{
    struct Case { double bpm; int beats, unit, bars; int samples; };
    // At 120 BPM in 4/4, 8 bars are 32 quarters of 24000 samples, or 768000. At 100 BPM in 7/8, 4
    // bars are 28 eighths of 0.3 s, 14400 samples each, or 403200: the beat length has to follow
    // the meter's unit.
    for (const auto& c : { Case { 120.0, 4, 4, 8, 768000 }, Case { 100.0, 7, 8, 4, 403200 } })
    {
        setTime (c.bpm, c.beats, c.unit, c.bars);
        main->looperRecord();
        EXPECT_EQ (looper().state.load(), LooperEngine::waiting) << status();
        EXPECT_EQ (looper().loopLength, c.samples);
        EXPECT_EQ (status(), "Looper: play, and recording starts on your first sound. " + juce::String (c.bars) + " bars.");
        // Rec again while waiting gives the take up: empty again.
        main->looperRecord();
        EXPECT_EQ (status(), "Looper is not waiting any more.");
        EXPECT_EQ (looper().state.load(), LooperEngine::empty);
        EXPECT_EQ (looper().loopLength, 0);
    }

    // 32 bars of 12 quarters at 3 s each make 1152 s, far over the limit. The refusal must leave
    // the looper empty and unarmed.
    setTime (20.0, 12, 4, 32);
    main->looperRecord();
    EXPECT_EQ (status(), "That loop would be over 4 minutes. Pick fewer bars or a faster tempo.");
    EXPECT_EQ (looper().state.load(), LooperEngine::empty);
    EXPECT_FALSE (looper().armed);

    // Without the wait for a sound, the take starts with the first processed block.
    looper().waitForSound.store (false);
    setTime (120.0, 4, 4, 4);
    main->looperRecord();
    EXPECT_EQ (status(), "Looper: recording 4 bars.");
    // Two blocks out of a loop of 384000 samples, so the second Rec lands in the middle of the
    // take and drops it, leaving no layer behind.
    run (512);
    EXPECT_EQ (looper().state.load(), LooperEngine::recordingTake);
    main->looperRecord();
    EXPECT_EQ (status(), "That layer was not kept.");
    EXPECT_EQ (looper().state.load(), LooperEngine::empty);
    ASSERT_NE (main->looperStrip, nullptr);
    EXPECT_NE (main->looperStrip->getParentComponent(), nullptr) << "the strip sits in the beat panel";
}

TEST_F (LooperCommands, LayersUndoClearMuteAndTheBarSetting)
{
    main->engine.sharedSampleRate.store (1000.0);   // short loops: 4 bars at 120 are 8000 samples
    setTime (120.0, 4, 4, 4);
    looper().waitForSound.store (false);
    main->looperPlayStop();
    EXPECT_EQ (status(), "Record a layer first.");

    recordLayer();
    ASSERT_EQ (looper().publishedLayers.load(), 1);
    // Kept for the later layers, which share the length set by the first one.
    const int length = looper().loopLength;
    EXPECT_EQ (length, 8000);

    // With a layer present the choice is refused, and both the setting and the buttons must stay
    // on 4 bars. Button 0 stands for 4 bars and button 2 for 16.
    main->looperBarsChosen (16);
    EXPECT_EQ (status(), "The loop length is set by the first layer. Clear the looper to pick another length.");
    EXPECT_EQ (main->looperBars, 4);
    EXPECT_TRUE (main->looperStrip->barButtons[0].getToggleState());
    EXPECT_FALSE (main->looperStrip->barButtons[2].getToggleState());

    // Each pass must publish its layer before the next Rec, otherwise that Rec would fall into a
    // pending take and the numbering in the text would not match k.
    for (int k = 2; k <= 8; ++k)
    {
        main->looperRecord();
        EXPECT_EQ (status(), "Layer " + juce::String (k) + " starts at the top of the loop.");
        run (length * 2 + 10);
    }
    ASSERT_EQ (looper().publishedLayers.load(), 8);
    main->looperRecord();
    EXPECT_EQ (status(), "The looper holds 8 layers. Undo or Clear one to record another.");

    // The argument is a zero-based index while the text counts from 1, so index 1 is "Layer 2".
    main->looperLayerClicked (1);
    EXPECT_EQ (status(), "Layer 2 muted.");
    EXPECT_TRUE (looper().layerMuted[1].load());
    main->looperLayerClicked (1);
    EXPECT_EQ (status(), "Layer 2 playing.");

    main->looperPlayStop();
    EXPECT_EQ (status(), "Looper stopped.");
    EXPECT_EQ (looper().state.load(), LooperEngine::stopped);
    main->looperPlayStop();
    EXPECT_EQ (status(), "Looper playing.");

    main->looperUndo();
    EXPECT_EQ (status(), "Took away the newest layer.");
    EXPECT_EQ (looper().publishedLayers.load(), 7);
    // Undo must release the slot as well as lower the published count; the eighth layer sits at
    // index 7.
    EXPECT_EQ (looper().layers[7], nullptr);

    main->looperClear();
    EXPECT_EQ (status(), "Looper cleared.");
    EXPECT_EQ (looper().publishedLayers.load(), 0);
    EXPECT_EQ (looper().state.load(), LooperEngine::empty);
    for (auto& l : looper().layers)
        EXPECT_EQ (l, nullptr);

    // Undo while a second layer waits: the take goes, then the only layer.
    recordLayer();
    // No samples run after this Rec, so the second layer is still waiting for the top of the loop
    // when Undo comes.
    main->looperRecord();
    ASSERT_EQ (looper().state.load(), LooperEngine::waiting);
    main->looperUndo();
    EXPECT_EQ (status(), "Looper is empty.");
    EXPECT_EQ (looper().state.load(), LooperEngine::empty);

    // The looper is empty again, so the choice refused earlier is now accepted and is already in
    // the session file when jq reads it.
    main->looperBarsChosen (16);
    EXPECT_EQ (status(), "Looper: 16 bars.");
    EXPECT_TRUE (main->looperStrip->barButtons[2].getToggleState());
    if (haveTool ("jq"))
        EXPECT_EQ (shell ("jq -r .looperBars " + quoted (DataFolders::dataFolder().getChildFile ("session.json"))).trim(),
                   "16");
}

TEST_F (LooperCommands, StoredSettingsAreReadAndBadBarsFallBackToFour)
{
    // The fixture's component goes first, so that the settings written below are read by a newly
    // built one.
    main.reset();
    if (! haveTool ("jq"))
        GTEST_SKIP() << "jq is not installed";
    const auto session = DataFolders::dataFolder().getChildFile ("session.json");
    // Starts at a failing value, so the check passes only if shell() really reports success.
    int code = 1;
    // 5 is not a bar count the looper accepts, so it must fall back to 4 without spoiling the two
    // valid settings beside it.
    shell ("jq -n '{looperBars: 5, looperSource: 2, looperWait: false}' > " + quoted (session), &code);
    ASSERT_EQ (code, 0);
    main = std::make_unique<MainComponent>();
    EXPECT_EQ (main->looperBars, 4);
    EXPECT_EQ (main->engine.looper.source.load(), 2);
    EXPECT_FALSE (main->engine.looper.waitForSound.load());
    // The box's ids are one above the source value, as JUCE keeps id 0 for "nothing selected":
    // source 2 is id 3.
    EXPECT_EQ (main->looperStrip->sourceBox.getSelectedId(), 3);
    EXPECT_FALSE (main->looperStrip->waitButton.getToggleState());
}

TEST_F (LooperCommands, ToClipAddsTheStereoLoopNamedByTheBars)
{
    main->looperToClip();
    EXPECT_EQ (status(), "Record a layer first.");

    main->engine.sharedSampleRate.store (1000.0);
    // 8 bars at 120 BPM and 1 kHz are 32 beats of 500 samples, a loop of 16000.
    setTime (120.0, 4, 4, 8);
    looper().waitForSound.store (false);
    recordLayer();
    ASSERT_EQ (looper().publishedLayers.load(), 1);
    // The new clip is counted against this, so the test does not depend on how many clips a new
    // component starts with.
    const size_t before = main->clips.size();
    main->looperToClip();
    ASSERT_EQ (main->clips.size(), before + 1) << status();
    const auto& clip = main->clips.back();
    EXPECT_EQ (clip.name, "Loop 8 bars");
    ASSERT_NE (clip.audio, nullptr);

    // Skipping only here keeps the clip checks above in force on machines without soxi.
    if (! haveTool ("soxi"))
        GTEST_SKIP() << "soxi is not installed";
    const auto file = data / "loop.wav";
    ASSERT_TRUE (WavFiles::writeFloat (file, *clip.audio, clip.sampleRate));
    EXPECT_EQ (shell ("soxi -c " + quoted (file)).trim(), "2");
    // soxi -s counts samples per channel, so a stereo file must still report the plain loop
    // length.
    EXPECT_EQ (shell ("soxi -s " + quoted (file)).trim(), juce::String (looper().loopLength));
    EXPECT_EQ (shell ("soxi -r " + quoted (file)).trim(), "1000");
}
