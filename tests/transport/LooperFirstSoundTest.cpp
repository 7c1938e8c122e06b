// The looper's first layer waits for the first sound, as a user records it:
// Rec on the looper strip, then a clip played with Play (the clip preview
// into the looper), the engine rendered block by block as the device drives
// it while the frame callback runs between blocks. The layer it keeps is
// read back and holds the clip from its first sound to its end.

#include "app/MainComponent.h"
#include "support/PreviewStart.h"
#include "support/TestClips.h"
#include "support/TempFolder.h"
#include "support/TransportClockReset.h"
#include "transport/LooperStrip.h"

#include <gtest/gtest.h>

namespace
{
    struct LooperFirstSound : ::testing::Test
    {
        TransportClockReset clock;
        TempFolder data { true };
        std::unique_ptr<MainComponent> main;
        void TearDown() override { main.reset(); }
    };
}

TEST_F (LooperFirstSound, TheLayerStartsWithTheClipWhateverItsLength)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    struct Case
    {
        double seconds;
        bool countIn;
    };
    for (const auto& c : { Case { 0.1, false }, Case { 0.4, false }, Case { 2.5, false }, Case { 0.1, true },
                           Case { 0.4, true }, Case { 2.5, true } })
    {
        SCOPED_TRACE (juce::String (c.seconds) + (c.countIn ? " s after a count-in" : " s"));
        TransportClockReset::clear();
        main = std::make_unique<MainComponent>();
        auto& m = *main;
        m.engine.prepareToPlay (block, rate);
        m.countInToggle.setToggleState (c.countIn, juce::sendNotificationSync);
        // 4 bars of 4/4 at 300 BPM: a loop of 3.2 s.
        m.setTempo (300.0, false);
        ASSERT_EQ (m.looperBars, 4);

        const int length = (int) (c.seconds * rate);
        m.insertClip (0, TestTools::toneClip ("tone", length, rate, 440.0));
        m.selectClipRow (0);

        auto& looper = m.engine.looper;
        ASSERT_NE (m.looperStrip, nullptr);
        m.looperStrip->onRecord();

        // The user plays the clip a moment after Rec; the frame callback runs
        // about every 16 ms of sound.
        juce::AudioBuffer<float> out (2, block);
        int done = 0, sinceFrame = 0;
        const auto renderBlocks = [&] (int samples)
        {
            for (const int end = done + samples; done < end && looper.publishedLayers.load() == 0; done += block)
            {
                m.engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, block));
                if ((sinceFrame += block) >= 768)
                {
                    sinceFrame = 0;
                    m.pollCountIn();
                }
            }
        };
        renderBlocks (block * 8);
        m.playOrResume();
        ASSERT_TRUE (waitForPreview (m));
        ASSERT_TRUE (m.previewTransport.isPlaying());
        renderBlocks ((int) (8.0 * rate));
        ASSERT_EQ (looper.publishedLayers.load(), 1) << m.getLastStatusText();

        juce::AudioBuffer<float> layer;
        ASSERT_TRUE (looper.mixLayers (layer));
        ASSERT_EQ (layer.getNumSamples(), (int) (3.2 * rate));
        int first = -1, last = -1;
        for (int i = 0; i < layer.getNumSamples(); ++i)
            if (std::abs (layer.getSample (0, i)) > 0.001f)
            {
                if (first < 0)
                    first = i;
                last = i;
            }
        // The layer starts on the clip's first sound and holds it to its end.
        EXPECT_EQ (first, 0);
        EXPECT_NEAR (last, length - 1, block);
    }
}
