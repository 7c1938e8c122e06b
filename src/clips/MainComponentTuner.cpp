/*
 * Feeds the tuner panel with the pitch and key of the selected clip. refreshTuner reads the pitch
 * directly, but hands a missing key to analysisPool; the answer returns through the message queue
 * to takeTunerKey, which may store it in the clip and refreshes the panel again. tunerRequest and
 * tunerGeneration tie an answer to the question that is still current, so late results don't reach
 * the panel. refreshTunerSoon is the rate-limited way in for frequent callers.
 */
#include "app/MainComponent.h"
#include "app/MainHelpers.h"
#include "clips/ClipReadings.h"
#include "clips/TunerPanel.h"
#include "export/MetadataLines.h"

#include <cmath>

namespace
{
    // The pointer refers into the vector, so it must not be kept past a change to the clip list.
    const Clip* findClip (const std::vector<Clip>& clips, const juce::String& id)
    {
        for (auto& clip : clips)
            if (clip.id == id)
                return &clip;
        return nullptr;
    }

    juce::String bufferIdentity (const Clip::SharedAudio& audio)
    {
        return juce::String::toHexString ((juce::pointer_sized_int) audio.get());
    }
}

void MainComponent::setupTuner()
{
    concertA = MainHelpers::sessionInt ("concertA", 440, 432, 448);
    tunerPanel = std::make_unique<TunerPanel>();
    // Set before onToggle is assigned, so restoring the stored state does not trigger a refresh.
    tunerPanel->setOn (! MainHelpers::sessionBool ("tunerOff"));
    tunerPanel->onToggle = [this] (bool) { refreshTuner(); };
    addChildComponent (*tunerPanel);
}

void MainComponent::setTunerOn (bool on)
{
    tunerOn = on;
    // Forgetting the clip makes the next refresh treat it as new, which resets the panel and the
    // tracker.
    if (on)
        tunerClipId.clear();
    refreshTuner();
}

void MainComponent::refreshTunerSoon()
{
    if (! tunerOn)
        return;
    const double now = juce::Time::getMillisecondCounterHiRes();
    // Calls within 70 ms of the last accepted one are dropped, not postponed, which allows about
    // 14 refreshes a second.
    if (now - tunerLastRefreshMs < 70.0)
        return;
    tunerLastRefreshMs = now;
    refreshTuner();
}

void MainComponent::refreshTuner()
{
    if (! tunerOn || tunerPanel == nullptr || ! tunerPanel->isOn() || tunerLiveSource > 0)
        return;

    const Clip* clip = findClip (clips, selectedClipId);
    if (clip == nullptr || ! clip->hasAudio())
    {
        tunerPanel->setReading ({}, {}, -1.0);
        return;
    }

    const int length = clip->numSamples();
    const double rate = clip->sampleRate;
    const int start = std::clamp (clip->cropStart, 0, length - 1);
    const int end = MainHelpers::cropEndSample (*clip);

    // While the clip plays, read around the playhead.
    int readStart = start, readEnd = end;
    const bool previewed = playingRow >= 0 && playingRow < (int) clips.size()
                           && clips[(size_t) playingRow].id == clip->id;
    const double position = previewTransport.getCurrentPosition();
    if (previewed && position >= 0.0 && previewTransport.isPlaying())
    {
        const int span = std::max ((int) std::lround (rate / 4.0), (int) std::ceil (rate * 4096.0 / 44100.0) + 8);
        // Despite its name this is the left edge of the window, half a span before the playhead.
        // At 44100 Hz span is 11025, so 2 seconds into a crop starting at 0 the read covers 82688
        // to 93713. Near the crop's end the window gets shorter.
        const double centre = start + std::round (position * rate) - span / 2;
        readStart = (int) std::clamp (centre, (double) start, (double) std::max (end - 1, start));
        readEnd = std::min (end, readStart + span);
    }

    // The pitch is read from the unshifted audio, so the clip's own shift is applied to the
    // result; the key below is treated the same way.
    const auto reading = MainHelpers::transposeReading (
        MainHelpers::readPitch (*clip->audio, readStart, readEnd, rate, concertA), clip->pitch);

    if (clip->id != tunerClipId)
    {
        tunerPanel->reset();
        auto& tracker = MainHelpers::tunerTracker();
        tracker.previousPitch = -1.0;
        tracker.confidence = -1;
        tunerClipId = clip->id;
    }

    if (clip->key.isNotEmpty())
    {
        tunerKey = clip->key;
        // Replacing the request makes an estimate still under way fail the check in takeTunerKey,
        // so it can't displace the clip's own key.
        tunerRequest = "list|" + clip->id + "|" + clip->key;
    }
    else
    {
        const juce::String request = clip->id + "|" + juce::String (start) + "|" + juce::String (end) + "|"
                                     + juce::String (concertA) + "|" + bufferIdentity (clip->audio);
        // An unchanged request queues nothing, even when its answer was empty. Without this, the
        // refresh at the end of takeTunerKey would start the same job again and again.
        if (request != tunerRequest)
        {
            tunerRequest = request;
            tunerKey.clear();
            // Tells apart two equal requests, as when the selection moves from one clip to another
            // and back: only the newer answer reaches the panel.
            const int generation = ++tunerGeneration;
            // The job can outlive this component, so it holds a weak reference, looked at on the
            // message thread, and its own copies of what it needs from the clip.
            juce::WeakReference<MainComponent> weak (this);
            auto audio = clip->audio;
            const auto id = clip->id;
            const double a4 = concertA;
            analysisPool.addJob (new MainHelpers::FnJob ([weak, audio, rate, start, end, a4, request, generation, id]
            {
                auto key = MainHelpers::estimateKey (*audio, start, end, 96, rate, a4);
                juce::MessageManager::callAsync ([weak, key, id, audio, start, end, request, generation]
                {
                    if (auto* main = weak.get())
                        main->takeTunerKey (key, id, audio, start, end, request, generation);
                });
            }), true);
        }
    }

    tunerPanel->setReading (reading.valid ? reading.name : juce::String(),
                            MainHelpers::transposeKeyName (tunerKey, clip->pitch),
                            reading.valid ? reading.midi : -1.0);
}

void MainComponent::takeTunerKey (const juce::String& key, const juce::String& clipId, const Clip::SharedAudio& audio,
                                  int start, int end, const juce::String& request, int generation)
{
    if (shuttingDown)
        return;

    // The job holds its buffer until here, so a new buffer at a reused
    // address can never pass for the one that was read.
    if (key.isNotEmpty())
    {
        // The clip is looked up again by id, as the list may have changed meanwhile. The key is
        // stored only if buffer and crop are still those that were read, even if another clip is
        // now selected.
        const int index = clipIndexById (clipId);
        if (index >= 0)
        {
            auto& clip = clips[(size_t) index];
            // -1 never equals a requested start, which is 0 or more, so a clip without audio is
            // passed over.
            const int clipStart = clip.hasAudio() ? std::clamp (clip.cropStart, 0, clip.numSamples() - 1) : -1;
            if (clip.key.isEmpty() && ! clip.keyEdited && clip.audio == audio
                && clipStart == start && MainHelpers::cropEndSample (clip) == end)
            {
                clip.key = key;
                MainHelpers::writeClipInfoLines (clip);
                refreshClipViews();
                saveClipList();
            }
        }
    }

    if (generation == tunerGeneration && request == tunerRequest)
    {
        tunerKey = key;
        refreshTuner();
    }
}
