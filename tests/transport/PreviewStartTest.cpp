// Play on a clip whose sound is not ready yet: the preview's file is made
// off the message thread, so the press comes back at once with Play showing
// that the clip starts; the clip then plays its own cropped sound from its
// start, through the device. Made once, the same sound plays again at once.

#include "app/MainComponent.h"
#include "support/AudioTestTools.h"
#include "support/DeviceMain.h"
#include "support/PreviewStart.h"
#include "support/UiTestSupport.h"
#include "ui/MainWidgets.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int cropStart = 12000;

    // The main component on a scripted 48 kHz device with one selected
    // clip "Tone": 3 s of a sine rising in pitch, its crop starting at
    // 0.25 s, so every stretch of it is told apart from every other.
    struct Started
    {
        Theme theme;
        DeviceMain device;
        MainComponent* main = nullptr;
        std::shared_ptr<juce::AudioBuffer<float>> audio;

        Started()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&theme);
            EXPECT_EQ (device.open (rate, 512), "");
            main = device.main.get();
            main->setSize (1600, 1000);
            audio = std::make_shared<juce::AudioBuffer<float>> (2, (int) (3 * rate));
            for (int i = 0; i < audio->getNumSamples(); ++i)
            {
                const double t = i / rate;
                const float x = 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (200.0 + 100.0 * t) * t);
                audio->setSample (0, i, x);
                audio->setSample (1, i, -x);
            }
            Clip c;
            c.id = "tone";
            c.name = "Tone";
            c.sampleRate = rate;
            c.channels = 2;
            c.status = "ready";
            c.cropStart = cropStart;
            c.audio = audio;
            main->insertClip (0, c);
            main->selectClipRow (0);
        }

        ~Started()
        {
            device.main.reset();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        // One device block; its loudest sample.
        float block (juce::AudioBuffer<float>& out)
        {
            main->deviceOutput.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2,
                                                                 out.getNumSamples(), {});
            return out.getMagnitude (0, out.getNumSamples());
        }

        // Pixels of the play button in the colour it shows while a clip starts.
        int startingPixels()
        {
            return UiTest::countColour (UiTest::snapshot (*main->playButton), 0xfff2b84b, 8);
        }

        // The message loop runs until the transport plays.
        bool waitForSound()
        {
            while (! main->previewTransport.isPlaying() && testlimit::remainingMs() > 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            return main->previewTransport.isPlaying();
        }

        // Where in the clip the device's next blocks come from: the sample
        // of the clip's left channel whose stretch the first sounding block
        // holds (past the 1.5 ms ramp a start may have), -1 when nothing
        // sounds or it matches no stretch.
        int heardFrom()
        {
            juce::AudioBuffer<float> out (2, 512);
            for (int b = 0; b < 40; ++b)
            {
                if (block (out) < 0.01f)
                    continue;
                const float* heard = out.getReadPointer (0);
                const float* clip = audio->getReadPointer (0);
                for (int at = 0; at + 512 <= audio->getNumSamples(); ++at)
                {
                    float worst = 0.0f;
                    for (int i = 96; i < 512 && worst < 1.0e-3f; ++i)
                        worst = std::max (worst, std::abs (heard[i] - clip[at + i]));
                    if (worst < 1.0e-3f)
                        return at - b * 512;
                }
                return -1;
            }
            return -1;
        }
    };
}

TEST (PreviewStart, PlayShowsItStartsThenPlaysTheCroppedSoundFromItsStart)
{
    struct Press
    {
        const char* name;
        std::function<void (MainComponent&)> press;
    };
    const Press presses[] = {
        { "play button", [] (MainComponent& m) { m.playButton->onClick(); } },
        { "space key", [] (MainComponent& m) { m.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)); } },
        { "rewind button", [] (MainComponent& m) { m.rewindButton->onClick(); } },
        { "Play while it starts", [] (MainComponent& m) { m.playOrResume(); m.playOrResume(); } },
    };
    for (const auto& p : presses)
    {
        SCOPED_TRACE (p.name);
        Started s;
        ASSERT_NE (s.main->deviceManager.getCurrentAudioDevice(), nullptr);
        ASSERT_EQ (s.startingPixels(), 0);
        p.press (*s.main);

        // Back from the press before the sound is ready: Play says so.
        EXPECT_EQ (s.main->getLastStatusText(), "Starting: Tone");
        EXPECT_FALSE (s.main->previewTransport.isPlaying());
        EXPECT_FALSE (s.main->playButton->getToggleState());
        EXPECT_GT (s.startingPixels(), 10);
        juce::AudioBuffer<float> out (2, 512);
        EXPECT_EQ (s.block (out), 0.0f) << "nothing sounds before the clip is ready";

        ASSERT_TRUE (s.waitForSound());
        EXPECT_EQ (s.main->getLastStatusText(), "Playing: Tone");
        EXPECT_TRUE (s.main->playButton->getToggleState());
        EXPECT_EQ (s.startingPixels(), 0);
        EXPECT_EQ (s.heardFrom(), cropStart);
    }
}

// Stop and Pause hold a clip that waits for its sound; the sound made is
// kept, so the same clip then plays at once, and an edit of its sound makes
// it again.
TEST (PreviewStart, StopAndPauseHoldAStartAndTheSoundMadeIsKeptUntilItChanges)
{
    Started s;
    auto& m = *s.main;
    juce::AudioBuffer<float> out (2, 512);

    m.playButton->onClick();
    m.stopButton->onClick();
    EXPECT_EQ (m.getLastStatusText(), "Stopped");
    EXPECT_FALSE (m.previewStarting());
    // The file is finished all the same, and nothing plays.
    while (m.previewJobStop != nullptr && testlimit::remainingMs() > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (m.previewTransport.isPlaying());
    EXPECT_EQ (s.block (out), 0.0f);

    // Played now, it plays at once.
    m.playButton->onClick();
    EXPECT_TRUE (m.previewTransport.isPlaying());
    EXPECT_EQ (m.getLastStatusText(), "Playing: Tone");
    EXPECT_EQ (s.heardFrom(), cropStart);
    m.stopAll();
    for (int b = 0; b < 4; ++b)
        s.block (out);   // the device runs on

    // Its crop moved: the sound is made again, and Pause holds it ready.
    m.clips[0].cropStart = 2 * cropStart;
    m.playButton->onClick();
    EXPECT_EQ (m.getLastStatusText(), "Starting: Tone");
    m.pauseButton->onClick();
    EXPECT_EQ (m.getLastStatusText(), "Paused");
    EXPECT_TRUE (m.pauseButton->getToggleState());
    EXPECT_EQ (s.startingPixels(), 0);
    ASSERT_TRUE (waitForPreview (m));
    EXPECT_FALSE (m.previewTransport.isPlaying());
    EXPECT_TRUE (m.previewPaused);
    EXPECT_EQ (s.block (out), 0.0f);

    // Play lets it go, from the new crop's start.
    m.playButton->onClick();
    EXPECT_TRUE (m.previewTransport.isPlaying());
    EXPECT_EQ (s.heardFrom(), 2 * cropStart);
}
