// The Sampler's note handling, voice allocation and block render. Everything
// here may run on the audio or MIDI thread: no allocation, no blocking
// beyond the engine's spin lock, callbacks only after it is released.

#include "instruments/SamplePiano.h"

#include "effects/dsp/AudioArp.h"
#include "effects/dsp/DspCommon.h"
#include "instruments/MidiFxMapper.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Comparisons with NaN are false, so the limit alone would let it through; the finite test
    // turns it into 0 first.
    float sanitizeVelocity (float v) noexcept
    {
        return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
    }

    bool isNote (int note) noexcept { return note >= 0 && note <= 127; }

    // Clears the gate but leaves active set, so the voice still counts as taken and rendering can
    // go on with its release.
    void releaseVoice (SamplePiano::Voice& v) noexcept
    {
        v.gate = false;
        v.pedalHeld = false;
        v.stage = 3;
    }

    // Marks a note held for the arpeggiator. A note that joins the held set
    // makes a new chord, which starts the pattern again: at the next step
    // (the counter steps from -1 to 0 there), or, while the chord's first
    // step still sounds (its keys pressed a little apart), in that step,
    // which takes the grown chord's first note.
    void holdForArpeggiator (SamplePiano& p, int note, float velocity) noexcept
    {
        const auto n = (size_t) note;
        const bool joins = ! p.arpHeld[n];
        p.arpHeld[n] = true;
        p.arpHeldVelocity[n] = velocity;
        if (! joins || p.arpStepNoteValue < 0)
            return;   // before a chord's first step the pattern starts from it anyway

        if (p.arpStepCounter == 0 && p.arpSoundingNote >= 0)
        {
            // Gathered in rising order, with room for all 128 notes, so the list needs no
            // allocation under the lock.
            int notes[128];
            int count = 0;
            for (int i = 0; i < 128; ++i)
                if (p.arpHeld[(size_t) i])
                    notes[count++] = i;
            p.arpStepNoteValue = juce::jlimit (0, 127, arpStepNote (p.arpPattern, p.arpOctaves, 0, &p.arpRandomState, notes, count));
        }
        else
        {
            p.arpStepCounter = -1;
        }
    }
}

//==============================================================================
void SamplePiano::reportNote (int note, float velocity, bool isOn)
{
    if (onNote)
        onNote (note, velocity, isOn);
}

// Call with the lock held, which guards the queue. The event waits here until renderBlock reports
// it outside the lock. When the queue is full the event is dropped, but soundStarts still rises.
void SamplePiano::queueEvent (int note, float velocity, bool isOn)
{
    if (eventCount < eventQueueSize)
        eventQueue[(size_t) eventCount++] = { note, velocity, isOn };
    soundStarts.fetch_add (1, std::memory_order_release);
}

bool SamplePiano::hasSample()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    // The same sample test that rendering makes, but without the on switch.
    return sample != nullptr && sample->getNumSamples() >= 2 && sampleRate >= 1000.0;
}

void SamplePiano::setLevel (float newLevel)
{
    // A value that is not finite is ignored, and the earlier level stays.
    if (std::isfinite (newLevel))
        level.store (juce::jlimit (0.0f, 2.0f, newLevel));
}

//==============================================================================
void SamplePiano::noteOn (int note, float velocity)
{
    if (! isNote (note))
        return;

    // The listener gets the velocity as it came, apart from values that are not finite, while the
    // voice gets it limited to 0..1.
    const float reportVelocity = std::isfinite (velocity) ? velocity : 0.0f;
    const float vel = sanitizeVelocity (velocity);

    int starts[8] {};
    int count = 1;
    starts[0] = note;

    // Without a mapper the key plays itself. With one it may start up to 8 notes, the size of the
    // arrays. The mapper's own lock is released before this object's lock is taken, so the two are
    // never nested here.
    if (auto* m = mapper.load())
    {
        int stops[8] {};
        int stopCount = 0;
        count = juce::jlimit (0, 8, m->pressKey (note, starts, stops, stopCount));
        // Notes left from an earlier press of the same key stop first. In the other order, this
        // release would end a new voice on the same note.
        for (int i = 0; i < juce::jlimit (0, 8, stopCount); ++i)
            releaseKey (stops[i]);
    }

    // Notes are collected under the lock and reported after it. The spin lock is not re-entrant,
    // so a callback that came back into this object would otherwise hang.
    int reports[8] {};
    int numReports = 0;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        for (int i = 0; i < count; ++i)
        {
            const int n = starts[i];
            if (! isNote (n))
                continue;

            if (arpOn && arpTakesKeys)
            {
                holdForArpeggiator (*this, n, vel);
                // With rollRecordsArp set, a key that feeds the arpeggiator is not reported.
                // releaseKey follows the same rule, so the listener gets no lone note-off.
                if (! rollRecordsArp.load())
                    reports[numReports++] = n;
            }
            else
            {
                startVoice (n, false, keysSource, vel);
                reports[numReports++] = n;
            }
        }
    }

    for (int i = 0; i < numReports; ++i)
        reportNote (reports[i], reportVelocity, true);
}

void SamplePiano::noteOff (int note)
{
    if (! isNote (note))
        return;

    // Loaded once, so the null test and the call use the same pointer.
    auto* m = mapper.load();
    if (m == nullptr)
    {
        releaseKey (note);
        return;
    }

    int stops[8] {};
    // The mapper returns just the notes that no other key still holds, so this may be none.
    const int count = juce::jlimit (0, 8, m->releaseKey (note, stops));
    for (int i = 0; i < count; ++i)
        releaseKey (stops[i]);
}

void SamplePiano::releaseKey (int note)
{
    if (! isNote (note))
        return;

    bool report = true;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // A note the roll also holds stays in the arpeggiator's set when the key comes up; just
        // its key voices are released.
        if (! arpOn || ! arpTakesKeys || arpHeldByRoll[(size_t) note] != 0)
        {
            releaseKeyVoices (note);
        }
        else
        {
            arpHeld[(size_t) note] = false;
            const bool recordsArp = rollRecordsArp.load();
            // If the arpeggiator is sounding this note, it ends now and not at the next step. When
            // the roll records the arpeggiator, the note-off goes through the queue, because the
            // lock is held here.
            if (arpSoundingNote == note)
            {
                releaseKeyVoices (note);
                if (recordsArp)
                    queueEvent (note, 0.0f, false);
                arpSoundingNote = -1;
            }
            report = ! recordsArp;
        }
    }

    if (report)
        reportNote (note, 0.0f, false);
}

// Call with the lock held. It passes over roll voices and voices already waiting for the pedal.
void SamplePiano::releaseKeyVoices (int note)
{
    for (auto& v : voices)
    {
        if (! v.active || ! v.gate || v.source != keysSource || v.note != note || v.pedalHeld)
            continue;

        // With the pedal down a played note keeps its gate and is only marked, for setSustainPedal
        // to release later. Arpeggiator notes ignore the pedal, or the steps would pile up.
        if (! pedalDown || v.arpNote)
            releaseVoice (v);
        else
            v.pedalHeld = true;
    }
}

void SamplePiano::setSustainPedal (bool down)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    // Some pedals send the same state repeatedly; only a change matters.
    if (pedalDown == down)
        return;

    pedalDown = down;
    if (! down)
        for (auto& v : voices)
            if (v.pedalHeld)
                releaseVoice (v);
}

//==============================================================================
void SamplePiano::playRollNote (int note, bool isOn, float velocity)
{
    if (! isNote (note))
        return;

    const float vel = sanitizeVelocity (velocity);
    const juce::SpinLock::ScopedLockType sl (lock);
    const auto n = (size_t) note;

    if (arpOn && arpTakesRoll)
    {
        if (isOn)
        {
            holdForArpeggiator (*this, note, vel);
            // Marks the note as held by the roll, so that releaseRollNotes can find it and a key
            // release does not remove it.
            arpHeldByRoll[n] = 1;
        }
        else
        {
            arpHeld[n] = false;
            arpHeldByRoll[n] = 0;
            if (arpSoundingNote == note)
            {
                releaseKeyVoices (note);
                arpSoundingNote = -1;
            }
        }
        return;
    }

    if (isOn)
    {
        startVoice (note, false, rollSource, vel);
        return;
    }

    // Roll voices end at once, whatever the sustain pedal does.
    for (auto& v : voices)
        if (v.active && v.gate && v.source == rollSource && v.note == note)
            releaseVoice (v);
}

// Lets go of what the roll holds, in both forms: notes feeding the arpeggiator, then voices the
// roll started itself. A note held in the arpeggiator by keys alone stays.
void SamplePiano::releaseRollNotes()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    for (int n = 0; n < 128; ++n)
    {
        if (arpHeldByRoll[(size_t) n] == 0)
            continue;

        arpHeldByRoll[(size_t) n] = 0;
        arpHeld[(size_t) n] = false;
        if (arpSoundingNote == n)
        {
            releaseKeyVoices (n);
            arpSoundingNote = -1;
        }
    }

    for (auto& v : voices)
        if (v.active && v.source == rollSource)
            releaseVoice (v);
}

//==============================================================================
void SamplePiano::startVoice (int note, bool arpNote, std::uint8_t source, float velocity)
{
    // Call with the lock held. It either retunes a held voice or takes a slot, free or stolen, and
    // starts it afresh.
    note = juce::jlimit (0, 127, note);
    velocity = sanitizeVelocity (velocity);
    // Keys and roll remember their last note separately, so a glide never starts from the other
    // source's note.
    const int src = source == rollSource ? 1 : 0;

    const bool gliding = settings.glide > 0.001f;
    // With glide on, playing 60 and then 67 starts the second note at pitch 60. A negative
    // lastNote means there is nothing to glide from.
    const double startPitch = (gliding && lastNote[src] >= 0) ? (double) lastNote[src] : (double) note;
    lastNote[src] = note;

    // Mode 1 keeps one held voice per source. A key voice still held is retuned in place, so its
    // envelope and sample position run on.
    if (settings.voiceMode == 1)
    {
        if (source == keysSource)
        {
            for (auto& v : voices)
            {
                if (v.active && v.gate && v.source == keysSource)
                {
                    v.arpNote = arpNote;
                    v.velocity = velocity;
                    v.note = note;
                    v.age = ++ageCounter;
                    // With glide on, glidePitch is left where it is, so the slide starts from the
                    // pitch now sounding even in the middle of an earlier slide.
                    if (! gliding)
                        v.glidePitch = note;
                    return;
                }
            }
        }

        // With no held key voice to take over, or for the roll, the source's older voices go into
        // release and the new note gets its own voice.
        for (auto& v : voices)
            if (v.active && v.source == source)
                releaseVoice (v);
    }

    // Striking a note again while the pedal holds it releases the old voice, so repeated strikes
    // do not use up the voices.
    if (source == keysSource)
        for (auto& v : voices)
            if (v.active && v.pedalHeld && v.note == note)
                releaseVoice (v);

    Voice* chosen = nullptr;
    for (auto& v : voices)
    {
        if (! v.active)
        {
            chosen = &v;
            break;
        }
    }

    if (chosen == nullptr)
    {
        // Steal the oldest voice of the first group that has one: released
        // or pedal-held voices before held ones, the caller's source first.
        for (int group = 0; group < 4 && chosen == nullptr; ++group)
        {
            // The groups run: same source not held, other source not held, same source held, other
            // source held. Together they cover every voice, so one is always found.
            const bool wantSameSource = (group % 2) == 0;
            const bool wantHeld = group >= 2;
            for (auto& v : voices)
            {
                const bool held = v.gate && ! v.pedalHeld;
                if ((v.source == source) != wantSameSource || held != wantHeld)
                    continue;
                // ageCounter rises with each start, so the smaller age is the older voice.
                if (chosen == nullptr || v.age < chosen->age)
                    chosen = &v;
            }
        }
    }

    auto& v = *chosen;
    // Clears what a stolen voice left behind, such as its position and envelope, so this has to
    // come before the fields are set.
    v = Voice {};
    v.active = true;
    soundStarts.fetch_add (1, std::memory_order_release);
    v.gate = true;
    v.arpNote = arpNote;
    v.source = source;
    v.note = note;
    v.age = ++ageCounter;
    v.velocity = velocity;
    v.glidePitch = startPitch;
}

//==============================================================================
void SamplePiano::renderBlock (juce::AudioBuffer<float>& out, int startSample, int numSamples, double rate, double bpm)
{
    // A tempo that is missing, zero or not finite is stored as 120.
    tempo.store ((std::isfinite (bpm) && bpm > 0.0) ? bpm : 120.0);
    quietAfterBlock = renderKeys (out, startSample, numSamples, rate, bpm);

    // The queue is copied to the stack and emptied under the lock, then reported outside it.
    // Events queued meanwhile wait for the next block.
    std::array<NoteEvent, eventQueueSize> events;
    int count = 0;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        count = eventCount;
        for (int i = 0; i < count; ++i)
            events[(size_t) i] = eventQueue[(size_t) i];
        eventCount = 0;
    }

    for (int i = 0; i < count; ++i)
        reportNote (events[(size_t) i].note, events[(size_t) i].velocity, events[(size_t) i].on);
}

void SamplePiano::readWheels (float& bend, float& mod) const noexcept
{
    bend = pitchBend.load();
    mod = modWheel.load();
    // A wheel value that is not finite counts as a wheel at rest.
    bend = std::isfinite (bend) ? juce::jlimit (-1.0f, 1.0f, bend) : 0.0f;
    mod = std::isfinite (mod) ? juce::jlimit (0.0f, 1.0f, mod) : 0.0f;
}

void SamplePiano::advanceVibrato (float bend, float mod, double rate) noexcept
{
    // Moves the vibrato on by one sample at 5.5 cycles per second. The phase runs even with both
    // wheels at rest.
    vibratoPhase += 5.5 / rate;
    // One subtraction is enough: at the lowest accepted rate, 1000, a step is just 0.0055.
    if (vibratoPhase >= 1.0)
        vibratoPhase -= 1.0;

    // With both wheels at rest the result is known, so the sine and the power are skipped.
    if (bend == 0.0f && mod == 0.0f)
    {
        keyPitchSemitones = 0.0;
        keyPitchFactor = 1.0;
    }
    else
    {
        const double vib = mod > 0.0f ? 0.5 * mod * EffectDsp::sinCycles (vibratoPhase) : 0.0;
        // Full bend is 2 semitones and full modulation swings half a semitone either way. A bend
        // of 1 alone gives a factor of 2^(2/12), about 1.122.
        keyPitchSemitones = 2.0 * bend + vib;
        keyPitchFactor = std::exp2 (keyPitchSemitones / 12.0);
    }
}

// Stands in for a block in which no key voice sounds: it writes no audio but steps the vibrato
// sample by sample, just as renderKeys does, so the phase is the same when a note next starts.
void SamplePiano::renderQuietBlock (int numSamples, double rate, double bpm) noexcept
{
    tempo.store ((std::isfinite (bpm) && bpm > 0.0) ? bpm : 120.0);
    // Written as a negated comparison so that a rate of NaN is refused too.
    if (numSamples < 1 || ! (rate >= 1000.0))
        return;
    const juce::ScopedNoDenormals noDenormals;
    const juce::SpinLock::ScopedLockType sl (lock);
    if (sample == nullptr || sample->getNumSamples() < 2 || sampleRate < 1000.0 || ! on.load())
        return;
    float bend, mod;
    readWheels (bend, mod);
    for (int i = 0; i < numSamples; ++i)
        advanceVibrato (bend, mod, rate);
}

// Adds the key voices to what the buffer already holds. Returns true when the arpeggiator is off
// and no key voice is active, which renderBlock keeps in quietAfterBlock. Arguments that do not
// fit the buffer give false.
bool SamplePiano::renderKeys (juce::AudioBuffer<float>& out, int startSample, int numSamples, double rate, double bpm)
{
    if (numSamples < 1 || ! (rate >= 1000.0) || startSample < 0
        || out.getNumChannels() < 1 || startSample + numSamples > out.getNumSamples())
        return false;

    const juce::ScopedNoDenormals noDenormals;
    const juce::SpinLock::ScopedLockType sl (lock);

    const auto keyVoiceActive = [this]
    {
        return std::any_of (voices.begin(), voices.end(),
                            [] (const Voice& v) { return v.active && v.source == keysSource; });
    };
    // Voices kept while off or without a sample sound again when it comes back.
    if (sample == nullptr || sample->getNumSamples() < 2 || sampleRate < 1000.0 || ! on.load())
        return ! arpOn && ! keyVoiceActive();

    float bend, mod;
    // Read once, so the wheel positions stay fixed for the whole block.
    readWheels (bend, mod);

    auto* left = out.getWritePointer (0);
    auto* right = out.getNumChannels() > 1 ? out.getWritePointer (1) : nullptr;
    bool quiet = false;

    if (arpOn)
    {
        // The arpeggiator may start and stop voices at any sample.
        for (int i = 0; i < numSamples; ++i)
        {
            arpBlockOffset = i;
            // The tick comes before the frame, so a voice it starts sounds from this very sample.
            tickArpeggiator (rate, bpm);
            advanceVibrato (bend, mod, rate);

            const float s = renderFrame (keysSource, rate);
            left[startSample + i] += s;
            if (right != nullptr)
                right[startSample + i] += s;
        }
    }
    else if (! keyVoiceActive())
    {
        // No key voice: only the vibrato moves on.
        for (int i = 0; i < numSamples; ++i)
            advanceVibrato (bend, mod, rate);
        quiet = true;
    }
    else
    {
        // Each voice renders a whole span at a time.
        constexpr int spanLength = 256;
        // Each voice goes through the span on its own, so the wheel pitch of every sample is
        // worked out beforehand. A block of 600 samples is done as 256, 256 and 88.
        double wheel[spanLength];
        float mix[spanLength];
        for (int done = 0; done < numSamples; done += spanLength)
        {
            const int n = juce::jmin (spanLength, numSamples - done);
            for (int i = 0; i < n; ++i)
            {
                advanceVibrato (bend, mod, rate);
                wheel[i] = keyPitchSemitones;
            }
            arpBlockOffset = done + n - 1;

            renderSpan (keysSource, rate, wheel, mix, n);
            for (int i = 0; i < n; ++i)
            {
                left[startSample + done + i] += mix[i];
                if (right != nullptr)
                    right[startSample + done + i] += mix[i];
            }
        }
    }

    // Still under the lock, since it reads the voices.
    takePlayhead (rate);
    return quiet;
}

void SamplePiano::takePlayhead (double rate)
{
    const Voice* best = nullptr;
    // The first pass looks at key voices alone and the second at all of them, so a roll voice is
    // shown only when no key voice qualifies. The newest one wins.
    for (int pass = 0; pass < 2 && best == nullptr; ++pass)
        for (auto& v : voices)
            if (v.active && v.position >= 0.0 && (pass == 1 || v.source == keysSource)
                && (best == nullptr || v.age > best->age))
                best = &v;

    const double frames = juce::jmax (1, sample != nullptr ? sample->getNumSamples() : 1);
    if (best != nullptr)
    {
        playheadPosition = (float) juce::jlimit (0.0, 1.0, best->position / frames);
        // A speed in whole samples per second: step 1 at a rate of 44100 through 88200 frames
        // gives 0.5.
        playheadSpeed = rate * best->step / frames;
    }
    else
    {
        playheadPosition = -1.0f;
        playheadSpeed = 0.0;
    }
    // The time goes with position and speed, so a display can work out where the playhead is
    // between blocks.
    playheadTime = juce::Time::getMillisecondCounterHiRes();
}

bool SamplePiano::getPlayhead (float& position, double& speed, double& timeMs)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    // False before the first rendered block and while no voice has a position.
    if (playheadPosition < 0.0f || ! (playheadTime > 0.0))
        return false;

    position = playheadPosition;
    speed = playheadSpeed;
    timeMs = playheadTime;
    return true;
}

bool SamplePiano::rollMaySound() noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    if (sample == nullptr || sample->getNumSamples() < 2 || sampleRate < 1000.0)
        return false;
    // With the arpeggiator on the answer is yes whatever the voices do.
    return arpOn || std::any_of (voices.begin(), voices.end(),
                                 [] (const Voice& v) { return v.active && v.source == rollSource; });
}

// Renders one sample of the roll voices and returns it for the caller to mix. The lock is taken
// for each sample.
float SamplePiano::renderRollFrame (double rate)
{
    if (! (rate >= 1000.0))
        return 0.0f;

    const juce::ScopedNoDenormals noDenormals;
    const juce::SpinLock::ScopedLockType sl (lock);
    return renderFrame (rollSource, rate);
}

//==============================================================================
SamplePiano::SamplePiano()
{
    buildControls();
}

SamplePiano::~SamplePiano()
{
    wheelRest.stop();
}

// Cuts the voices at once, with no release. It takes no lock itself, so the caller must hold it
// while a render could run.
void SamplePiano::stopAllVoices()
{
    for (auto& v : voices)
        v = Voice {};
    arpSoundingNote = -1;
}
