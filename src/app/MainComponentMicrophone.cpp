#include "app/MainComponent.h"

// The microphone shared by the live tools: the vocoder on Mic, Auto-Tune,
// the looper recording from the input, the tuner and the spectrum. They all
// listen to the input chosen in the main window; it is opened for the first
// of them and closed when the last one goes. A device recording owns the
// input while it runs, and nothing here touches the device then.

namespace
{
    const char* const chooseMicrophoneText = "Choose a microphone as the input. The vocoder Mic, Auto-Tune, the "
                                             "looper, the tuner, and the spectrum follow it.";
}

bool MainComponent::analysisWantsMicrophone() const
{
    return (tunerOn && tunerOnMicrophone) || spectrumOnMicrophone;
}

bool MainComponent::micNeeded() const
{
    if (engine.vocoderUsesMic() || analysisWantsMicrophone() || engine.autoTuneOn.load())
        return true;
    const int source = engine.looper.source.load();
    const int state = engine.looper.state.load();
    return source != 0
        && (state == LooperEngine::waiting || state == LooperEngine::recordingTake || looperOpeningMic);
}

bool MainComponent::micInputActive() const
{
    const auto& choice = deviceChoice.inputChoice;
    if (choice.isEmpty() || choice == AudioDeviceChoice::resampleText || deviceChoice.activeInputCount() < 1)
        return false;
    return deviceManager.getAudioDeviceSetup().inputDeviceName == choice;
}

void MainComponent::openMicInput (bool announce)
{
    // An arranger take has the input open for itself as well.
    if (recording || arrangeRecording || ! micNeeded())
        return;
    const auto choice = deviceChoice.inputChoice;
    if (choice.isEmpty() || choice == AudioDeviceChoice::resampleText)
    {
        if (announce)
            setStatus (chooseMicrophoneText);
        return;
    }

    // The first user in this order is named.
    juce::String announcement;
    if (engine.vocoderUsesMic())
        announcement = "Mic is listening to " + choice
                     + (engine.vocoderCarrierIsSampler.load() ? ". Play Sampler keys for the pitch."
                                                              : ". It sits on C4 until you play synth keys.")
                     + " Record prints it. Use headphones.";
    else if (engine.autoTuneOn.load())
        announcement = "Auto-Tune is listening to " + choice + ". Record prints the tuned voice. Use headphones.";
    else if (analysisWantsMicrophone())
        announcement = (tunerOn && tunerOnMicrophone ? "The tuner is listening to " : "The spectrum is listening to ")
                     + choice + ".";
    else
        announcement = "The looper is listening to " + choice + ".";

    if (micInputActive())
    {
        if (announce)
            setStatus (announcement);
        return;
    }

    // The setup before the attempt is kept so that a refused input does not
    // leave the output closed.
    const auto before = deviceManager.getAudioDeviceSetup();
    const bool outputWasOpen = deviceManager.getCurrentAudioDevice() != nullptr;
    const auto error = deviceChoice.openInput (choice);
    const bool opened = error.isEmpty() && deviceChoice.activeInputCount() >= 1;
    if (! opened && outputWasOpen)
    {
        auto restore = before;
        deviceManager.setAudioDeviceSetup (restore, true);
    }
    if (! announce)
        return;
    if (opened)
        setStatus (announcement);
    else
        setStatus (error.isNotEmpty() ? error : "Could not open " + choice);
}

void MainComponent::refreshMicInput()
{
    if (micNeeded())
        openMicInput (false);
}

void MainComponent::releaseMicIfUnused()
{
    if (recording || arrangeRecording || micNeeded())
        return;
    closeAudioInput();
}

void MainComponent::updateAnalysisMicInput()
{
    const bool wants = analysisWantsMicrophone();
    if (engine.analysisUsesInput.exchange (wants) == wants)
        return;
    if (wants)
        openMicInput (true);
    else
        releaseMicIfUnused();
}
