#include "KeyboardSynthRollTestUtil.h"

#include <functional>

using namespace rolltest;
using RollEdits = RollFixture;

namespace
{
    struct EditCase
    {
        const char* what;
        Notes before;
        std::function<void (KeyboardSynth&)> edit;
        Notes after;
        const char* status; // expected last status, or null for none
    };
}

// Each edit from a small roll to the expected list, order included (edits
// append and keep the order of the rest).
TEST_F (RollEdits, EditsGiveTheExpectedNotesInOrder)
{
    const std::vector<EditCase> cases {
        { "carving the middle of a four-step note leaves two, the right one last",
          { { 0, 4, 60, 90 }, { 8, 1, 62, 100 } }, [] (KeyboardSynth& k) { k.carveRoll (1, 60); },
          { { 0, 1, 60, 90 }, { 8, 1, 62, 100 }, { 2, 2, 60, 90 } }, nullptr },
        { "carving the first step moves the start",
          { { 0, 4, 60, 90 } }, [] (KeyboardSynth& k) { k.carveRoll (0, 60); }, { { 1, 3, 60, 90 } }, nullptr },
        { "a pencil stroke that carves takes one step of a one-step note away",
          { { 5, 1, 60, 90 } }, [] (KeyboardSynth& k) { k.pencilRollCell (5, 60, false); }, {}, nullptr },
        { "drawing across a same-pitch note removes it; touching and other pitches stay",
          { { 2, 2, 60, 70 }, { 0, 1, 60, 70 }, { 2, 4, 61, 70 }, { 6, 2, 60, 70 } },
          [] (KeyboardSynth& k) { k.commitRoll (1, 5, 60, false); },
          { { 0, 1, 60, 70 }, { 2, 4, 61, 70 }, { 6, 2, 60, 70 }, { 1, 5, 60, 108 } }, nullptr },
        { "a start beyond the roll places a one-step note on the last step",
          {}, [] (KeyboardSynth& k) { k.commitRoll (99999, 8, 200, false); }, { { 511, 1, 127, 108 } }, nullptr },
        { "a painting pencil never erases",
          { { 3, 2, 60, 90 } }, [] (KeyboardSynth& k) { k.pencilRollCell (4, 60, true); k.pencilRollCell (5, 60, true); },
          { { 3, 2, 60, 90 }, { 5, 1, 60, 108 } }, nullptr },
        { "moving onto same-pitch notes cuts them around the moved notes, keeping velocities",
          { { 0, 2, 60, 80 }, { 4, 8, 64, 30 } },
          [] (KeyboardSynth& k) { k.moveRollOver ({ { 0, 2, 60, 80 }, { 4, 8, 64, 30 } }, { { 0, 2, 60, 80 } }, { { 6, 2, 64, 80 } }); },
          { { 4, 2, 64, 30 }, { 8, 4, 64, 30 }, { 6, 2, 64, 80 } }, nullptr },
        { "a velocity change matches notes by start, length and pitch",
          { { 0, 2, 60, 80 }, { 0, 2, 61, 80 } }, [] (KeyboardSynth& k) { k.setRollVelocity ({ { 0, 2, 60, 1 } }, 500); },
          { { 0, 2, 60, 127 }, { 0, 2, 61, 80 } }, nullptr },
        { "clearing reports the count",
          { { 0, 1, 60, 1 }, { 1, 1, 60, 1 }, { 2, 1, 60, 1 } }, [] (KeyboardSynth& k) { k.clearRollBar(); }, {},
          "Cleared 3 notes. Undo brings them back." },
        { "clearing an empty roll",
          {}, [] (KeyboardSynth& k) { k.clearRollBar(); }, {}, "The piano roll is already empty." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setNotes (c.before);
        statuses.clear();
        c.edit (*synth);
        EXPECT_EQ (notes(), c.after);
        if (c.status != nullptr)
            EXPECT_EQ (lastStatus(), c.status);
    }
}

// A resize drag recomputes from the notes of its start: shortening again
// brings back what a longer position had cut.
TEST_F (RollEdits, ResizeShortenedAgainRestoresWhatItCut)
{
    const Notes start { { 0, 2, 60, 90 }, { 4, 4, 60, 50 }, { 4, 4, 62, 50 } };
    setNotes (start);
    int s = -1, l = -1;
    synth->beginChange();
    ASSERT_TRUE (synth->resizeRollOver (start, 60, 0, 0, 6, s, l));
    EXPECT_EQ (notes(), (Notes { { 0, 6, 60, 90 }, { 6, 2, 60, 50 }, { 4, 4, 62, 50 } }));
    ASSERT_TRUE (synth->resizeRollOver (start, 60, 0, 0, 3, s, l));
    EXPECT_EQ (notes(), (Notes { { 0, 3, 60, 90 }, { 4, 4, 60, 50 }, { 4, 4, 62, 50 } }));
    EXPECT_EQ (s, 0);
    EXPECT_EQ (l, 3);
    EXPECT_FALSE (synth->resizeRollOver (start, 61, 0, 0, 3, s, l)) << "no note of that pitch there";
    synth->endChange();
    EXPECT_EQ (undoSteps, 1) << "one drag, one step";
}

// At 4000 notes nothing more is drawn, and no history step is left.
TEST_F (RollEdits, TheNoteLimitStopsDrawingWithoutAStep)
{
    Notes many;
    for (int i = 0; i < KeyboardSynth::maxRollNotes; ++i)
        many.push_back ({ i % 512, 1, 20 + i / 512, 100 });
    setNotes (many);
    synth->beginChange();
    EXPECT_FALSE (synth->pencilRollCell (0, 100, true)) << "nothing painted";
    synth->commitRoll (3, 2, 101, true);
    synth->endChange();
    EXPECT_EQ (notes().size(), (size_t) KeyboardSynth::maxRollNotes);
    EXPECT_EQ (undoSteps, 0);
}

// Copy, cut, paste and duplicate: positions, selection and messages.
TEST_F (RollEdits, ClipboardPastesAtTheShownBarAndRefusesWhatDoesNotFit)
{
    setNotes ({ { 8, 2, 60, 70 }, { 12, 1, 64, 90 }, { 40, 1, 50, 90 } });
    synth->rollSelection = { { 8, 2, 60, 0 }, { 12, 1, 64, 0 } };
    ASSERT_TRUE (synth->copyRollSelection());
    EXPECT_EQ (lastStatus(), "Copied 2 notes.");
    EXPECT_EQ (synth->rollClipboard, (Notes { { 0, 2, 60, 70 }, { 4, 1, 64, 90 } }));

    synth->bar = 2;
    ASSERT_TRUE (synth->pasteRollNotes());
    EXPECT_EQ (lastStatus(), "Pasted 2 notes.");
    const Notes pasted { { 32, 2, 60, 70 }, { 36, 1, 64, 90 } };
    EXPECT_EQ (synth->selectedRollNotes(), pasted);
    EXPECT_EQ (undoSteps, 1);

    // Duplicating the pasted pair places it one span (5 steps) later.
    ASSERT_TRUE (synth->duplicateRollSelection());
    EXPECT_EQ (synth->selectedRollNotes(), (Notes { { 37, 2, 60, 70 }, { 41, 1, 64, 90 } }));

    // A selection whose duplicate would cross the roll's end is refused whole.
    const auto before = notes();
    synth->rollSelection = { { 37, 2, 60, 0 }, { 41, 1, 64, 0 } };
    {
        const ScopedLock sl (synth->lock);
        synth->length = 2;
    }
    EXPECT_FALSE (synth->duplicateRollSelection());
    EXPECT_EQ (lastStatus(), "Those notes do not fit after the selection.");
    EXPECT_EQ (notes(), before);

    // Cutting removes exact duplicates that were not selected themselves.
    {
        const ScopedLock sl (synth->lock);
        synth->length = 32;
        synth->notes.push_back ({ 32, 2, 60, 5 });
    }
    synth->rollSelection = { { 32, 2, 60, 0 } };
    ASSERT_TRUE (synth->cutRollSelection());
    EXPECT_EQ (lastStatus(), "Cut 1 note.");
    for (const auto& n : notes())
        EXPECT_FALSE (n.s == 32 && n.p == 60);
    EXPECT_TRUE (synth->rollSelection.empty());

    synth->rollClipboard.clear();
    EXPECT_FALSE (synth->pasteRollNotes());
    EXPECT_EQ (lastStatus(), "Copy notes before pasting.");
    synth->rollSelection.clear();
    EXPECT_FALSE (synth->copyRollSelection());
    EXPECT_EQ (lastStatus(), "Select notes to copy.");
}

// Grabbed notes: 0.15 s per step at 100 BPM on 1/16, merging of one pitch
// with the larger velocity, and a 1/8 grid switched to 1/16 with its message.
TEST_F (RollEdits, GrabbedNotesKeepTheirTimingOnTheSixteenthGrid)
{
    int stored = -1;
    synth->onGridStore = [&] (int g) { stored = g; };
    synth->setMeter (4, 4, 8, false);
    setNotes ({ { 4, 2, 40, 100 } });

    const std::vector<NoteGrab::Note> grabbed {
        { 10.0, 0.15, 60, 50 },
        { 10.3, 0.45, 62, 40 },
        { 10.45, 0.45, 62, 90 }, // overlaps the previous note of 62
        { 10.90, 0.10, 64, 70 },
    };
    ASSERT_TRUE (synth->takeGrabbedNotes (grabbed, 100.0));
    EXPECT_EQ (stored, 16);
    EXPECT_EQ (synth->stepsPerBar, 16);
    EXPECT_NE (std::find (statuses.begin(), statuses.end(),
                          "The piano roll grid is now 1/16, so the grabbed notes keep their timing."), statuses.end());
    // Pasted at bar 0 while stopped; the old note was rescaled to 1/16 steps.
    EXPECT_EQ (notes(), (Notes { { 8, 4, 40, 100 }, { 0, 1, 60, 50 }, { 2, 4, 62, 90 }, { 6, 1, 64, 70 } }));
    EXPECT_EQ (lastStatus(), "Pasted 3 notes.");
    EXPECT_EQ (synth->low, 62 - 12);

    // NaN and huge times are skipped; nothing usable gives false.
    EXPECT_FALSE (synth->takeGrabbedNotes ({ { std::nan (""), 1.0, 60, 90 } }, 100.0));
    EXPECT_FALSE (synth->takeGrabbedNotes ({}, 100.0));
}

// A move drag applies only when a delta changes and never leaves the roll.
TEST_F (RollEdits, MoveDragKeepsTheNotesInsideTheRoll)
{
    setNotes ({ { 4, 2, 60, 90 }, { 8, 2, 60, 50 } });
    KeyboardSynth::MoveDrag drag;
    drag.startNotes = notes();
    drag.startSelection = { { 4, 2, 60, 90 } };
    drag.grabStep = 4;
    drag.grabPitch = 60;
    const std::vector<int> shown { 58, 59, 60, 61, 62 };
    bool rowChanged = false;
    int audition = -1;

    synth->beginChange();
    ASSERT_TRUE (synth->dragRollMove (drag, -20, 62, shown, rowChanged, audition));
    EXPECT_EQ (notes(), (Notes { { 8, 2, 60, 50 }, { 0, 2, 62, 90 } })) << "clamped at step 0";
    EXPECT_TRUE (rowChanged);
    EXPECT_EQ (audition, 62);
    EXPECT_FALSE (synth->dragRollMove (drag, -10, 62, shown, rowChanged, audition)) << "same deltas";
    ASSERT_TRUE (synth->dragRollMove (drag, 5000, 60, shown, rowChanged, audition));
    EXPECT_EQ (notes(), (Notes { { 8, 2, 60, 50 }, { 510, 2, 60, 90 } })) << "clamped at the roll's end";
    ASSERT_TRUE (synth->dragRollMove (drag, 4, 60, shown, rowChanged, audition));
    synth->endChange();
    EXPECT_EQ (undoSteps, 0) << "dragged back where it began";
}
