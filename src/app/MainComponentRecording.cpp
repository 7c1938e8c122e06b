/*
 * Arms the recorder from a device input or from the engine's own mix, and turns the finished take
 * into a clip. Both ways in set the take's rate, channels and length, prepare the tap with its
 * recording flag down, add the row that receives the audio and start the timer. Finishing runs the
 * other way: it disarms the tap, drains what is left into the row, closes the input and hands the
 * audio to deliverCapture. The take's state lives in members shared with flushRecordChunks and
 * cancelRecording.
 */
#include "app/MainComponent.h"
#include "midi/XyFilterPanel.h"
#include "base/Log.h"
#include "clips/ClipSound.h"
#include "transport/RecordTake.h"

namespace
{
    // At 48000 Hz one tick brings about 1584 frames, far below the 131072 that recordChunk holds.
    constexpr int recordTimerMs = 33;
}

// The main component's device recordings (an input, or "Resample": the
// engine's own mix): arming and disarming the recorder, opening and closing
// the device input, and delivering the finished take as a clip.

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
    if (previewActive())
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

    // A device with eight active inputs still gives a stereo take.
    recordChannels = std::min (inputs, 2);
    const double rate = device->getCurrentSampleRate();
    // The rate must not stay at zero, since recordTakeGrew divides by it to get the clip's
    // seconds.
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
    // Comes after the rate and channels are set, because the new row copies them. It also sets
    // recordClipId, without which flushRecordChunks returns at once.
    addRecordClip (name);
    recording = true;
    inputTap.recording.store (true);
    refreshTransportButtons();
    startTimer (recordTimerMs);

    const bool limited = maxCaptureSeconds > 0.0;
    if (engine.vocoderUsesMic())
        setStatus (limited ? "Recording " + name + " through the vocoder, up to " + maxCaptureLengthText() + "."
                           : "Recording " + name + " through the vocoder. Press Stop to finish.");
    else
        setStatus (limited ? "Recording " + name + " up to " + maxCaptureLengthText() + "."
                           : "Recording " + name + ". Press Stop to finish.");
    refreshWave();
}

// Records the engine's mix without opening a device input. A playing preview is not stopped here,
// unlike in recordInput.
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
    // The engine gets the tap last, once its rate, channels and flags are in place;
    // finishRecording takes it away first.
    engine.resampleTap.store (&inputTap);
    addRecordClip ("Resample");
    recording = true;
    refreshTransportButtons();
    startTimer (recordTimerMs);
    setStatus (maxCaptureSeconds > 0.0
                   ? "Recording the output up to " + maxCaptureLengthText() + ". The metronome is left out."
                   : juce::String ("Recording the output. The metronome is left out. Press Stop to finish."));
    refreshWave();
}

void MainComponent::finishRecording()
{
    if (xyFilterPanel != nullptr)
        xyFilterPanel->recordDot.setToggleState (false, juce::dontSendNotification);
    // recordFinishing stays set until the input is closed, so a nested call in between returns
    // here.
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

    // Needs recordClipId and recordFrames, so it runs before they are reset. It passes false
    // because the take is already being finished.
    flushRecordChunks (false);
    const auto lost = InputTap::lostText (inputTap.droppedFrames(), recordRate);
    const bool outOfMemory = recordOutOfMemory;
    // The take's values are kept in locals, since the members are cleared before the clip is
    // delivered.
    const auto id = recordClipId;
    const auto frames = (int) recordFrames;
    const double rate = recordRate;
    const int channels = recordChannels > 1 ? 2 : 1;
    recording = false;
    recordClipId = {};
    recordFrames = 0;
    recordOutOfMemory = false;

    const auto closeError = closeAudioInput();
    recordFinishing = false;
    refreshTransportButtons();
    if (! previewActive())
        stopTimerUnlessBusy();

    const int row = clipIndexById (id);
    if (row < 0)
        return;
    auto& clip = clips[(size_t) row];
    if (frames < 1 || clip.audio == nullptr)
    {
        removeClips ({ id });
        refreshClipViews();
        refreshWave();
        setStatus ("Nothing was recorded");
        refreshMicInput();
        return;
    }

    // The grown buffer is cut to the take in place (no copy: a take that
    // ran out of memory must still be deliverable).
    auto take = std::move (clip.audio);
    // Drops the spare room that recordTakeRoom added ahead of the audio, so the buffer's length is
    // exactly the frames recorded.
    take->setSize (channels, frames, true, false, true);
    std::shared_ptr<juce::AudioBuffer<float>> both;
    try
    {
        both = std::make_shared<juce::AudioBuffer<float>> (MainHelpers::toBothEars (*take));
        clip.bothEarsMade = RecordTake::bothEarsMade (*take, *both);
    }
    catch (const std::bad_alloc&)
    {
        // No room for a copy with both ears: the take is kept as it came.
        both = std::move (take);
        clip.bothEarsMade = false;
    }
    // Frees the recorded buffer before delivery when a copy was made; after the fallback above it
    // is already null.
    take.reset();

    Capture capture;
    capture.id = id;
    capture.name = clip.name;
    capture.sampleRate = rate;
    capture.bitDepth = 32;
    capture.bitFloat = true;
    capture.channels = both->getNumChannels();
    capture.frames = both->getNumSamples();
    capture.expectedChunks = 1;
    deliverCapture (capture, std::move (both), nullptr, {});

    // Later messages replace earlier ones, so lost frames win over running out of memory, and that
    // over a close error.
    if (closeError.isNotEmpty())
        setStatus (closeError);
    if (outOfMemory)
        setStatus ("Not enough memory to record more. The take so far is kept.");
    if (lost.isNotEmpty())
    {
        writeLogLine ("ERROR", lost);
        setStatus (lost);
    }
    refreshMicInput();
}
