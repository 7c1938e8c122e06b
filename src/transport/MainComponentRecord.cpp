#include "app/MainComponent.h"
#include "midi/XyFilterPanel.h"
#include "clips/WaveStrip.h"
#include "transport/RecordTake.h"

#include <cmath>

// The recorder's growing clip: the "capturing" row a take fills, the drain
// of the capture tap at every timer tick, the length limit, and the Stop
// command for everything that runs.

juce::int64 MainComponent::recordCapSamples() const
{
    return RecordTake::capSamples (recordRate, maxCaptureSeconds);
}

void MainComponent::addRecordClip (const juce::String& name)
{
    Clip clip;
    clip.id = "in-" + juce::Uuid().toDashedString().toLowerCase();
    clip.name = name;
    clip.status = "capturing";
    clip.sampleRate = recordRate;
    clip.channels = recordChannels;
    recordClipId = clip.id;
    recordOutOfMemory = false;
    insertClip (0, std::move (clip));
    refreshClipViews();
    // Selecting the new row stops nothing.
    const juce::ScopedValueSetter<bool> guard (selectionGuard, true);
    selectClipRow (0);
}

bool MainComponent::appendRecordChunk (int tapStart, int count)
{
    if (count <= 0 || recordClipId.isEmpty() || recordOutOfMemory)
        return recordOutOfMemory;
    const int row = clipIndexById (recordClipId);
    if (row < 0)
        return false;
    auto& clip = clips[(size_t) row];

    const juce::int64 cap = recordCapSamples();
    if (recordFrames >= cap)
        return true;
    count = (int) std::min<juce::int64> (count, cap - recordFrames);
    const int channels = recordChannels < 2 ? 1 : 2;

    try
    {
        if (clip.audio == nullptr)
            clip.audio = std::make_shared<juce::AudioBuffer<float>> (channels, 0);
        auto& audio = *clip.audio;
        if (audio.getNumChannels() != channels)
            audio.setSize (channels, audio.getNumSamples(), true, true, false);
        if (audio.getNumSamples() < recordFrames + count)
            audio.setSize (channels, (int) RecordTake::grownLength (recordFrames, count, recordRate, cap), true, false,
                           false);
    }
    catch (const std::bad_alloc&)
    {
        // The take can not grow: it ends with what it holds.
        recordOutOfMemory = true;
        return true;
    }

    auto& audio = *clip.audio;
    const int at = (int) recordFrames;
    for (int ch = 0; ch < channels; ++ch)
    {
        if (recordChunk.hasBeenCleared())
            audio.clear (ch, at, count);
        else
            audio.copyFrom (ch, at, recordChunk, std::min (ch, recordChunk.getNumChannels() - 1), tapStart, count);
    }

    float loudest = 0.0f;
    for (int i = 0; i < count; i += RecordTake::peakStep)
    {
        const int n = std::min (RecordTake::peakStep, count - i);
        float peak = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            peak = std::max (peak, RecordTake::channelPeak (audio, ch, at + i, n));
        clip.capturePeaks.push_back (std::min (peak, 1.0f));
        loudest = std::max (loudest, peak);
    }
    if (! previewTransport.isPlaying())
        engine.pushOutputPeak (loudest);

    double width = 0.0, scale = 1.0;
    if (waveStrip != nullptr)
    {
        width = waveStrip->waveArea().getWidth();
        scale = waveStrip->pixelScale();
    }
    const auto keep = (size_t) std::max (480.0, std::round (width * (scale > 0.0f ? scale : 1.0)));
    if (clip.capturePeaks.size() > keep)
        clip.capturePeaks.erase (clip.capturePeaks.begin(), clip.capturePeaks.end() - (std::ptrdiff_t) keep);

    recordFrames += count;
    clip.sampleRate = recordRate;
    clip.channels = channels;
    clip.seconds = (double) recordFrames / recordRate;
    return recordFrames >= cap;
}

void MainComponent::flushRecordChunks (bool mayFinish)
{
    if (recordClipId.isEmpty() || inputTap.capturedFrames() < 1)
        return;
    const int channels = recordChannels < 2 ? 1 : 2;
    bool reached = false;
    for (int got = 1; got > 0;)
    {
        got = inputTap.readCapture (recordChunk.getArrayOfWritePointers(), channels, recordChunk.getNumSamples());
        if (got > 0 && appendRecordChunk (0, got))
            reached = true;
    }
    if (clipIndexById (recordClipId) >= 0)
    {
        refreshWave();
        clipTable.repaint();
    }
    updateWorkBar();
    if (reached && mayFinish)
        finishRecording();
}

void MainComponent::cancelRecording()
{
    if (xyFilterPanel != nullptr)
        xyFilterPanel->recordDot.setToggleState (false, juce::dontSendNotification);
    if (! recording.load())
        return;
    engine.resampleTap.store (nullptr);
    inputTap.recording.store (false);
    inputTap.paused.store (false);
    inputTap.resampling.store (false);
    inputTap.unityGain.store (false);
    inputTap.stopMixingSecondStream();
    recording = false;
    recordPaused = false;
    recordClipId = {};
    recordFrames = 0;
    recordFinishing = false;
    recordOutOfMemory = false;
    closeAudioInput();
    refreshMicInput();
    refreshRecordButton();
    if (! previewActive())
        stopTimerUnlessBusy();
}

void MainComponent::stopAll()
{
    padLooping = false;
    drumRack.stopAllVoices();
    if (waveShowsBeat && engine.beatPlayingShared.load())
        toggleBeatPlay();

    const bool r = recording.load(), a = arrangeRecording.load(), p = engine.isArrangePlaying();
    if (a || p)
        stopArrangement();
    if (r)
        finishRecording();

    bool stopped = p;
    for (const auto& clip : clips)
    {
        if (clip.status == "capturing" && ! clip.id.startsWith ("in-"))
        {
            stopCapture (clip.id);
            stopped = true;
            break;
        }
    }
    if (previewActive())
    {
        stopPlayback();
        stopped = true;
    }
    if (! r && ! a)
        setStatus (stopped ? "Stopped" : "Nothing to stop");
}
