// Piano roll playback on the Sampler and recording of what is played.
// rollClockTick and the *Locked hooks run on the audio or MIDI thread with
// the instrument's lock held: they allocate nothing and call nothing but the
// Sampler's roll voices.

#include "instruments/KeyboardSynth.h"
#include "instruments/SamplePiano.h"
#include "audio/TransportClock.h"

#include <algorithm>
#include <cmath>

using ScopedLock = juce::SpinLock::ScopedLockType;

// Gives the step where a key pressed now begins. While a step sounds, rollPlayStep holds it; at -1
// nothing has played yet, so rollStep, the step due next, is taken instead.
int KeyboardSynth::rollStartPosition() const noexcept
{
    const int p = rollPlayStep.load();
    return p >= 0 ? p : std::max (rollStep, 0);
}

// Gives the last step a key released now still covers, as commitRecordedNote counts the end step
// in. Before a step has sounded this is the one ahead of rollStep, never below 0: with rollStep at
// 5, a start gives 5 and an end gives 4.
int KeyboardSynth::rollEndPosition() const noexcept
{
    const int p = rollPlayStep.load();
    return p >= 0 ? p : std::max (rollStep, 1) - 1;
}

// Advances the roll by one sample per call: it counts samplesToNextStep down and, when that runs
// out, plays step rollStep and sets the next wait. The caller must hold the lock.
void KeyboardSynth::rollClockTick (double rate, double bpm)
{
    if (! rollPlaying)
        return;
    bpm = std::clamp (TransportClock::clampTempo (bpm), 20.0, 300.0);
    const int total = totalSteps();
    const int gridValue = std::max (grid, 1);

    if (rollStartPending)
    {
        rollStartPending = false;
        // With other players running, the roll enters on their grid and may first have to wait;
        // alone, it sets the shared beat position back to zero and plays at once.
        if (TransportClock::othersRunning (TransportClock::rollBit))
        {
            const double beatsPerStep = 4.0 / gridValue;
            const auto join = TransportClock::joinGrid (TransportClock::beatPosition.load(), beatsPerStep, bpm, rate);
            const auto startStep = (juce::int64) join.tick;
            // The second modulo keeps the step in range when the tick is negative: tick -3 in a
            // roll of 16 steps gives 13.
            rollStep = (int) (((startStep % total) + total) % total);
            samplesToNextStep = join.waitSamples;
        }
        else
        {
            TransportClock::beatPosition.store (0.0);
        }
    }

    if (samplesToNextStep > 0.0)
    {
        samplesToNextStep -= 1.0;
        return;
    }

    // Testing here rather than after the increment lets the last step sound for its full length
    // before the roll loops or stops.
    if (rollStep >= total)
    {
        if (! loop)
        {
            rollPlaying = false;
            TransportClock::clearPlayer (TransportClock::rollBit);
            rollPlayStep.store (-1);
            releaseRollNotes();
            return;
        }
        rollStep = 0;
    }

    // A beat is a quarter note, so a step lasts 4 / grid beats: 48000 Hz, 120 bpm and grid 16 give
    // 24000 * 4 / 16 = 6000 samples.
    const double stepSamples = rate * 60.0 / bpm * 4.0 / gridValue;
    rollPlayStep.store (rollStep);
    rollStepTime.store (juce::Time::getMillisecondCounterHiRes());
    rollStepMs.store (stepSamples / std::max (rate, 1.0) * 1000.0);

    std::array<bool, 128> sounds {};
    std::array<bool, 128> startsHere {};
    std::array<int, 128> velocity {};
    const int spb = std::max (stepsPerBar, 1);
    const int dotCount = (int) transpose.size();
    for (const auto& n : notes)
    {
        // The end step is exclusive: a note at 4 with length 2 sounds on steps 4 and 5. The 64-bit
        // sum keeps a very long note from overflowing.
        if (! (n.s <= rollStep && (juce::int64) rollStep < (juce::int64) n.s + n.l))
            continue;
        const int pitch = n.p + transposeAt (transpose.data(), dotCount, n.s, spb);
        if (pitch > 127 || pitch < 0)
            continue;
        const auto i = (size_t) pitch;
        sounds[i] = true;
        // Several notes can land on one pitch after transposing. One that starts on this step wins
        // over one that is only held, whatever their order in the list, so the key is struck again
        // with the new velocity.
        if (n.s == rollStep)
        {
            startsHere[i] = true;
            velocity[i] = n.v;
        }
        else if (! startsHere[i])
        {
            velocity[i] = n.v;
        }
    }

    auto* piano = sampler.load();
    // Releases come before strikes. A pitch that starts again here is let go first, which clears
    // rollHeld and lets the loop below strike it; a pitch that merely goes on is left alone.
    for (size_t i = 0; i < 128; ++i)
    {
        if (! rollHeld[i])
            continue;
        if (sounds[i] && ! startsHere[i])
            continue;
        if (piano != nullptr)
            piano->playRollNote ((int) i, false, 0.0f);
        rollHeld[i] = false;
    }
    for (size_t i = 0; i < 128; ++i)
    {
        if (! sounds[i] || rollHeld[i])
            continue;
        if (piano != nullptr)
            piano->playRollNote ((int) i, true, (float) std::clamp (velocity[i], 1, 127) / 127.0f);
        rollHeld[i] = true;
    }

    rollStep += 1;
    // This tick counts as one sample of the step, and the leftover fraction (0 or below) is
    // carried over so that the tempo does not drift. Steps of 5512.5 samples come out as 5513 and
    // 5512 ticks in turn.
    samplesToNextStep = std::max (stepSamples, 1.0) - 1.0 + samplesToNextStep;
}

//==============================================================================
void KeyboardSynth::queueRecordedNote (int start, int end, int pitch) noexcept
{
    // Call with the lock held. The queue has a fixed size so that nothing is allocated here; once
    // it is full, further notes are dropped until commitRecordedNotes empties it.
    if (recordedCount >= maxRecordedNotes)
        return;
    recordedNotes[(size_t) recordedCount++] = { start, end, pitch };
}

// Pairs note-on and note-off into one recorded note. The on only remembers its step, and only
// while the roll plays; the off queues the note for commitRecordedNotes to write later. An off
// without a remembered start, such as a key held since before the take, is ignored.
void KeyboardSynth::recordNoteEvent (int note, bool on)
{
    if (note < 0 || note > 127 || ! rollRecording.load())
        return;
    const ScopedLock sl (lock);
    if (on)
    {
        if (rollPlaying)
            recordStart[(size_t) note] = rollStartPosition();
    }
    else if (recordStart[(size_t) note] >= 0)
    {
        queueRecordedNote (recordStart[(size_t) note], rollEndPosition(), note);
        recordStart[(size_t) note] = -1;
    }
}

// Turns a start and an inclusive end step into a note in the roll. An end before the start means
// the key was held across the loop point, and the note is then cut at the end of the roll: in 16
// steps, start 14 and end 2 give length 2. A negative end gives one step.
void KeyboardSynth::commitRecordedNote (int s0, int e, int pitch)
{
    const int total = totalSteps();
    const int s = std::clamp (s0, 0, total - 1);
    int len = 1;
    if (e < 0)
        len = 1;
    else if (e >= s)
        len = std::min (total - s, e - s + 1);
    else
        len = std::min (total - s, e + total - s + 1);
    commitRoll (s, len, pitch, false);
    rollDirty.store (true);
}

void KeyboardSynth::commitRecordedNotes()
{
    std::array<RecordedNote, maxRecordedNotes> taken;
    int count = 0;
    {
        // Only the copy is made under the lock, so the audio thread is not kept waiting while the
        // roll is edited.
        const ScopedLock sl (lock);
        count = recordedCount;
        std::copy_n (recordedNotes.begin(), count, taken.begin());
        recordedCount = 0;
    }
    for (int i = 0; i < count; ++i)
        commitRecordedNote (taken[(size_t) i].start, taken[(size_t) i].end, taken[(size_t) i].pitch);
}

void KeyboardSynth::releaseRollKey (int note)
{
    if (note < 0 || note > 127)
        return;
    bool held = false;
    int start = -1, end = -1;
    {
        const ScopedLock sl (lock);
        held = rollHeld[(size_t) note];
        // Taking the start away here means a later note-off for the same key finds nothing to
        // record, so the note is written once.
        if (rollRecording.load() && recordStart[(size_t) note] >= 0)
        {
            start = recordStart[(size_t) note];
            recordStart[(size_t) note] = -1;
            end = rollEndPosition();
        }
    }
    // When the roll itself is holding this pitch, the voice is left to rollClockTick, which ends
    // it at the note's own end.
    if (! held)
        if (auto* s = sampler.load())
            s->playRollNote (note, false, 0.0f);
    if (start >= 0)
        commitRecordedNote (start, end, note);
}

void KeyboardSynth::startCountedTake (int offset, double downbeat, double rate, double bpm) noexcept
{
    // Written as a negated comparison so that a NaN rate is turned away too.
    if (! (rate >= 1000.0))
        return;
    const ScopedLock sl (lock);
    // Every take starts the roll afresh, as a recording started by hand does.
    if (rollPlaying)
        releaseRollNotes();
    rollPlaying = true;
    // The step and the wait are worked out below, so the first tick must not join the grid again
    // and overwrite them.
    rollStartPending = false;
    soundStarts.fetch_add (1, std::memory_order_release);
    TransportClock::setPlayer (TransportClock::rollBit);
    const int total = totalSteps();
    const auto join = TransportClock::countedStart (TransportClock::rollBit, downbeat, offset, 4.0 / std::max (grid, 1),
                                                    TransportClock::clampTempo (bpm), rate);
    rollStep = (int) ((((juce::int64) join.tick % total) + total) % total);
    samplesToNextStep = join.waitSamples;
    recordStart = noStarts();
    arpRecordStart = noStarts();
    rollRecording.store (true);
    // Tells setRollRecording that the take is already running, so that it opens this take instead
    // of starting another.
    countedTakeWaits = true;
}

void KeyboardSynth::setRollRecording (bool on)
{
    // This must come before the test for an unchanged state: startCountedTake has already set
    // rollRecording, and that test would return without opening the take.
    if (on && recordBypassHook)
    {
        bool begun = false;
        {
            const ScopedLock sl (lock);
            begun = countedTakeWaits;
        }
        if (begun)
        {
            openCountedTake();
            return;
        }
    }
    if (on == rollRecording.load())
        return;
    if (on)
    {
        if (onRecordHook && ! recordBypassHook)
        {
            // The hook receives the real start as a function to call when it is ready. The flag
            // makes that second call pass by the hook instead of asking it again.
            onRecordHook ([this]
            {
                recordBypassHook = true;
                setRollRecording (true);
                recordBypassHook = false;
            });
            return;
        }
        if (isRollPlaying())
            setRollPlaying (false);
        // Opened before the first note is written and closed when recording stops, so the whole
        // take forms one change.
        beginChange();
        rollRecording.store (true);
        rollRecordingChange = true;
        {
            const ScopedLock sl (lock);
            recordStart = noStarts();
            arpRecordStart = noStarts();
        }
        if (! isRollPlaying())
            setRollPlaying (true);
        showRecordingStatus();
    }
    else
    {
        std::array<RecordedNote, 128> open;
        int openCount = 0;
        {
            // The audio thread writes these starts too: read and clear them
            // under the lock.
            const ScopedLock sl (lock);
            const int playStep = rollPlayStep.load();
            for (size_t i = 0; i < 128; ++i)
            {
                if (recordStart[i] < 0)
                    continue;
                // A key still down ends at the sounding step, or at its own start when playback
                // has already stopped, which gives one step.
                open[(size_t) openCount++] = { recordStart[i], playStep >= 0 ? playStep : recordStart[i], (int) i };
                recordStart[i] = -1;
            }
            const int endPos = rollEndPosition();
            for (size_t i = 0; i < 128; ++i)
            {
                if (arpRecordStart[i] < 0)
                    continue;
                queueRecordedNote (arpRecordStart[i], endPos, (int) i);
                arpRecordStart[i] = -1;
            }
        }
        for (int i = 0; i < openCount; ++i)
            commitRecordedNote (open[(size_t) i].start, open[(size_t) i].end, open[(size_t) i].pitch);
        // Writes the arpeggio notes queued just above along with those still waiting, while the
        // take's change is still open.
        commitRecordedNotes();
        rollRecording.store (false);
        if (rollRecordingChange)
        {
            rollRecordingChange = false;
            endChange();
        }
        saveState();
        rollStatus ("Piano roll recording stopped.");
    }
    if (onRecording)
        onRecording (on);
}

//==============================================================================
void KeyboardSynth::rollTimerTick()
{
    commitRecordedNotes();

    // Autosave: at once, or at most every 2 s while recording.
    if (rollDirty.exchange (false) && ! rollSavePending)
    {
        rollSavePending = true;
        rollSavePendingSince = juce::Time::getMillisecondCounterHiRes();
    }
    if (rollSavePending)
    {
        const bool recording = rollRecording.load();
        if (! recording || juce::Time::getMillisecondCounterHiRes() - rollSavePendingSince >= 2000.0)
        {
            rollSavePending = false;
            saveState();
        }
    }

    // Follow the play position.
    const int playStep = rollPlayStep.load();
    bool playing = false;
    {
        const ScopedLock sl (lock);
        playing = rollPlaying;
    }
    if (playing || playStep >= 0)
    {
        const ScopedLock sl (lock);
        const int L = std::clamp (length, 1, 32);
        const int shown = std::min (L, std::max (bars, 1));
        const int first = std::clamp (bar, 0, L - shown);
        const int playBar = std::max (playStep, 0) / std::max (stepsPerBar, 1);
        // Turns the page when the playing bar leaves the view, without running past the end: with
        // 8 bars and 4 shown, bar 6 sets the view to 4.
        if (playBar < L && (playBar < first || playBar > first + shown - 1))
            bar = std::min (L - shown, playBar);

        if (! fold && juce::Time::getMillisecondCounterHiRes() - rowsChangedAt >= 4000.0)
        {
            int lowest = 128, highest = -1;
            for (const auto& n : notes)
                if (n.p >= 0 && n.p <= 127 && n.l >= 1 && n.s <= playStep && (juce::int64) playStep < (juce::int64) n.s + n.l)
                {
                    lowest = std::min (lowest, (int) n.p);
                    highest = std::max (highest, (int) n.p);
                }
            // Scrolls only when all sounding notes lie outside the view on the same side. Notes
            // below are brought in with the highest on the top row: 24 rows and highest 50 give
            // low 27. Notes above put the lowest on the bottom row.
            if (highest >= 0 && (highest < low || lowest > low + rows - 1))
            {
                int newLow = 0;
                if (highest < low)
                    newLow = highest - rows < 20 ? 21 : highest - rows + 1;
                else
                    newLow = lowest < 21 ? 21 : lowest;
                low = newLow < 21 ? 21 : std::min (newLow, 109 - rows);
                low = std::max (low, 21);
            }
        }
    }

    // A roll that reaches its end without looping only clears rollPlaying in rollClockTick; the
    // take is finished here. The lock must be free by now, as setRollRecording takes it and a
    // SpinLock cannot be entered twice.
    if (! playing && rollRecording.load())
        setRollRecording (false);
}
