#include "KeyboardSynthRollTestUtil.h"

#include <sys/stat.h>

using namespace rolltest;
using RollUndo = RollFixture;

namespace
{
    // The inode of a file: a rewrite through a temporary file changes it.
    ino_t inodeOf (const juce::File& f)
    {
        struct stat st {};
        return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? st.st_ino : 0;
    }
}

// Which changes leave a history step: tiny level and dot moves do not; a
// velocity alone or a reordering does; nested brackets give one step.
TEST_F (RollUndo, OnlyRealDifferencesLeaveAStep)
{
    setNotes ({ { 0, 2, 60, 90 }, { 4, 2, 62, 90 } });
    synth->setTransposeDots ({ { 1.0, 3 } });
    struct Case
    {
        const char* what;
        std::function<void (KeyboardSynth&)> change;
        int steps;
    };
    const std::vector<Case> cases {
        { "a level change under 1e-4", [] (KeyboardSynth& k) { k.setLevel (k.level.load() + 5e-5f); }, 0 },
        { "a dot moved under 1e-6 bars", [] (KeyboardSynth& k) { k.setTransposeDots ({ { 1.0 + 5e-7, 3 } }); }, 0 },
        { "a velocity alone", [] (KeyboardSynth& k) { k.setRollVelocity ({ { 0, 2, 60, 0 } }, 40); }, 1 },
        { "a reordering", [] (KeyboardSynth& k) { const ScopedLock sl (k.lock); std::swap (k.notes[0], k.notes[1]); }, 1 },
        { "nested brackets", [] (KeyboardSynth& k) { k.commitRoll (8, 1, 60, false); k.commitRoll (9, 1, 60, false); }, 1 },
        { "an unmatched end", [] (KeyboardSynth& k) { k.endChange(); k.endChange(); }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int before = undoSteps;
        synth->beginChange();
        c.change (*synth);
        synth->endChange();
        EXPECT_EQ (undoSteps - before, c.steps);
    }
}

// Clearing three notes and undoing brings them back with the history's
// messages; redo clears them again.
TEST_F (RollUndo, UndoBringsClearedNotesBack)
{
    const Notes three { { 0, 1, 60, 90 }, { 2, 1, 61, 90 }, { 4, 1, 62, 90 } };
    setNotes (three);
    synth->clearRollBar();
    EXPECT_EQ (lastStatus(), "Cleared 3 notes. Undo brings them back.");
    ASSERT_TRUE (history.undo (*synth));
    EXPECT_EQ (lastStatus(), "Undid the keyboard change.");
    EXPECT_EQ (notes(), three);
    EXPECT_EQ (undoSteps, 1) << "a restore records nothing";
    ASSERT_TRUE (history.redo (*synth));
    EXPECT_EQ (lastStatus(), "Redid the keyboard change.");
    EXPECT_TRUE (notes().empty());
    EXPECT_FALSE (history.redo (*synth));

    // The file follows the restored state.
    ASSERT_TRUE (history.undo (*synth));
    synth.reset();
    makeSynth();
    EXPECT_EQ (notes(), three);
}

// Undo restores the grid (and tells the grid store) but not the meter or
// the view.
TEST_F (RollUndo, UndoRestoresTheGridButNotTheMeterOrView)
{
    std::vector<int> stored;
    synth->onGridStore = [&] (int g) { stored.push_back (g); };
    setNotes ({ { 4, 1, 60, 90 } });
    synth->setMeter (4, 4, 128, true);
    EXPECT_EQ (undoSteps, 1);
    synth->setMeter (3, 4, 128, false);
    synth->bars = 8;
    synth->rows = 36;

    ASSERT_TRUE (history.undo (*synth));
    EXPECT_FALSE (synth->noGrid);
    EXPECT_EQ (synth->grid, 16);
    EXPECT_EQ (synth->stepsPerBar, 12);
    EXPECT_EQ (synth->beats, 3);
    EXPECT_EQ (synth->bars, 8);
    EXPECT_EQ (synth->rows, 36);
    EXPECT_EQ (notes(), (Notes { { 4, 1, 60, 90 } }));
    EXPECT_EQ (stored, (std::vector<int> { 16 }));
}

// Undo that brings back another sample buffer rewrites "sample.wav"; undo
// of a note edit leaves it alone.
TEST_F (RollUndo, OnlyAnotherSampleBufferRewritesTheSampleFile)
{
    auto setBuffer = [this] (float value)
    {
        auto b = std::make_shared<juce::AudioBuffer<float>> (1, 480);
        b->clear();
        b->setSample (0, 0, value);
        synth->runChange ([&]
        {
            const ScopedLock sl (synth->lock);
            synth->sampleBuffer = b;
            synth->sampleRate = 48000.0;
            synth->sampleName = "Sample";
        });
        synth->saveSampleLayer();
    };
    setBuffer (0.25f);
    setBuffer (0.5f);
    const auto wav = folder().getChildFile ("sample.wav");
    const auto first = inodeOf (wav);
    ASSERT_NE (first, 0u);

    synth->commitRoll (0, 1, 60, true);
    ASSERT_TRUE (history.undo (*synth));
    EXPECT_EQ (inodeOf (wav), first) << "a note edit's undo leaves the sample";

    ASSERT_TRUE (history.undo (*synth));
    EXPECT_NE (inodeOf (wav), first) << "the earlier buffer was written back";
    synth.reset();
    makeSynth();
    ASSERT_NE (synth->sampleBuffer, nullptr);
    EXPECT_FLOAT_EQ (synth->sampleBuffer->getSample (0, 0), 0.25f);
}
