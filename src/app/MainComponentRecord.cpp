#include "app/MainComponent.h"
#include "midi/XyFilterPanel.h"
#include "clips/WaveStrip.h"
#include "transport/BeatPanel.h"
#include "transport/LooperStop.h"
#include "transport/RecordTake.h"
#include "transport/TakeWriter.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

namespace
{
    // The take's clip with room for `count` more frames at recordFrames and
    // for their peaks (count is cut to the length limit first), or null when
    // no frame can go in: no clip, the limit reached, or no memory to grow
    // (`full` says the take must end).
    Clip* recordTakeRoom (MainComponent& m, int& count, bool& full)
    {
        full = m.recordOutOfMemory;
        if (count <= 0 || m.recordClipId.isEmpty() || m.recordOutOfMemory)
            return nullptr;
        const int row = m.clipIndexById (m.recordClipId);
        if (row < 0)
            return nullptr;
        auto& clip = m.clips[(size_t) row];

        const juce::int64 cap = m.recordCapSamples();
        if (m.recordFrames >= cap)
        {
            full = true;
            return nullptr;
        }
        count = (int) std::min<juce::int64> (count, cap - m.recordFrames);
        const int channels = m.recordChannels < 2 ? 1 : 2;

        try
        {
            if (clip.audio == nullptr)
                clip.audio = std::make_shared<juce::AudioBuffer<float>> (channels, 0);
            auto& audio = *clip.audio;
            if (audio.getNumChannels() != channels)
                audio.setSize (channels, audio.getNumSamples(), true, true, false);
            if (audio.getNumSamples() < m.recordFrames + count)
                audio.setSize (channels, (int) RecordTake::grownLength (m.recordFrames, count, m.recordRate, cap), true,
                               false, false);
            // And room for their peaks, so that writing them never allocates
            // (the drain writes while it reads the tap).
            auto& peaks = clip.capturePeaks;
            const size_t neededPeaks = peaks.size() + (size_t) count / RecordTake::peakStep + 1;
            if (peaks.capacity() < neededPeaks)
                peaks.reserve (std::max (neededPeaks, 2 * peaks.capacity()));
        }
        catch (const std::bad_alloc&)
        {
            // The take can not grow: it ends with what it holds.
            m.recordOutOfMemory = true;
            full = true;
            return nullptr;
        }
        return &clip;
    }

    // The bookkeeping of `count` frames just stored at recordFrames, whose
    // slice peaks are in and the loudest of them `loudest`: the output
    // meter, the newest peaks the strip shows, the take's length. True when
    // the take reached its limit.
    bool recordTakeGrew (MainComponent& m, Clip& clip, int count, float loudest)
    {
        const int channels = clip.audio->getNumChannels();
        if (! m.previewTransport.isPlaying())
            m.engine.pushOutputPeak (loudest);

        double width = 0.0, scale = 1.0;
        if (m.waveStrip != nullptr)
        {
            width = m.waveStrip->waveArea().getWidth();
            scale = m.waveStrip->pixelScale();
        }
        const auto keep = (size_t) std::max (480.0, std::round (width * (scale > 0.0f ? scale : 1.0)));
        if (clip.capturePeaks.size() > keep)
            clip.capturePeaks.erase (clip.capturePeaks.begin(), clip.capturePeaks.end() - (std::ptrdiff_t) keep);

        m.recordFrames += count;
        clip.sampleRate = m.recordRate;
        clip.channels = channels;
        clip.seconds = (double) m.recordFrames / m.recordRate;
        return m.recordFrames >= m.recordCapSamples();
    }
}

void MainComponent::flushRecordChunks (bool mayFinish)
{
    if (recordClipId.isEmpty() || inputTap.capturedFrames() < 1)
        return;
    const int channels = recordChannels < 2 ? 1 : 2;
    bool reached = false;
    // The tap's store is copied straight into the take, a chunk at a time,
    // and measured in the same pass; what the take can not hold is read out
    // and dropped.
    for (int ready = inputTap.capturedFrames(); ready > 0; ready = inputTap.capturedFrames())
    {
        const int wanted = std::min (ready, recordChunk.getNumSamples());
        int count = wanted;
        bool full = false;
        int got = 0;
        if (auto* clip = recordTakeRoom (*this, count, full))
        {
            TakeWriter writer (*clip, (int) recordFrames, channels);
            got = inputTap.readCaptureSpans (count, [&writer] (const float* const* store, int, int n) { writer.write (store, n); });
            const float loudest = writer.finish();
            if (got > 0 && recordTakeGrew (*this, *clip, got, loudest))
                full = true;
        }
        if (got < wanted)
            got += inputTap.readCapture (recordChunk.getArrayOfWritePointers(), channels, wanted - got);
        reached = reached || full;
        if (got < 1)
            break;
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
    refreshTransportButtons();
    if (! previewActive())
        stopTimerUnlessBusy();
}

void MainComponent::stopAll()
{
    padLooping = false;
    drumRack.stopAllVoices();

    // Every player stops: the drum sequence, the piano roll, the looper's
    // layers and its beat, each with its own lights.
    bool stopped = false;
    if (drumRack.isPlaying())
    {
        drumRack.setPlaying (false);
        stopped = true;
    }
    if (keyboardSynth.isRollPlaying())
    {
        keyboardSynth.setRollPlaying (false);
        stopped = true;
    }
    if (stopLooperPlayback (engine.looper))
        stopped = true;
    const bool beatWaiting = beatPanel != nullptr && std::exchange (beatPanel->playWhenReady, false);
    if (engine.beatPlayingShared.load() || beatWaiting)
    {
        engine.setBeatPlaying (false);
        if (beatPanel != nullptr)
            beatPanel->setPlaying (false);
        refreshLooperButton();
        stopped = true;
    }

    const bool r = recording.load(), a = arrangeRecording.load(), p = engine.isArrangePlaying();
    if (a || p)
        stopArrangement();
    if (r)
        finishRecording();

    stopped = stopped || p;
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
