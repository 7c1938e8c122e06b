// The main Stop stops every player: the drum sequence, the piano roll, the
// looper's layers and its beat, and each player's "playing" light goes out.
// What the engine renders after Stop is silence.

#include "app/MainComponent.h"
#include "audio/ClipAudioWriter.h"
#include "instruments/DrumRackPanels.h"
#include "instruments/KeyboardSynthPanels.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "transport/BeatPanel.h"
#include "transport/LooperStrip.h"

#include <gtest/gtest.h>

namespace
{
    // A constant sound whose first sample is silent (no start fade).
    juce::AudioBuffer<float> hitSound (int samples, float value)
    {
        juce::AudioBuffer<float> b (1, samples);
        juce::FloatVectorOperations::fill (b.getWritePointer (0), value, samples);
        b.setSample (0, 0, 0.0f);
        return b;
    }

    struct StopMain : ::testing::Test
    {
        TempFolder data { true };
        std::unique_ptr<MainComponent> main;

        void SetUp() override
        {
            main = std::make_unique<MainComponent>();
            main->engine.prepareToPlay (480, 48000.0);
        }
        void TearDown() override { main.reset(); }

        // The loudest sample of `seconds` rendered as the device would, in blocks.
        float loudest (double seconds)
        {
            juce::AudioBuffer<float> out (2, 480);
            float peak = 0.0f;
            for (int done = 0; done < (int) (seconds * 48000.0); done += 480)
            {
                main->engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 480));
                peak = std::max (peak, out.getMagnitude (0, 480));
            }
            return peak;
        }

        // Every player running: a four-hit looping sequence, the roll, one
        // looper layer and a looping beat.
        void startEverything()
        {
            auto& rack = main->drumRack;
            ASSERT_TRUE (rack.assignAudio (0, hitSound (2400, 0.5f), 48000.0, "Hit", {}));
            rack.setSequenceLength (1);
            for (int s = 0; s < 16; s += 4)
                rack.setStep (0, 0, s, true);
            rack.setPlaying (true);

            main->keyboardSynth.setRollPlaying (true);

            auto& l = main->engine.looper;
            {
                const juce::SpinLock::ScopedLockType hold (l.lock);
                l.layers[0] = std::make_shared<juce::AudioBuffer<float>> (hitSound (48000, 0.1f));
                l.layerCount = 1;
                l.loopLength = 48000;
                l.playing = true;
                l.state.store (LooperEngine::playingLayers);
                l.publishedLayers.store (1);
            }

            const auto beat = data / "beat.wav";
            juce::String error;
            ASSERT_TRUE (writeClipWav (beat, hitSound (48000, 0.2f), 16, {}, error, 48000.0));
            main->loadBeatFile (beat, true);
            main->toggleBeatPlay();
            ASSERT_TRUE (main->engine.beatPlayingShared.load());
        }
    };
}

TEST_F (StopMain, StopEndsEveryPlayerAndPutsOutItsLight)
{
    startEverything();
    EXPECT_GT (loudest (0.6), 0.3f) << "the sequence, the layer and the beat sound";

    main->stopAll();
    EXPECT_EQ (main->getLastStatusText(), "Stopped");

    EXPECT_FALSE (main->drumRack.isPlaying());
    EXPECT_FALSE (main->drumRack.seqPanel().playButton.getToggleState());
    EXPECT_FALSE (main->keyboardSynth.isRollPlaying());
    if (auto* roll = main->keyboardSynth.getRollPanel())
        EXPECT_FALSE (roll->playButton.getToggleState());
    EXPECT_EQ (main->engine.looper.state.load(), (int) LooperEngine::stopped);
    EXPECT_EQ (main->engine.looper.publishedLayers.load(), 1) << "the layers stay";
    main->looperStrip->timerCallback();
    EXPECT_EQ (main->looperStrip->playButton.getButtonText(), "Play");
    EXPECT_FALSE (main->engine.beatPlayingShared.load());
    EXPECT_EQ (main->beatPanel->playButton.getButtonText(), "Play");
    EXPECT_FALSE (main->beatPanel->playButton.getToggleState());
    EXPECT_FALSE (main->looperButton.getToggleState());

    // Nothing sounds on: no sequence hit a second later, no layer, no beat.
    EXPECT_EQ (loudest (4.0), 0.0f);

    main->stopAll();
    EXPECT_EQ (main->getLastStatusText(), "Nothing to stop");
}
