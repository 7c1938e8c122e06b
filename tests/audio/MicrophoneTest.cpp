// The microphone shared by the live tools, on a scripted driver with two
// inputs ("Mic", "Line") and one output that refuses opens on demand.

#include "app/MainComponent.h"
#include "ScriptedDeviceType.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
    // Gives each test a MainComponent on the scripted driver, with the output open, the input
    // closed and "Mic" chosen. Tests turn a tool on, ask for the input and read the result from
    // the device manager's setup, the status text and the script's record of opens.
    struct SharedMicrophone : ::testing::Test
    {
        TempFolder data { true };
        // Held by the device type and by the devices it makes too, so a flag set in the middle of
        // a test already counts at the next open.
        std::shared_ptr<DeviceScript> script = std::make_shared<DeviceScript>();
        std::unique_ptr<MainComponent> main;

        void SetUp() override
        {
            // Speakers has no inputs and the other two have no outputs, so the manager lists one
            // output and two inputs. Speakers with Mic then becomes one device with both sides.
            script->devices = { { "Speakers", { "L", "R" }, {} },
                                { "Mic", {}, { "Mic 1", "Mic 2" } },
                                { "Line", {}, { "Line 1", "Line 2" } } };
            main = std::make_unique<MainComponent>();
            // The type has to be registered before it can be made current by its name.
            main->deviceManager.addAudioDeviceType (std::make_unique<ScriptedDeviceType> ("Test", script));
            main->deviceManager.setCurrentAudioDeviceType ("Test", true);
            main->closeAudioInput();
            // An empty string means success. A fatal failure here makes gtest skip the test body,
            // so no test runs on a half-built setup.
            ASSERT_EQ (main->applyDeviceSetup (false, {}, true, true, 128, 48000.0), "");
            ASSERT_EQ (inputName(), "");
            main->setInputSource ("Mic");
        }

        // Destroys the component while the script and the data folder still exist.
        void TearDown() override { main.reset(); }

        juce::String inputName() const { return main->deviceManager.getAudioDeviceSetup().inputDeviceName; }
        juce::String outputName() const { return main->deviceManager.getAudioDeviceSetup().outputDeviceName; }
        bool outputOpen() const
        {
            auto* d = main->deviceManager.getCurrentAudioDevice();
            // Speakers has two channels, so a count of 2 means that both are active. A device
            // opened for its inputs alone would not pass.
            return d != nullptr && d->isOpen() && d->getActiveOutputChannels().countNumberOfSetBits() == 2;
        }

        void setAutoTune (bool on)
        {
            AutoTuneSettings tune;
            tune.on = on;
            main->engine.setAutoTune (tune, MidiFxSettings());
        }

        // Every tool off and the input closed.
        void quiet()
        {
            // The same routing as the first row of the table below, with the third argument false.
            main->engine.setVocoderRouting (1, 0, false, false, 0.8f, 0.35f);
            setAutoTune (false);
            main->tunerOn = main->tunerOnMicrophone = main->spectrumOnMicrophone = false;
            main->engine.looper.source.store (0);
            main->engine.looper.state.store (LooperEngine::empty);
            // The flags above must be cleared first: the release keeps the input open as long as a
            // tool still needs it.
            main->updateAnalysisMicInput();
            main->releaseMicIfUnused();
        }
    };
}

TEST_F (SharedMicrophone, TheFirstListenerInOrderIsAnnounced)
{
    // Rows run from the first tool to be named to the last.
    const struct
    {
        const char* name;
        std::function<void (SharedMicrophone&)> turnOn;
        const char* status;
    } rows[] = {
        { "vocoder on Mic, synth carrier",
          [] (SharedMicrophone& t) { t.main->engine.setVocoderRouting (1, 0, true, false, 0.8f, 0.35f); },
          "Mic is listening to Mic. It sits on C4 until you play synth keys. Record prints it. Use headphones." },
        { "vocoder on Mic, Sampler carrier",
          [] (SharedMicrophone& t) { t.main->engine.setVocoderRouting (1, 1, true, false, 0.8f, 0.35f); },
          "Mic is listening to Mic. Play Sampler keys for the pitch. Record prints it. Use headphones." },
        { "Auto-Tune with the tuner",
          [] (SharedMicrophone& t)
          {
              // The tuner is on as well, so this row shows that Auto-Tune is named before it.
              t.main->tunerOn = t.main->tunerOnMicrophone = true;
              t.setAutoTune (true);
          },
          "Auto-Tune is listening to Mic. Record prints the tuned voice. Use headphones." },
        { "tuner", [] (SharedMicrophone& t) { t.main->tunerOn = t.main->tunerOnMicrophone = true; },
          "The tuner is listening to Mic." },
        { "spectrum", [] (SharedMicrophone& t) { t.main->spectrumOnMicrophone = true; },
          "The spectrum is listening to Mic." },
        { "looper recording from the input",
          [] (SharedMicrophone& t)
          {
              t.main->engine.looper.source.store (2);
              t.main->engine.looper.state.store (LooperEngine::recordingTake);
          },
          "The looper is listening to Mic." },
    };
    for (const auto& r : rows)
    {
        // A listener left over from the previous row could be named instead of this one, and an
        // input still open would hide a failed open.
        quiet();
        ASSERT_EQ (inputName(), "") << r.name;
        r.turnOn (*this);
        main->openMicInput (true);
        EXPECT_EQ (main->getLastStatusText(), r.status) << r.name;
        EXPECT_EQ (inputName(), "Mic") << r.name;
        EXPECT_TRUE (main->micInputActive()) << r.name;
        EXPECT_TRUE (outputOpen()) << r.name;
    }

    // A looper that only plays, or plays what the program plays, needs nothing.
    quiet();
    // Source 1 needs the microphone while a take is recorded, but here the looper only plays its
    // layers.
    main->engine.looper.source.store (1);
    main->engine.looper.state.store (LooperEngine::playingLayers);
    EXPECT_FALSE (main->micNeeded());
    // The looper's state still says playing, so this flag alone makes the microphone needed.
    main->looperOpeningMic = true;
    EXPECT_TRUE (main->micNeeded()) << "the looper's record command is opening it";
    main->looperOpeningMic = false;
    main->engine.looper.source.store (0);
    main->engine.looper.state.store (LooperEngine::recordingTake);
    EXPECT_FALSE (main->micNeeded());

    // Another input choice while a tool listens moves the input along.
    main->spectrumOnMicrophone = true;
    // Opens Mic for the spectrum first, so the new choice has an open input to move.
    main->updateAnalysisMicInput();
    main->setInputSource ("Line");
    EXPECT_EQ (inputName(), "Line");
}

TEST_F (SharedMicrophone, RefusalsRetryOnceThenKeepTheOutputPlaying)
{
    setAutoTune (true);

    // One refusal: the retry asks for channels 0 and 1 at the device's own
    // buffer size, and the input opens.
    script->refuseNextOpens = 1;
    // The first open uses up the one refusal and the second succeeds. 512 is the last entry in the
    // device's size list, which the driver reports as its default; the setup before asked for 128.
    main->openMicInput (true);
    EXPECT_EQ (inputName(), "Mic");
    EXPECT_EQ (script->lastOpenInputs.toInteger(), 0b11);
    EXPECT_EQ (script->lastOpenSize, 512);
    EXPECT_EQ (main->getLastStatusText(), "Auto-Tune is listening to Mic. Record prints the tuned voice. Use headphones.");

    // Two: the manager's text, and the output plays on as before.
    setAutoTune (false);
    main->closeAudioInput();
    // Goes back to 128 samples after the retry's 512. Without this, the size check below could not
    // tell the old setup from the retry's.
    ASSERT_EQ (main->applyDeviceSetup (false, {}, false, true, 128, 0.0), "");
    setAutoTune (true);
    script->refuseNextOpens = 2;
    // Both the first open and the retry are refused. The third open, which brings the old setup
    // back, succeeds because the refusal count has reached 0.
    main->openMicInput (true);
    EXPECT_EQ (main->getLastStatusText(), "The scripted device refused to open");
    EXPECT_EQ (inputName(), "");
    EXPECT_EQ (outputName(), "Speakers");
    EXPECT_TRUE (outputOpen());
    EXPECT_EQ (script->lastOpenSize, 128) << "the setup from before was applied again";

    // A silent refresh says nothing.
    script->refuseNextOpens = 2;
    // A marker text: a status written by the refresh would replace it.
    main->setStatus ("-");
    main->refreshMicInput();
    EXPECT_EQ (main->getLastStatusText(), "-");
    EXPECT_TRUE (outputOpen());

    // A saved input that is gone: the manager's text, the output kept.
    main->deviceChoice.inputChoice = "Gone";
    main->openMicInput (true);
    EXPECT_EQ (main->getLastStatusText(), "No such device: Gone");
    EXPECT_TRUE (outputOpen());
    EXPECT_EQ (outputName(), "Speakers");

    // A device that opens without error but gives no input channel.
    main->deviceChoice.inputChoice = "Mic";
    // The open returns no error text, so the failure shows only in the missing active input
    // channels and the status needs a text of its own.
    script->dropInputs = true;
    main->openMicInput (true);
    EXPECT_EQ (main->getLastStatusText(), "Could not open Mic");
    EXPECT_TRUE (outputOpen());
    EXPECT_EQ (outputName(), "Speakers");
}

TEST_F (SharedMicrophone, ResampleAndRecordingsLeaveTheDeviceAlone)
{
    // "Resample" is no microphone: the hint, the setup unchanged.
    main->setInputSource ("Resample");
    // Read after the source is chosen. Refused opens are counted too, so an equal count later
    // proves that the device was not even tried.
    const int opens = script->opens;
    setAutoTune (true);
    main->openMicInput (true);
    EXPECT_EQ (main->getLastStatusText(), "Choose a microphone as the input. The vocoder Mic, Auto-Tune, the looper, "
                                          "the tuner, and the spectrum follow it.");
    EXPECT_EQ (script->opens, opens);
    EXPECT_EQ (inputName(), "");

    // During a device or arranger recording the input is the recording's.
    main->deviceChoice.inputChoice = "Mic";
    // Both the announced and the silent path must hold back, under either flag. Auto-Tune is still
    // on, so there is a listener that wants the input.
    for (auto* flag : { &main->recording, &main->arrangeRecording })
    {
        *flag = true;
        main->openMicInput (true);
        main->refreshMicInput();
        EXPECT_EQ (script->opens, opens);
        *flag = false;
    }

    // The same request opens Mic once both flags are down, which shows that the flags were what
    // held it back.
    main->openMicInput (false);
    ASSERT_EQ (inputName(), "Mic");
    // With Auto-Tune off no tool listens any more, so only the recording flag can keep the input
    // open.
    setAutoTune (false);
    main->recording = true;
    main->releaseMicIfUnused();
    EXPECT_EQ (inputName(), "Mic") << "a recording keeps its input";
    main->recording = false;
}

TEST_F (SharedMicrophone, TheInputStaysWhileAnyoneListensAndClosesAfterTheLast)
{
    // This time the input is opened by the analysis update, not by a direct call to openMicInput.
    main->tunerOn = main->tunerOnMicrophone = true;
    main->updateAnalysisMicInput();
    EXPECT_EQ (main->getLastStatusText(), "The tuner is listening to Mic.");
    EXPECT_TRUE (main->engine.analysisUsesInput.load());
    ASSERT_EQ (inputName(), "Mic");

    // The tuner goes while the looper records from the mic: the input stays.
    main->engine.looper.source.store (1);
    main->engine.looper.state.store (LooperEngine::recordingTake);
    // tunerOnMicrophone stays true: turning the tuner itself off is enough to end its listening.
    main->tunerOn = false;
    main->updateAnalysisMicInput();
    // Whether the analysis reads the input and whether the device input is open are separate: the
    // first ends here while the looper keeps the second.
    EXPECT_FALSE (main->engine.analysisUsesInput.load());
    EXPECT_EQ (inputName(), "Mic");

    // The looper was the last: the input closes, the output plays on.
    main->engine.looper.state.store (LooperEngine::playingLayers);
    main->releaseMicIfUnused();
    EXPECT_EQ (inputName(), "");
    EXPECT_TRUE (outputOpen());
}
