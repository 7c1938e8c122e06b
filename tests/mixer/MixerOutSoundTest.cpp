// The mixer's Out strip on the sound that leaves the device: a value typed
// into it sets how loud a playing clip is, measured with sox on the real
// device callback's output.

#include "app/MainComponent.h"
#include "mixer/MixerPanel.h"
#include "../audio/ScriptedDeviceType.h"
#include "audio/ClipAudioWriter.h"
#include "support/AudioTestTools.h"
#include "support/PreviewStart.h"
#include "support/TempFolder.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace TestTools;

namespace
{
    // A main component on a scripted device with two outputs and no inputs. The test calls the
    // output callback itself, so a take holds exactly the blocks it asked for.
    struct MixerOutSound : UiTest::Themed
    {
        ::TempFolder data { true };
        std::shared_ptr<DeviceScript> script = std::make_shared<DeviceScript>();
        std::unique_ptr<MainComponent> main;

        void SetUp() override
        {
            UiTest::Themed::SetUp();
            script->devices = { { "Box", { "Out 1", "Out 2" }, {} } };
            main = std::make_unique<MainComponent>();
            main->deviceManager.addAudioDeviceType (std::make_unique<ScriptedDeviceType> ("Test", script));
            // The type has to be added before it can be chosen by name, and the device has to
            // exist before applyDeviceSetup sets its rate.
            main->deviceManager.setCurrentAudioDeviceType ("Test", true);
            ASSERT_NE (main->deviceManager.getCurrentAudioDevice(), nullptr);
            ASSERT_EQ (main->applyDeviceSetup (false, {}, true, false, 0, 48000.0), "");

            Clip c;
            c.id = "tone";
            c.name = "Tone";
            c.sampleRate = 48000.0;
            c.bitDepth = 24;
            c.channels = 2;
            c.status = "ready";
            // Eight seconds of tone, well over the four half-second takes of the test.
            c.audio = std::make_shared<juce::AudioBuffer<float>> (sine (2, 48000 * 8, 48000.0, 440.0, 0.5f));
            main->insertClip (0, c);
            main->selectClipRow (0);
        }

        void TearDown() override
        {
            // The component goes while the base fixture's set-up is still in place, the reverse of
            // the order in SetUp.
            main.reset();
            UiTest::Themed::TearDown();
        }

        // Half a second of the device's output, written for sox.
        juce::File record (const juce::String& name)
        {
            juce::AudioBuffer<float> take (2, 24000), in (2, 480), out (2, 480);
            in.clear();
            // 50 blocks of 480 frames make 24000, half a second at 48 kHz. out is used again for
            // each block, so it is copied before the next call.
            for (int b = 0; b < 50; ++b)
            {
                main->deviceOutput.audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 2,
                                                                     out.getArrayOfWritePointers(), 2, 480, {});
                for (int c = 0; c < 2; ++c)
                    take.copyFrom (c, b * 480, out, c, 0, 480);
            }
            const auto f = data.folder.getChildFile (name + ".wav");
            juce::String error;
            EXPECT_TRUE (writeClipWav (f, take, 32, {}, error, 48000.0)) << error;
            return f;
        }

        static double rmsDb (const juce::File& f)
        {
            // The last 0.4 s: the gain has settled after its ramp.
            const auto text = shell ("sox " + quoted (f) + " -n trim 0.1 stat 2>&1");
            // sox prints its statistics on standard error, which is why the command joins the two
            // streams.
            const auto line = text.fromFirstOccurrenceOf ("RMS     amplitude:", false, false).upToFirstOccurrenceOf ("\n", false, false);
            const double rms = line.trim().getDoubleValue();
            // Zero has no logarithm, so -200 stands for silence. Text without the RMS line also
            // reads as 0 and ends up here.
            return rms > 0.0 ? 20.0 * std::log10 (rms) : -200.0;
        }

        void typeIntoOut (const juce::String& text)
        {
            auto& f = main->mixerPanel->strips[(size_t) MixerPanel::out];
            const juce::Point<float> p (5.0f, 5.0f);
            f.number.mouseDown (UiTest::mouseAt (f.number, p, p));
            f.number.mouseUp (UiTest::mouseAt (f.number, p, p));
            f.number.editor.setText (text, false);
            f.number.editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            // The editor handles Return through a message, so the queue has to run before the
            // level is measured.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
    };
}

TEST_F (MixerOutSound, TypedOutLevelReachesTheDeviceOutput)
{
    if (! haveTool ("sox"))
        GTEST_SKIP() << "sox is not installed";
    main->playClip (0, true, 0.0);
    ASSERT_TRUE (waitForPreview (*main));
    ASSERT_TRUE (main->previewTransport.isPlaying()) << main->getLastStatusText();
    const double full = rmsDb (record ("full"));
    // A sine with peak 0.5 has an RMS of 0.354, about -9.03 dB; with Out untouched it must leave
    // the device at that level.
    EXPECT_NEAR (full, 20.0 * std::log10 (0.5 / std::sqrt (2.0)), 0.2);

    struct Case { const char* typed; double db; };
    // "6" has no sign and so means -6 dB. "0" comes last to show that the level rises again after
    // the cuts. Each take is compared with the first, so only the strip's own change counts.
    for (auto c : { Case { "-20", -20.0 }, Case { "6", -6.0 }, Case { "0", 0.0 } })
    {
        typeIntoOut (c.typed);
        EXPECT_NEAR (rmsDb (record (juce::String ("out") + c.typed)) - full, c.db, 0.2) << c.typed;
    }
}
