#include "app/MainComponent.h"
#include "app/Log.h"

// The main component's device recordings (an input, or "Resample": the
// engine's own mix). The take's clip, its timer drain and Pause belong to
// the recording commands; what is here arms and disarms the recorder, opens
// and closes the device input and reports the end of a take.

void MainComponent::recordInput()
{
    const auto name = deviceChoice.inputChoice;
    if (name == AudioDeviceChoice::resampleText)
    {
        recordOutput();
        return;
    }
    if (name.isEmpty())
    {
        setStatus ("Pick a microphone or other input, then Record.");
        return;
    }
    if (previewTransport.isPlaying())
        stopPlayback();

    const auto error = deviceChoice.openInput (name);
    const int inputs = deviceChoice.activeInputCount();
    auto* device = deviceManager.getCurrentAudioDevice();
    if (error.isNotEmpty() || inputs < 1 || device == nullptr)
    {
        closeAudioInput();
        setStatus (error.isNotEmpty() ? error : "Could not open " + name);
        return;
    }

    recordChannels = std::min (inputs, 2);
    const double rate = device->getCurrentSampleRate();
    recordRate = rate > 0.0 ? rate : 48000.0;
    recordFrames = 0;
    recordPaused = false;
    // The message thread sets every flag before it arms the recorder.
    inputTap.recording.store (false);
    inputTap.setCaptureRate (recordRate);
    inputTap.resetCapture();
    inputTap.captureChannels.store (recordChannels);
    inputTap.paused.store (false);
    inputTap.resampling.store (false);
    inputTap.unityGain.store (false);
    inputTap.mixSecond.store (false);
    recording = true;
    inputTap.recording.store (true);
    refreshRecordButton();

    if (engine.vocoderUsesMic())
        setStatus ("Recording " + name + " through the vocoder. Press Stop to finish.");
    else
        setStatus ("Recording " + name + ". Press Stop to finish.");
}

void MainComponent::recordOutput()
{
    const double rate = engine.sharedSampleRate.load();
    recordRate = rate >= 1000.0 ? rate : 48000.0;
    recordChannels = 2;
    recordFrames = 0;
    recordPaused = false;
    inputTap.recording.store (false);
    inputTap.setCaptureRate (recordRate);
    inputTap.resetCapture();
    inputTap.captureChannels.store (2);
    inputTap.paused.store (false);
    inputTap.resampling.store (true);
    inputTap.unityGain.store (true);
    inputTap.mixSecond.store (false);
    inputTap.recording.store (true);
    engine.resampleTap.store (&inputTap);
    recording = true;
    refreshRecordButton();
    setStatus ("Recording the output. The metronome is left out. Press Stop to finish.");
}

void MainComponent::finishRecording()
{
    if (! recording || recordFinishing)
        return;
    recordFinishing = true;
    engine.resampleTap.store (nullptr);
    inputTap.recording.store (false);
    inputTap.paused.store (false);
    inputTap.resampling.store (false);
    inputTap.unityGain.store (false);
    inputTap.stopMixingSecondStream();
    recordPaused = false;

    // What is left in the recorder (the clip's share is the recording
    // commands'; here the frames are only counted).
    juce::AudioBuffer<float> rest (2, 8192);
    for (int got = 1; got > 0;)
    {
        got = inputTap.readCapture (rest.getArrayOfWritePointers(), 2, rest.getNumSamples());
        recordFrames += got;
    }
    const auto lost = InputTap::lostText (inputTap.droppedFrames(), recordRate);

    recording = false;
    recordFrames = 0;
    const auto closeError = closeAudioInput();
    recordFinishing = false;
    refreshRecordButton();

    if (closeError.isNotEmpty())
        setStatus (closeError);
    if (lost.isNotEmpty())
    {
        writeLogLine ("ERROR", lost);
        setStatus (lost);
    }
    refreshMicInput();
}
