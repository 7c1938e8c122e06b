// The Sampler's own arpeggiator: held notes from the keys and the piano roll
// played one at a time as arp voices, stepping on the audio thread one
// output sample at a time and joining the shared transport clock.

#include "instruments/SamplePiano.h"

#include "effects/dsp/AudioArp.h"
#include "audio/TransportClock.h"

#include <cmath>

namespace
{
    // Step lengths in beats by rate.
    constexpr double arpStepBeats[6] = { 1.0, 0.5, 0.25, 0.125, 1.0 / 3.0, 1.0 / 6.0 };

    float heldVelocityOrDefault (float v) noexcept { return v > 0.001f ? v : 0.85f; }
}

void SamplePiano::setArpeggiator (bool wantOn, int pattern, int rate, int octaves, bool takesKeys, bool takesRoll, float gate)
{
    const juce::SpinLock::ScopedLockType sl (lock);

    arpPattern = juce::jlimit (0, 7, pattern);
    arpRate = juce::jlimit (0, 5, rate);
    arpOctaves = juce::jlimit (1, 4, octaves);
    arpGate = std::isfinite (gate) ? juce::jlimit (0.05f, 1.0f, gate) : 0.7f;

    const bool newOn = wantOn && (takesKeys || takesRoll);
    if (newOn == arpOn && (! newOn || (takesKeys == arpTakesKeys && takesRoll == arpTakesRoll)))
        return;

    if (arpOn)
    {
        arpOn = false;
        if (arpSoundingNote >= 0)
            releaseKeyVoices (arpSoundingNote);
        arpSoundingNote = -1;

        for (int n = 0; n < 128; ++n)
        {
            if (! arpHeld[(size_t) n])
                continue;
            const auto source = arpHeldByRoll[(size_t) n] != 0 ? rollSource : keysSource;
            startVoice (n, false, source, heldVelocityOrDefault (arpHeldVelocity[(size_t) n]));
        }
        arpHeld.fill (false);
        arpHeldByRoll.fill (0);
    }

    arpTakesKeys = takesKeys;
    arpTakesRoll = takesRoll;

    if (newOn)
    {
        arpHeld.fill (false);
        arpHeldByRoll.fill (0);
        arpHeldVelocity.fill (0.0f);

        auto taken = [this] (const Voice& v)
        {
            return v.active && (v.source == rollSource ? arpTakesRoll : arpTakesKeys);
        };

        for (auto& v : voices)
        {
            if (! taken (v) || ! v.gate || v.note < 0 || v.note > 127)
                continue;
            arpHeld[(size_t) v.note] = true;
            arpHeldVelocity[(size_t) v.note] = heldVelocityOrDefault (v.velocity);
            arpHeldByRoll[(size_t) v.note] = v.source == rollSource ? 1 : 0;
        }

        for (auto& v : voices)
        {
            if (! taken (v))
                continue;
            v.gate = false;
            v.pedalHeld = false;
            v.stage = 3;
            v.arpNote = true;
        }

        arpSoundingNote = -1;
        arpStepNoteValue = -1;
        arpPhase = 0.0;
        arpOn = true;
        soundStarts.fetch_add (1, std::memory_order_release);
    }
}

void SamplePiano::releaseArpSounding()
{
    if (arpSoundingNote < 0)
        return;

    releaseKeyVoices (arpSoundingNote);
    if (rollRecordsArp.load())
        queueEvent (arpSoundingNote, 0.0f, false);
    arpSoundingNote = -1;
}

void SamplePiano::tickArpeggiator (double sr, double bpm)
{
    if (! arpOn)
        return;

    int notes[128];
    int count = 0;
    for (int n = 0; n < 128; ++n)
        if (arpHeld[(size_t) n])
            notes[count++] = n;

    if (count == 0)
    {
        releaseArpSounding();
        arpStepNoteValue = -1;
        arpPhase += 1.0;
        return;
    }

    const double t = TransportClock::clampTempo (bpm);
    const double beats = arpStepBeats[juce::jlimit (0, 5, arpRate)];
    const double stepLength = juce::jmax (sr * beats * 60.0 / t, 1.0);
    const double gateLength = stepLength * juce::jlimit (0.05f, 1.0f, arpGate);

    enum { choose, play, gap } next;
    bool stepStarts = false;

    if (arpStepNoteValue < 0)
    {
        // A new chord after none was held (or after switching on). Joining
        // a running clock, the phase is where the clock stands in its step.
        if (arpSoundingNote < 0 && TransportClock::runningPlayers.load() != 0)
        {
            const double position = TransportClock::beatPosition.load()
                                    + (sr > 0.0 ? t * arpBlockOffset / 60.0 / sr : 0.0);
            const double steps = position / beats;
            arpPhase = stepLength * (steps - std::floor (steps));
        }

        // Within half a sample of the step's end is its end: the clock's
        // rounding can leave a boundary just short of a whole step.
        if (arpPhase >= stepLength - 0.5)
        {
            arpPhase = 0.0;
            releaseArpSounding();
        }
        else if (arpPhase >= gateLength)
        {
            // In the gap of the step under way: the chord waits silently for
            // the next step, which counts as its first and sounds its first
            // note.
            arpStepCounter = -1;
            arpStepNoteValue = notes[0];
            releaseArpSounding();
            arpPhase += 1.0;
            return;
        }

        arpStepCounter = 0;
        next = choose;
    }
    else if (arpPhase >= stepLength)
    {
        // Keep the fraction of a sample past the boundary, so steps of a
        // fractional length average out exactly instead of drifting late.
        // A chord that gained a note set the counter to -1: its pattern
        // starts again here.
        arpPhase -= stepLength;
        if (arpPhase >= stepLength)
            arpPhase = 0.0;
        ++arpStepCounter;
        releaseArpSounding();
        next = choose;
    }
    else
    {
        next = arpPhase < gateLength ? play : gap;
    }

    if (next == choose)
    {
        arpStepNoteValue = juce::jlimit (0, 127, arpStepNote (arpPattern, arpOctaves, arpStepCounter, &arpRandomState, notes, count));
        next = arpPhase >= gateLength ? gap : play;
        stepStarts = true;
    }

    // A step's note starts as the step begins, or takes over from the note
    // sounding (a chord grown during its first step). One let go while it
    // sounds stays silent to the step's end, and so does a step that waits
    // for a new chord.
    if (next == play && ! stepStarts && arpSoundingNote < 0)
        next = gap;

    // The custom grid's rests (a step that waits for a new chord has no
    // place in the grid: its note, if any, plays out).
    if (next == play && arpPattern == 7 && arpStepCounter >= 0)
    {
        auto& grid = sharedArpPattern();
        const int gridSteps = juce::jlimit (1, 16, grid.count.load());
        const int index = ((arpStepCounter % gridSteps) + gridSteps) % gridSteps;
        if (grid.notes[index].load() < 0)
            next = gap;
    }

    if (next == gap)
    {
        releaseArpSounding();
        arpPhase += 1.0;
        return;
    }

    if (arpStepNoteValue != arpSoundingNote)
    {
        float velocity = 0.85f;
        for (int i = count; --i >= 0;)
        {
            if (notes[i] <= arpStepNoteValue)
            {
                velocity = arpHeldVelocity[(size_t) notes[i]];
                break;
            }
        }

        releaseArpSounding();
        startVoice (arpStepNoteValue, true, keysSource, velocity);
        if (rollRecordsArp.load())
            queueEvent (arpStepNoteValue, velocity, true);
        arpSoundingNote = arpStepNoteValue;
    }

    arpPhase += 1.0;
}
