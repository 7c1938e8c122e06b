/*
 * Turns the selected clip into a playing, paused or positioned preview. playClip records the wish
 * in previewStart, then either opens the file already on disk or has a job write it;
 * previewFileWritten passes the result to openPreview, which loads the transport and sends the
 * clip's settings to the engine. Seek, pause and pitch changes then act on that loaded source.
 * Transport time is clip time divided by previewSpeed, so positions are converted whenever they
 * cross between the two.
 */
#include "app/MainComponent.h"
#include "clips/WaveStrip.h"
#include "base/Log.h"
#include "clips/ClipPreviewFile.h"
#include "clips/EditSection.h"
#include "clips/PreviewTimer.h"

#include <algorithm>
#include <cmath>

// The clip preview: the file it plays, the transport source, seeking,
// pausing and the engine values of the playing clip.

juce::File MainComponent::previewFileLocation() const
{
    return DataFolders::dataFolder().getChildFile ("Preview").getChildFile ("preview.wav");
}

// The rate is part of the key that playClip and openPreview compare, so another device rate can
// call for another file. The override counts only while no device is open.
double MainComponent::outputDeviceRate() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getCurrentSampleRate();
    return previewDeviceRateOverride;
}

// Counts a start that still waits for its file, a pause, and the short run of the playhead after
// the audio has ended.
bool MainComponent::previewActive() const
{
    if (previewStart.has_value())
        return true;
    if (playingRow < 0 || previewSource == nullptr)
        return false;
    return previewTransport.isPlaying() || previewPaused || previewClockRunning;
}

void MainComponent::setPlayerSource (juce::PositionableAudioSource* source, double rate)
{
    // The source and the pending seek change under one lock. A seek meant for the old source is
    // withdrawn, since its position may mean nothing in the new one.
    const juce::SpinLock::ScopedLockType lock (engine.transportLock);
    engine.pendingSeekSeconds.store (-1.0);
    // Kept so that stopPreviewTransport can set the same source again at the same rate.
    playerSourceRate = source != nullptr && rate > 0.0 ? rate : 0.0;
    previewTransport.setSource (source, 0, nullptr, playerSourceRate, 2);
}

void MainComponent::stopPreviewTransport()
{
    if (! previewTransport.isPlaying())
        return;
    auto* device = deviceManager.getCurrentAudioDevice();
    // The transport's stop waits for an audio callback to notice it, so it is called only while a
    // device is running such callbacks.
    if (device != nullptr && device->isPlaying())
    {
        previewTransport.stop();
        return;
    }
    // Giving the transport its source again stops it without a wait; the
    // place it had reached is kept.
    const auto at = previewTransport.getNextReadPosition();
    setPlayerSource (previewSource.get(), playerSourceRate);
    previewTransport.setNextReadPosition (at);
}

// Called between stopping the transport and setting its position, so that a seek requested during
// play cannot move it away from that place afterwards.
void MainComponent::cancelPendingSeek()
{
    const juce::SpinLock::ScopedLockType lock (engine.transportLock);
    engine.pendingSeekSeconds.store (-1.0);
}

void MainComponent::stopTimerUnlessBusy()
{
    // The main component's timer also serves the input and output takes and
    // the arranger's recording.
    if (! recording.load() && ! arrangeRecording.load())
        stopTimer();
}

// unloadPreview leaves the buttons and clip views alone because playClip also uses it in the
// middle of a start; a plain stop has to refresh them here.
void MainComponent::stopPlayback()
{
    unloadPreview();
    refreshTransportButtons();
    refreshClipViews();
}

void MainComponent::unloadPreview()
{
    // A start that waits for its file is dropped; the file is still
    // written, for the next Play of the same sound.
    previewStart.reset();
    previewPaused = previewPositionedOnly = previewClockRunning = false;
    previewLastPosition = -1.0;
    playheadSeconds = lastPlayheadOut = -1.0;
    runoutStarted = false;
    runoutPosition = 0.0;
    previewSpeed = 1.0;
    // From here on the clip counts as not loaded, and the sync methods called without a playing
    // row send neutral values.
    playingRow = -1;
    playStart = 0;
    playLength = 0;
    stopTimerUnlessBusy();
    if (waveStrip != nullptr)
        waveStrip->setPlayhead (true, -1.0f);
    stopPreviewTransport();
    // The transport holds only a pointer to the source, so it has to let go before previewSource
    // is destroyed.
    setPlayerSource (nullptr, 0.0);
    previewSource.reset();
}

// A negative row means the selected one, and seconds is a place within the played region. With
// startNow false the clip is only loaded and positioned. The method may return before anything is
// loaded, with previewStart still waiting for the file.
void MainComponent::playClip (int row, bool startNow, double seconds)
{
    if (row < 0)
        row = selectedClipRow();
    if (row < 0 || row >= (int) clips.size())
    {
        setStatus (clips.empty() ? "No clips to preview" : "Select a clip to preview");
        return;
    }
    if (! clips[(size_t) row].hasAudio())
    {
        setStatus ("That clip is not ready to preview yet");
        return;
    }
    // A NaN or infinite place would spoil the later position sums, so it becomes the beginning.
    if (! std::isfinite (seconds))
        seconds = 0.0;

    if (shownPad >= 0 || waveShowsSampler || waveShowsBeat)
    {
        shownPad = -1;
        waveShowsSampler = waveShowsBeat = false;
        waveSourceKey = {};
        refreshWave();
    }
    if (waveStrip != nullptr && waveStrip->loopTicked())
        clips[(size_t) row].loop = true;

    // Nothing of the previous preview plays while the new one starts.
    unloadPreview();

    const auto& clip = clips[(size_t) row];
    const auto file = previewFileLocation();
    // Checked before previewStart is set, so a folder that cannot be used leaves no start waiting.
    if (! ClipPreview::usablePrivateFolder (file.getParentDirectory()))
    {
        setStatus ("Could not create " + file.getParentDirectory().getFullPathName());
        refreshClipViews();
        return;
    }

    PreviewStart start;
    start.clipId = clip.id;
    start.key = ClipPreview::FileKey::of (clip, outputDeviceRate());
    start.startNow = startNow;
    start.seconds = seconds;
    previewStart = start;

    // A job that writes another sound is not waited for any more.
    if (previewJobStop != nullptr && ! start.key.sameSound (previewJobKey))
    {
        // The job shares this flag and can still read it after the pointer here is reset. An empty
        // previewJobStop is what lets a new job be made below.
        previewJobStop->store (true);
        previewJobStop.reset();
    }

    // The file of this very sound is on disk: it plays now, from the one
    // descriptor it was checked through.
    if (start.key.sameSound (previewFileKey))
        if (auto opened = previewFileKey.openIfUnchanged (file))
        {
            openPreview (std::move (opened));
            return;
        }

    // Otherwise a job writes it, unless one already does.
    if (previewJobStop == nullptr)
    {
        auto stop = std::make_shared<std::atomic<bool>> (false);
        previewJobStop = stop;
        previewJobKey = start.key;
        // Each job carries its own number, by which previewFileWritten tells the newest job's
        // answer from an older one.
        const int generation = ++previewJobGeneration;
        if (previewPool == nullptr)
            previewPool = std::make_unique<BackgroundWork::Pool> (1);
        juce::Component::SafePointer<MainComponent> safe (this);
        auto job = std::make_unique<ClipPreview::WriteJob> (file, clip, outputDeviceRate(), stop,
            [safe, generation] (ClipPreview::FileKey key, std::shared_ptr<ClipPreview::OpenFile> opened, bool written, juce::String error)
            {
                // The result is handed over to the message thread, because the clips and the
                // preview state are used there.
                juce::MessageManager::callAsync ([safe, generation, key, opened, written, error]
                {
                    // Nothing starts playing once the program is closing.
                    if (auto* self = safe.getComponent(); self != nullptr && self->alive && ! self->closeBegun)
                        self->previewFileWritten (generation, key, opened, written, error);
                });
            });
        previewPool->addJob (job.release(), true);
    }

    // The row is selected without the selection's stop rule.
    const bool guard = selectionGuard;
    selectionGuard = true;
    if (selectedClipRow() != row)
        selectClipRow (row);
    selectionGuard = guard;
    if (startNow)
        setStatus ("Starting: " + clip.name);
    refreshTransportButtons();
    refreshClipViews();
}

// A start held by Pause, or one meant only to position the clip, does not count.
bool MainComponent::previewStarting() const
{
    return previewStart.has_value() && previewStart->startNow;
}

// Looks the clip up by its id, since rows can shift while the file is being made. A result below
// zero covers both no waiting start and a clip that is gone.
int MainComponent::previewStartRow() const
{
    return previewStart.has_value() ? clipIndexById (previewStart->clipId) : -1;
}

// Runs once for each finished job, including those that have been overtaken. A good file opens the
// preview if its sound is still the one waited for, whichever job wrote it.
void MainComponent::previewFileWritten (int generation, ClipPreview::FileKey key, std::shared_ptr<ClipPreview::OpenFile> file,
                                        bool written, const juce::String& error)
{
    const bool current = generation == previewJobGeneration;
    // Only the newest job may clear the flag; an older answer would otherwise make a job that is
    // still running look finished.
    if (current)
        previewJobStop.reset();
    if (written)
        previewFileKey = key;
    // A start waits only for the file of its own sound.
    if (! previewStart.has_value() || ! previewStart->key.sameSound (key))
        return;
    if (written)
    {
        openPreview (std::move (file));
        return;
    }
    // The failure of an overtaken job is not reported, because a newer one may still deliver the
    // same sound.
    if (! current)
        return;
    previewStart.reset();
    setStatus (error.isNotEmpty() ? error : juce::String ("Could not open the preview"));
    refreshTransportButtons();
    refreshClipViews();
}

void MainComponent::openPreview (std::shared_ptr<ClipPreview::OpenFile> file)
{
    if (! previewStart.has_value())
        return;
    // The start is taken out before anything else happens, so that a failure below leaves none
    // behind and playClip can set a new one.
    const auto start = *std::exchange (previewStart, std::nullopt);
    const int row = clipIndexById (start.clipId);
    if (row < 0 || ! clips[(size_t) row].hasAudio())
    {
        // The clip went while its sound was made.
        refreshTransportButtons();
        refreshClipViews();
        return;
    }
    // The clip's sound changed while the file was made: make it again.
    if (! ClipPreview::FileKey::of (clips[(size_t) row], outputDeviceRate()).sameSound (start.key))
    {
        playClip (row, start.startNow, start.seconds);
        if (previewStart.has_value())
        {
            // playClip builds a fresh start that knows nothing of a pause or a loop request, so
            // both are carried over while it still waits.
            previewStart->paused = start.paused;
            previewStart->loop = start.loop;
        }
        return;
    }

    const auto& clip = clips[(size_t) row];
    const double seconds = start.seconds;
    // Read through the descriptor the file was written or checked through,
    // never by its name again.
    std::unique_ptr<juce::AudioFormatReader> reader (
        file != nullptr ? formatManager.createReaderFor (ClipPreview::readStream (std::move (file))) : nullptr);
    if (reader == nullptr)
    {
        setStatus ("Could not open the preview");
        refreshTransportButtons();
        refreshClipViews();
        return;
    }
    const double readerRate = reader->sampleRate > 0.0 ? reader->sampleRate : start.key.fileRate;
    // Passing true makes the source own the reader and delete it, which is why the reader is
    // released here.
    previewSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
    previewSource->setLooping (clip.loop || start.loop);

    previewSpeed = EditSection::pitchRatio (clip.pitch, clip.fine);
    int regionStart = 0, regionEnd = 0;
    EditSection::cropRegion (clip, regionStart, regionEnd);
    engine.setClipArpSource (clip.audio, regionStart, regionEnd, clip.sampleRate, (float) previewSpeed);
    // Declaring a higher source rate makes the transport read faster. With a 48000 Hz file and a
    // ratio of 2 it is told 96000, so 3 s of the clip play in 1.5 s at a higher pitch.
    setPlayerSource (previewSource.get(), readerRate * previewSpeed);

    // Row and length have to be set before the sync calls that follow, since those find the clip
    // through playingRow and limit the fades by playLength.
    playingRow = row;
    applyArpSettings (false);
    playStart = regionStart;
    playLength = EditSection::playedLength (regionEnd - regionStart, clip.editLength);
    syncPlayerFadesAndEnvelope();
    syncPlayerVolume();
    syncPlayerPanWidth();

    if (seconds > 0.0)
    {
        // A place 3 s into the region at a speed of 2 is 1.5 s for the transport.
        previewTransport.setPosition (seconds / previewSpeed);
        previewLastPosition = seconds;
        previewClockPosition = previewTransport.getCurrentPosition() * previewSpeed;
        previewClockRatio = previewSpeed;
        previewClockMs = juce::Time::getMillisecondCounterHiRes();
    }

    applyPreviewGain();
    // The filters and effects get this clip's values before the transport starts, so they are in
    // place from the first sound.
    resetClipCutFilters (true);
    pushClipEq (true);
    pushClipColor (true);
    pushClipLimiter (true);
    pushClipFx (true);
    pushClipGlitch (true);
    pushClipDynamics (true);
    previewHasReverse = clip.glitchOn && clip.glitchKind == 2;

    // The row is selected without the selection's stop rule.
    const auto select = [this, row]
    {
        const bool guard = selectionGuard;
        selectionGuard = true;
        if (selectedClipRow() != row)
            selectClipRow (row);
        selectionGuard = guard;
    };

    if (start.startNow)
    {
        previewTransport.start();
        previewClockRunning = true;
        previewClockPosition = previewTransport.getCurrentPosition() * previewSpeed;
        previewClockRatio = previewSpeed;
        previewClockMs = juce::Time::getMillisecondCounterHiRes();
        lastTickTime = previewClockMs;
        startTimer (PreviewTimer::tickMs);
        clipInfoLine (clips[(size_t) row], readerRate);
        if (seconds > 0.0)
            movePlayhead (clips[(size_t) row], true, seconds);
        select();
        const auto& playing = clips[(size_t) row];
        showPlayingStatus (playing.name, playing.loop);
    }
    else
    {
        previewPaused = true;
        // A start that Pause held becomes a true pause, which Play resumes. One made by a seek is
        // only positioned, and Play then begins at the start of the clip.
        previewPositionedOnly = ! start.paused;
        previewClockRunning = false;
        previewLastPosition = std::max (seconds, 0.0);
        movePlayhead (clips[(size_t) row], true, previewLastPosition);
        select();
    }
    refreshTransportButtons();
    refreshClipViews();
}

// Takes a sample index within the whole clip. A loaded clip moves at once, playing or not; one
// that is not loaded is loaded at that place without starting.
void MainComponent::seekPreview (int sample)
{
    if (waveShowsSampler || waveShowsBeat)
        return;
    const int row = selectedClipRow();
    if (row < 0 || row >= (int) clips.size())
        return;
    const auto& clip = clips[(size_t) row];
    if (! clip.hasAudio() || ! (clip.sampleRate > 0.0) || clip.numSamples() < 1)
    {
        setStatus ("That clip is not ready to preview yet");
        return;
    }
    const bool loaded = row == playingRow && previewSource != nullptr && playLength > 0;
    int start = 0, end = 0;
    EditSection::cropRegion (clip, start, end);
    int length = std::max (1, end - start);
    if (loaded)
    {
        // A loaded clip is measured against the region it was loaded with, not against the crop
        // read just above.
        start = playStart;
        length = playLength;
    }
    // The index is held inside the region and counted from its start. At 48000 Hz, with the region
    // starting at sample 48000, sample 72000 gives 0.5 s; a click before the start gives 0.
    const double t = (double) (juce::jlimit (start, start + length - 1, sample) - start) / clip.sampleRate;

    if (! loaded)
    {
        playClip (row, false, t);
        return;
    }
    const double ratio = previewSpeed > 0.0 ? previewSpeed : 1.0;
    if (previewTransport.isPlaying() && ! previewPaused)
    {
        engine.pendingSeekSeconds.store (t / ratio);
        previewPaused = previewPositionedOnly = false;
        previewLastPosition = t;
        previewClockRunning = true;
        previewClockPosition = t;
        previewClockRatio = ratio;
        previewClockMs = juce::Time::getMillisecondCounterHiRes();
        movePlayhead (clip, true, t);
        if (! previewTransport.isPlaying())
            previewTransport.start();
        if (! isTimerRunning())
            startTimer (PreviewTimer::tickMs);
    }
    else
    {
        // Moving a paused clip keeps it paused and resumable. A clip that was not paused by the
        // user stays merely positioned.
        const bool wasPaused = previewPaused && ! previewPositionedOnly;
        stopPreviewTransport();
        cancelPendingSeek();
        previewTransport.setPosition (t / ratio);
        previewPaused = true;
        previewPositionedOnly = ! wasPaused;
        previewClockRunning = false;
        previewLastPosition = t;
        stopTimerUnlessBusy();
        movePlayhead (clip, true, t);
    }
    refreshTransportButtons();
}

// Works through what Pause can apply to in a fixed order: a microphone take, a page recording, a
// drum take, a pad, a waiting start and last the loaded clip. The first that applies ends the
// method, so a clip is not paused during a take.
void MainComponent::togglePause()
{
    if (recording.load())
    {
        const bool nowPaused = ! recordPaused.load();
        recordPaused = nowPaused;
        inputTap.paused.store (nowPaused);
        setStatus (nowPaused ? "Recording paused." : "Recording.");
        refreshTransportButtons();
        refreshClipViews();
        return;
    }
    if (pageRecording.load())
    {
        setStatus ("Pause holds a microphone take. Press Stop to finish the page recording.");
        return;
    }
    // A drum take has no pause: the sequence it records into keeps time.
    if (drumRack.isRecording())
    {
        setStatus ("Pause holds clips and microphone takes, not a drum take. Press Stop to end the drum take.");
        return;
    }
    if (previewPad (1))
        return;
    // A clip that waits for its sound: Pause keeps it waiting, paused, and
    // Pause again lets it start.
    if (previewStart.has_value())
    {
        auto& start = *previewStart;
        if (! start.startNow && ! start.paused)
        {
            setStatus ("Nothing is playing");
            return;
        }
        // The pause flag has to be taken from startNow before that is flipped. A start about to
        // play goes from true and false to false and true, and the next Pause turns it back.
        start.paused = start.startNow;
        start.startNow = ! start.startNow;
        const int row = previewStartRow();
        const auto name = row >= 0 ? clips[(size_t) row].name : juce::String();
        setStatus (start.paused ? juce::String ("Paused") : "Starting: " + name);
        refreshTransportButtons();
        refreshClipViews();
        return;
    }
    const bool loaded = playingRow >= 0 && playingRow < (int) clips.size() && previewSource != nullptr;
    // A clip whose audio has ended still plays while its tail runs out
    // through the output latency.
    const bool runningOut = ! previewTransport.isPlaying() && (previewClockRunning || runoutStarted);
    if (loaded && (previewTransport.isPlaying() || runningOut) && ! previewPaused)
    {
        const double ratio = previewSpeed > 0.0 ? previewSpeed : 1.0;
        const double regionSeconds = clips[(size_t) playingRow].sampleRate > 0.0
                                         ? playLength / clips[(size_t) playingRow].sampleRate
                                         : 0.0;
        // The playhead shows what is heard, which lags behind what the transport has read. Only
        // when there is no playhead is the place worked out from the transport and the latency.
        const double from = playheadSeconds >= 0.0 ? playheadSeconds
                                                   : previewTransport.getCurrentPosition() * ratio - outputLatencySeconds();
        const double at = juce::jlimit (0.0, std::max (0.0, regionSeconds), from);
        stopPreviewTransport();
        cancelPendingSeek();
        if (runningOut)
            previewTransport.setPosition (at / ratio);   // resuming plays the tail from the playhead
        previewPaused = true;
        previewPositionedOnly = false;
        previewClockRunning = false;
        previewLastPosition = at;
        playheadSeconds = at;
        runoutStarted = false;
        stopTimerUnlessBusy();
        movePlayhead (clips[(size_t) playingRow], true, at);
        setStatus ("Paused");
    }
    else if (loaded && previewPaused && ! previewPositionedOnly)
    {
        // The transport still stands where the pause left it, so starting it is enough; the clock
        // values are taken afresh so that the paused time does not count.
        previewPaused = false;
        previewTransport.start();
        previewClockRunning = true;
        previewClockPosition = previewTransport.getCurrentPosition() * previewSpeed;
        previewClockRatio = previewSpeed;
        previewClockMs = juce::Time::getMillisecondCounterHiRes();
        startTimer (PreviewTimer::tickMs);
        const auto& name = clips[(size_t) playingRow].name;
        showPlayingStatus (name, false);
    }
    else
    {
        setStatus ("Nothing is playing");
        return;
    }
    refreshTransportButtons();
    refreshClipViews();
}

// Here seconds counts from the start of the played region, while the strip wants a fraction of the
// whole clip. With the region starting at 0.5 s in a 3 s clip, 1.0 s becomes 1.5 s and is drawn at
// 0.5.
void MainComponent::movePlayhead (const Clip& clip, bool immediate, double seconds)
{
    if (shownPad >= 0 || waveShowsSampler || waveShowsBeat)
        return;
    const int n = clip.numSamples();
    if (! clip.hasAudio() || n < 1)
        return;
    const double total = n / clip.sampleRate;
    int start = 0, end = 0;
    EditSection::cropRegion (clip, start, end);
    // The loaded clip is recognised by its address, so callers have to pass the element of clips
    // itself; a copy would be measured from its present crop.
    if (playingRow >= 0 && playingRow < (int) clips.size() && &clips[(size_t) playingRow] == &clip && playLength > 0)
        start = playStart;
    const double t = juce::jlimit (0.0, total, seconds + start / clip.sampleRate);
    // A zoomed view follows the playing clip so its playhead stays in sight.
    if (previewTransport.isPlaying() && ! previewPaused && waveView.source == WaveView::Source::clip
        && waveView.clipId == clip.id)
        scrollWaveTo ((int) std::round (t * clip.sampleRate));
    if (waveStrip != nullptr && ! waveShowsSampler && ! waveShowsBeat && shownPad < 0)
        waveStrip->setPlayhead (immediate, (float) (t / total));
    refreshTunerSoon();
}

// One timer serves both recording and preview. During a take it keeps running at its present rate;
// otherwise it stops itself as soon as no preview runs, and a later start or resume sets it going
// again.
void MainComponent::timerCallback()
{
    if (recording.load())
        flushRecordChunks (true);
    // The arranger's take duties run on their own timer.
    tickPreview();
    const bool previewRuns = playingRow >= 0 && ! previewPaused && (previewTransport.isPlaying() || previewClockRunning);
    if (previewRuns && frameRest != nullptr)
        frameRest->wake();
    if (recording.load() || arrangeRecording.load())
        return;
    if (! previewRuns)
    {
        stopTimer();
        return;
    }
    // While the display frames move the playing clip's playhead, this timer
    // only stands by in case they stop; the frame tick brings it back to
    // its full rate when the audio ends and the playhead runs out.
    const bool framesFollow = previewTransport.isPlaying() && frameTicks != nullptr
                              && juce::Time::getMillisecondCounterHiRes() - lastFrameTime < 40.0;
    const int period = framesFollow ? PreviewTimer::standbyMs : PreviewTimer::tickMs;
    // Starting a running timer begins its wait anew, so this is done only when the period really
    // changes.
    if (getTimerInterval() != period)
        startTimer (period);
}

void MainComponent::syncPlayerFadesAndEnvelope()
{
    if (playingRow >= 0 && playingRow < (int) clips.size())
    {
        // A fade longer than what plays spans what plays, as in the export.
        const auto& c = clips[(size_t) playingRow];
        const int length = std::max (1, playLength);
        // With 1000 samples playing, a fade-in of 5000 is cut to 1000, and a negative one becomes
        // 0.
        engine.setClipFades (std::clamp (c.fadeIn, 0, length), std::clamp (c.fadeOut, 0, length), length);
    }
    else
    {
        engine.setClipFades (0, 0, 0);
    }
    syncPlayerEnvelope();
}

// Converts the envelope's seconds into the engine's sample count. It depends on previewSpeed, so
// it has to run again after a change of pitch.
void MainComponent::syncPlayerEnvelope()
{
    if (playingRow < 0 || playingRow >= (int) clips.size())
    {
        engine.setClipEnvelope (0, 0, 0, 1.0f);
        engine.setClipClock (0.0);
        return;
    }
    const auto& c = clips[(size_t) playingRow];
    const double rate = c.sampleRate > 0.0 ? c.sampleRate : 48000.0;
    // At 48000 Hz and speed 2 the engine passes 96000 clip samples a second, so an attack of 0.1 s
    // is sent as 9600 samples.
    const double r = rate * (previewSpeed > 0.0 ? previewSpeed : 1.0);
    // The engine counts the fades, the envelope and the length in samples
    // of the clip, whatever the file's and the device's rates.
    engine.setClipClock (r);
    const auto samples = [r] (float secondsValue)
    {
        // Times are held between 0 and 2 s, and one that is not finite counts as 0. The cap on the
        // next line keeps the result within the range of an int.
        const double v = std::isfinite (secondsValue) ? r * juce::jlimit (0.0, 2.0, (double) secondsValue) : 0.0;
        return (int) std::min (std::round (v), 2.0e9);
    };
    engine.setClipEnvelope (samples (c.editAttack), samples (c.editDecay), samples (c.editRelease),
                            std::isfinite (c.editSustain) ? c.editSustain : 1.0f);
}

void MainComponent::syncPlayerVolume()
{
    // Full level is the fallback when no clip is loaded or its volume is not a finite number.
    float level = 1.0f;
    if (playingRow >= 0 && playingRow < (int) clips.size() && std::isfinite (clips[(size_t) playingRow].editVolume))
        level = clips[(size_t) playingRow].editVolume;
    engine.setClipLevel (level);
}

void MainComponent::syncPlayerPanWidth()
{
    // A centred pan and an unchanged width stand in for a missing clip or a value that is not
    // finite.
    float pan = 0.0f, width = 1.0f;
    if (playingRow >= 0 && playingRow < (int) clips.size())
    {
        const auto& c = clips[(size_t) playingRow];
        pan = std::isfinite (c.editPan) ? c.editPan : 0.0f;
        width = std::isfinite (c.editWidth) ? c.editWidth : 1.0f;
    }
    engine.setClipPan (pan);
    engine.setClipWidth (width);
}

// Changes the pitch of the loaded clip without reloading the file, and keeps the same place in the
// sound.
void MainComponent::syncPlayerPitch()
{
    if (playingRow < 0 || playingRow >= (int) clips.size() || previewSource == nullptr)
        return;
    const auto& clip = clips[(size_t) playingRow];
    if (clip.sampleRate < 1000.0)
        return;
    const double ratio = EditSection::pitchRatio (clip.pitch, clip.fine);
    const double oldRatio = previewSpeed > 0.0 ? previewSpeed : 1.0;
    // Play state and position are read first, because setting the source again stops the
    // transport.
    const bool wasPlaying = previewTransport.isPlaying();
    const double position = previewTransport.getCurrentPosition();
    auto* reader = previewSource->getAudioFormatReader();
    const double sourceRate = reader != nullptr && reader->sampleRate > 0.0 ? reader->sampleRate : clip.sampleRate;
    setPlayerSource (previewSource.get(), sourceRate * ratio);
    // The same clip moment has another transport time at another speed: 2 s at a ratio of 1
    // becomes 1 s at a ratio of 2.
    previewTransport.setPosition (std::max (0.0, position * oldRatio / ratio));
    // Has to be stored before syncPlayerEnvelope runs, which reads it to set the clip clock.
    previewSpeed = ratio;
    int start = 0, end = 0;
    EditSection::cropRegion (clip, start, end);
    engine.setClipArpSource (clip.audio, start, end, clip.sampleRate, (float) ratio);
    syncPlayerEnvelope();
    if (wasPlaying)
        previewTransport.start();
}

// Gathers the gains and the device data around the preview into one log line, and changes nothing
// in how it plays.
void MainComponent::clipInfoLine (const Clip& clip, double playedRate)
{
    ClipPreview::InfoContext x;
    x.fileRate = playedRate;
    if (auto* device = deviceManager.getCurrentAudioDevice())
        x.output = ClipPreview::outputText (device->getTypeName(), device->getName(), device->getCurrentSampleRate(),
                                            device->getCurrentBufferSizeSamples());
    x.match = matchPageVolume;
    // A muted page is logged as a level of 0, whereas the preview's own volume and mute are passed
    // on separately below.
    x.browser = pageMuted ? 0.0 : pageVolume;
    x.sitePlayer = sitePlayerGain;
    x.sitePlayerLive = sitePlayerPlaying;
    x.out = previewVolume;
    x.outMuted = previewMuted;
    x.boost = matchPageVolume ? matchTrim : 1.0;
    x.clipGain = previewTransport.getGain();
    x.master = masterVolume;
    writeLogLine ("INFO", ClipPreview::infoMessage (clip, x));
}
