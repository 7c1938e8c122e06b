/*
 * Shows the pitch and key of the selected clip or of a live sound in the tuner panel. The clip is
 * read by refreshTuner, live sound by tickTuner from the engine's analysis rings; tunerLiveSource
 * decides between them: above 0 is a live ring, 0 the clip, -1 not yet decided. Pitch is read at
 * once, while key estimates run on analysisPool and return through the message thread. A change of
 * source or of A4 clears the key and raises tunerGeneration, so a late estimate cannot reach the
 * display.
 */
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "base/BackgroundWork.h"
#include "clips/ClipReadings.h"
#include "clips/TunerPanel.h"
#include "clips/analysis/RingReads.h"
#include "clips/analysis/SpectrumPanel.h"
#include "clips/MetadataLines.h"

#include <cmath>

namespace
{
    // The pointer leads into the vector itself, so it must not be kept across a change of the
    // list.
    const Clip* findClip (const std::vector<Clip>& clips, const juce::String& id)
    {
        for (auto& clip : clips)
            if (clip.id == id)
                return &clip;
        return nullptr;
    }

    // The buffer's address in hex. It tells two live buffers apart but says nothing of their
    // contents, and an address can return after a buffer is freed.
    juce::String bufferIdentity (const Clip::SharedAudio& audio)
    {
        return juce::String::toHexString ((juce::pointer_sized_int) audio.get());
    }
}

void MainComponent::setupTuner()
{
    tunerPanel = std::make_unique<TunerPanel>();
    auto& panel = *tunerPanel;
    // A stored value that is not a number, or not an item of the box, reads as 440.
    const auto stored = SettingsStore::loadSession().getProperty ("concertA", {});
    const bool numeric = stored.isInt() || stored.isInt64() || stored.isDouble();
    panel.a4Box.setSelectedId (numeric ? SettingsStore::sessionInt ("concertA", 440, 432, 448) : 440, juce::dontSendNotification);
    // ComboBox reports 0 when no item is selected, which is what an id absent from the box leaves
    // behind.
    if (panel.a4Box.getSelectedId() == 0)
        panel.a4Box.setSelectedId (440, juce::dontSendNotification);
    concertA = panel.a4Box.getSelectedId();
    // The setting is stored inverted. It is applied before onToggle is assigned, so restoring it
    // does not write it back.
    panel.setOn (! SettingsStore::sessionBool ("tunerOff"));
    // The Auto-Tune page is attached by setupAutoTune.
    panel.showAutoTune (nullptr, false);

    panel.onToggle = [this] (bool on)
    {
        SettingsStore::setSessionBool ("tunerOff", ! on);
        if (on)
        {
            refreshTuner();
            setStatus ("Tuner on.");
        }
        else
        {
            // Empty texts with a pitch of -1 blank the display.
            tunerPanel->setReading ({}, {}, -1.0);
            setStatus ("Tuner off.");
        }
        updateAnalysisMicWish();
    };
    panel.a4Box.onChange = [this]
    {
        const int id = tunerPanel->a4Box.getSelectedId();
        // An empty selection reports 0; returning here keeps the last real A4 in concertA.
        if (id < 400)
            return;
        concertA = id;
        SettingsStore::setSessionInt ("concertA", id);
        if (spectrumPanel != nullptr)
            spectrumPanel->setConcertA (id);
        setAutoTune (autoTuneApplied, false);   // the Auto-Tune takes A4 from concertA
        // The shown key was estimated against the old A4. Clearing tunerRequest lets refreshTuner
        // ask again for the same clip, and the new generation shuts out jobs still running.
        tunerKey.clear();
        tunerRequest.clear();
        ++tunerGeneration;
        refreshTuner();
    };
    panel.sourceBox.onChange = [this]
    {
        // -1 matches no source, so the tickTuner call below sees a change and starts from a clean
        // state instead of waiting for the next tick.
        tunerLiveSource = -1;
        tunerClipId.clear();
        updateAnalysisMicWish();
        tickTuner();
    };
    panel.tunerTab.onClick = [this] { setTunerTab (false); };
    panel.autoTuneTab.onClick = [this] { setTunerTab (true); };
    addChildComponent (panel);
    if (auto* toggle = deviceButton (sectionTuner))
        toggle->setTooltip ("Tuner for the selected clip. It opens on A, then moves to the note it hears. The line shows "
                            "sharp or flat. 440 is the usual A. Auto-Tune tunes your microphone to a key and scale as you sing.");
    setupSpectrum();
}

// This switch is separate from the panel's own on/off state, and a reading needs both. Forgetting
// the clip id makes refreshTuner reset the panel and the pitch tracker.
void MainComponent::setTunerOn (bool on)
{
    tunerOn = on;
    tunerLiveSource = -1;
    if (on)
    {
        tunerClipId.clear();
        refreshTuner();
    }
    updateAnalysisMicWish();
}

void MainComponent::setTunerTab (bool autoTune)
{
    tunerPanel->showAutoTune (tunerPanel->autoTunePanel, autoTune);
    // Must come before refreshTuner, which returns at once while a live source above 0 is set.
    tunerLiveSource = -1;
    updateAnalysisMicWish();
    if (! autoTune)
    {
        tunerClipId.clear();
        refreshTuner();
    }
    resized();
}

// Works out whether the tuner and the spectrum have the microphone chosen as their source, then
// passes it on. The two boxes number it differently, 10 here and 9 there. The tuner's Auto choice
// does not count as a wish.
void MainComponent::updateAnalysisMicWish()
{
    tunerOnMicrophone = tunerPanel != nullptr && tunerPanel->isOn() && tunerPanel->tunerTabShown()
                        && tunerPanel->sourceId() == 10;
    spectrumOnMicrophone = spectrumOn && spectrumPanel != nullptr && spectrumPanel->isOn() && spectrumPanel->live
                           && spectrumPanel->sourceBox.getSelectedId() == 9;
    updateAnalysisMicInput();
}

// Limits refreshes to about 14 a second. A call within 70 ms of the last one is dropped, not
// postponed.
void MainComponent::refreshTunerSoon()
{
    if (! tunerOn)
        return;
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (now - tunerLastRefreshMs < 70.0)
        return;
    tunerLastRefreshMs = now;
    refreshTuner();
}

void MainComponent::refreshTuner()
{
    // While a live source holds the display the clip must not overwrite it; 0 and -1 both let the
    // clip through.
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
    // takeTunerKey clamps the crop start the same way, so the two values can be compared when the
    // estimate comes back.
    const int start = std::clamp (clip->cropStart, 0, length - 1);
    const int end = MainHelpers::cropEndSample (*clip);

    // While the clip plays, read around the playhead.
    int readStart = start, readEnd = end;
    // The transport may be playing another row, or playingRow may point past the list, so range
    // and id are both checked before its position is used.
    const bool previewed = playingRow >= 0 && playingRow < (int) clips.size()
                           && clips[(size_t) playingRow].id == clip->id;
    const double position = previewTransport.getCurrentPosition();
    if (previewed && position >= 0.0 && previewTransport.isPlaying())
    {
        // A quarter of a second, or the length of 4096 samples at 44.1 kHz plus 8 if that is
        // longer. At 44100 Hz that is max (11025, 4104) = 11025.
        const int span = std::max ((int) std::lround (rate / 4.0), (int) std::ceil (rate * 4096.0 / 44100.0) + 8);
        // The playhead counts from the crop start. With start 0, 2.0 s at 44100 Hz and a span of
        // 11025, the window begins at 88200 - 5512 = 82688 and ends at 93713. Near the crop's
        // edges it is pinned or shortened.
        const double centre = start + std::round (position * rate) - span / 2;
        readStart = (int) std::clamp (centre, (double) start, (double) std::max (end - 1, start));
        readEnd = std::min (end, readStart + span);
    }

    // The samples are read as stored; the clip's pitch setting is added to the result, as it is to
    // the key name below.
    const auto reading = MainHelpers::transposeReading (
        MainHelpers::readPitch (*clip->audio, readStart, readEnd, rate, concertA), clip->pitch);

    if (clip->id != tunerClipId)
    {
        tunerPanel->reset();
        // Clip and live readings share this one tracker, so a new clip must not inherit the last
        // pitch of the old sound.
        auto& tracker = MainHelpers::tunerTracker();
        tracker.previousPitch = -1.0;
        tracker.confidence = -1;
        tunerClipId = clip->id;
    }

    if (clip->key.isNotEmpty())
    {
        tunerKey = clip->key;
        // The "list|" prefix differs from an estimate's request, so if the clip's key is emptied
        // later, the next refresh starts a job.
        tunerRequest = "list|" + clip->id + "|" + clip->key;
    }
    else
    {
        // Holds what the estimate depends on: clip, crop, A4 and buffer. An unchanged request
        // starts no second job, even if the first one found no key.
        const juce::String request = clip->id + "|" + juce::String (start) + "|" + juce::String (end) + "|"
                                     + juce::String (concertA) + "|" + bufferIdentity (clip->audio);
        if (request != tunerRequest)
        {
            tunerRequest = request;
            tunerKey.clear();
            const int generation = ++tunerGeneration;
            juce::WeakReference<MainComponent> weak (this);
            // The job gets its own hold on the buffer and copies of the values, never the clip
            // pointer, because the list can change while it runs.
            auto audio = clip->audio;
            const auto id = clip->id;
            const double a4 = concertA;
            analysisPool.addJob (new BackgroundWork::FnJob ([weak, audio, rate, start, end, a4, request, generation, id]
            {
                auto key = MainHelpers::estimateKey (*audio, start, end, 96, rate, a4);
                // Members are touched on the message thread alone, and the weak reference is
                // tested there, since the window may be gone by then.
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

// An estimate has two separate uses. It is stored in its clip if that clip is unchanged, even when
// another is now selected, and it is shown if it still answers the current request.
void MainComponent::takeTunerKey (const juce::String& key, const juce::String& clipId, const Clip::SharedAudio& audio,
                                  int start, int end, const juce::String& request, int generation)
{
    if (shuttingDown)
        return;

    // The job holds its buffer until here, so a new buffer at a reused
    // address can never pass for the one that was read.
    if (key.isNotEmpty())
    {
        const int index = clipIndexById (clipId);
        if (index >= 0)
        {
            auto& clip = clips[(size_t) index];
            // -1 can never equal the job's start, so a clip that has lost its audio fails the test
            // below.
            const int clipStart = clip.hasAudio() ? std::clamp (clip.cropStart, 0, clip.numSamples() - 1) : -1;
            // A key the user edited wins, and so does a changed crop: an estimate for 0 to 88200
            // is dropped if the clip now starts at 44100.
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

    // Both are tested because refreshTuner's path for a clip with a known key changes the request
    // without raising the generation.
    if (generation == tunerGeneration && request == tunerRequest)
    {
        tunerKey = key;
        refreshTuner();
    }
}

//==============================================================================
int MainComponent::tunerSourceNow()
{
    const int id = tunerPanel->sourceId();
    // Ids above 1 are a fixed choice shifted by 2: id 2 gives 0, the selected clip, and id 10
    // gives ring 8.
    if (id > 1)
        return id - 2;

    // Auto: the first instrument (or a fresh microphone) that sounds.
    const double now = juce::Time::getMillisecondCounterHiRes();
    float newest[2048];
    // The order is the priority: the first ring above the threshold wins, even if a later one is
    // louder.
    for (int ring : { EngineRoute::sampler, EngineRoute::synth, EngineRoute::piano, EngineRoute::input })
    {
        const auto& r = engine.analysisRings[ring];
        const auto written = RingReads::count (r);
        if (ring == EngineRoute::input)
        {
            // An unchanged count means the microphone ring still holds old sound, which must not
            // pass for a live one.
            if (written == tunerMicSeen)
                continue;
            tunerMicSeen = written;
        }
        const int n = RingReads::copyNewest (r, written, 2048, newest);
        if (RingReads::tailRms (newest, n, n) > 0.003f)
        {
            tunerHeardMs = now;
            return ring;
        }
    }
    // Keeps the source through gaps between notes. Last heard at 10000 ms, it still holds at 11499
    // and gives way to the clip at 11500.
    if (tunerLiveSource > 0 && now - tunerHeardMs < 1500.0)
        return tunerLiveSource;
    return 0;
}

void MainComponent::tickTuner()
{
    if (! tunerOn || tunerPanel == nullptr || ! tunerPanel->isOn() || ! tunerPanel->tunerTabShown()
        || ! tunerPanel->isShowing())
        return;

    const int s = tunerSourceNow();
    // Whatever was gathered from the old source is dropped. The ring position starts at the
    // present count, so sound written before the switch is not taken as fresh.
    if (s != tunerLiveSource)
    {
        tunerLiveSource = s;
        tunerHistoryWrite = tunerHistoryFill = 0;
        tunerRingSeen = s >= 0 && s < EngineRoute::ringCount ? RingReads::count (engine.analysisRings[s]) : 0;
        tunerKey.clear();
        tunerRequest.clear();
        ++tunerGeneration;
        tunerTicks = 0;
        tunerSilentTicks = 0;
        tunerPanel->reset();
        auto& tracker = MainHelpers::tunerTracker();
        tracker.previousPitch = -1.0;
        tracker.confidence = -1;
        // The clip is refreshed once at the switch; later ticks with source 0 return without work.
        if (s == 0)
        {
            tunerClipId.clear();
            refreshTuner();
            return;
        }
    }
    else if (s == 0)
        return;
    if (s < 0 || s >= EngineRoute::ringCount)
        return;

    // A rate that is not a usable number gives no reading.
    const double rate = engine.sharedSampleRate.load();
    const bool rateUsable = std::isfinite (rate) && rate >= 1000.0 && rate <= 1.0e6;
    const auto& ring = engine.analysisRings[s];
    const auto written = RingReads::count (ring);
    // Unsigned subtraction stays right when the counter wraps: from 4294967290 to 10 is 16 new
    // samples. The cap equals the largest copy made below.
    const int fresh = (int) std::min<std::uint32_t> (written - tunerRingSeen, 12288u);
    tunerRingSeen = written;

    std::vector<float> copy;
    int copied = 0;
    if (rateUsable)
    {
        // Eight seconds of sound, 384000 samples at 48 kHz. A changed size starts the history
        // afresh, because old samples belong to another rate.
        const int size = std::max ((int) (8.0 * rate), 1);
        if ((int) tunerHistory.size() != size)
        {
            tunerHistory.assign ((size_t) size, 0.0f);
            tunerHistoryWrite = tunerHistoryFill = 0;
        }
        const int o = (int) std::ceil (rate * 4096.0 / 44100.0);
        // At 44100 Hz o is 4096 and the copy 8192; at 96000 it is 8917 and 8981; at 192000 the cap
        // gives 12288.
        const int bufferSize = o < 8128 ? 8192 : std::min (o, 12224) + 64;
        copy.resize ((size_t) bufferSize);
        copied = RingReads::copyNewest (ring, written, bufferSize, copy.data());
    }

    // An unusable rate leaves the copy empty, and the test stops before reading it. Quiet ticks
    // return before the append, so they neither fill the history nor count towards the next key.
    // The note stays for eight such ticks and is blanked on the ninth, with the key kept.
    if (! rateUsable || fresh == 0 || RingReads::tailRms (copy.data(), copied, 2048) < 0.002f)
    {
        if (++tunerSilentTicks >= 9)
            tunerPanel->setReading ({}, tunerKey, -1.0);
        return;
    }
    tunerSilentTicks = 0;

    // The newest samples of this tick join the history; counts are capped by
    // what was copied, so nothing is read past the copy.
    const int size = (int) tunerHistory.size();
    const int append = std::min (fresh, copied);
    for (int i = copied - append; i < copied; ++i)
    {
        tunerHistory[(size_t) tunerHistoryWrite] = copy[(size_t) i];
        tunerHistoryWrite = (tunerHistoryWrite + 1) % size;
    }
    tunerHistoryFill = std::min (tunerHistoryFill + append, size);

    // Above about 132 kHz the copy is shorter than the reader needs: the
    // newest stretch of the history serves instead.
    const int need = (int) std::ceil (rate * 4096.0 / 44100.0 + 2.0);
    MainHelpers::PitchReading reading;
    if (copied >= need)
    {
        float* channels[] = { copy.data() };
        reading = MainHelpers::readPitch (juce::AudioBuffer<float> (channels, 1, copied), 0, copied, rate, concertA);
    }
    else if (tunerHistoryFill >= need)
    {
        juce::AudioBuffer<float> recent (1, need);
        for (int i = 0; i < need; ++i)
            recent.setSample (0, i, tunerHistory[(size_t) ((tunerHistoryWrite - need + i + size) % size)]);
        reading = MainHelpers::readPitch (recent, 0, need, rate, concertA);
    }

    // The key, every 30th tick, from at least 1.5 s of history, one job at a time.
    const int ticksBefore = tunerTicks++;
    if (ticksBefore > 28 && tunerHistoryFill >= (int) (1.5 * rate) && ! tunerKeyBusy)
    {
        tunerTicks = 0;
        tunerKeyBusy = true;
        auto history = std::make_shared<juce::AudioBuffer<float>> (1, tunerHistoryFill);
        // In a full history the oldest sample sits at the write position: with size 384000 and
        // write 1000 this gives 1000. The copy is needed because later ticks overwrite the ring
        // while the job reads.
        const int oldest = (tunerHistoryWrite - tunerHistoryFill + size) % size;
        for (int i = 0; i < tunerHistoryFill; ++i)
            history->setSample (0, i, tunerHistory[(size_t) ((oldest + i) % size)]);
        const int generation = tunerGeneration;
        const double a4 = concertA;
        juce::WeakReference<MainComponent> weak (this);
        analysisPool.addJob (new BackgroundWork::FnJob ([weak, history, rate, a4, generation]
        {
            auto key = MainHelpers::estimateKey (*history, 0, history->getNumSamples(), 96, rate, a4);
            juce::MessageManager::callAsync ([weak, key, generation]
            {
                if (auto* main = weak.get())
                    main->takeLiveTunerKey (key, generation);
            });
        }), true);
    }

    tunerPanel->setReading (reading.valid ? reading.name : juce::String(), tunerKey, reading.valid ? reading.midi : -1.0);
}

void MainComponent::takeLiveTunerKey (const juce::String& key, int generation)
{
    if (shuttingDown)
        return;
    // Freed before the generation is checked; otherwise a stale result would block all later key
    // jobs. An empty key leaves the shown one in place.
    tunerKeyBusy = false;
    if (generation == tunerGeneration && key.isNotEmpty())
        tunerKey = key;
}
