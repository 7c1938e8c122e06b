// Key input of the keyboard synth: keys through the chord mapper, the
// arpeggiator's steps and gate, the note preview on the Sampler, note
// names and the undoable level and octave setters.

#include "KeyboardSynthTestUtil.h"

#include "instruments/KeyboardSynthPanels.h"
#include "instruments/MidiFxMapper.h"

using namespace synthtest;

namespace
{
    std::vector<int> heldList (KeyboardSynth& synth)
    {
        std::uint64_t words[2] { 99, 99 };
        synth.getHeldNotes (words);
        std::vector<int> out;
        for (int n = 0; n < 128; ++n)
            if ((words[n >> 6] >> (n & 63)) & 1u)
                out.push_back (n);
        return out;
    }

    // One render of a single sample: the clocks advance by one.
    void tick (KeyboardSynth& synth, double bpm = 120.0)
    {
        juce::AudioBuffer<float> out (2, 1);
        synth.render (out, 0, 1, nullptr, nullptr, 48000.0, bpm);
    }
}

TEST (KeyboardSynthKeys, KeysPlayThroughTheChordMapper)
{
    KeyboardSynth synth;
    MidiFxMapper mapper;
    MidiFxSettings major;
    major.chordOn = true;
    major.chordType = 0;
    mapper.setSettings (major);
    synth.midiFxMapper.store (&mapper);

    int learned = 0;
    synth.onKeyNote = [&] (int) { ++learned; };

    synth.noteOn (60, 0.8f); // 60 64 67
    synth.noteOn (64, 0.8f); // 64 68 71: 64 is shared
    EXPECT_EQ (heldList (synth), (std::vector<int> { 60, 64, 67, 68, 71 }));
    EXPECT_EQ (learned, 6);

    synth.noteOff (60);
    EXPECT_EQ (heldList (synth), (std::vector<int> { 64, 68, 71 })) << "the shared note keeps sounding";
    synth.noteOff (64);
    EXPECT_TRUE (heldList (synth).empty());

    // Keys outside 0..127 and a NaN velocity change nothing or play silently.
    synth.noteOn (-1, 1.0f);
    synth.noteOn (128, 1.0f);
    synth.noteOff (200);
    EXPECT_TRUE (heldList (synth).empty());
    synth.midiFxMapper.store (nullptr);
    synth.noteOn (40, std::nan (""));
    EXPECT_EQ (heldList (synth), (std::vector<int> { 40 }));
    synth.noteOff (40);
    EXPECT_TRUE (heldList (synth).empty());
}

TEST (KeyboardSynthKeys, ArpeggiatorGateAndSteps)
{
    KeyboardSynth synth;
    synth.setArpeggiator (true, 0, 0, 1, 0.05f);
    synth.keyNoteOn (60, 0.7f);

    // One beat per step at 120 BPM: 24000 samples, the first 1200 sounding.
    std::vector<int> onsets, releases;
    int sounding = 0;
    bool was = false;
    for (int i = 0; i < 72000; ++i)
    {
        tick (synth);
        const bool now = synth.arpNote >= 0;
        sounding += now ? 1 : 0;
        if (now && ! was)
            onsets.push_back (i);
        if (! now && was)
            releases.push_back (i);
        was = now;
    }
    EXPECT_EQ (onsets, (std::vector<int> { 0, 24000, 48000 }));
    EXPECT_EQ (releases, (std::vector<int> { 1200, 25200, 49200 }));
    EXPECT_EQ (sounding, 3 * 1200);

    // With no key held nothing sounds while the phase keeps counting; a key
    // pressed after a pause of a step starts a new step at once.
    synth.keyNoteOff (60);
    for (int i = 0; i < 30000; ++i)
        tick (synth);
    EXPECT_EQ (synth.arpNote, -1);
    EXPECT_EQ (synth.arpNextNote, -1);
    synth.keyNoteOn (64, 0.7f);
    tick (synth);
    EXPECT_EQ (synth.arpNote, 64);
    EXPECT_EQ (synth.arpPhase, 1.0);
}

TEST (KeyboardSynthKeys, ArpeggiatorSwitchesTakeAndGiveBackHeldKeys)
{
    KeyboardSynth synth;
    synth.keyNoteOn (60, 0.6f);
    synth.keyNoteOn (67, 0.6f);

    synth.setArpeggiator (true, 9, 9, 0, std::nan (""));
    EXPECT_EQ (synth.arpPattern, 7);
    EXPECT_EQ (synth.arpRate, 5);
    EXPECT_EQ (synth.arpOctaves, 1);
    EXPECT_FLOAT_EQ (synth.arpGate, 0.7f);
    EXPECT_TRUE (synth.arpHeld[60] && synth.arpHeld[67]);
    EXPECT_FLOAT_EQ (synth.arpVelocity[60], 0.85f) << "keys held before the switch play at 0.85";
    EXPECT_FALSE (synth.sh101Engine.voices[0].gate || synth.sh101Engine.voices[1].gate);

    synth.setArpeggiator (true, 0, 2, 1, 1.0f);
    tick (synth);
    EXPECT_EQ (synth.arpNote, 60);

    // Off again: the arpeggiator's note stops and both keys sound plainly.
    synth.setArpeggiator (false, 0, 2, 1, 1.0f);
    EXPECT_EQ (synth.arpNote, -1);
    EXPECT_EQ (heldList (synth), (std::vector<int> { 60, 67 }));
    int gated = 0;
    for (auto& v : synth.sh101Engine.voices)
        gated += v.active && v.gate ? 1 : 0;
    EXPECT_EQ (gated, 2);
}

TEST (KeyboardSynthKeys, PreviewEndsUnlessTheRollHoldsTheNote)
{
    for (bool rollHolds : { false, true })
    {
        SynthWithSampler s;
        s.synth.previewNote (62);
        EXPECT_EQ (samplertest::countVoices (s.piano, true), 1);

        // Not yet due: the timer leaves it sounding.
        s.synth.timerCallback();
        EXPECT_EQ (samplertest::countVoices (s.piano, true), 1);

        {
            const juce::SpinLock::ScopedLockType sl (s.synth.lock);
            s.synth.rollHeld[62] = rollHolds;
        }
        s.synth.previewEndsAt = juce::Time::getMillisecondCounter() - 1;
        s.synth.timerCallback();
        EXPECT_EQ (s.synth.previewingNote, -1);
        EXPECT_EQ (samplertest::countVoices (s.piano, true), rollHolds ? 1 : 0) << rollHolds;
    }

    // Previewing another note ends the first at once; with hear off nothing sounds.
    SynthWithSampler s;
    s.synth.previewNote (62);
    s.synth.previewNote (65);
    EXPECT_EQ (samplertest::countVoices (s.piano, true), 1);
    EXPECT_EQ (s.synth.previewingNote, 65);
    s.synth.hear = false;
    s.synth.previewNote (70);
    EXPECT_EQ (s.synth.previewingNote, 65);
}

TEST (KeyboardSynthKeys, NoteNames)
{
    const std::pair<int, const char*> cases[] = { { 61, "C#4" }, { 60, "C4" }, { 0, "C-1" }, { 127, "G9" },
                                                   { 128, "None" }, { -1, "None" } };
    for (const auto& [note, name] : cases)
        EXPECT_EQ (KeyboardSynth::noteName (note), juce::String (name)) << note;
}

TEST (KeyboardSynthKeys, LevelsAndOctaveAreClampedUndoableChanges)
{
    KeyboardSynth synth;
    std::vector<KeyboardSynth::Snapshot> steps;
    synth.onUndoStep = [&] (const KeyboardSynth::Snapshot& before) { steps.push_back (before); };

    synth.setLevel (3.0f);
    EXPECT_EQ (synth.level.load(), 2.0f);
    synth.setRollLevel (-1.0f);
    EXPECT_EQ (synth.rollLevel.load(), 0.0f);
    synth.setOctave (0);
    EXPECT_EQ (synth.octave.load(), 1);
    synth.setOctave (9);
    EXPECT_EQ (synth.octave.load(), 7);
    ASSERT_EQ (steps.size(), 4u);
    EXPECT_EQ (steps[0].level, 0.75f);
    EXPECT_EQ (steps[3].octave, 1);

    // Non-finite values and a change under the comparison's tolerance add nothing.
    synth.setLevel (std::nan (""));
    synth.setRollLevel (std::numeric_limits<float>::infinity());
    synth.setLevel (2.0f - 1e-5f);
    EXPECT_EQ (synth.rollLevel.load(), 0.0f);
    EXPECT_EQ (steps.size(), 4u);
}

// The synth's 20 ms tick rests while no key is held and nothing plays or
// waits; a held key (from MIDI or the on-screen keys) is what the watch
// wakes it for, and the keys repaint only when the held notes change.
TEST (KeyboardSynthKeys, TheTickRestsUntilAKeyIsHeld)
{
    KeyboardSynth synth;
    for (int i = 0; i < 20 && ! synth.isTickResting(); ++i)
        synth.timerCallback();
    ASSERT_TRUE (synth.isTickResting());
    EXPECT_FALSE (synth.isTimerRunning());
    EXPECT_FALSE (synth.tickWanted());

    synth.noteOn (60, 0.8f);
    EXPECT_TRUE (synth.tickWanted());
    TimerRest::runWatchForTesting();
    EXPECT_TRUE (synth.isTimerRunning());
    synth.timerCallback();
    ASSERT_NE (synth.getKeysPanel(), nullptr);
    EXPECT_FALSE (synth.getKeysPanel()->refreshKeysAndWheels());   // lit already by the tick
    synth.noteOff (60);
    EXPECT_TRUE (synth.getKeysPanel()->refreshKeysAndWheels());
}
