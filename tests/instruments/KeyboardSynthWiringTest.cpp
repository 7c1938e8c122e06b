#include "app/MainComponent.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

// The main component owns the keyboard synth: it reads the "keyboard"
// folder and the meter settings at start-up, plays keys through the synth's
// mapper, records what the Sampler plays, learns played notes, stores the
// roll grid, and keeps the synth's changes in the shared undo history.
TEST (KeyboardSynthWiring, MainComponentLoadsUndoesAndRelaysTheSynth)
{
    TempFolder data (true);
    const auto folder = data / "keyboard";
    folder.createDirectory();
    (folder.getChildFile ("roll.json"))
        .replaceWithText (R"({"notes":[{"s":0,"l":2,"p":60},{"s":4,"l":2,"p":62},{"s":8,"l":2,"p":64}],"length":2})");
    SettingsStore::setSessionInt ("meterBeats", 3);
    SettingsStore::setSessionInt ("meterUnit", 4);
    SettingsStore::setSessionInt ("rollGrid", 8);

    MainComponent main;
    auto& synth = main.keyboardSynth;
    EXPECT_EQ (synth.midiFxMapper.load(), &main.synthMapper);
    EXPECT_EQ (synth.sampler.load(), &main.samplePiano);
    EXPECT_EQ (main.engine.keyboardSynth.load(), &synth);
    EXPECT_EQ (synth.notes.size(), 3u);
    EXPECT_EQ (synth.beats, 3);
    EXPECT_EQ (synth.grid, 8);
    EXPECT_EQ (synth.stepsPerBar, 6);

    // Clearing is one undo step; undo brings the notes back.
    synth.clearRollBar();
    EXPECT_EQ (main.getLastStatusText(), "Cleared 3 notes. Undo brings them back.");
    EXPECT_TRUE (synth.notes.empty());
    EXPECT_TRUE (main.undo());
    EXPECT_EQ (main.getLastStatusText(), "Undid the keyboard change.");
    EXPECT_EQ (synth.notes.size(), 3u);
    EXPECT_TRUE (main.redo());
    EXPECT_EQ (main.getLastStatusText(), "Redid the keyboard change.");
    EXPECT_TRUE (synth.notes.empty());

    // A level change under the comparison's tolerance adds no step; a real
    // one does, and undo puts the level back.
    const int steps = main.editHistory.undoCount();
    synth.setLevel (0.75f + 5e-5f);
    EXPECT_EQ (main.editHistory.undoCount(), steps);
    synth.setRollLevel (0.3f);
    EXPECT_EQ (main.editHistory.undoCount(), steps + 1);
    EXPECT_TRUE (main.undo());
    EXPECT_NEAR (synth.rollLevel.load(), 0.75f, 1e-6f);

    // Keys go through the synth's mapper and are learned.
    main.setScaleLearn (true);
    MidiFxSettings octaveChord;
    octaveChord.chordOn = true;
    octaveChord.chordType = 15;
    main.synthMapper.setSettings (octaveChord);
    synth.noteOn (50, 0.9f);
    std::uint64_t held[2] {};
    synth.getHeldNotes (held);
    EXPECT_EQ (held[0], (std::uint64_t { 1 } << 50) | (std::uint64_t { 1 } << 62));
    EXPECT_NE (main.learnNotes[62 >> 5].load() & (1u << (62 & 31)), 0u);
    synth.noteOff (50);

    // A grid stored by the synth lands in the settings.
    synth.onGridStore (32);
    EXPECT_EQ (SettingsStore::sessionInt ("rollGrid", 16, 1, 128), 32);

    // What the Sampler plays during a take reaches the roll.
    synth.setRollRecording (true);
    ASSERT_TRUE (synth.isRollRecording());
    main.samplePiano.onNote (67, 0.8f, true);
    {
        const juce::SpinLock::ScopedLockType sl (synth.lock);
        EXPECT_GE (synth.recordStart[67], 0);
    }
    main.samplePiano.onNote (67, 0.0f, false);
    synth.setRollRecording (false);
    ASSERT_EQ (synth.notes.size(), 1u);
    EXPECT_EQ (synth.notes[0].p, 67);
}
