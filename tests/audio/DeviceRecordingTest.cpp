// The main component's device recordings and shared microphone on a
// scripted sound device: the input and "Resample" takes arm the recorder,
// a take that lost frames says so once in the log, and the live tools open
// the chosen input.

#include "app/MainComponent.h"
#include "ScriptedDeviceType.h"
#include "support/CapturingLogger.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
    struct DeviceRecording : ::testing::Test
    {
        TempFolder data { true };
        std::shared_ptr<DeviceScript> script = std::make_shared<DeviceScript>();
        std::unique_ptr<MainComponent> main;

        void SetUp() override
        {
            script->devices = { { "Box", { "Out 1", "Out 2" }, { "In 1", "In 2" } },
                                { "Speakers", { "L", "R" }, {} } };
            main = std::make_unique<MainComponent>();
            main->deviceManager.addAudioDeviceType (std::make_unique<ScriptedDeviceType> ("Test", script));
            main->deviceManager.setCurrentAudioDeviceType ("Test", true);
            ASSERT_NE (main->deviceManager.getCurrentAudioDevice(), nullptr);
            ASSERT_EQ (main->applyDeviceSetup (false, {}, true, false, 0, 48000.0), "");
        }

        void TearDown() override { main.reset(); }

        // One device block of the given input through the real callback.
        void deviceBlock (int n, float value)
        {
            juce::AudioBuffer<float> in (2, n), out (2, n);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (in.getWritePointer (c), value, n);
            main->deviceOutput.audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 2, out.getArrayOfWritePointers(),
                                                                 2, n, {});
        }

        juce::String openInputName() const { return main->deviceManager.getAudioDeviceSetup().inputDeviceName; }
    };
}

TEST_F (DeviceRecording, InputTakeArmsTheRecorderAndReportsLostFramesOnce)
{
    main->setInputSource ("Box");
    main->recordClicked();
    ASSERT_TRUE (main->recording.load()) << main->getLastStatusText();
    EXPECT_EQ (main->getLastStatusText(), "Recording Box. Press Stop to finish.");
    EXPECT_EQ (openInputName(), "Box");
    EXPECT_EQ (main->recordRate, 48000.0);
    EXPECT_TRUE (main->inputTap.recording.load());
    EXPECT_FALSE (main->inputTap.resampling.load());
    EXPECT_EQ (main->inputTap.captureChannels.load(), 2);
    EXPECT_EQ (main->engine.resampleTap.load(), nullptr) << "an input take never takes the mix";

    // Nobody drains the recorder for 5 s: the last second does not fit.
    for (int b = 0; b < 50; ++b)
        deviceBlock (4800, 0.25f);
    EXPECT_EQ (main->inputTap.droppedFrames(), 48000);

    CapturingLogger log;
    main->finishRecording();
    EXPECT_FALSE (main->recording.load());
    EXPECT_FALSE (main->inputTap.recording.load());
    EXPECT_EQ (main->getLastStatusText(), "The recording lost 1.0 s.");
    EXPECT_EQ (log.count ("ERROR"), 1);
    EXPECT_EQ (log.count ("  ERROR  The recording lost 1.0 s."), 1);
    EXPECT_EQ (openInputName(), "") << "the take's end closes the input";
    EXPECT_EQ (main->inputTap.capturedFrames(), 0) << "the rest was drained";

    // A take that lost nothing reports no loss.
    main->recordClicked();
    ASSERT_TRUE (main->recording.load());
    deviceBlock (4800, 0.25f);
    main->finishRecording();
    EXPECT_NE (main->getLastStatusText(), "The recording lost 1.0 s.");
    EXPECT_EQ (log.count ("lost"), 1);
}

TEST_F (DeviceRecording, ResampleTakeHandsTheRecorderToTheEngineUntilItEnds)
{
    main->setInputSource ("Resample");
    main->recordClicked();
    ASSERT_TRUE (main->recording.load());
    EXPECT_EQ (main->getLastStatusText(), "Recording the output. The metronome is left out. Press Stop to finish.");
    EXPECT_EQ (main->engine.resampleTap.load(), &main->inputTap);
    EXPECT_TRUE (main->inputTap.resampling.load());
    EXPECT_TRUE (main->inputTap.unityGain.load());

    // The render writes its mix; the device input is not captured as well.
    deviceBlock (512, 0.5f);
    EXPECT_EQ (main->inputTap.capturedFrames(), 512);

    // Settings and output changes are refused while the take runs.
    EXPECT_EQ (main->applyDeviceSetup (true, "Speakers", false, false, 0, 0.0),
               "Stop the recording before changing audio settings.");
    EXPECT_EQ (main->deviceManager.getAudioDeviceSetup().outputDeviceName, "Box");

    main->finishRecording();
    EXPECT_EQ (main->engine.resampleTap.load(), nullptr);
    EXPECT_FALSE (main->inputTap.resampling.load());
    deviceBlock (512, 0.5f);
    EXPECT_EQ (main->inputTap.capturedFrames(), 0) << "a finished take takes nothing more";

    // A take running at teardown: the engine lets go of the recorder first.
    main->recordClicked();
    EXPECT_EQ (main->engine.resampleTap.load(), &main->inputTap);
    main.reset();
}

TEST_F (DeviceRecording, AnInputThatDoesNotOpenStartsNoTake)
{
    // A device without inputs, and a saved device that is not connected.
    for (const auto* choice : { "Speakers", "Gone Mic" })
    {
        main->setInputSource (choice);
        main->recordClicked();
        EXPECT_FALSE (main->recording.load()) << choice;
        EXPECT_FALSE (main->inputTap.recording.load()) << choice;
        EXPECT_TRUE (main->getLastStatusText().isNotEmpty() && ! main->getLastStatusText().startsWith ("Recording"))
            << main->getLastStatusText();
        EXPECT_EQ (openInputName(), "") << choice;
    }
}

TEST_F (DeviceRecording, LiveToolsOpenTheChosenInput)
{
    // Nobody listens: choosing an input opens nothing.
    main->setInputSource ("Box");
    EXPECT_FALSE (main->micNeeded());
    EXPECT_EQ (openInputName(), "");

    AutoTuneSettings tune;
    tune.on = true;
    main->engine.setAutoTune (tune, MidiFxSettings());
    main->refreshMicInput();
    EXPECT_EQ (openInputName(), "Box");
    EXPECT_TRUE (main->micInputActive());
    main->openMicInput (true);
    EXPECT_EQ (main->getLastStatusText(), "Auto-Tune is listening to Box. Record prints the tuned voice. Use headphones.");

    // The vocoder on the mic comes first in the announcement.
    main->engine.setVocoderRouting (1, 0, true, false, 0.8f, 0.35f);
    main->openMicInput (true);
    EXPECT_EQ (main->getLastStatusText(),
               "Mic is listening to Box. It sits on C4 until you play synth keys. Record prints it. Use headphones.");

    // "Resample" is no microphone: the hint, and the device stays as it is.
    main->closeAudioInput();
    main->setInputSource ("Resample");
    main->openMicInput (true);
    EXPECT_EQ (main->getLastStatusText(), "Choose a microphone as the input. The vocoder Mic, Auto-Tune, the looper, "
                                          "the tuner, and the spectrum follow it.");
    EXPECT_EQ (openInputName(), "");

    // During a take the device belongs to the recording.
    main->recording = true;
    main->deviceChoice.inputChoice = "Box";
    main->refreshMicInput();
    EXPECT_EQ (openInputName(), "");
    main->recording = false;
}

// The start-up status waits for the window: the constructor leaves the line
// empty and the application shows it once the window exists.
TEST (DeviceWiring, StartUpStatusShowsWhenTheWindowAsks)
{
    TempFolder data (true);
    MainComponent fresh;
    EXPECT_EQ (fresh.getLastStatusText(), "");
    CapturingLogger log;
    fresh.showStartupStatus();
    EXPECT_EQ (fresh.getLastStatusText(), fresh.deviceStartupStatus);
    const bool failed = fresh.deviceStartupStatus.startsWith ("Audio output: ");
    EXPECT_TRUE (failed || fresh.deviceStartupStatus
                 == "Play a sound on the page and it is captured. Record is for a microphone or other input.");
    EXPECT_EQ (log.count ("ERROR"), failed ? 1 : 0);
}
