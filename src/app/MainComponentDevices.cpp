/*
 * Connects the main component to the sound device and looks after the audio settings window and
 * the record button. Sound runs from previewTransport through engine into audioPlayer, and
 * deviceOutput is the callback the device manager calls for it. setupAudioDevices wires all of
 * this without opening a device; startSound opens one later from deviceChoice.stateFile, so setup
 * has to run first. Later device changes arrive in changeListenerCallback, which queues a refresh
 * of both device lists. shutdownAudioDevices takes the chain apart, and its order matters because
 * the device calls in from its own thread.
 */
#include "app/MainComponent.h"
#include "audio/AudioSettingsWindow.h"
#include "desktop/DesktopWindows.h"
#include "ui/MainWidgets.h"
#include "base/SettingsStore.h"
#include "base/DataFolders.h"
#include "base/Log.h"
#include "ui/DrawingHelpers.h"

void MainComponent::setupAudioDevices()
{
    deviceChoice.setStatus = [this] (const juce::String& text) { setStatus (text); };
    // Counts a recording into the arrangement too, while deviceRecording below reports the
    // recording flag alone.
    deviceChoice.anyRecording = [this] { return recording || arrangeRecording; };
    deviceChoice.deviceRecording = [this] { return recording.load(); };
    deviceChoice.refreshMicInput = [this] { refreshMicInput(); };
    deviceChoice.layout = [this] { resized(); };
    deviceChoice.inputChanged = [this]
    {
        // The panel pointer is set while the settings window is open and null otherwise, so an
        // input change with the window closed has nothing to refresh.
        if (audioSettingsPanel != nullptr)
            audioSettingsPanel->refresh();
    };

    // The device itself opens once the window is on screen (startSound);
    // everything it will call is in place from here.
    deviceChoice.stateFile = DataFolders::dataFolder().getChildFile ("audio-device.xml");
    engine.setSource (&previewTransport);
    engine.setTransport (&previewTransport);
    audioPlayer.setSource (&engine);
    deviceOutput.onDeviceError = [this] (const juce::String& error) { setStatus ("Audio output: " + error); };
    // The pointers are attached before addAudioCallback: if a device is already open, registering
    // can start callbacks at once, and they need the engine, the tap and the player in place.
    deviceOutput.attach (&engine, &inputTap, &audioPlayer);
    deviceManager.addAudioCallback (&deviceOutput);
    deviceManager.addChangeListener (this);

    hintOnHover (outputDeviceBox, "Output for Orvex. Pick an output pair on this interface, or another interface. "
                                  "The page still plays through the system sound output.");
    deviceChoice.outputList = &outputDeviceBox;
    outputDeviceBox.beforePopup = [this] { deviceChoice.fillOutputDeviceBox (outputDeviceBox); };
    outputDeviceBox.onChange = [this] { deviceChoice.playbackDeviceChosen (outputDeviceBox); };
    outputDeviceBox.setTextWhenNothingSelected (AudioDeviceChoice::noDeviceText);
    outputDeviceBox.setTextWhenNoChoicesAvailable (AudioDeviceChoice::noDeviceText);
    // addChildComponent leaves the box invisible, unlike addAndMakeVisible, so it stays hidden
    // until other code shows it. The input box and the record button below are added the same way.
    addChildComponent (outputDeviceBox);

    hintOnHover (inputDeviceBox, "Microphone, line, Desktop Audio, or Resample. Mic in Vocoder uses the microphone. "
                                 "Resample records what Orvex is playing. The metronome is left out.");
    deviceChoice.inputList = &inputDeviceBox;
    // Restored before the input list is first filled. An empty string means no input is picked,
    // which recordClicked relies on to choose between recording and showing a hint.
    deviceChoice.inputChoice = SettingsStore::sessionString ("inputDevice");
    inputDeviceBox.beforePopup = [this] { deviceChoice.refreshInputBox(); };
    inputDeviceBox.onChange = [this] { deviceChoice.inputSourceChosen (inputDeviceBox); };
    addChildComponent (inputDeviceBox);

    recordButton->onClick = [this] { recordClicked(); };
    refreshRecordButton();
    addChildComponent (*recordButton);

    // Until the device is tried (startSound).
    deviceStartupStatus = AudioDeviceChoice::soundReadyText;
}

void MainComponent::startSound()
{
    if (soundStarted)
        return;
    // Set before the device is opened, so a second call returns at once even if it comes while the
    // open is still under way.
    soundStarted = true;
    // A device opened before (a driver chosen already) is kept as it is.
    juce::String openError;
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        openError = deviceChoice.open (deviceChoice.stateFile);
    // Asked for again because open may just have created the device. After a failed open it is
    // null and the tap keeps the capture rate it had.
    if (auto* device = deviceManager.getCurrentAudioDevice())
        inputTap.setCaptureRate (device->getCurrentSampleRate());
    deviceChoice.fillOutputDeviceBox (outputDeviceBox);
    deviceChoice.refreshInputBox();
    refreshMicInput();
    deviceStartupStatus = deviceChoice.startupStatus (openError);
    // Only a failure is news: the hint is on the status line from the start.
    // Another message the start put on the line meanwhile (a browser that
    // did not start) stays, with this one after it.
    if (! deviceChoice.deviceOpen())
    {
        // An empty line or one of the three known start texts may be replaced. Any other message
        // is kept and the failure is added after it, unless it is already part of the line: "Page
        // failed." followed by "No output." reads "Page failed. No output."
        const auto shown = lastStatusText;
        if (shown.isEmpty() || shown == routineStatus || shown == AudioDeviceChoice::soundReadyText || shown == startNotice)
        {
            showStartupStatus();
        }
        else if (! shown.contains (deviceStartupStatus))
        {
            writeLogLine ("ERROR", deviceStartupStatus);
            showStartNotice (shown + " " + deviceStartupStatus, true);
        }
    }
}

void MainComponent::shutdownAudioDevices()
{
    // The render lets go of the recorder before anything else goes.
    engine.resampleTap.store (nullptr);
    // Stops the input side as well, before the callback that feeds it is taken away.
    inputTap.recording.store (false);
    closeAudioSettings();
    deviceManager.removeChangeListener (this);
    // Once removeAudioCallback has returned, the device thread no longer runs deviceOutput. The
    // pointers behind it may be cleared after that, not before, or a running callback could lose
    // them midway.
    deviceManager.removeAudioCallback (&deviceOutput);
    deviceOutput.attach (nullptr, nullptr, nullptr);
    audioPlayer.setSource (nullptr);
    deviceManager.closeAudioDevice();
    // deviceChoice holds the plain addresses of the two boxes, so they are dropped here and a
    // later refresh cannot reach boxes that are being destroyed.
    deviceChoice.outputList = nullptr;
    deviceChoice.inputList = nullptr;
}

// A device change (opened, closed, another rate or driver) reaches the two
// device lists and the preview's gain on the message thread, once the
// broadcaster's own call has returned.
void MainComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &deviceManager)
        return;
    // The queued call can run after this component is gone, so it carries a weak reference and
    // checks alive as well before touching anything.
    juce::WeakReference<MainComponent> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (self == nullptr || ! self->alive)
            return;
        // Leaves the output box alone while deviceChoice is filling it, so a change that arrives
        // in the middle does not start a second fill.
        if (! self->deviceChoice.fillingOutput)
            self->deviceChoice.fillOutputDeviceBox (self->outputDeviceBox);
        self->deviceChoice.refreshInputBox();
        self->applyPreviewGain();
    });
}

void MainComponent::showAudioSettings()
{
    if (recording)
    {
        setStatus ("Stop the recording before changing audio settings.");
        return;
    }
    // One settings window exists at a time: a second request brings the open one to the front and
    // refreshes its panel.
    if (audioSettingsWindow != nullptr)
    {
        audioSettingsWindow->toFront (true);
        if (audioSettingsPanel != nullptr)
            audioSettingsPanel->refresh();
        return;
    }
    juce::WeakReference<MainComponent> self (this);
    audioSettingsWindow = std::make_unique<AudioSettingsWindow> (deviceChoice, [self]
    {
        if (self != nullptr)
            self->closeAudioSettings();
    });
    // A plain pointer into the window, which owns the panel. It is valid for as long as the window
    // is, and closeAudioSettings clears it.
    audioSettingsPanel = &audioSettingsWindow->getPanel();
    audioSettingsWindow->centreWithSize (audioSettingsWindow->getWidth(), audioSettingsWindow->getHeight());
    DesktopWindows::showDialog (*audioSettingsWindow, this);
    audioSettingsPanel->grabKeyboardFocus();
}

// Does nothing when no window is open, so shutdown can call it without checking. The panel pointer
// is cleared before the window is destroyed, because inputChanged tests that pointer before using
// it.
void MainComponent::closeAudioSettings()
{
    if (audioSettingsWindow == nullptr)
        return;
    audioSettingsPanel = nullptr;
    audioSettingsWindow->setLookAndFeel (nullptr);
    audioSettingsWindow.reset();
}

void MainComponent::refreshRecordButton()
{
    // A paused recording shows the idle grey, although the recording flags are still set.
    const bool lit = (pageRecording || recording) && ! recordPaused;
    auto normal = MainHelpers::loadIcon ("circle.svg", juce::Colour (lit ? 0xffef0101 : 0xff9197a1), false);
    auto over = MainHelpers::loadIcon ("circle.svg", juce::Colour (lit ? 0xffff5a5a : 0xffffffff), false);
    recordButton->setImages (normal.get(), over.get(), over.get());
    refreshXyFilterRecordDot();
}

void MainComponent::recordClicked()
{
    // The button starts a recording and does not stop one: with any of the three kinds running it
    // just points to Stop.
    if (pageRecording || recording || arrangeRecording)
    {
        setStatus ("Already recording. Press Stop to finish.");
        return;
    }
    if (deviceChoice.inputChoice.isNotEmpty())
    {
        recordInput();
        return;
    }
    setStatus ("Play a sound on the page to capture it. Pick an input, then Record, for a microphone or other source.");
}
