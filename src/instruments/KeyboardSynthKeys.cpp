// Key input of the keyboard synth: keys through the chord and scale mapper,
// the synth's own arpeggiator (stepped once per sample inside the render),
// the recording of played keys, and the note preview the roll editor uses.

#include "instruments/KeyboardSynth.h"

#include "effects/dsp/AudioArp.h"
#include "instruments/MidiFxMapper.h"
#include "instruments/SamplePiano.h"
#include "audio/TransportClock.h"

#include <algorithm>
#include <cmath>

namespace
{
// Step lengths in beats by rate index.
constexpr double arpStepBeats[6] = { 1.0, 0.5, 0.25, 0.125, 1.0 / 3.0, 1.0 / 6.0 };

// Gives a key without a usable velocity 0.85, so that it is heard when it starts. NaN fails the
// comparison and gets 0.85 as well.
float heldVelocity (float v) noexcept { return v > 0.001f ? v : 0.85f; }

// The finite check comes first because std::clamp would let NaN through. Infinity becomes 0 here,
// not 1.
float cleanVelocity (float v) noexcept { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; }
} // namespace

bool KeyboardSynth::isHeld (int note) const noexcept
{
    // Two 64-bit words cover the 128 notes: note 70 is bit 6 of word 1. The note must already be
    // within 0 to 127, as nothing is checked here.
    return ((heldNotes[note >> 6] >> (note & 63)) & 1u) != 0;
}

void KeyboardSynth::setHeldBit (int note, bool on) noexcept
{
    // The one has to be 64 bits wide, since the shift goes up to 63.
    const auto bit = std::uint64_t { 1 } << (note & 63);
    if (on)
        heldNotes[note >> 6] |= bit;
    else
        heldNotes[note >> 6] &= ~bit;
}

//==============================================================================
void KeyboardSynth::noteOn (int key, float velocity)
{
    if (key < 0 || key > 127)
        return;

    auto* mapper = midiFxMapper.load();
    if (mapper == nullptr)
    {
        keyNoteOn (key, velocity);
        return;
    }

    int starts[8] {}, stops[8] {};
    int stopCount = 0;
    const int startCount = mapper->pressKey (key, starts, stops, stopCount);
    // Stops go before starts: a note in both lists is then struck again, while the other order
    // would silence it at once. The clamps keep both loops inside the eight-entry arrays.
    for (int i = 0; i < std::clamp (stopCount, 0, 8); ++i)
        keyNoteOff (stops[i]);
    for (int i = 0; i < std::clamp (startCount, 0, 8); ++i)
        keyNoteOn (starts[i], velocity);
}

void KeyboardSynth::noteOff (int key)
{
    if (key < 0 || key > 127)
        return;

    auto* mapper = midiFxMapper.load();
    if (mapper == nullptr)
    {
        keyNoteOff (key);
        return;
    }

    int stops[8] {};
    // The mapper tells which notes end with this key, which may be none or several.
    const int stopCount = mapper->releaseKey (key, stops);
    for (int i = 0; i < std::clamp (stopCount, 0, 8); ++i)
        keyNoteOff (stops[i]);
}

// Takes a note after the mapper. Without the arpeggiator it sounds here; with it the key is only
// marked as held, and arpTick makes the sound from the marks.
void KeyboardSynth::keyNoteOn (int note, float velocity)
{
    if (note < 0 || note > 127)
        return;

    const float v = cleanVelocity (velocity);
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (arpOn)
        {
            arpHeld[(size_t) note] = true;
            arpVelocity[(size_t) note] = v;
            setHeldBit (note, true);
        }
        else
        {
            startNote (note, v);
        }

        // While the roll takes down the arpeggiator's own notes, the keys behind them are left
        // out, or both would land in the take.
        if (rollRecording.load() && rollPlaying && ! (arpOn && rollRecordsArp.load()))
            recordStart[(size_t) note] = rollStartPosition();
    }

    // Called after the lock is released: a juce::SpinLock is not re-entrant, so a callback that
    // took it again on this thread would hang.
    if (onKeyNote)
        onKeyNote (note);
}

void KeyboardSynth::keyNoteOff (int note)
{
    if (note < 0 || note > 127)
        return;

    const juce::SpinLock::ScopedLockType sl (lock);
    if (arpOn)
    {
        arpHeld[(size_t) note] = false;
        setHeldBit (note, false);
        // When the released key is the very note the arpeggiator is sounding, it ends now and not
        // at the end of its gate. An arpNote of -1 means that nothing sounds.
        if (note == arpNote)
        {
            releaseNote (note);
            closeArpRecording (note);
            arpNote = -1;
        }
    }
    else
    {
        releaseNote (note);
    }

    // A finished key goes through the recorded-note queue, which the timer
    // commits on the message thread: this may run on the MIDI thread.
    if (rollRecording.load() && ! (arpOn && rollRecordsArp.load()))
    {
        // A negative start means no recording is open for this note. Setting it back to -1 keeps a
        // second release from queueing the note twice.
        auto& start = recordStart[(size_t) note];
        if (start >= 0)
        {
            queueRecordedNote (start, rollEndPosition(), note);
            start = -1;
        }
    }
}

//==============================================================================
void KeyboardSynth::closeArpRecording (int note) noexcept
{
    if (note < 0 || note > 127)
        return;
    // Works like the start of a played key: -1 means closed, so calling this twice for one note
    // does no harm. It takes no lock itself, because keyNoteOff and setArpeggiator call it while
    // holding the lock.
    auto& start = arpRecordStart[(size_t) note];
    if (start >= 0)
    {
        queueRecordedNote (start, rollEndPosition(), note);
        start = -1;
    }
}

// Releases the note in both engines, whichever model is chosen, and clears its held bit. It leaves
// arpNote alone; the callers set that to -1 afterwards.
void KeyboardSynth::releaseArpNote (int note)
{
    if (note < 0 || note > 127)
        return;
    sh101Engine.noteOff (note, patch.sh101);
    megaEngine.noteOff (note, patch.mega);
    setHeldBit (note, false);
}

// Stores the settings, then handles a change between on and off. Switching on turns the held keys
// into the arpeggiator's input; switching off starts the keys still held as plain notes.
void KeyboardSynth::setArpeggiator (bool on, int pattern, int rate, int octaves, float gate)
{
    const juce::SpinLock::ScopedLockType sl (lock);

    arpPattern = std::clamp (pattern, 0, 7);
    arpRate = std::clamp (rate, 0, 5);
    arpOctaves = std::clamp (octaves, 1, 4);
    arpGate = std::isfinite (gate) ? std::clamp (gate, 0.05f, 1.0f) : 0.7f;

    // Changed settings alone must not release notes or restart the step, so the pattern, rate or
    // gate can be moved while it runs.
    if (on == arpOn)
        return;

    if (on)
    {
        sh101Engine.releaseAll();
        megaEngine.releaseAll();
        for (int n = 0; n < 128; ++n)
        {
            // The held bits are kept apart from the engines, so they still show which keys are
            // down after the releaseAll calls.
            arpHeld[(size_t) n] = isHeld (n);
            if (arpHeld[(size_t) n] && arpVelocity[(size_t) n] <= 0.001f)
                arpVelocity[(size_t) n] = 0.85f;
        }
        // No chosen note and a phase of 0 make the next arpTick pick and start a note at once if a
        // key is held.
        arpNote = -1;
        arpNextNote = -1;
        arpStep = 0;
        arpPhase = 0.0;
        arpOn = true;
        soundStarts.fetch_add (1, std::memory_order_release);

        // The take switches from keys to the arpeggiator's notes: the open
        // key starts end here.
        if (rollRecording.load() && rollRecordsArp.load())
        {
            const int now = rollPlayStep.load();
            for (int n = 0; n < 128; ++n)
            {
                auto& start = recordStart[(size_t) n];
                if (start >= 0)
                {
                    // The end is kept from falling before the start: if the play step has gone
                    // back to 2 and the key began at 14, the note ends at 14.
                    queueRecordedNote (start, std::max (now, start), n);
                    start = -1;
                }
            }
        }
        return;
    }

    arpOn = false;
    // The sounding note goes before the held keys start again, or its release would cut a key of
    // the same pitch.
    if (arpNote >= 0)
    {
        releaseArpNote (arpNote);
        closeArpRecording (arpNote);
        arpNote = -1;
    }
    for (int n = 0; n < 128; ++n)
        if (arpHeld[(size_t) n])
            startNote (n, heldVelocity (arpVelocity[(size_t) n]));
}

// Advances the arpeggiator by one sample: arpPhase counts samples since the step began,
// arpNextNote is the step's chosen note and arpNote the one sounding now, or -1.
void KeyboardSynth::arpTick (double rate, double bpm)
{
    if (! arpOn)
        return;

    int held[128];
    int count = 0;
    // Fills the list from low to high, an order the velocity search further down relies on.
    for (int n = 0; n < 128; ++n)
        if (arpHeld[(size_t) n])
            held[count++] = n;

    auto stopSounding = [this]
    {
        if (arpNote >= 0)
        {
            releaseArpNote (arpNote);
            closeArpRecording (arpNote);
            arpNote = -1;
        }
    };

    if (count == 0)
    {
        stopSounding();
        arpNextNote = -1;
        // The phase runs on without keys, so a key pressed after a full step's pause begins a new
        // step at once.
        arpPhase += 1.0;
        return;
    }

    const double tempo = std::clamp (std::isfinite (bpm) ? bpm : 120.0, 20.0, 300.0);
    // Samples per step: at 48000 Hz, 120 bpm and half a beat, 48000 * 0.5 * 60 / 120 = 12000. The
    // minimum of 1 keeps the length above zero.
    const double stepLength = std::max (rate * arpStepBeats[std::clamp (arpRate, 0, 5)] * 60.0 / tempo, 1.0);
    // The gate is a setting in steps of 0.01 or finer: rounding it drops the
    // float's noise, so gate 0.05 of 24000 samples sounds exactly 1200.
    const double gateLength = stepLength * (std::round ((double) arpGate * 1.0e6) / 1.0e6);

    bool choose = arpNextNote < 0;
    if (arpPhase >= stepLength)
    {
        arpPhase = 0.0;
        ++arpStep;
        // Stopping here makes a repeated pitch strike again. At a gate of 1.0 the gate never
        // closes within the step, so this is the only break between two equal notes.
        stopSounding();
        choose = true;
    }
    if (choose)
        arpNextNote = std::clamp (arpStepNote (arpPattern, arpOctaves, arpStep, &arpRandom, held, count), 0, 127);

    bool sounding = arpPhase < gateLength;
    // Pattern 7 takes its rests from the shared custom pattern, where a negative note is silent.
    // With 4 steps, arpStep 6 reads entry 2.
    if (sounding && arpPattern == 7)
    {
        auto& custom = sharedArpPattern();
        const int steps = std::clamp (custom.count.load(), 1, 16);
        if (custom.notes[arpStep % steps].load() < 0)
            sounding = false;
    }

    if (! sounding)
    {
        stopSounding();
    }
    else if (arpNote != arpNextNote)
    {
        // The velocity comes from the highest held key at or below the note, so octave copies
        // follow a real key: with 60, 64 and 67 held, note 72 takes that of 67. If no key is that
        // low, 0.85 stays.
        float velocity = 0.85f;
        for (int i = count; --i >= 0;)
            if (held[i] <= arpNextNote)
            {
                velocity = arpVelocity[(size_t) held[i]];
                break;
            }
        // A different note than the one sounding: the old one stops first.
        stopSounding();
        startNote (arpNextNote, velocity);
        arpNote = arpNextNote;
        if (rollRecording.load() && rollPlaying && rollRecordsArp.load())
            arpRecordStart[(size_t) arpNote] = rollStartPosition();
    }

    arpPhase += 1.0;
}

//==============================================================================
bool KeyboardSynth::previewHeldElsewhere (int note) const noexcept
{
    // A preview that ends must not cut a note the roll is holding or a key being recorded at the
    // same pitch.
    return rollHeld[(size_t) note] || (rollRecording.load() && recordStart[(size_t) note] >= 0);
}

// Plays a note for about 280 ms; endPreviewIfDue stops it. Another note ends the current preview
// first, while the same note is struck again and its time starts over.
void KeyboardSynth::previewNote (int note)
{
    if (note < 0 || note > 127 || ! hear)
        return;

    auto* piano = sampler.load();
    if (previewingNote >= 0 && previewingNote != note)
    {
        const int old = previewingNote;
        previewingNote = -1;
        const juce::SpinLock::ScopedLockType sl (lock);
        if (! previewHeldElsewhere (old) && piano != nullptr)
            piano->playRollNote (old, false, 0.0f);
    }

    if (piano != nullptr)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        piano->playRollNote (note, true, 0.9f);
    }

    previewingNote = note;
    previewEndsAt = juce::Time::getMillisecondCounter() + 280u;
}

void KeyboardSynth::endPreviewIfDue()
{
    // The signed difference stays right when the millisecond counter wraps: an end at 100 just
    // after the wrap, seen from 4294967290, gives -106, so it is not due yet.
    if (previewingNote < 0 || (int) (juce::Time::getMillisecondCounter() - previewEndsAt) < 0)
        return;

    const int note = previewingNote;
    previewingNote = -1;
    const juce::SpinLock::ScopedLockType sl (lock);
    if (! previewHeldElsewhere (note))
        if (auto* piano = sampler.load())
            piano->playRollNote (note, false, 0.0f);
}
