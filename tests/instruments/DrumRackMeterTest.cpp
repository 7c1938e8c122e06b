/*
 * Checks how a time signature and a requested grid become steps per bar, and what happens to hits,
 * undo and the selection when that layout changes. Each test calls setMeter and reads the outcome
 * through meterState or the steps. The last argument of setMeter allows an undo step, which is
 * recorded when the grid goes off or on, not between two grids. undoSteps counts those records,
 * and history plays them back.
 */
#include "DrumRackTestUtil.h"

using DrumMeter = drumtest::RackFixture;

TEST_F (DrumMeter, MeterAndGridGiveTheStepLayoutTable)
{
    // Steps per bar are beats * grid / unit, so 3/4 on grid 16 gives 3 * 16 / 4 = 12. A grid
    // coarser than the beat unit is raised to it, except that 1 stays where the bar lasts a whole
    // number of whole notes, as in 12/4.
    struct Row
    {
        int beats, unit;
        int used[6];   // grid used for asked 1, 4, 8, 16, 32, off
        int steps[6];  // steps per bar
        int offDefaultLength;
    };
    // A grid that gives too many steps is made coarser: at most 32 a bar with the grid on and 64
    // with it off. 7/4 on 32 would give 56, so it uses 16 and 28; with the grid off it uses 32 and
    // 56.
    const Row rows[] = {
        { 4, 4, { 1, 4, 8, 16, 32, 64 }, { 1, 4, 8, 16, 32, 64 }, 4 },
        { 3, 4, { 4, 4, 8, 16, 32, 64 }, { 3, 3, 6, 12, 24, 48 }, 4 },
        { 7, 4, { 4, 4, 8, 16, 16, 32 }, { 7, 7, 14, 28, 28, 56 }, 2 },
        { 12, 4, { 1, 4, 8, 8, 8, 16 }, { 3, 12, 24, 24, 24, 48 }, 1 },
        { 6, 8, { 8, 8, 8, 16, 32, 64 }, { 6, 6, 6, 12, 24, 48 }, 4 },
        { 12, 8, { 8, 8, 8, 16, 16, 32 }, { 12, 12, 12, 24, 24, 48 }, 2 },
        { 4, 2, { 1, 4, 8, 16, 16, 32 }, { 2, 8, 16, 32, 32, 64 }, 2 },
        { 5, 16, { 16, 16, 16, 16, 32, 64 }, { 5, 5, 5, 5, 10, 20 }, 4 },
    };
    // 128 is the request that turns the grid off.
    const int asked[6] = { 1, 4, 8, 16, 32, 128 };

    for (const auto& r : rows)
        for (int i = 0; i < 6; ++i)
        {
            rack->setMeter (r.beats, r.unit, asked[i], false);
            const auto m = rack->meterState();
            SCOPED_TRACE (juce::String (r.beats) + "/" + juce::String (r.unit) + " grid " + juce::String (asked[i]));
            EXPECT_EQ (m.grid, r.used[i]);
            EXPECT_EQ (m.stepsPerBar, r.steps[i]);
            EXPECT_EQ (m.gridOff, asked[i] == 128);
            // With the grid off a new hit lasts a sixteenth, used grid / 16: 64 gives 4, 32 gives
            // 2 and 16 gives 1.
            EXPECT_EQ (m.defaultStepLength, asked[i] == 128 ? r.offDefaultLength : 1);
        }

    // Odd inputs: unit 3 acts as 4, beats are held to 1..12, grid 64 as 16.
    rack->setMeter (0, 3, 64, false);
    auto m = rack->meterState();
    EXPECT_EQ (m.beats, 1);
    EXPECT_EQ (m.beatUnit, 4);
    EXPECT_EQ (m.grid, 16);
    rack->setMeter (20, 4, 4, false);
    EXPECT_EQ (rack->meterState().beats, 12);
    // Each call above passed false, so none of them may have left an undo step.
    EXPECT_EQ (undoSteps, 0);
}

TEST_F (DrumMeter, SwitchingTheGridOffAndOnReLaysHitsAsOneStep)
{
    rack->setStep (0, 0, 4, true);
    rack->setStep (1, 2, 15, true);
    const auto rows = rack->padRows (0);
    int s = 0, l = 0;
    bool changed = false;
    rack->resizeStepOver (rows, 0, 4, 4, 2, s, l, changed);
    rack->setStepVelocities ({ { 0, 4 } }, 64);
    rack->setSequenceLength (4);
    // Starts the count at 0 after the edits that set up the hits.
    undoSteps = 0;

    rack->setMeter (4, 4, 128, true);
    EXPECT_EQ (undoSteps, 1);
    EXPECT_EQ (rack->meterState().stepsPerBar, 64);
    EXPECT_FALSE (rack->getStep (0, 0, 4));
    // 16 steps a bar become 64, so positions and lengths grow by 4: step 4 goes to 16, length 2 to
    // 8, and step 15 to 60. The velocity moves along unchanged.
    EXPECT_TRUE (rack->getStep (0, 0, 16));
    EXPECT_EQ (rack->getStepLength (0, 0, 16), 8);
    EXPECT_EQ (rack->getStepVelocity (0, 0, 16), 64);
    EXPECT_TRUE (rack->getStep (1, 2, 60));

    rack->setMeter (4, 4, 16, true);
    EXPECT_EQ (undoSteps, 2);
    // Back on grid 16 the same factor divides: 16 / 4 = 4 and 8 / 4 = 2.
    EXPECT_TRUE (rack->getStep (0, 0, 4));
    EXPECT_EQ (rack->getStepLength (0, 0, 4), 2);
    EXPECT_TRUE (rack->getStep (1, 2, 15));

    // Between two grids with the grid on, hits keep their index and no
    // step is recorded.
    rack->setMeter (4, 4, 8, true);
    EXPECT_EQ (undoSteps, 2);
    EXPECT_TRUE (rack->getStep (0, 0, 4));

    // A time signature change keeps hits out of play but stored.
    rack->setMeter (4, 4, 16, false);
    rack->setStep (2, 0, 13, true);
    rack->setMeter (3, 4, 16, false);
    EXPECT_EQ (rack->meterState().stepsPerBar, 12);
    // A 3/4 bar has steps 0..11, so the hit at 13 is outside it and the pad counts as having
    // nothing to play.
    EXPECT_EQ (rack->padSequenceState (2), 0);
    rack->setMeter (4, 4, 16, false);
    EXPECT_TRUE (rack->getStep (2, 0, 13));

    // Undoing the grid change goes back through the meter without a step
    // and reports the grid.
    int reported = -1;
    rack->onGridChanged = [&] (int g) { reported = g; };
    rack->setMeter (4, 4, 128, true);
    // Taken after the grid change, so that only a step recorded by the undo itself would show.
    const int stepsBefore = undoSteps;
    ASSERT_TRUE (history.undo (*rack));
    EXPECT_EQ (reported, 16);
    EXPECT_EQ (rack->meterState().stepsPerBar, 16);
    EXPECT_EQ (undoSteps, stepsBefore);
}

TEST_F (DrumMeter, ChangingTheStepsPerBarDropsTheSelection)
{
    rack->setStepSelection (0, 3, 0, 5);
    EXPECT_TRUE (rack->hasStepSelection());
    rack->setMeter (4, 4, 16, false);
    // The call above leaves the bar at 16 steps, so the selection still points at the same steps
    // and stays. 3/4 gives 12 and drops it.
    EXPECT_TRUE (rack->hasStepSelection());
    rack->setMeter (3, 4, 16, false);
    EXPECT_FALSE (rack->hasStepSelection());
}
