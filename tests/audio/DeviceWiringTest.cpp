#include "app/MainComponent.h"
#include "ui/MainWidgets.h"
#include "base/SettingsStore.h"
#include "audio/AudioSettingsWindow.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

// The main component opens the device manager once its sound starts (the
// window starts it after its first frame), plays the engine through its
// player and keeps at most one audio settings window.
TEST (DeviceWiring, StartUpWiresThePlayerAndTheSettingsWindowOpensOnce)
{
    TempFolder data (true);
    SettingsStore::setSessionString ("inputDevice", "Studio Mic");
    (data / "audio-device.xml").replaceWithText ("\x01\x02 binary");

    auto main = std::make_unique<MainComponent>();
    EXPECT_EQ (main->audioPlayer.getCurrentSource(), &main->engine);
    main->startSound();
    // What the machine offers decides: a device, an error, or none at all.
    EXPECT_TRUE (main->deviceStartupStatus == "Play a sound on the page and it is captured. Record is for a microphone or other input."
                 || main->deviceStartupStatus.startsWith ("Audio output: ")
                 || main->deviceStartupStatus == "Could not open a sound device, so Orvex plays nothing. Choose one in Options > Audio settings.")
        << main->deviceStartupStatus;
    EXPECT_EQ (main->inputDeviceBox.getText(), "Studio Mic");
    EXPECT_EQ (main->inputDeviceBox.getItemText (main->inputDeviceBox.getNumItems() - 1), "Resample");

    main->showAudioSettings();
    ASSERT_NE (main->audioSettingsWindow, nullptr);
    auto* first = main->audioSettingsWindow.get();
    main->showAudioSettings();
    EXPECT_EQ (main->audioSettingsWindow.get(), first);
    EXPECT_EQ (main->audioSettingsWindow->getName(), "Audio settings");

    main->setInputSource ("Resample");
    EXPECT_EQ (main->audioSettingsPanel->inputList.getText(), "Resample");

    main->closeAudioSettings();
    EXPECT_EQ (main->audioSettingsWindow, nullptr);
    EXPECT_EQ (main->audioSettingsPanel, nullptr);

    main->recording = true;
    main->showAudioSettings();
    EXPECT_EQ (main->audioSettingsWindow, nullptr);
    EXPECT_EQ (main->getLastStatusText(), "Stop the recording before changing audio settings.");
    main->recording = false;

    // The Record button: "Resample" records the output, refused while something
    // records, a hint without an input.
    main->recordButton->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (main->getLastStatusText(), "Recording the output. The metronome is left out. Press Stop to finish.");
    main->recordClicked();
    EXPECT_EQ (main->getLastStatusText(), "Already recording. Press Stop to finish.");
    main->finishRecording();
    EXPECT_FALSE (main->recording.load());
    main->setInputSource ("");
    main->recordClicked();
    EXPECT_EQ (main->getLastStatusText(), "Play a sound on the page to capture it. Pick an input, then Record, for a microphone or other source.");
    main->arrangeRecording = true;
    main->recordClicked();
    EXPECT_EQ (main->getLastStatusText(), "Already recording. Press Stop to finish.");
    main->arrangeRecording = false;
    EXPECT_NE (main->recordButton->getNormalImage(), nullptr);

    // A device that fails mid-run puts its error in the status line.
    main->deviceOutput.audioDeviceError ("The device was unplugged");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (main->getLastStatusText(), "Audio output: The device was unplugged");

    main->showAudioSettings();   // an open window goes with the main component
    main.reset();
}

// A change of the device manager refills both device lists and puts the
// preview's gain back, after the broadcaster's call has returned.
TEST (DeviceWiring, ADeviceChangeRefillsBothListsAndTheGain)
{
    TempFolder data (true);
    auto main = std::make_unique<MainComponent>();
    main->startSound();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    const int inputs = main->inputDeviceBox.getNumItems(), outputs = main->outputDeviceBox.getNumItems();
    ASSERT_GT (inputs, 0);
    const float gain = main->previewTransport.getGain();

    main->inputDeviceBox.clear (juce::dontSendNotification);
    main->outputDeviceBox.clear (juce::dontSendNotification);
    main->previewTransport.setGain (0.125f);
    main->deviceManager.sendSynchronousChangeMessage();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (main->inputDeviceBox.getNumItems(), inputs);
    EXPECT_EQ (main->outputDeviceBox.getNumItems(), outputs);
    EXPECT_FLOAT_EQ (main->previewTransport.getGain(), gain);

    // Once the component is going, a late change does nothing.
    main->deviceManager.sendChangeMessage();
    main.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}
