/*
 * Tests step editing in the drum rack: switching steps, finding a hit by position, copying and
 * pasting, drags, clearing, and the loop, pencil and hear switches. Each test starts with the
 * fixture's new rack, edits it through its own calls, then reads back the pattern, the last status
 * text, the undo counter or, for saves, whether rack.json exists. The counters run on from edit to
 * edit, so a test that counts undo steps sets them to 0 after its set-up. Pads, bars and steps
 * count from 0.
 */
#include "DrumRackTestUtil.h"

using DrumSteps = drumtest::RackFixture;

TEST_F (DrumSteps, SwitchingStepsSoundsOnlyNewHitsAndSavesOnlyChanges)
{
    rack->assignAudio (0, drumtest::stepSound (1, 1000, 0.5f), 48000.0, "Kick", {});
    // Reading the mask also empties it, so this drops hits left from the set-up. The checks below
    // then see only what setStep adds; bit 0 stands for pad 0, hence 1u.
    rack->takeHitMask();
    ASSERT_TRUE (rackJson().deleteFile());

    rack->setStep (0, 0, 2, true);
    EXPECT_EQ (rack->takeHitMask(), 1u) << "hear plays a new hit";
    EXPECT_TRUE (rackJson().existsAsFile());

    // The file is removed before each check because its mere presence is the sign of a save.
    ASSERT_TRUE (rackJson().deleteFile());
    undoSteps = 0;
    rack->setStep (0, 0, 2, true);
    EXPECT_FALSE (rackJson().existsAsFile()) << "no change, no save";
    EXPECT_EQ (undoSteps, 0);
    rack->setStep (0, 0, 2, false);
    // The mask was last emptied before the repeated switch-on, so 0 shows that neither that call
    // nor the switch-off made a sound.
    EXPECT_EQ (rack->takeHitMask(), 0u) << "switching off is silent";

    rack->setHear (false);
    EXPECT_EQ (lastStatus(), "Added hits stay quiet.");
    rack->setStep (0, 0, 3, true);
    EXPECT_EQ (rack->takeHitMask(), 0u);

    // Out of range: ignored.
    rack->setStep (0, 0, 16, true);
    rack->setStep (0, 32, 0, true);
    rack->setStep (-1, 0, 0, true);
    // getStep can read steps beyond the current grid (step 20 in the clear test below), so false
    // here means that setStep refused step 16 of a 16-step bar.
    EXPECT_FALSE (rack->getStep (0, 0, 16));
}

TEST_F (DrumSteps, FindStepAtCoversTheTailOfALongHit)
{
    // A 4/4 bar at 1/128 has 64 steps here. The hit at 8 with length 4 covers 8, 9, 10 and 11, so
    // 12 is the first free position.
    rack->setMeter (4, 4, 128, false); // default length 4
    rack->setStep (1, 0, 8, true);
    int start = -1, length = -1;
    for (int pos : { 8, 9, 11 })
    {
        EXPECT_TRUE (rack->findStepAt (1, pos, start, length)) << pos;
        EXPECT_EQ (start, 8);
        EXPECT_EQ (length, 4);
    }
    EXPECT_FALSE (rack->findStepAt (1, 12, start, length));
    EXPECT_FALSE (rack->findStepAt (1, 7, start, length));
    // Position 64 is one past the end of the one-bar pattern, and pad 16 below is one past the
    // last pad.
    EXPECT_FALSE (rack->findStepAt (1, 64, start, length));
    EXPECT_FALSE (rack->findStepAt (16, 8, start, length));
}

TEST_F (DrumSteps, CopyCutPasteAndDuplicateReportAndFit)
{
    for (int s = 8; s < 15; ++s)
        rack->setStep (0, 0, s, true); // 8..14 on, 15 empty

    EXPECT_FALSE (rack->copyStepSelection());
    EXPECT_EQ (lastStatus(), "Select steps to copy.");
    EXPECT_FALSE (rack->duplicateStepSelection());
    EXPECT_EQ (lastStatus(), "Select steps to duplicate.");
    EXPECT_FALSE (rack->pasteSteps());
    EXPECT_EQ (lastStatus(), "Copy steps before pasting.");

    // The selection is 8 steps wide with 7 hits in it. Its duplicate would need positions 16 to
    // 23, and one bar ends at 15.
    rack->setStepSelection (0, 0, 8, 15);
    EXPECT_FALSE (rack->duplicateStepSelection());
    EXPECT_EQ (lastStatus(), "Those steps do not fit after the selection.");

    rack->setSequenceLength (2);
    EXPECT_TRUE (rack->duplicateStepSelection());
    // The status counts hits, not selected positions: 8 positions were duplicated but step 15 was
    // empty, so it says 7.
    EXPECT_EQ (lastStatus(), "Duplicated 7 steps.");
    EXPECT_EQ (rack->selectionFirstStep(), 16);
    EXPECT_EQ (rack->selectionLastStep(), 23);
    // Position 16 is step 0 of bar 1. The hits from 8 to 14 arrive at steps 0 to 6, and the empty
    // 15 at step 7.
    EXPECT_TRUE (rack->getStep (0, 1, 0));
    EXPECT_TRUE (rack->getStep (0, 1, 6));
    EXPECT_FALSE (rack->getStep (0, 1, 7));

    // Copying only empty steps keeps the clipboard.
    rack->setStepSelection (5, 5, 0, 3);
    EXPECT_FALSE (rack->copyStepSelection());
    EXPECT_EQ (lastStatus(), "Those steps are empty.");
    // Still nothing to paste, which also shows that duplicating does not go through the clipboard.
    EXPECT_FALSE (rack->hasCopiedSteps());

    rack->setStepSelection (0, 0, 8, 8);
    EXPECT_TRUE (rack->cutStepSelection());
    EXPECT_EQ (lastStatus(), "Cut 1 step.");
    EXPECT_FALSE (rack->getStep (0, 0, 8));
    EXPECT_EQ (rack->getFirstBar(), 1) << "the duplicate scrolled to its bar";
    // Without this the paste would go to bar 1, where the duplicate left the view. The hit cut
    // from step 8 then lands on step 0, as positions are kept relative to the start of the
    // selection.
    rack->setFirstBar (0);
    EXPECT_TRUE (rack->pasteSteps()); // stopped: at the first shown bar
    EXPECT_EQ (lastStatus(), "Pasted 1 step.");
    EXPECT_TRUE (rack->getStep (0, 0, 0));
}

TEST_F (DrumSteps, PasteCutsLengthsAtTheEndAndRefusesOnlyWhenNothingLands)
{
    // 64 steps a bar; a 20-step hit at position 60 in a two-bar sequence.
    rack->setMeter (4, 4, 128, false);
    rack->setSequenceLength (2);
    rack->setStep (3, 0, 60, true);
    rack->setStep (3, 0, 0, true);
    int s = 0, l = 0;
    bool changed = false;
    // After the rows come the pad, the hit's present start, its new start and its new length. The
    // hit covers 60 to 79 and so runs on into the second bar, which is why two bars are set first.
    rack->resizeStepOver (rack->padRows (3), 3, 60, 60, 20, s, l, changed);
    ASSERT_EQ (rack->getStepLength (3, 0, 60), 20);

    rack->setStepSelection (3, 3, 0, 63);
    ASSERT_TRUE (rack->copyStepSelection());
    rack->setSequenceLength (1);
    // Takes the old hit away, so that the length read below belongs to the pasted one.
    rack->setStep (3, 0, 60, false);
    EXPECT_TRUE (rack->pasteSteps());
    EXPECT_EQ (lastStatus(), "Pasted 2 steps.");
    // One bar has 64 positions, so a hit at 60 keeps 64 - 60 = 4 of its 20 steps.
    EXPECT_EQ (rack->getStepLength (3, 0, 60), 4);

    // Only a hit copied from late in the selection, pasted at a late play
    // position, lands past the end.
    rack->setMeter (4, 4, 16, false);
    for (int i = 0; i < 16; ++i)
        rack->setStep (3, 0, i, false);
    rack->setStep (3, 0, 15, true);
    rack->setStepSelection (3, 3, 0, 15);
    ASSERT_TRUE (rack->copyStepSelection());
    rack->setPlaying (true);
    // At 120 BPM and 48 kHz a sixteenth lasts 6000 samples. Five of them plus one sample put the
    // playhead just inside step 5.
    drumtest::render (*rack, 6000 * 5 + 1);
    ASSERT_EQ (rack->getPlayStep(), 5);
    // While playing, the paste starts at the play step: 5 + 15 = 20, past the last step 15.
    EXPECT_FALSE (rack->pasteSteps());
    EXPECT_EQ (lastStatus(), "Those steps do not fit.");

    rack->setStep (3, 0, 0, true);
    rack->setStepSelection (3, 3, 0, 15);
    ASSERT_TRUE (rack->copyStepSelection());
    // Now the hit copied from 0 lands on 5 while the one from 15 is dropped, so a single hit that
    // fits is enough for success.
    EXPECT_TRUE (rack->pasteSteps());
    EXPECT_EQ (lastStatus(), "Pasted 1 step.");
    EXPECT_TRUE (rack->getStep (3, 0, 5));
}

TEST_F (DrumSteps, DragsRebuildFromTheirStartCopy)
{
    rack->setStep (0, 0, 0, true);
    rack->setStep (0, 0, 2, true);
    rack->setStep (0, 0, 6, true);
    // Each call of the drag is given this same copy and rebuilds the pad from it. Working from the
    // current steps instead would lose the hit at 2 for good once it had been covered.
    const auto rows = rack->padRows (0);
    undoSteps = 0;

    rack->beginChange();
    int s = 0, l = 0;
    bool changed = false;
    // Length 4 covers 0 to 3, which takes in the hit at 2 but not the one at 6.
    rack->resizeStepOver (rows, 0, 0, 0, 4, s, l, changed);
    EXPECT_TRUE (changed);
    EXPECT_FALSE (rack->getStep (0, 0, 2)) << "stretching over the next hit removes it";
    rack->resizeStepOver (rows, 0, 0, 0, 1, s, l, changed);
    EXPECT_TRUE (rack->getStep (0, 0, 2)) << "stretching back within the drag restores it";

    // Dragging the start of the hit at 6 left over the 4-step hit at 2
    // shortens that one to end where the dragged one begins.
    rack->resizeStepOver (rows, 0, 0, 0, 1, s, l, changed);
    const auto rows2 = rack->padRows (0);
    rack->resizeStepOver (rows2, 0, 2, 2, 4, s, l, changed);
    // Needs fresh rows, as rows2 still holds the hit at 2 from before it was stretched. That hit
    // covered 2 to 5; the other now begins at 4, which leaves 4 - 2 = 2 steps.
    rack->resizeStepOver (rack->padRows (0), 0, 6, 4, 2, s, l, changed);
    EXPECT_EQ (rack->getStepLength (0, 0, 2), 2);
    EXPECT_TRUE (rack->getStep (0, 0, 4));
    rack->endChange();
    // All the drags between beginChange and endChange together make one undo step.
    EXPECT_EQ (undoSteps, 1);

    // Moves: off the pattern to pad 16 or step -1 removes the hit.
    const auto start = rack->patternCopy();
    // The list names hits as pad and position, and the last two numbers are how far to move in
    // pads and steps. Each call begins again from start, so a hit removed by one call is there for
    // the next.
    rack->moveStepsOver (start, { { 0, 0 } }, 0, -1);
    EXPECT_FALSE (rack->getStep (0, 0, 0));
    rack->moveStepsOver (start, { { 0, 0 } }, 16, 0);
    EXPECT_FALSE (rack->getStep (0, 0, 0));
    rack->moveStepsOver (start, { { 0, 0 } }, 1, 3);
    EXPECT_TRUE (rack->getStep (1, 0, 3));
    EXPECT_FALSE (rack->getStep (0, 0, 0));

    // Onto a longer hit: one beginning at or after the moved one goes, one
    // beginning before it is shortened.
    rack->moveStepsOver (start, {}, 0, 0);
    rack->resizeStepOver (rack->padRows (0), 0, 2, 2, 4, s, l, changed); // 2..5
    const auto start2 = rack->patternCopy();
    rack->moveStepsOver (start2, { { 0, 0 } }, 0, 3); // hit from 0 to 3
    // The moved hit begins at 3, so the one at 2 keeps 3 - 2 = 1 step.
    EXPECT_EQ (rack->getStepLength (0, 0, 2), 1);
    EXPECT_TRUE (rack->getStep (0, 0, 3));
    rack->moveStepsOver (start2, { { 0, 0 } }, 0, 2); // onto 2 itself
    EXPECT_TRUE (rack->getStep (0, 0, 2));
    EXPECT_EQ (rack->getStepLength (0, 0, 2), 1) << "the moved hit replaces the longer one";
    EXPECT_FALSE (rack->getStep (0, 0, 0));
}

TEST_F (DrumSteps, ClearVisibleLeavesOtherBarsAndHiddenSteps)
{
    rack->setSequenceLength (4);
    rack->setBarsShown (2);
    // Two bars shown from bar 1 on makes bars 1 and 2 visible, with 0 and 3 outside on either
    // side.
    rack->setFirstBar (1);
    for (int b = 0; b < 4; ++b)
        rack->setStep (7, b, 3, true);
    // Step 20 can be set only on a grid with more than 16 steps a bar. Going back to 1/16 hides it
    // without removing it.
    rack->setMeter (4, 4, 32, false);
    rack->setStep (7, 1, 20, true);
    rack->setMeter (4, 4, 16, false);
    undoSteps = 0;
    rack->clearVisible();
    EXPECT_EQ (undoSteps, 1);
    EXPECT_TRUE (rack->getStep (7, 0, 3));
    EXPECT_FALSE (rack->getStep (7, 1, 3));
    EXPECT_FALSE (rack->getStep (7, 2, 3));
    EXPECT_TRUE (rack->getStep (7, 3, 3));
    EXPECT_TRUE (rack->getStep (7, 1, 20));
}

TEST_F (DrumSteps, LoopPencilAndHearSwitches)
{
    undoSteps = 0;
    rack->setSequenceLoop (true);
    // The loop is on in a new rack, so switching it on changes nothing and makes no undo step.
    EXPECT_EQ (undoSteps, 0);
    rack->setSequenceLoop (false);
    EXPECT_EQ (undoSteps, 1);
    EXPECT_FALSE (rack->getLoop());

    rack->setPencil (false);
    EXPECT_EQ (lastStatus(), "Pencil off.");
    bool told = true;
    rack->onPencilChanged = [&] (bool on) { told = on; };
    // Emptied so that the check below sees only what switching the pencil on reports, not the
    // earlier text.
    statuses.clear();
    rack->setPencil (true);
    EXPECT_TRUE (told);
    EXPECT_TRUE (statuses.empty());
    EXPECT_EQ (undoSteps, 1) << "pencil and hear are not undo steps";
}
