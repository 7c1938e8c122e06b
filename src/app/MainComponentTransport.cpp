// MainComponent's transport row: tempo, meter and grids, the metronome
// with count-in and tap tempo, and the looper beat with its panel.

#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "base/DataFolders.h"
#include "base/BackgroundWork.h"
#include "effects/FxPanel.h"
#include "audio/ClipAudioWriter.h"
#include "instruments/DrumRackPanels.h"
#include "audio/AudioFileHelpers.h"
#include "audio/TransportClock.h"
#include "transport/BeatPanel.h"
#include "transport/TransportWidgets.h"

#include <cmath>
#include <filesystem>

namespace
{
    // A grid choice that fits the meter; other choices are ignored, and a
    // grid that does not fit is refused with a status.
    bool acceptGrid (MainComponent& main, int grid)
    {
        // A value that is no grid choice is dropped without a message. The setters change nothing
        // until this function has returned true.
        if (! MainHelpers::isGridChoice (grid))
            return false;
        // The fit gives back the division it settled on, so any result other than the one asked
        // for, 0 included, means refusal.
        if (MainHelpers::fitGridDivision (main.meter.beats, main.meter.unit, grid) != grid)
        {
            main.setStatus ("That grid does not fit the time signature.");
            return false;
        }
        return true;
    }

    // A regular file (after links): pipes and devices would block a read.
    bool isRegularFile (const juce::File& file)
    {
        // With the error code passed in, a missing file or an unreadable path gives false instead
        // of throwing.
        std::error_code error;
        return file != juce::File() && std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error);
    }

    // The longest beat: 15 minutes at the given rate.
    juce::int64 beatCap (double rate)
    {
        // At 48000 Hz this is 43200000 samples. The result is 64 bits wide like the reader lengths
        // it is compared with.
        return (juce::int64) std::llround (rate * 60.0 * 15.0);
    }
}

// ---- Tempo, meter and grids --------------------------------------------------------------

void MainComponent::restoreMeter()
{
    // Put together in a local first, so that the member, the fields, the engine and the drum rack
    // receive one complete meter.
    Meter m;
    m.beats = SettingsStore::sessionInt ("meterBeats", 4, 1, 12);
    m.unit = snapMeterUnit (SettingsStore::sessionInt ("meterUnit", 4, 2, 16));
    const int grid = SettingsStore::sessionInt ("gridDivision", 16, 1, 128);
    // Without a stored roll grid the piano roll takes the sequencer's stored grid.
    const int roll = SettingsStore::sessionInt ("rollGrid", grid, 1, 128);
    m.gridDivision = MainHelpers::fitGridDivision (m.beats, m.unit, grid);
    m.rollGrid = MainHelpers::fitGridDivision (m.beats, m.unit, roll);
    // 0 means that no division fits. The whole meter then goes back to its defaults, so that
    // beats, unit and grids still belong together.
    if (m.gridDivision == 0 || m.rollGrid == 0)
        m = Meter {};
    meter = m;
    meterBeatsField.setText (juce::String (m.beats), false);
    meterUnitField.setText (juce::String (m.unit), false);
    engine.setMeter (m.beats, m.unit);
    drumRack.setMeter (m.beats, m.unit, m.gridDivision, false);
}

void MainComponent::setTempo (double bpm, bool save)
{
    // The normalised value, not the one passed in, is what the member, the box, the engine, the
    // effects and the settings get, so they agree.
    const double t = normaliseTempo (bpm);
    tempo = t;
    if (tempoBox != nullptr)
    {
        tempoBox->value = t;
        tempoBox->setText (tempoText (t), false);
    }
    engine.setTempo (t);
    // An atomic store, so another thread can read the tempo without a lock.
    engine.hostTempo.store (t, std::memory_order_release);
    if (fxPanel != nullptr)
        fxPanel->setTempo (t);
    // Values sent while the tempo is still being changed, and the one restored at start-up, come
    // with save off: they take effect but are neither stored nor announced.
    if (save)
    {
        SettingsStore::setSessionDouble ("metronomeBpm", t);
        if (metronomeKnob != nullptr && metronomeKnob->on)
            setStatus ("Metronome at " + tempoText (t) + ".");
    }
}

void MainComponent::applyTypedTempo()
{
    const auto typed = tempoBox != nullptr ? tempoBox->getText().trim() : juce::String();
    // Digits with at most one point, above zero; anything else keeps the tempo.
    const bool number = typed.containsAnyOf ("0123456789") && typed.containsOnly ("0123456789.")
                        && typed.indexOfChar ('.') == typed.lastIndexOfChar ('.');
    // "120.5" passes. "1.2.3" fails because its first and last points differ, "-5" because of the
    // minus, "." for want of a digit, and "0" because it is not above zero. Without a point both
    // searches give -1 and agree.
    if (! number || ! (typed.getDoubleValue() > 0.0))
    {
        // Puts the current tempo's text back into the box, with nothing stored.
        setTempo (tempo, false);
        return;
    }
    setTempo (typedTempo (typed), true);
}

void MainComponent::setTimeSignature()
{
    // An empty field reads as 0 and keeps the present beats; 99 becomes 12.
    int b = meterBeatsField.getText().trim().getIntValue();
    if (b <= 0)
        b = meter.beats;
    b = std::clamp (b, 1, 12);
    const int u = snapMeterUnit (meterUnitField.getText().trim().getIntValue());
    // Both grids are fitted before anything is changed, so a refusal needs to restore nothing but
    // the two text fields.
    const int g = MainHelpers::fitGridDivision (b, u, meter.gridDivision);
    const int r = MainHelpers::fitGridDivision (b, u, meter.rollGrid);
    if (g == 0 || r == 0)
    {
        meterBeatsField.setText (juce::String (meter.beats), false);
        meterUnitField.setText (juce::String (meter.unit), false);
        setStatus ("That time signature does not fit the grid.");
        return;
    }
    // The engine, the drum rack, the keyboard synth and the settings below all get these same four
    // values. The fields are rewritten because a typed 99 or an odd unit may have been adjusted.
    meter = { b, u, g, r };
    meterBeatsField.setText (juce::String (b), false);
    meterUnitField.setText (juce::String (u), false);
    engine.setMeter (b, u);
    drumRack.setMeter (b, u, g, false);
    keyboardSynth.setMeter (b, u, r, false);
    drumRack.seqPanel().repaint();
    SettingsStore::setSessionInt ("meterBeats", b);
    SettingsStore::setSessionInt ("meterUnit", u);
    SettingsStore::setSessionInt ("gridDivision", g);
    SettingsStore::setSessionInt ("rollGrid", r);
    setStatus (juce::String (b) + "/" + juce::String (u));
}

void MainComponent::setGridDivision (int grid)
{
    if (! acceptGrid (*this, grid))
        return;
    meter.gridDivision = grid;
    drumRack.setMeter (meter.beats, meter.unit, grid, true);
    SettingsStore::setSessionInt ("gridDivision", grid);
    // 128 is the choice that stands for no grid, so it gets its own wording instead of "1/128".
    setStatus (grid == 128 ? juce::String ("Sequencer grid off. Steps can start and end anywhere.")
                           : "Sequencer grid 1/" + juce::String (grid) + ".");
}

void MainComponent::setRollGrid (int grid)
{
    if (! acceptGrid (*this, grid))
        return;
    // Changes the piano roll's grid alone; the sequencer's division in the same meter stays as it
    // was.
    meter.rollGrid = grid;
    keyboardSynth.setMeter (meter.beats, meter.unit, grid, true);
    SettingsStore::setSessionInt ("rollGrid", grid);
    setStatus (grid == 128 ? juce::String ("Piano roll grid off. Draw a note as long or short as you like.")
                           : "Piano roll grid 1/" + juce::String (grid) + ".");
}

// ---- Metronome, count-in and tap tempo ---------------------------------------------------

void MainComponent::setMetronomeOn (bool on)
{
    metronomeAutoOn = false;
    if (metronomeKnob != nullptr)
        metronomeKnob->setOn (on);
    engine.setMetronome (on, tempo);
    SettingsStore::setSessionBool ("metronomeOn", on);
    setStatus (on ? "Metronome at " + tempoText (tempo) + "." : juce::String ("Metronome off."));
}

void MainComponent::setMetronomeLevel (float level, bool save)
{
    // std::clamp would let NaN through, since every comparison with it is false, and it would then
    // reach the engine and the settings.
    if (! std::isfinite (level))
        return;
    level = std::clamp (level, 0.0f, 1.0f);
    metronomeLevel = level;
    if (metronomeKnob != nullptr)
        metronomeKnob->setLevel (level);
    engine.setMetronomeLevel (level);
    if (save)
        SettingsStore::setSessionLevel ("metronomeLevel", level, 1.0f);
    setStatus ("Metronome level " + juce::String (juce::roundToInt (level * 100.0f)) + "%.");
}

namespace
{
    // The player whose take the engine starts on a count-in's downbeat: the
    // piano roll (1) and the drum sequencer (2). The looper (3) arms its
    // take when the count-in has ended.
    std::uint32_t countedTakeOf (int id)
    {
        // 0 means that the engine starts no take for this player. startWithCountIn relies on that
        // to tell the looper from the other two.
        return id == 1 ? TransportClock::rollBit : id == 2 ? TransportClock::drumsBit : 0u;
    }
}

// Starts a player's recording at once or after a bar of clicks. At most one count-in waits at a
// time: a second press by the same player stops it, and a press by another player replaces it.
void MainComponent::startWithCountIn (int id, std::function<void()> action)
{
    if (pendingCountInId >= 0)
    {
        const int waiting = pendingCountInId;
        // The request is withdrawn before the take marks are looked at, so the decision below is
        // about a count-in that has already been called off.
        engine.countInRequest.store (0);
        engine.countInActive.store (false);
        // The exchange settles in one step who was first. Reading 0 back means the engine has
        // already used the mark and begun the take; any other value means the mark was taken back
        // in time. For the looper the first test fails, so its count-in is simply stopped.
        const bool begun = countedTakeOf (waiting) != 0 && engine.countInTakes.exchange (0) == 0;
        if (begun)
        {
            // The downbeat came first: that take runs (Rec again ends it).
            finishCountIn();
            if (waiting == id)
                return;
        }
        else
        {
            // The waiting action is dropped without being run, so the stopped player does not
            // record.
            engine.countInCarry.store (false);
            pendingCountInId = -1;
            pendingCountInAction = nullptr;
            lastCountInShown = -1;
            setStatus ("Count-in stopped.");
            // The same player's press was meant as a stop. A different player goes on below with
            // its own count-in.
            if (waiting == id)
                return;
        }
    }
    if (! countIn)
    {
        // An empty std::function throws when it is called, hence the test.
        if (action)
            action();
        return;
    }
    pendingCountInId = id;
    pendingCountInAction = std::move (action);
    lastCountInShown = -1;
    engine.countInDone.store (false);
    engine.countInTakes.store (countedTakeOf (id));
    // Raised last. These atomic stores keep their order, so a thread that sees the request also
    // sees the cleared done flag and the take marks set just above.
    engine.countInRequest.store (1);
    setStatus ("Count-in: one bar, then recording starts.");
}

void MainComponent::finishCountIn()
{
    engine.countInDone.store (false);
    // The action is moved out and the pending state cleared before the call, so an action that
    // asks for a new count-in does not find the old one still waiting or have its own state wiped
    // afterwards.
    auto action = std::move (pendingCountInAction);
    // A moved-from std::function may still hold something, so it is emptied explicitly.
    pendingCountInAction = nullptr;
    pendingCountInId = -1;
    lastCountInShown = -1;
    // A take the engine began on the downbeat is taken over here; one it
    // could not begin starts here.
    engine.countInTakes.store (0);
    if (action)
        action();
    // Cleared after the action and not before, so the flag is not taken away while the recording
    // is being set up.
    engine.countInCarry.store (false);
}

void MainComponent::pollCountIn()
{
    const int looperState = engine.looper.state.load();
    // Updated ahead of the early return, because recordings without a count-in must be reported to
    // the engine as well. A looper take counts from the moment it waits, not just once it records.
    engine.recordingActive.store (keyboardSynth.isRollRecording() || drumRack.isRecording()
                                  || looperState == LooperEngine::waiting || looperState == LooperEngine::recordingTake);
    if (pendingCountInId < 0)
        return;
    // Tested before the beats left, so a finished count-in starts its action instead of showing
    // one more number.
    if (engine.countInDone.load())
    {
        finishCountIn();
        return;
    }
    const int n = engine.countInBeatsLeft.load();
    // Each number is announced once, however often this is polled. lastCountInShown starts at -1,
    // so the first beat differs from it and is shown.
    if (engine.countInActive.load() && n > 0 && n != lastCountInShown)
    {
        lastCountInShown = n;
        setStatus ("Count-in: " + juce::String (n) + "...");
    }
}

void MainComponent::setTapTempoMode (bool on)
{
    tapMode = on;
    // Taps from before the switch must not be counted into a new series.
    tapTimes.times.clear();
    tapButton.setToggleState (on, juce::dontSendNotification);
    if (! on)
        setStatus ("Tap tempo off.");
}

void MainComponent::tapTempo()
{
    // The clock is read here and passed on, so tapTempoAt depends on nothing but the time it is
    // given.
    tapTempoAt (juce::Time::getMillisecondCounterHiRes());
}

void MainComponent::tapTempoAt (double nowMs)
{
    double bpm = 0.0;
    switch (tapTimes.tap (nowMs, bpm))
    {
        case TapSeries::Result::needMore:
            setStatus ("Tap again to set the tempo.");
            return;
        case TapSeries::Result::tempo:
            // The tapped tempo goes through the box's text, so it is checked, normalised and
            // stored just like a typed one. The status follows afterwards because setTempo may
            // have put the metronome's message on the line.
            if (tempoBox != nullptr)
                tempoBox->setText (tempoText (bpm), false);
            applyTypedTempo();
            setStatus ("Tempo " + tempoText (bpm) + ".");
            return;
        case TapSeries::Result::ignored:
        case TapSeries::Result::none:
            return;
    }
}

// ---- Buffers leaving the looper ----------------------------------------------------------

void MainComponent::retireLooperBuffer (SharedAudioBuffer buffer)
{
    if (buffer == nullptr)
        return;
    // The entry holds a reference, so the samples cannot be freed while it is listed, even after
    // the engine or beatAudio has let go of them.
    retiredLooperBuffers.emplace_back (juce::Time::getMillisecondCounter(), std::move (buffer));
}

void MainComponent::releaseOldLooperBuffers (juce::uint32 nowMs)
{
    auto& list = retiredLooperBuffers;
    // Unsigned subtraction stays right when the millisecond counter wraps: an entry from
    // 4294967000 seen at 1704 is 296 + 1704 = 2000 ms old and stays, and one millisecond later it
    // goes.
    list.erase (std::remove_if (list.begin(), list.end(), [nowMs] (const auto& entry)
                                { return nowMs - entry.first > 2000; }),
                list.end());
}

// ---- Looper beat -------------------------------------------------------------------------

double MainComponent::engineRate() const
{
    // A shared rate of 0 becomes 1000, so the callers that divide samples by it still get finite
    // times.
    return std::max (engine.sharedSampleRate.load(), 1000.0);
}

void MainComponent::setBeatSourceBpm (int bpm)
{
    beatSourceBpm = std::clamp (bpm, 20, 300);
    engine.setBeatSourceBpm (beatSourceBpm);
    SettingsStore::setSessionInt ("beatSourceBpm", beatSourceBpm);
}

namespace
{
    // A Play pressed while the beat was being prepared starts it now.
    void startPendingBeat (MainComponent& m)
    {
        // The wish is read and cleared in one go, so one early press starts the beat once.
        if (m.beatPanel == nullptr || ! std::exchange (m.beatPanel->playWhenReady, false))
            return;
        // toggleBeatPlay would pause a beat that is already running.
        if (! m.engine.beatPlayingShared.load())
            m.toggleBeatPlay();
    }
}

// Brings the beat to the engine's rate and hands it over. Short beats, and those already at that
// rate, take the direct way at the end; long ones go through the pool and come back as a message.
// The call is repeated when the engine's rate changes, with restart off.
void MainComponent::sendBeatToEngine (bool restart)
{
    const double r = engineRate();
    // Remembered so that toggleBeatPlay and the panel's timer can see when the engine has moved to
    // another rate.
    beatEngineRate = r;
    // Makes the results of earlier conversions stale. If job 4 is still running when this call
    // makes the number 5, its result is dropped on arrival.
    const int generation = ++beatConvertGeneration;
    beatConverting = false;
    if (beatAudio == nullptr || beatSampleRate < 1000.0)
    {
        handOverBeat (nullptr, restart);
        return;
    }
    // Beats longer than half a minute at another rate are converted off the
    // message thread so the window never stalls.
    if (std::abs (beatSampleRate - r) >= 1.0 && beatAudio->getNumSamples() > beatSampleRate * 30.0)
    {
        // A 40 second beat at 44100 Hz has 1764000 samples, above the limit of 1323000, so it
        // comes here for a 48000 Hz engine; a 20 second one is converted directly. One worker
        // thread is enough and is made on first need.
        if (beatPool == nullptr)
            beatPool = std::make_unique<BackgroundWork::Pool> (1);
        beatConverting = true;
        if (restart)
        {
            // A new beat: the previous one stops now rather than playing on
            // until the new one is ready, which then starts if it played.
            if (beatPanel != nullptr)
                beatPanel->playWhenReady = beatPanel->playWhenReady || engine.beatPlayingShared.load();
            // The playing state was noted just above, before the engine is given an empty beat.
            handOverBeat (nullptr, true);
        }
        juce::Component::SafePointer<MainComponent> safe (this);
        auto source = beatAudio;
        const double from = beatSampleRate;
        // The job works on its own shared reference to the source, so loading another beat
        // meanwhile does not free the samples it reads. The final true lets the pool delete the
        // job when it is done.
        beatPool->addJob (new BackgroundWork::FnJob ([safe, source, from, r, generation, restart]
        {
            // A close stops the conversion part way.
            auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
            auto copy = MainHelpers::resampleToRate (*source, from, r, [job] { return job != nullptr && job->shouldExit(); });
            // The component and the engine handover are left to the message thread; the worker
            // does no more than convert.
            juce::MessageManager::callAsync ([safe, copy, generation, restart]() mutable
            {
                auto* self = safe.getComponent();
                // A result is dropped when the component is gone, when a later call has replaced
                // it, or when closing has begun.
                if (self == nullptr || generation != self->beatConvertGeneration || self->closeBegun)
                    return;
                // Cleared before startPendingBeat, because toggleBeatPlay would otherwise take the
                // beat as still being converted and could just flip the wish again.
                self->beatConverting = false;
                self->handOverBeat (std::move (copy), restart);
                startPendingBeat (*self);
            });
        }), true);
        return;
    }
    handOverBeat (MainHelpers::resampleToRate (*beatAudio, beatSampleRate, r), restart);
    startPendingBeat (*this);
}

void MainComponent::handOverBeat (SharedAudioBuffer copy, bool restart)
{
    const double r = beatEngineRate;
    SharedAudioBuffer old;
    {
        // The engine's previous copy is kept on the message thread for the
        // usual two seconds after the swap.
        const juce::SpinLock::ScopedLockType sl (engine.beatLock);
        // The lock covers no more than this pointer copy. Adding to the retired list can allocate,
        // so it happens after the lock is released.
        old = engine.beatBuffer;
    }
    retireLooperBuffer (std::move (old));
    // The playing state is carried over to the new copy, and a looper that is switched off gets
    // level 0. A null copy leaves the engine without a beat.
    engine.setBeat (std::move (copy), engine.beatPlayingShared.load(), beatLoop, restart, beatOn ? beatLevel : 0.0f);
    if (beatAudio != nullptr && beatPanel != nullptr)
        beatPanel->setTimes (engine.beatPositionShared.load() / r, engine.beatLengthShared.load() / r);
}

// Loads a sound file as the looper beat. Each check that can fail comes before beatAudio is
// touched, so a refused file leaves the present beat in place. With report off, as at start-up, it
// is silent and keeps the stored source tempo and title.
void MainComponent::loadBeatFile (const juce::File& file, bool report)
{
    const auto say = [this, report] (const juce::String& text) { if (report) setStatus (text); };
    if (! isRegularFile (file))
    {
        say ("Drop a sound file for the beat.");
        return;
    }
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (reader == nullptr)
    {
        say ("That beat could not be read.");
        return;
    }
    // 1152 samples per frame is the usual case; an mp3 is asked for its own frame size below.
    int m = 1152;
    if (reader->getFormatName().containsIgnoreCase ("mp3"))
        m = MainHelpers::fileMp3FrameSamples (file);
    juce::int64 length = reader->lengthInSamples;
    // A length counted in frames of 1152 is turned into the file's real frame size: 115200 samples
    // are 100 frames, and with 576 samples each the length becomes 57600.
    if (length >= 1152 && length % 1152 == 0 && m != 1152)
        length = length / 1152 * m;
    if (length < 1 || reader->sampleRate < 1000.0 || reader->numChannels < 1)
    {
        say ("That beat could not be read.");
        return;
    }
    // Refused here, before memory is spent on reading; the same cap is passed to the read itself.
    if (length > beatCap (reader->sampleRate))
    {
        say ("That beat is longer than 15 minutes.");
        return;
    }
    auto audio = MainHelpers::readAllSamples (*reader, m, beatCap (reader->sampleRate));
    if (audio == nullptr || audio->getNumSamples() < 1)
    {
        say ("That beat could not be read.");
        return;
    }
    // The old samples go to the retired list rather than being freed at once. The move leaves
    // beatAudio empty for the assignment that follows.
    retireLooperBuffer (std::move (beatAudio));
    beatAudio = std::move (audio);
    beatSampleRate = reader->sampleRate;
    beatName = file.getFileNameWithoutExtension();
    SettingsStore::setSessionString ("beatPath", file.getFullPathName());
    if (report)
    {
        // A beat the user drops in is taken to be at the current tempo. On a start-up load the
        // stored source tempo stays, since it may have been set from a clip.
        setBeatSourceBpm ((int) std::lround (tempo));
        // The stored title belongs to a beat made from a clip. Left in place, it would be shown
        // for this file at the next start.
        SettingsStore::setSessionString ("beatTitle", {});
    }
    // Comes after beatAudio and beatSampleRate are both set, since the conversion reads the two
    // together.
    sendBeatToEngine (true);
    if (beatPanel != nullptr)
        beatPanel->setLoaded (beatName, true);
    if (isSectionOpen (sectionBeat) || waveShowsBeat)
        showLooperBeatWave();
    say ("Beat: " + beatName + ".");
}

void MainComponent::useClipAsBeat (const juce::String& id)
{
    const int index = clipIndexById (id);
    const Clip* clip = index >= 0 ? &clips[(size_t) index] : nullptr;
    if (clip == nullptr || ! clip->hasAudio() || clip->sampleRate < 1000.0)
    {
        setStatus ("That clip has no audio for the beat.");
        return;
    }
    const int n = clip->numSamples();
    // A negative start means the beginning and a negative end the clip's last sample. With 1000
    // samples, 200 and -1 give 200 to 1000; a start of 1500 becomes 999, and the end is then held
    // at 1000, so one sample is left.
    const int first = clip->cropStart < 0 ? 0 : std::min (clip->cropStart, n - 1);
    const int end = std::clamp (clip->cropEnd < 0 ? n : clip->cropEnd, first + 1, n);
    if (end - first < 1)
    {
        setStatus ("That clip has no audio for the beat.");
        return;
    }
    if (end - first > beatCap (clip->sampleRate))
    {
        setStatus ("That beat is longer than 15 minutes.");
        return;
    }

    // The beat gets its own copy of the cropped region, so later changes to the clip's audio do
    // not reach it.
    auto audio = std::make_shared<juce::AudioBuffer<float>> (clip->audio->getNumChannels(), end - first);
    // A new AudioBuffer's samples are not set to anything, so silence has to be written when the
    // source is marked as cleared.
    if (clip->audio->hasBeenCleared())
        audio->clear();
    else
        for (int c = 0; c < audio->getNumChannels(); ++c)
            audio->copyFrom (c, 0, *clip->audio, c, first, end - first);
    retireLooperBuffer (std::move (beatAudio));
    beatAudio = audio;
    beatSampleRate = clip->sampleRate;
    beatName = clip->name;

    const double clipTempo = clip->bpm;
    // A clip tempo outside 40 to 240, such as 0, gives way to the current tempo. A clip at 92.6 is
    // stored as 93.
    setBeatSourceBpm ((int) std::lround (clipTempo >= 40.0 && clipTempo <= 240.0 ? clipTempo : tempo));

    const auto target = DataFolders::dataFolder().getChildFile ("beat.wav");
    juce::String error;
    // The region is written to one fixed file so that loadBeatSettings can find it at the next
    // start. The title is stored beside it because the file's own name would show as "beat".
    if (writeClipWav (target, *audio, 24, {}, error, beatSampleRate))
    {
        SettingsStore::setSessionString ("beatPath", target.getFullPathName());
        SettingsStore::setSessionString ("beatTitle", beatName);
    }
    else
    {
        // The beat still plays in this session, but an older path must not bring a different beat
        // back at the next start.
        SettingsStore::setSessionString ("beatPath", {});
        SettingsStore::setSessionString ("beatTitle", {});
    }
    sendBeatToEngine (true);
    if (beatPanel != nullptr)
        beatPanel->setLoaded (beatName, true);
    if (isSectionOpen (sectionBeat) || waveShowsBeat)
        showLooperBeatWave();
    setStatus ("Beat: " + beatName + ".");
}

void MainComponent::toggleBeatPlay()
{
    if (beatAudio == nullptr)
    {
        setStatus ("Drop a beat first.");
        return;
    }
    const bool wasPlaying = engine.beatPlayingShared.load();
    // There is nothing in the engine to play yet, so Play flips a wish that startPendingBeat picks
    // up after the conversion; a second press takes it back.
    if (beatConverting && engine.beatLengthShared.load() < 1 && beatPanel != nullptr)
    {
        // A long beat at another rate is still being converted.
        auto& pending = beatPanel->playWhenReady;
        pending = ! pending;
        beatPanel->setPlaying (pending);
        setStatus (pending ? "The beat is still being prepared. It plays when it is ready." : "Looper beat paused.");
        return;
    }
    // Sends the beat again when the engine holds none, or when its rate has moved by more than 1
    // Hz since the last handover. With restart off this is no new beat, just a fresh copy.
    if ((engine.beatLengthShared.load() < 1 && ! beatConverting) || std::abs (engineRate() - beatEngineRate) > 1.0)
        sendBeatToEngine (false);
    engine.setBeatPlaying (! wasPlaying);
    // Read back from the engine rather than assumed, so the button and the status show what really
    // happened, including a beat that did not start.
    const bool nowPlaying = engine.beatPlayingShared.load();
    if (beatPanel != nullptr)
        beatPanel->setPlaying (nowPlaying);
    refreshLooperButton();
    if (nowPlaying)
        setStatus (beatLoop ? "Looper beat playing." : "Looper beat playing once. Loop repeats it.");
    else
        setStatus (wasPlaying ? "Looper beat paused." : "That beat could not be played.");
}

void MainComponent::refreshLooperButton()
{
    // The panel's timerWanted repeats this same condition to notice when the button is out of
    // date, so the two must stay alike.
    looperButton.setToggleState (deviceOpen[sectionBeat] || engine.beatPlayingShared.load(), juce::dontSendNotification);
}

void MainComponent::loadBeatSettings()
{
    beatLevel = SettingsStore::sessionLevel ("beatLevel", 0.8f, 1.9953f);
    // A session without this entry keeps the member's own default; reading the switch directly
    // could not tell "absent" from "off".
    if (SettingsStore::loadSession().hasProperty ("beatLoop"))
    {
        beatLoop = SettingsStore::sessionBool ("beatLoop");
        if (beatPanel != nullptr)
            beatPanel->loopButton.setToggleState (beatLoop, juce::dontSendNotification);
    }
    // The current tempo is the fallback, so setTempo has to run before this method, as it does in
    // setupTransport.
    beatSourceBpm = SettingsStore::sessionInt ("beatSourceBpm", (int) std::lround (tempo), 20, 300);
    engine.setBeatSourceBpm (beatSourceBpm);
    engine.setBeatLevel (beatOn ? beatLevel : 0.0f);

    const auto path = SettingsStore::sessionString ("beatPath");
    // A juce::File expects an absolute path. Anything else, an empty entry included, becomes the
    // empty File that isRegularFile turns down.
    const juce::File file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    if (isRegularFile (file))
    {
        loadBeatFile (file, false);
        const auto title = SettingsStore::sessionString ("beatTitle");
        if (title.isNotEmpty())
        {
            // Comes after the load, which has just set the name from the file.
            beatName = title;
            if (beatPanel != nullptr)
                beatPanel->setLoaded (beatName, beatAudio != nullptr);
        }
    }
    else if (beatPanel != nullptr)
    {
        beatPanel->setLoaded ({}, false);
    }
    refreshLooperButton();
}

// ---- Start-up ---------------------------------------------------------------------------

void MainComponent::setupTransport()
{
    tempoBox = std::make_unique<TempoBox>();
    // The box must exist by now to receive the text. The tempo is also needed further down by the
    // metronome and the beat settings. Save is off, since the value has just come from the
    // settings.
    setTempo (SettingsStore::sessionDouble ("metronomeBpm", 120.0, 20.0, 300.0), false);
    // Changes under way are applied as they come; the final one is also stored.
    tempoBox->onTempo = [this] (double bpm, bool final) { setTempo (bpm, final); };
    tempoBox->onReturnKey = [this] { applyTypedTempo(); };
    tempoBox->onFocusLost = [this] { applyTypedTempo(); };

    for (auto* field : { &meterBeatsField, &meterUnitField })
    {
        field->setInputRestrictions (2, "0123456789");
        field->onReturnKey = [this] { setTimeSignature(); };
        field->onFocusLost = [this] { setTimeSignature(); };
    }
    drumRack.onGridRequest = [this] (int grid) { setGridDivision (grid); };
    // The rack reports a grid it has already changed, so the value is just stored and not sent
    // back. A request, by contrast, goes through setGridDivision with its check and status.
    drumRack.onGridChanged = [this] (int grid)
    {
        meter.gridDivision = grid;
        SettingsStore::setSessionInt ("gridDivision", grid);
    };
    // 2 is the drum sequencer's id in countedTakeOf, which lets the engine begin its take on the
    // downbeat.
    drumRack.onCountIn = [this] (std::function<void()> start) { startWithCountIn (2, std::move (start)); };

    metronomeKnob = std::make_unique<MetronomeKnob>();
    metronomeLevel = SettingsStore::sessionLevel ("metronomeLevel", 0.46f, 1.0f);
    metronomeKnob->setLevel (metronomeLevel);
    // Start-up restores the level but leaves the metronome off, in the knob and in the engine
    // alike.
    metronomeKnob->setOn (false);
    engine.setMetronomeLevel (metronomeLevel);
    engine.setMetronome (false, tempo);
    metronomeKnob->onToggle = [this] (bool on) { setMetronomeOn (on); };
    // Turning the knob applies the level without storing it; the end of the gesture writes the
    // settings once.
    metronomeKnob->onLevel = [this] (float level) { setMetronomeLevel (level, false); };
    metronomeKnob->onGestureEnd = [this] { SettingsStore::setSessionLevel ("metronomeLevel", metronomeLevel, 1.0f); };

    // The two tick boxes toggle on a click and leave the keyboard focus where it is.
    for (auto* box : { &countInToggle, &metronomeWhenRecordingToggle })
    {
        box->setClickingTogglesState (true);
        box->setMouseClickGrabsKeyboardFocus (false);
        box->setWantsKeyboardFocus (false);
    }
    countIn = SettingsStore::sessionBool ("countIn");
    countInToggle.setToggleState (countIn, juce::dontSendNotification);
    countInToggle.setTooltip ("4-count: when Rec is pressed on the sequencer, the piano roll, or the Looper, one bar of "
                              "clicks plays first and recording starts on the next downbeat. Press Rec again to stop "
                              "the count-in.");
    countInToggle.onClick = [this]
    {
        countIn = countInToggle.getToggleState();
        SettingsStore::setSessionBool ("countIn", countIn);
        setStatus (countIn ? "Recording starts after a bar of clicks." : "Recording starts at once.");
    };
    const bool onlyWhileRecording = SettingsStore::sessionBool ("metronomeWhenRecording");
    // The engine is told directly because the restored tick below sends no notification and so
    // does not run onClick.
    engine.clickOnlyWhileRecording.store (onlyWhileRecording);
    metronomeWhenRecordingToggle.setToggleState (onlyWhileRecording, juce::dontSendNotification);
    metronomeWhenRecordingToggle.setTooltip ("The metronome clicks only while the sequencer, the piano roll, or the "
                                             "Looper records (and through a count-in), whether the metronome is on "
                                             "or off.");
    metronomeWhenRecordingToggle.onClick = [this]
    {
        const bool only = metronomeWhenRecordingToggle.getToggleState();
        engine.clickOnlyWhileRecording.store (only);
        SettingsStore::setSessionBool ("metronomeWhenRecording", only);
        setStatus (only ? "The metronome clicks only while recording." : "The metronome follows its switch.");
    };
    // The Tap button's look and click are set with the module buttons.

    beatPanel = std::make_unique<BeatPanel>();
    beatPanel->onFileDropped = [this] (const juce::File& file) { loadBeatFile (file, true); };
    beatPanel->onClipDropped = [this] (const juce::String& id) { useClipAsBeat (id); };
    beatPanel->onPlay = [this]
    {
        if (beatAudio != nullptr && ! waveShowsBeat)
            showLooperBeatWave();
        // A lit Loop button is passed on to the member and the engine before playback starts. An
        // unlit one changes nothing here; switching off goes through onLoop.
        if (beatPanel->loopButton.getToggleState())
        {
            beatLoop = true;
            engine.setBeatLoop (true);
        }
        toggleBeatPlay();
    };
    beatPanel->onLoop = [this] (bool state)
    {
        beatLoop = state;
        engine.setBeatLoop (state);
        SettingsStore::setSessionBool ("beatLoop", state);
    };
    beatPanel->onToggle = [this] (bool state)
    {
        beatOn = state;
        SettingsStore::setSessionBool ("looperOff", ! state);
        // Off mutes the beat by its level alone, so playback and the loaded samples are left as
        // they are.
        engine.setBeatLevel (state ? beatLevel : 0.0f);
        setStatus (state ? "Looper on." : "Looper off. The beat and its layers stay.");
    };
    // The On button shows the stored state; its callback is not called, so
    // the beat level follows from loadBeatSettings alone.
    beatOn = ! SettingsStore::sessionBool ("looperOff");
    beatPanel->onButton.setToggleState (beatOn, juce::dontSendNotification);
    beatPanel->onButton.setButtonText (beatOn ? "On" : "Off");
    beatPanel->onTimer = [this]
    {
        // A beat that waits for its conversion shows as playing, which matches what toggleBeatPlay
        // set when Play was pressed.
        beatPanel->setPlaying (engine.beatPlayingShared.load() || beatPanel->playWhenReady);
        if (beatAudio != nullptr)
        {
            const double r = engineRate();
            // Catches a change of the engine's rate while the beat is loaded and converts it again
            // without a restart.
            if (std::abs (r - beatEngineRate) > 1.0)
                sendBeatToEngine (false);
            // A one-shot pass that reached its last sample reads the whole beat.
            const double length = engine.beatLengthShared.load();
            // With a length of 48000, a stopped beat at 47999 is shown as 48000, so at 48000 Hz
            // the time reads a full second.
            double position = engine.beatPositionShared.load();
            if (! engine.beatPlayingShared.load() && length >= 1.0 && position >= length - 1.0)
                position = length;
            beatPanel->setTimes (position / r, length / r);
        }
        refreshLooperButton();
        releaseOldLooperBuffers (juce::Time::getMillisecondCounter());
    };
    // Lists what onTimer still has to do. Retired buffers are part of it because onTimer is where
    // they are released, and a rate change because it is noticed there.
    beatPanel->timerWanted = [this]
    {
        const int looperState = engine.looper.state.load();
        return engine.beatPlayingShared.load() || ! retiredLooperBuffers.empty()
               || looperState == LooperEngine::waiting || looperState == LooperEngine::recordingTake
               || looperState == LooperEngine::playingLayers
               || (beatAudio != nullptr && std::abs (engineRate() - beatEngineRate) > 1.0)
               || looperButton.getToggleState() != (deviceOpen[sectionBeat] || engine.beatPlayingShared.load());
    };
    // Last, because it needs the tempo, the panel and beatOn: it loads into the panel and sets the
    // engine's level to 0 when the looper is off.
    loadBeatSettings();
}
