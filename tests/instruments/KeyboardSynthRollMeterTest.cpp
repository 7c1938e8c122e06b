#include "KeyboardSynthRollTestUtil.h"

using namespace rolltest;
using RollMeter = RollFixture;

// How a requested grid is fitted to a meter, and the steps it derives.
TEST_F (RollMeter, GridsAreFittedToTheMeter)
{
    struct Case
    {
        int beats, unit, grid;
        int wantGrid, wantStepsPerBar, wantStepsPerBeat, wantDefaultLength;
    };
    const Case cases[] {
        { 4, 4, 16, 16, 16, 4, 1 },
        { 12, 4, 16, 8, 24, 2, 1 },  // 1/16 makes the bar too long
        { 5, 2, 16, 8, 20, 4, 1 },
        { 4, 8, 4, 8, 4, 1, 1 },     // coarser than the unit
        { 3, 4, 1, 4, 3, 1, 1 },     // the whole-bar grid does not fit 3/4
        { 4, 4, 1, 1, 1, 1, 1 },     // but fits 4/4
        { 4, 4, 7, 16, 16, 4, 1 },   // unsupported grid counts as 1/16
        { 4, 3, 16, 16, 16, 4, 1 },  // unsupported unit counts as 4
        { 4, 4, 128, 128, 128, 32, 8 },
        { 5, 4, 128, 64, 80, 16, 4 },
        { 12, 2, 128, 16, 96, 8, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.beats) + "/" + juce::String (c.unit) + " grid " + juce::String (c.grid));
        synth->setMeter (c.beats, c.unit, c.grid, false);
        EXPECT_EQ (synth->grid, c.wantGrid);
        EXPECT_EQ (synth->noGrid, c.grid == 128);
        EXPECT_EQ (synth->stepsPerBar, c.wantStepsPerBar);
        EXPECT_EQ (synth->stepsPerBeat, c.wantStepsPerBeat);
        EXPECT_EQ (synth->defaultNoteLength, c.wantDefaultLength);
    }
}

// Switching to No Grid and back rescales the notes as one undo step; a
// change between grids keeps the step values and records nothing.
TEST_F (RollMeter, NoGridRescalesAndComesBack)
{
    const Notes start { { 0, 1, 60, 90 }, { 4, 2, 62, 80 } };
    setNotes (start);
    synth->setMeter (4, 4, 128, true);
    EXPECT_EQ (notes(), (Notes { { 0, 8, 60, 90 }, { 32, 16, 62, 80 } }));
    EXPECT_EQ (undoSteps, 1);
    synth->setMeter (4, 4, 16, true);
    EXPECT_EQ (notes(), start);
    EXPECT_EQ (undoSteps, 2);

    synth->setMeter (4, 4, 8, true);
    EXPECT_EQ (synth->stepsPerBar, 8);
    EXPECT_EQ (notes(), start) << "the same step values, now on eighths";
    EXPECT_EQ (undoSteps, 2);

    // A time signature change keeps the steps too, and a play position past
    // the new end returns to 0.
    synth->rollStep = 300;
    synth->setMeter (3, 4, 8, false);
    EXPECT_EQ (synth->rollStep, 0);
    EXPECT_EQ (notes(), start);
}

// Rescaling merges what collides: a second note on the same start goes, a
// note landing inside its neighbour shortens the neighbour.
TEST_F (RollMeter, RescaleResolvesCollisions)
{
    setNotes ({ { 0, 4, 60, 90 }, { 1, 1, 60, 90 }, { 8, 8, 62, 40 }, { 11, 1, 62, 30 } });
    synth->rollSelection = { { 0, 4, 60, 0 } };
    {
        const ScopedLock sl (synth->lock);
        synth->rescaleRollNotes (16, 4);
    }
    EXPECT_EQ (notes(), (Notes { { 0, 1, 60, 90 }, { 2, 1, 62, 40 }, { 3, 1, 62, 30 } }));
    EXPECT_TRUE (synth->rollSelection.empty());
}

// The small view settings: zoom of rows and bars, fold, loop and dots.
TEST_F (RollMeter, ViewSettingsClampAndReport)
{
    synth->zoomRollRows (true, -1);
    EXPECT_EQ (synth->rows, 20);
    EXPECT_EQ (synth->low, 50) << "the middle pitch 60 stays in place";
    EXPECT_EQ (lastStatus(), "The piano shows 20 notes.");
    synth->rows = 8;
    statuses.clear();
    synth->zoomRollRows (true, -1);
    EXPECT_TRUE (statuses.empty()) << "no fewer than 8 rows";

    {
        const ScopedLock sl (synth->lock);
        synth->length = 6;
    }
    synth->zoomRollBars (false);
    EXPECT_EQ (synth->bars, 6);
    EXPECT_EQ (lastStatus(), "The piano shows 6 bars.");

    setNotes ({ { 0, 1, 60, 90 }, { 4, 1, 60, 90 }, { 8, 1, 64, 90 } });
    synth->setRollFold (true);
    EXPECT_EQ (lastStatus(), "Folded to 2 pitches.");
    synth->setRollLoop (false);
    EXPECT_FALSE (synth->loop);
    EXPECT_EQ (undoSteps, 1) << "loop is undoable, fold is not";

    synth->setTransposeDots ({ { 2.0, 5 }, { 1.0, 40 }, { 2.0000001, -3 }, { 99.0, 1 } });
    ASSERT_EQ (synth->transpose.size(), 3u);
    EXPECT_EQ (synth->transpose[0].t, 24);
    EXPECT_DOUBLE_EQ (synth->transpose[1].b, 2.0000001);
    EXPECT_EQ (synth->transpose[1].t, -3) << "the dot further right wins";
    EXPECT_DOUBLE_EQ (synth->transpose[2].b, 32.0);
}
