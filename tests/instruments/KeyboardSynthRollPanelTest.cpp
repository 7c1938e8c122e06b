// The piano-roll editor as a real component: toolbar layout and menus, rows,
// mouse gestures as undo steps, lanes, wheel and the picture at scales 1
// and 2.

#include "KeyboardSynthRollTestUtil.h"
#include "instruments/KeyboardSynthPanels.h"
#include "instruments/SamplePiano.h"
#include "support/UiTestSupport.h"

using namespace rolltest;

namespace
{
// Gestures go straight into the panel's own mouse handlers, so a test exercises hit testing,
// thresholds and undo without a desktop window. Points are computed from the panel's live
// geometry, so they stay right after zooming, scrolling or resizing, provided at() is called after
// the change.
struct RollPanelTest : RollFixture
{
    Theme theme;

    void SetUp() override
    {
        // roll() goes through synth, which belongs to the base fixture, so the base is set up
        // before the panel is touched.
        RollFixture::SetUp();
        // JUCE keeps this pointer without owning the object, so theme has to stay alive until
        // TearDown takes it away again.
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        roll().setSize (1000, 600);
        // setSize() lays the panel out only if the size really changes; the explicit call makes
        // sure of a layout even if the panel already had this size.
        roll().resized();
    }

    void TearDown() override
    {
        RollFixture::TearDown();
        // Passing nullptr goes back to JUCE's own default. It must happen before the theme member
        // is destroyed, or the global pointer would dangle into the next test.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Dereferences the panel pointer unchecked, so synth must have a panel whenever a helper is
    // used.
    KeyboardSynth::RollPanel& roll() { return *synth->getRollPanel(); }

    // The centre of a cell, or a point inside it at a fraction of its width.
    juce::Point<float> at (int step, int pitch, float fx = 0.5f)
    {
        // A pitch that is not visible is not caught: std::find returns end, and the point lands
        // one row below the last one. Tests must use pitches inside the current view or fold.
        const auto rows = roll().visibleRows().pitches;
        const auto g = roll().geometry ((int) rows.size());
        const auto row = (int) (std::find (rows.begin(), rows.end(), pitch) - rows.begin());
        const float sw = g.gridWidth / (float) g.stepsInView;
        // Steps are counted from the first one in view. With firstStep 0, step 2 at fx 0.5 lies
        // 2.5 cell widths right of gridLeft. Steps outside the view extrapolate in the same way,
        // and fx near 0 or 1 reaches a note's ends for resizing.
        return { g.gridLeft + sw * ((float) (step - g.firstStep) + fx), g.gridTop + g.rowHeight * ((float) row + 0.5f) };
    }

    juce::ModifierKeys left() const { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier); }

    // Starts a gesture and must come before drag() or release(), which report this point as the
    // place where the button went down. A double click is a single press with clicks set to 2.
    void press (juce::Point<float> p, int clicks = 1, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        down = p;
        roll().mouseDown (UiTest::mouseAt (roll(), p, p, clicks, mods));
    }
    void drag (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        roll().mouseDrag (UiTest::mouseAt (roll(), p, down, 1, mods));
    }
    void release (juce::Point<float> p)
    {
        // The modifiers are empty because the button is already up by the time of the release.
        roll().mouseUp (UiTest::mouseAt (roll(), p, down, 1, juce::ModifierKeys()));
    }
    void click (juce::Point<float> p, int clicks = 1, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        press (p, clicks, mods);
        release (p);
    }
    // The pointer rests on step 0 of pitch 60. The last two flags mark the event as neither smooth
    // nor inertial, and reversed stands for the system's natural scrolling setting.
    void wheel (float dy, juce::ModifierKeys mods = {}, float dx = 0.0f, bool reversed = false)
    {
        juce::MouseWheelDetails w { dx, dy, reversed, false, false };
        const auto p = at (0, 60);
        roll().mouseWheelMove (UiTest::mouseAt (roll(), p, p, 1, mods), w);
    }

    // Where the latest press() happened; it is kept across the drags and the release of one
    // gesture.
    juce::Point<float> down;
};

// Flattens a menu into one comparable string: each item's text followed by + if enabled or - if
// disabled, with separators left out. The iterator does not descend into submenus.
juce::String menuState (juce::PopupMenu& menu)
{
    juce::String s;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            s << it.getItem().text << (it.getItem().isEnabled ? "+" : "-") << " ";
    return s.trim();
}
} // namespace

TEST_F (RollPanelTest, ToolbarWrapsAndKeepsTheRightGroupOnTheFirstRow)
{
    // The four right-hand buttons sit 32 px apart. At a width of 1000 everything fits on one row,
    // so the toolbar is 32 px high.
    EXPECT_EQ (roll().leftButton.getX(), 868);
    EXPECT_EQ (roll().rightButton.getX(), 900);
    EXPECT_EQ (roll().pencilButton.getX(), 932);
    EXPECT_EQ (roll().headphonesButton.getX(), 964);
    EXPECT_EQ (roll().toolbarHeight, 32);
    EXPECT_EQ (roll().lengthButton.getY(), 4);
    // The scroll bar ends 4 px short of the right edge (986 + 10 = 996), starts right under the
    // toolbar and leaves 6 px free at the bottom.
    EXPECT_EQ (roll().scrollBar.getBounds(), juce::Rectangle<int> (986, 32, 10, 600 - 32 - 6));

    // The second number is the least count of extra toolbar rows, as the exact wrap depends on
    // button widths. Each extra row adds 30 px: a height of 62 means one extra row and puts the
    // length button at y = 4 + 30 = 34, on the last row, while rewind stays on the first.
    for (const auto& [width, rows] : std::vector<std::pair<int, int>> { { 560, 1 }, { 330, 2 } })
    {
        roll().setSize (width, 600);
        EXPECT_GE (roll().toolbarHeight, 32 + 30 * rows) << width;
        EXPECT_EQ ((roll().toolbarHeight - 32) % 30, 0);
        EXPECT_EQ (roll().lengthButton.getY(), 4 + 30 * ((roll().toolbarHeight - 32) / 30));
        EXPECT_EQ (roll().rewindButton.getBounds().getTopLeft(), juce::Point<int> (8, 4));
        // The grid has to move down with the toolbar, or wrapped buttons would cover the top keys.
        EXPECT_EQ (roll().geometry (24).gridTop, (float) roll().toolbarHeight);
    }
}

TEST_F (RollPanelTest, GridMenuEnablesTheDivisionsTheMeterAllows)
{
    // A division is off if it is coarser than the unit (1/4 in 12/8), if whole bars do not fit it
    // (1/1 in 5/4), or if it makes the bar too long. 1/32 gives 32 steps in 4/4 and 28 in 7/8,
    // which are allowed, but 48 in 12/8 and 40 in 5/4, which are not.
    const std::tuple<int, int, const char*> cases[] = {
        { 4, 4, "1/1+ 1/4+ 1/8+ 1/16+ 1/32+ No Grid+" },
        { 7, 8, "1/1- 1/4- 1/8+ 1/16+ 1/32+ No Grid+" },
        { 12, 8, "1/1- 1/4- 1/8+ 1/16+ 1/32- No Grid+" },
        { 5, 4, "1/1- 1/4+ 1/8+ 1/16+ 1/32- No Grid+" },
    };
    for (const auto& [b, u, expected] : cases)
    {
        // The fields are set directly instead of through setMeter(), so the grid is not refitted
        // and only the menu's own rule is tested.
        synth->beats = b;
        synth->unit = u;
        auto menu = roll().gridMenu();
        EXPECT_EQ (menuState (menu), expected) << b << "/" << u;
    }
}

TEST_F (RollPanelTest, BarsLengthAndTheBarButtonsKeepTheViewInsideTheRoll)
{
    synth->length = 8;
    synth->bars = 4;
    // Asking for more bars than the roll holds lengthens the roll from 8 to 16 instead of cutting
    // the view down.
    roll().chooseBars (16);
    EXPECT_EQ (synth->length, 16);
    EXPECT_EQ (synth->bars, 16);
    EXPECT_EQ (jq (".length"), "16");

    synth->bars = 8;
    synth->bar = 8;
    // Shortening pulls the view in with it: 8 visible bars become 2, and the first bar drops from
    // 8 to 0, the only start at which 2 bars fit into a length of 2.
    roll().chooseLength (2);
    EXPECT_EQ (synth->length, 2);
    EXPECT_EQ (synth->bars, 2);
    EXPECT_EQ (synth->bar, 0);
    EXPECT_EQ (roll().lengthButton.getButtonText(), "2 mm");
    roll().chooseLength (1);
    EXPECT_EQ (roll().lengthButton.getButtonText(), "1 m");

    roll().chooseLength (8);
    synth->bars = 2;
    // The first bar can be at most length minus visible bars, 8 - 2 = 6. Ten steps try to go past
    // it, and ten back try to go below 0.
    for (int i = 0; i < 10; ++i)
        roll().stepBar (1);
    EXPECT_EQ (synth->bar, 6) << "stops once the last bar shows";
    for (int i = 0; i < 10; ++i)
        roll().stepBar (-1);
    EXPECT_EQ (synth->bar, 0);
}

TEST_F (RollPanelTest, LanesExcludeEachOtherAndTakeAtMost90Pixels)
{
    roll().velButton.triggerClick();
    // triggerClick() only posts a message, so the dispatch loop has to run before the toggle can
    // be seen.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_TRUE (synth->velocityLane);
    // The arguments are velocity first, then transpose. Switching one lane on must also clear the
    // other button's toggle state.
    roll().setLane (false, true);
    EXPECT_TRUE (synth->transposeLane);
    EXPECT_FALSE (synth->velocityLane);
    EXPECT_FALSE (roll().velButton.getToggleState());
    const auto g = roll().geometry (24);
    // The 90 px include the 6 px gap between grid and lane, which the next check pins down.
    EXPECT_EQ (g.fullHeight - g.gridHeight, 90.0f);
    EXPECT_EQ (g.laneArea.getY(), g.gridTop + g.gridHeight + 6.0f);
    EXPECT_EQ (jq (".transposeLane"), "true");
}

TEST_F (RollPanelTest, RowsFollowLowAndTheScrollBarTopShowsTheHighestKeys)
{
    // Rows run from the highest pitch to the lowest: low is 48 here, so 24 rows show 71 down to
    // 48.
    auto rows = roll().visibleRows().pitches;
    ASSERT_EQ (rows.size(), 24u);
    EXPECT_EQ (rows.front(), 71);
    EXPECT_EQ (rows.back(), 48);
    // The listener callback is called directly with a range start of 0. The top of the bar is the
    // high end of the keyboard, so 24 rows from 108 end at 85.
    roll().scrollBarMoved (&roll().scrollBar, 0.0);
    rows = roll().visibleRows().pitches;
    EXPECT_EQ (rows.front(), 108);
    EXPECT_EQ (rows.back(), 85);

    // Fold shows only pitches with notes; an empty fold list shows every key.
    synth->fold = true;
    EXPECT_EQ (roll().visibleRows().pitches.size(), 24u);
    setNotes ({ { 0, 1, 60, 100 }, { 4, 2, 64, 100 } });
    EXPECT_EQ (roll().visibleRows().pitches, (std::vector<int> { 64, 60 }));
}

TEST_F (RollPanelTest, PencilStrokesDrawTheCrossedCellsAsOneUndoStep)
{
    synth->setRollPencil (true);
    // Reset after the pencil is switched on, so that the count covers the stroke alone.
    undoSteps = 0;
    const auto rows = roll().visibleRows().pitches;
    const int r0 = rows[0], r1 = rows[1], r2 = rows[2], r3 = rows[3];
    press (at (0, r0));
    // One drag event jumps five steps and three rows, so the panel has to fill in the cells
    // between. Where the line crosses two rows within one step, one note is kept: in step 1 it
    // runs from row 0 into row 1, and the note stays on row 0.
    drag (at (5, r3));
    release (at (5, r3));
    const Notes expected { { 0, 1, r0, 108 }, { 1, 1, r0, 108 }, { 2, 1, r1, 108 }, { 3, 1, r1, 108 }, { 4, 1, r2, 108 }, { 5, 1, r3, 108 } };
    auto sorted = notes();
    // Sorting a copy by start keeps the comparison independent of the order in which the stroke
    // stores its notes. Each step occurs once, so there are no ties.
    std::sort (sorted.begin(), sorted.end(), [] (const Note& a, const Note& b) { return a.s < b.s; });
    EXPECT_EQ (sorted, expected);
    EXPECT_EQ (undoSteps, 1);

    // A stroke starting on a note only carves.
    setNotes ({ { 0, 8, 60, 90 } });
    undoSteps = 0;
    // The press hits the note at steps 0 to 7 and cuts out steps 2 and 3, leaving lengths 2 and 4.
    // The last drag reaches an empty cell at pitch 61 and must not draw there, since the press
    // decided the mode for the whole stroke.
    press (at (2, 60));
    drag (at (3, 60));
    drag (at (3, 61));
    release (at (3, 61));
    EXPECT_EQ (notes(), (Notes { { 0, 2, 60, 90 }, { 4, 4, 60, 90 } }));
    EXPECT_EQ (undoSteps, 1);
}

TEST_F (RollPanelTest, MovesClampToTheRollAndSmallDragsOrReturnsChangeNothing)
{
    setNotes ({ { 2, 2, 60, 100 } });
    undoSteps = 0;
    press (at (2, 60));
    // A movement of 3 px still counts as a click, so the note stays where it is and only the
    // selection changes.
    drag (at (2, 60) + juce::Point<float> (3.0f, 0.0f));
    release (at (2, 60) + juce::Point<float> (3.0f, 0.0f));
    EXPECT_EQ (notes(), (Notes { { 2, 2, 60, 100 } }));
    EXPECT_EQ (undoSteps, 0);
    EXPECT_EQ (synth->rollSelection.size(), 1u) << "a click selects the note";

    // The only selected note: a click deselects it.
    click (at (2, 60));
    EXPECT_TRUE (synth->rollSelection.empty());

    // Dragged far left it stops at step 0; dragged back it leaves no step.
    press (at (2, 60));
    // The edit is live: notes() already shows the clamped start before the button is released.
    // Only a gesture whose end result differs from its beginning becomes an undo step, so dragging
    // back leaves none.
    drag (at (0, 60, 0.0f) - juce::Point<float> (200.0f, 0.0f));
    EXPECT_EQ (notes()[0].s, 0);
    drag (at (2, 60));
    release (at (2, 60));
    EXPECT_EQ (notes(), (Notes { { 2, 2, 60, 100 } }));
    EXPECT_EQ (undoSteps, 0);

    // Far right it stops at the roll's end (one bar here).
    roll().chooseLength (1);
    synth->rollSelection.clear();
    press (at (2, 60));
    drag (at (15, 60) + juce::Point<float> (300.0f, 0.0f));
    release (at (15, 60));
    EXPECT_EQ (notes(), (Notes { { 14, 2, 60, 100 } }));
    EXPECT_EQ (undoSteps, 1);
}

TEST_F (RollPanelTest, ClicksBandsDoubleClicksAndSecondaryClicks)
{
    setNotes ({ { 0, 2, 60, 100 }, { 4, 2, 62, 100 } });
    synth->rollSelection = { { 0, 2, 60, 100 } };
    // A band of under 4 px empties the selection.
    press (at (8, 60));
    drag (at (8, 60) + juce::Point<float> (3.0f, 3.0f));
    release (at (8, 60) + juce::Point<float> (3.0f, 3.0f));
    EXPECT_TRUE (synth->rollSelection.empty());
    // A wider band picks the notes it crosses.
    press (at (1, 63));
    drag (at (5, 61));
    release (at (5, 61));
    EXPECT_EQ (synth->rollSelection, (Notes { { 4, 2, 62, 100 } }));

    // A double click adds one selected note, never on a note or with the pencil.
    undoSteps = 0;
    // The new note gets the default length of 1 and velocity 108. The two double clicks after it
    // must add nothing, so the undo count stays at 1.
    click (at (10, 64), 2);
    EXPECT_EQ (notes().size(), 3u);
    EXPECT_EQ (synth->rollSelection, (Notes { { 10, 1, 64, 108 } }));
    click (at (0, 60), 2);
    synth->setRollPencil (true);
    click (at (12, 64), 2);
    synth->setRollPencil (false);
    EXPECT_EQ (notes().size(), 3u);
    EXPECT_EQ (undoSteps, 1);

    // Right or Control click removes a note and stamps the grid-menu time.
    for (auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                       juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) })
    {
        // Cleared on each pass so that either kind of click has to set the time by itself.
        gridRightClickMillis = 0;
        const auto before = notes().size();
        click (at (notes()[0].s, notes()[0].p), 1, mods);
        EXPECT_EQ (notes().size(), before - 1);
        EXPECT_NE (gridRightClickMillis, 0u);
    }
}

TEST_F (RollPanelTest, ResizesKeepALengthOfOneAndNoGridPencilStretches)
{
    setNotes ({ { 4, 4, 60, 100 } });
    undoSteps = 0;
    // The right end dragged before the start gives length 1.
    press (at (7, 60, 0.95f));
    drag (at (1, 60));
    release (at (1, 60));
    EXPECT_EQ (notes(), (Notes { { 4, 1, 60, 100 } }));
    EXPECT_EQ (undoSteps, 1);
    // The left end dragged past the end keeps one step.
    setNotes ({ { 4, 4, 60, 100 } });
    // Here the end at step 8 is the fixed side, so the start can move no further than 7.
    press (at (4, 60, 0.05f));
    drag (at (12, 60));
    release (at (12, 60));
    EXPECT_EQ (notes(), (Notes { { 7, 1, 60, 100 } }));

    // No Grid: a click draws one sixteenth; a drag of 4 px or more stretches it.
    synth->setMeter (4, 4, KeyboardSynth::noGridValue, false);
    synth->setRollPencil (true);
    setNotes ({});
    const int spb = synth->stepsPerBar;
    // The default length in No Grid is a sixteenth counted in fine steps, so it is read from the
    // synth after setMeter() instead of being written as a number.
    const int cell = synth->defaultNoteLength;
    click (at (0, 60));
    ASSERT_EQ (notes().size(), 1u);
    EXPECT_EQ (notes()[0].l, cell);
    EXPECT_EQ (cell * 16, spb) << "one sixteenth";
    setNotes ({});
    press (at (0, 64));
    drag (at (0, 64) + juce::Point<float> (3.0f, 0.0f));
    EXPECT_EQ (notes()[0].l, cell);
    drag (at (3 * cell, 64));
    release (at (3 * cell, 64));
    // The stretched note includes the step under the pointer: from step 0 through step 3 * cell
    // makes 3 * cell + 1 steps.
    EXPECT_EQ (notes()[0].l, 3 * cell + 1);
}

TEST_F (RollPanelTest, KeysPlayTheSamplerAndGlide)
{
    SamplePiano sampler;
    // The Sampler's arpeggiator, when it takes the roll, records what the
    // roll holds and how hard: a witness of the roll notes it was sent.
    sampler.arpOn = true;
    sampler.arpTakesRoll = true;
    synth->setSampler (&sampler);
    const auto rows = roll().visibleRows().pitches;
    const auto g = roll().geometry ((int) rows.size());
    // x = 20 lies in the key column left of the grid, and y is the middle of the top row.
    const juce::Point<float> key0 { 20.0f, g.gridTop + g.rowHeight * 0.5f };
    press (key0);
    EXPECT_EQ (roll().heldKey, rows[0]);
    EXPECT_TRUE (sampler.arpHeld[(size_t) rows[0]]);
    EXPECT_FLOAT_EQ (sampler.arpHeldVelocity[(size_t) rows[0]], 0.9f);
    drag (key0 + juce::Point<float> (0.0f, g.rowHeight));
    EXPECT_EQ (roll().heldKey, rows[1]);
    EXPECT_FALSE (sampler.arpHeld[(size_t) rows[0]]) << "sliding glides to the next key";
    EXPECT_TRUE (sampler.arpHeld[(size_t) rows[1]]);
    // The pointer is now over the grid with the button still down. The gesture must not turn into
    // note editing, and the key has to be let go so that it does not hang.
    drag ({ 300.0f, key0.y });
    EXPECT_EQ (roll().heldKey, -1) << "leaving the column releases the key";
    EXPECT_FALSE (sampler.arpHeld[(size_t) rows[1]]);
    release ({ 300.0f, key0.y });
    // A secondary click in the key column does nothing.
    click (key0, 1, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (roll().heldKey, -1);
    // The sampler is a local object and the synth outlives it, so it has to be detached before the
    // test ends.
    synth->setSampler (nullptr);
}

TEST_F (RollPanelTest, VelocityLaneSetsClampsAndWritesOnce)
{
    setNotes ({ { 0, 2, 60, 90 }, { 0, 2, 64, 90 }, { 4, 1, 62, 90 } });
    // With both flags true the velocity lane is the one in effect, as the edits below show.
    roll().setLane (true, true);
    const auto lane = roll().geometry (24).laneArea;
    const auto g = roll().geometry (24);
    // 3 px right of the grid's edge is inside step 0, where two of the three notes start.
    const float barX = g.gridLeft + 3.0f;
    undoSteps = 0;
    // Deleting the file first makes any write during the drag visible as the file coming back.
    rollFile().deleteFile();
    press ({ barX, lane.getY() + 1.0f });
    drag ({ barX, lane.getY() + 10.0f });
    // Above the lane the value stops at 127, and below it at 1, never at 0. The whole drag is one
    // undo step, however often the value changed on the way.
    drag ({ barX, lane.getY() - 30.0f });
    EXPECT_EQ (notes()[0].v, 127);
    EXPECT_EQ (notes()[1].v, 127) << "every note starting at that step";
    EXPECT_FALSE (rollFile().exists()) << "written once, at the release";
    drag ({ barX, lane.getBottom() + 30.0f });
    release ({ barX, lane.getBottom() + 30.0f });
    EXPECT_EQ (notes()[0].v, 1);
    EXPECT_EQ (notes()[2].v, 90);
    EXPECT_EQ (undoSteps, 1);
    EXPECT_EQ (jq ("[.notes[].v]"), "[1,1,90]");

    std::vector<Note> all, selected;
    // The menu call fills both lists as well. Nothing is selected, so the second item is disabled.
    // 100% stands for velocity 127.
    auto menu = roll().velocityMenu (all, selected);
    EXPECT_EQ (menuState (menu), "All notes to 100%+ Selected notes to 100%-");
    synth->setRollVelocity (all, 127);
    EXPECT_EQ (notes()[2].v, 127);

    // A lane whose usable height is 1 px or less sets 108.
    roll().setSize (1000, 32 + 6 + 18);
    EXPECT_EQ (roll().velocityFromY (roll().geometry (24).laneArea.getY()), 108);
}

TEST_F (RollPanelTest, TransposeDotsClampAndRightClickRemoves)
{
    roll().setLane (false, true);
    const auto g = roll().geometry (24);
    const auto lane = g.laneArea;
    const float farRight = g.gridLeft + g.gridWidth + 5.0f;
    // The point is past the grid's right edge but kept inside the lane, 1 px below its top. The
    // position therefore clamps to the last visible bar line and the value to the upper limit of
    // 24.
    click ({ std::min (farRight, lane.getRight() - 1.0f), lane.getY() - 0.0f + 1.0f });
    std::vector<KeyboardSynth::TransposeDot> dots;
    {
        // The dots are copied in a block of their own, so the lock is released before the next
        // click goes into the panel.
        const ScopedLock sl (synth->lock);
        dots = synth->transpose;
    }
    ASSERT_EQ (dots.size(), 1u);
    EXPECT_DOUBLE_EQ (dots[0].b, (double) synth->bars) << "the far right clamps to the view's end";
    EXPECT_EQ (dots[0].t, 24);
    EXPECT_EQ (KeyboardSynth::RollPanel::transposeReadout (0), "0 st");
    EXPECT_EQ (KeyboardSynth::RollPanel::transposeReadout (7), "+7 st");
    EXPECT_EQ (KeyboardSynth::RollPanel::transposeReadout (-7), "-7 st");

    const float dx = roll().dotX (dots[0].b, g);
    const float q = std::max (lane.getHeight() - 14.0f, 0.0f);
    // The dots' range has a 7 px margin above and below, and q is the height left between. Zero
    // lies in the middle, and +24 is the full half range above it, so this dot's centre is 7 px
    // below the lane's top.
    const float dy = lane.getY() + 7.0f + q / 2.0f - q / 2.0f;
    click ({ dx - 1.0f, dy }, 1, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (lastStatus(), "Removed a transpose dot.");
    const ScopedLock sl (synth->lock);
    EXPECT_TRUE (synth->transpose.empty());
}

TEST_F (RollPanelTest, WheelIgnoresTinyDeltasAndZoomsPerAccumulatedStep)
{
    const int low = synth->low;
    // A delta this small is dropped, while 0.2 scrolls by a whole key.
    wheel (0.009f);
    EXPECT_EQ (synth->low, low);
    wheel (0.2f);
    EXPECT_EQ (synth->low, low + 1);
    // Every ordered comparison with NaN is false, so a plain size check would not be enough to
    // keep it out. It must leave low unchanged.
    wheel (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (synth->low, low + 1);

    const int rows = synth->rows;
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    wheel (0.3f, ctrl);
    EXPECT_EQ (synth->rows, rows);
    // 0.3 + 0.15 passes 0.4 and zooms once. The step is then used up, so the next 0.3 alone does
    // not zoom again.
    wheel (0.15f, ctrl);
    EXPECT_LT (synth->rows, rows) << "zoomed in once 0.4 accumulated";
    const int zoomed = synth->rows;
    wheel (0.3f, ctrl);
    EXPECT_EQ (synth->rows, zoomed);
    // A reversed event counts with its sign flipped. Taken at face value, this 0.3 on top of the
    // previous 0.3 would pass 0.4 and zoom.
    wheel (0.3f, ctrl, 0.0f, true);
    wheel (-0.3f, ctrl, 0.0f, true);
    EXPECT_EQ (synth->rows, zoomed) << "reversed deltas cancel";
}

TEST_F (RollPanelTest, PictureUsesTheColoursOnTheDevicePixelGrid)
{
    setNotes ({ { 0, 4, 60, 100 }, { 8, 2, 62, 100 } });
    synth->rollSelection = { { 8, 2, 62, 100 } };
    synth->bars = 1;
    synth->low = 55; // rows 78 down to 55
    for (const float scale : { 1.0f, 2.0f })
    {
        juce::Image image (juce::Image::ARGB, (int) (1000 * scale), (int) (600 * scale), true);
        {
            juce::Graphics g (image);
            // The transform plays the part of a high-density display: the panel keeps its logical
            // size of 1000 by 600 while the image has 1 or 4 device pixels for each logical one.
            g.addTransform (juce::AffineTransform::scale (scale));
            roll().paintEntireComponent (g, true);
        }
        const auto geo = roll().geometry (24);
        const auto rows = roll().visibleRows().pitches;
        // The middle of a pitch's row in device pixels, away from the lines between rows.
        auto rowY = [&] (int pitch)
        {
            const auto r = (int) (std::find (rows.begin(), rows.end(), pitch) - rows.begin());
            return (int) ((geo.gridTop + geo.rowHeight * ((float) r + 0.5f)) * scale);
        };
        const float sw = geo.gridWidth / 16.0f;
        auto stepX = [&] (float step) { return (int) ((geo.gridLeft + sw * step) * scale); };
        const auto px = UiTest::pixelsAt (image, {
            { (int) (5 * scale), (int) (geo.gridTop * scale) - 2 },   // background above the keys
            { (int) (30 * scale), rowY (59) },                         // white key B3
            { (int) (40 * scale), rowY (61) },                         // black key C#4
            { stepX (5.5f), rowY (64) },                               // white row, beat 2 (odd)
            { stepX (1.5f), rowY (64) },                               // white row, beat 1 (even)
            { stepX (1.5f), rowY (63) },                               // black row, beat 1
            { stepX (5.5f), rowY (63) },                               // black row, beat 2
            { stepX (2.0f), rowY (60) },                               // note body
            { stepX (8.0f), rowY (62) },                               // selected note: light outline
            { stepX (4.0f) - 1, rowY (64) },                           // a cell's right edge column
        });
        EXPECT_EQ (UiTest::hex (px[0]), "ff2c3238") << scale;
        EXPECT_EQ (UiTest::hex (px[1]), "ffc5cacf") << scale;
        EXPECT_EQ (UiTest::hex (px[2]), "ff0c0c0c") << scale;
        EXPECT_EQ (UiTest::hex (px[3]), "ffafafaf") << scale;
        EXPECT_EQ (UiTest::hex (px[4]), "ffa3a3a3") << scale;
        EXPECT_EQ (UiTest::hex (px[5]), "ff969696") << scale;
        EXPECT_EQ (UiTest::hex (px[6]), "ffa0a0a0") << scale;
        EXPECT_EQ (UiTest::hex (px[7]), "ff6e7681") << scale;
        EXPECT_EQ (UiTest::hex (px[8]), "ffe7e9ea") << scale;
        // The column just left of step 4 is the edge, and the next one to the left already has the
        // plain row colour. At scale 2 an edge of one logical pixel would cover both columns and
        // fail the second check.
        EXPECT_NE (UiTest::hex (px[9]), "ffa3a3a3") << "the edge is one device pixel at scale " << scale;
        EXPECT_EQ (UiTest::hex (UiTest::pixelAt (image, stepX (4.0f) - 2, rowY (64))), "ffa3a3a3") << scale;
    }

    // With two bars the shading alternates per bar, not per beat.
    synth->bars = 2;
    const auto shot = UiTest::snapshot (roll());
    const auto geo = roll().geometry (24);
    const float sw = geo.gridWidth / 32.0f;
    const auto rows = roll().visibleRows().pitches;
    const int y = (int) (geo.gridTop + geo.rowHeight * ((float) (std::find (rows.begin(), rows.end(), 64) - rows.begin()) + 0.5f));
    // Step 5.5 is in beat 2, which was light with one bar in view. With two bars it belongs to the
    // first, dark bar, and step 17.5 to the second, light one.
    EXPECT_EQ (UiTest::hex (UiTest::pixelAt (shot, (int) (geo.gridLeft + sw * 5.5f), y)), "ffa3a3a3");
    EXPECT_EQ (UiTest::hex (UiTest::pixelAt (shot, (int) (geo.gridLeft + sw * 17.5f), y)), "ffafafaf");
    shot.getWidth();
}

TEST_F (RollPanelTest, TheSampleHintShowsOnlyWithALevelAndNoLayer)
{
    // The reference picture is taken before the level changes. Nothing else may alter the panel's
    // look or size afterwards, or the pixel counts would no longer measure the hint alone.
    const auto base = UiTest::snapshot (roll());
    auto changedPixels = [&]
    {
        const auto shot = UiTest::snapshot (roll());
        int count = 0;
        for (int y = 0; y < shot.getHeight(); y += 1)
            for (int x = 0; x < shot.getWidth(); x += 1)
                if (shot.getPixelAt (x, y) != base.getPixelAt (x, y))
                    ++count;
        return count;
    };
    auto setLevel = [this] (float level)
    {
        const ScopedLock sl (synth->lock);
        synth->patch.sampleLevel = level;
    };
    setLevel (0.5f);
    EXPECT_GT (changedPixels(), 100);
    setLevel (0.01f);
    EXPECT_EQ (changedPixels(), 0);
    setLevel (0.5f);
    {
        const ScopedLock sl (synth->lock);
        // The level stays at 0.5, so the presence of a buffer is the only thing that can hide the
        // hint here.
        synth->sampleBuffer = std::make_shared<juce::AudioBuffer<float>> (1, 100);
    }
    EXPECT_EQ (changedPixels(), 0);
}

TEST_F (RollPanelTest, LitKeysPlayheadAndTransposeDotsPaintOnTheDeviceGrid)
{
    setNotes ({ { 2, 4, 60, 100 } });
    synth->bars = 1;
    synth->low = 55;
    roll().setLane (false, true);
    // Bar position 0.5 with a shift of 0 puts the dot in the middle of the lane's height, where cy
    // below expects it.
    synth->setTransposeDots ({ { 0.5, 0 } });
    {
        const ScopedLock sl (synth->lock);
        synth->rollPlaying = true;
        // Held notes are a bit set; pitch 61 is bit 61 of the first 64-bit word. It lights a key
        // that has no note in the roll.
        synth->heldNotes[0] |= (std::uint64_t) 1 << 61; // C#4 sounds on the engines
    }
    // Step 3 falls inside the note that covers steps 2 to 5, which is why C4 must light.
    synth->rollPlayStep.store (3);
    // The step time lies about 2.8 hours ahead, so time spent on painting cannot move the playhead
    // between the checks.
    synth->rollStepTime.store (juce::Time::getMillisecondCounterHiRes() + 1.0e7); // phase 0
    for (const float scale : { 1.0f, 2.0f })
    {
        juce::Image image (juce::Image::ARGB, (int) (1000 * scale), (int) (600 * scale), true);
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            roll().paintEntireComponent (g, true);
        }
        const auto geo = roll().geometry (24);
        const auto rows = roll().visibleRows().pitches;
        auto rowY = [&] (int pitch)
        {
            const auto r = (int) (std::find (rows.begin(), rows.end(), pitch) - rows.begin());
            return (int) ((geo.gridTop + geo.rowHeight * ((float) r + 0.5f)) * scale);
        };
        // Both grid edges are floored to device pixels before the step is placed between them, so
        // the playhead starts on a whole column and its colour is not blended.
        const int px0 = (int) std::floor (geo.gridLeft * scale);
        const int wd = (int) std::floor ((geo.gridLeft + geo.gridWidth) * scale) - px0;
        const int headX = px0 + (int) std::floor (3.0 * wd / 16.0 + 0.5);
        const auto lane = geo.laneArea;
        const float q = lane.getHeight() - 14.0f;
        const float cy = lane.getY() + 7.0f + q / 2.0f;
        const float dotX = roll().dotX (0.5, geo);
        auto s = [scale] (float v) { return (int) std::floor (v * scale); };
        const auto px = UiTest::pixelsAt (image, {
            { s (30.0f), rowY (60) },                       // C4 lit: the roll plays over it
            { s (44.0f), rowY (61) },                       // C#4 lit: sounding on the engines
            { s (30.0f), rowY (62) },                       // D4 not lit
            { headX, rowY (66) },                           // playhead, first device column
            { headX + std::max ((int) std::lround (2.0f * scale), 2) - 1, rowY (66) },
            { headX + std::max ((int) std::lround (2.0f * scale), 2), rowY (66) },
            { s (dotX), s (cy) },                           // the dot
            { s (dotX), s (cy - 4.0f) },                    // its ring
            { s (dotX + 60.0f), s (lane.getY() + 3.0f) },   // plot area
            { s (20.0f), s (lane.getY() + 3.0f) },          // label column
        });
        EXPECT_EQ (UiTest::hex (px[0]), "ffe7e9ea") << scale;
        EXPECT_EQ (UiTest::hex (px[1]), "ff6e7681") << scale;
        EXPECT_EQ (UiTest::hex (px[2]), "ffc5cacf") << scale;
        EXPECT_EQ (UiTest::hex (px[3]), "ff2c3238") << scale;
        EXPECT_EQ (UiTest::hex (px[4]), "ff2c3238") << scale;
        EXPECT_NE (UiTest::hex (px[5]), "ff2c3238") << "the playhead is max(round(2s), 2) px wide at scale " << scale;
        EXPECT_EQ (UiTest::hex (px[6]), "ffe7e9ea") << scale;
        if (scale == 2.0f) // two device pixels of ring: one lies wholly inside it
            EXPECT_EQ (UiTest::hex (px[7]), "ff0c0c0c");
        EXPECT_EQ (UiTest::hex (px[8]), "ff1c2024") << scale;
        EXPECT_EQ (UiTest::hex (px[9]), "ff14181c") << scale;
    }
    // Painting also records which keys it lit; these checks read what the last paint left behind.
    EXPECT_TRUE (roll().anyLit);
    EXPECT_TRUE (roll().lit[60] && roll().lit[61] && ! roll().lit[62]);
}

TEST_F (RollPanelTest, AnEmptyPanelPaintsAndIgnoresTheMouse)
{
    setNotes ({ { 0, 4, 60, 100 } });
    roll().setLane (true, true);
    // The sizes go from nothing at all to a panel with too little room for a cell, so the layout
    // arithmetic runs with empty or tiny areas.
    for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (60, 40) })
    {
        roll().setSize (size.x, size.y);
        // The image keeps its own size of 64 by 64, so there is a real surface to draw on even if
        // the panel is 0 by 0.
        juce::Image image (juce::Image::ARGB, 64, 64, true);
        juce::Graphics g (image);
        roll().paint (g);
        click ({ 0.0f, 0.0f });
        click ({ 30.0f, 30.0f }, 1, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        wheel (1.0f);
        EXPECT_FALSE (roll().cellAt (56.0f, 36.0f).has_value()) << size.x;
    }
    // No left click may have added a note and no right click may have removed one.
    EXPECT_EQ (notes().size(), 1u);
}
