/*
 * Drives the rack's step grid with made-up mouse events and checks what they leave in the pattern,
 * the selection, the undo count and the saved rack. The fixture turns pad and step numbers into
 * points on the panel, and turns the resulting pattern and selection back into short strings that
 * a table can hold. Points are worked out from the panel's current layout, so the panel must have
 * its size and its number of bars before a point is asked for. Edits go through the rack while
 * gestures go to its panel, and the undo counter is set to zero between preparing a pattern and
 * acting on it.
 */
#include "DrumPanelTestUtil.h"

using namespace drumtest;

namespace
{
    struct DrumSeqGrid : PanelFixture
    {
        // Fetched through the rack on each call because fresh() replaces the rack. A panel
        // reference kept across fresh() would belong to the old one.
        DrumRack::SeqPanel& panel() { return rack->seqPanel(); }

        void SetUp() override
        {
            // The base fixture has to be ready before fresh() builds a rack of its own.
            PanelFixture::SetUp();
            fresh();
        }

        // A new rack whose panel shows one bar of 16 steps, 20 px each.
        void fresh()
        {
            // The rack comes first: the size, the pencil setting and the cleared counters below
            // are all meant for the new one.
            makeRack();
            panel().setSize (356, 420);
            // A new rack has the pencil on. With it off, a click selects and a drag moves or
            // resizes instead of drawing.
            rack->setPencil (false);
            undoSteps = 0;
            statuses.clear();
        }

        // The centre of the cell at a visible step, or a point across it.
        juce::Point<float> cell (int pad, int visibleStep, float across = 0.5f)
        {
            // An across of 0 is the left edge of the cell and 1 the right edge. With 20 px cells,
            // 0.1 lies 2 px inside the left edge and 0.9 lies 2 px inside the right one, which is
            // where a step is resized.
            auto& p = panel();
            const float cw = (float) p.gridWidth() / (float) p.view().visibleSteps;
            // rowHeight() is the height of all sixteen pad rows together, hence the division by
            // 16.
            return { (float) p.gridLeft() + ((float) visibleStep + across) * cw,
                     (float) p.gridTop() + ((float) pad + 0.5f) * (float) p.rowHeight() / 16.0f };
        }

        // Takes steps counted from the start of the pattern and splits them into bar and step: 20
        // becomes bar 1, step 4. The undo count is cleared afterwards, so a test sees the undo
        // steps of its gesture alone.
        void on (std::initializer_list<std::pair<int, int>> steps)
        {
            for (auto [pad, step] : steps)
                rack->setStep (pad, step / 16, step % 16, true);
            undoSteps = 0;
        }

        // The steps that are on, as "pad:step" in pad and step order.
        juce::String steps()
        {
            // Looks at the first four bars, steps 0 to 63, and reports where steps are on but not
            // how long they are or how hard they hit.
            juce::StringArray found;
            const auto pattern = rack->patternCopy();
            for (int p = 0; p < 16; ++p)
                for (int b = 0; b < 4; ++b)
                    for (int s = 0; s < 16; ++s)
                        if (pattern.steps[p][b][s])
                            found.add (juce::String (p) + ":" + juce::String (b * 16 + s));
            return found.joinIntoString (" ");
        }

        // Gives first and last pad, then first and last step, both ends included: "2-3:7-9" is
        // pads 2 and 3 over steps 7 to 9.
        juce::String selection()
        {
            if (! rack->hasStepSelection())
                return "none";
            return juce::String (rack->selectionFirstPad()) + "-" + juce::String (rack->selectionLastPad()) + ":"
                   + juce::String (rack->selectionFirstStep()) + "-" + juce::String (rack->selectionLastStep());
        }

        const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
        const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };
    };
}

TEST_F (DrumSeqGrid, GesturesEditThePatternThroughTheRack)
{
    struct Case
    {
        const char* name;
        // Runs on a fresh rack and does both the preparing and the gesture. The expected values
        // below describe the state once it returns.
        std::function<void()> act;
        juce::String steps, selection;
        int undo;
    };
    // Selections are rectangles of cells, not lists of steps. The rubber band at the end therefore
    // reads "0-4:1-6", the cells it crossed, though the steps inside it lie at 1:2 and 3:5.
    const Case cases[] = {
        { "click in a wide step selects it alone",
          [&] { on ({ { 1, 4 } }); gesture (panel(), { cell (1, 4) }); }, "1:4", "1-1:4-4", 0 },
        { "the same click again deselects it",
          [&] { on ({ { 1, 4 } }); gesture (panel(), { cell (1, 4) }); gesture (panel(), { cell (1, 4) }); }, "1:4", "none", 0 },
        { "a drag moves every selected step and is one undo step",
          [&] {
              on ({ { 1, 4 }, { 2, 6 } });
              rack->setStepSelection (1, 2, 4, 6);
              // The pointer ends one pad down and three steps right of the press, so 1:4 goes to
              // 2:7, 2:6 goes to 3:9 and the selection shifts by the same amount.
              gesture (panel(), { cell (1, 4), cell (1, 6), cell (2, 7) });
          }, "2:7 3:9", "2-3:7-9", 1 },
        { "a move stays inside the pads and the pattern",
          [&] { on ({ { 14, 14 }, { 15, 15 } }); rack->setStepSelection (14, 15, 14, 15);
                // The block already touches the last pad and the last step, so there is no room to
                // move however far the pointer goes. A drag that changes nothing leaves no undo
                // step.
                gesture (panel(), { cell (14, 14), cell (15, 15), { 2000.0f, 2000.0f } }); }, "14:14 15:15", "14-15:14-15", 0 },
        { "a press and release inside 3 px keeps only the pressed step",
          [&] { on ({ { 1, 4 }, { 2, 6 } }); rack->setStepSelection (1, 2, 4, 6);
                // Both steps were selected before the press. Since the pointer moves just 2 px,
                // this counts as a click, and the selection shrinks to the step under it.
                gesture (panel(), { cell (1, 4), cell (1, 4) + juce::Point<float> (2, 0) }); }, "1:4 2:6", "1-1:4-4", 0 },
        { "a start edge dragged past the end leaves one step",
          [&] {
              on ({ { 0, 4 } });
              // Grabs the step 2 px from its right edge and ends in cell 6, so it covers 4, 5 and
              // 6.
              gesture (panel(), { cell (0, 4, 0.9f), cell (0, 6) }); // the end edge: 3 steps long
              // Grabs the left edge and pulls it to 12, beyond the end at 6. The start stops at 6,
              // leaving a step one cell long. Each of the two drags is an undo step of its own.
              gesture (panel(), { cell (0, 4, 0.1f), cell (0, 12) });
          }, "0:6", "none", 2 },
        { "a click on an edge selects the step",
          [&] { on ({ { 0, 4 } }); gesture (panel(), { cell (0, 4, 0.1f) }); }, "0:4", "0-0:4-4", 0 },
        { "the pencil from an empty cell only adds",
          [&] { on ({ { 0, 5 } }); rack->setPencil (true); gesture (panel(), { cell (0, 2), cell (0, 5), cell (0, 7) }); },
          "0:2 0:5 0:7", "none", 1 },
        { "the pencil from a step only removes",
          [&] { on ({ { 0, 5 }, { 0, 6 }, { 0, 9 } }); rack->setPencil (true);
                // The first cell decides what the stroke does. Steps 5 and 6 go, the empty cell 8
                // stays empty although the pointer ends there, and 9 is not reached.
                gesture (panel(), { cell (0, 5), cell (0, 6), cell (0, 8) }); }, "0:9", "none", 1 },
        { "a double-click on an empty cell adds a selected step",
          [&] { panel().mouseDown (press (panel(), cell (3, 3).x, cell (3, 3).y, left, 2));
                // The press and the release are sent one by one so that both can carry a click
                // count of 2.
                panel().mouseUp (press (panel(), cell (3, 3).x, cell (3, 3).y, left, 2)); }, "3:3", "3-3:3-3", 1 },
        { "with the pencil a double-click adds nothing",
          [&] { rack->setPencil (true); panel().mouseDown (press (panel(), cell (3, 3).x, cell (3, 3).y, left, 2));
                panel().mouseUp (press (panel(), cell (3, 3).x, cell (3, 3).y, left, 2)); }, "", "none", 0 },
        { "a right-click erases a step without a menu",
          [&] { on ({ { 0, 3 }, { 0, 8 } });
                // An open menu is a component on the desktop, so an unchanged count shows that
                // none appeared.
                const int windows = juce::Desktop::getInstance().getNumComponents();
                gesture (panel(), { cell (0, 3) }, right);
                EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windows); }, "0:8", "none", 1 },
        { "a control-click erases too",
          [&] { on ({ { 0, 3 } });
                gesture (panel(), { cell (0, 3) }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)); },
          "", "none", 1 },
        { "a right-click on an empty cell offers a menu",
          [&] { on ({ { 0, 3 } });
                const int windows = juce::Desktop::getInstance().getNumComponents();
                gesture (panel(), { cell (0, 5) }, right);
                EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windows + 1);
                // Closes the menu so that it does not stay open into the next case.
                juce::PopupMenu::dismissAllActiveMenus(); }, "0:3", "none", 0 },
        { "a rubber band selects the cells it spans",
          [&] { on ({ { 1, 2 }, { 3, 5 } }); gesture (panel(), { cell (0, 1), cell (4, 6) }); }, "1:2 3:5", "0-4:1-6", 0 },
    };
    for (const auto& c : cases)
    {
        // Steps, selection and pencil mode from the previous case would otherwise leak into this
        // one.
        fresh();
        c.act();
        EXPECT_EQ (steps(), c.steps) << c.name;
        EXPECT_EQ (selection(), c.selection) << c.name;
        EXPECT_EQ (undoSteps, c.undo) << c.name;
    }
}

TEST_F (DrumSeqGrid, MovesAndStrokesAreOneUndoStepAndOneSave)
{
    on ({ { 1, 4 }, { 2, 6 } });
    rack->setStepSelection (1, 2, 4, 6);
    const auto before = rack->patternCopy();

    // Out and back within one drag restores the pattern exactly.
    auto& p = panel();
    // Sent by hand because the pattern has to be compared while the button is still down.
    p.mouseDown (press (p, cell (1, 4).x, cell (1, 4).y));
    // Each drag event gives the original press point as well as the new position. The last one
    // returns to the press point, so the total movement is zero.
    for (auto to : { cell (5, 12), cell (0, 0), cell (1, 4) })
        p.mouseDrag (dragTo (p, cell (1, 4).x, cell (1, 4).y, to.x, to.y));
    EXPECT_TRUE (rack->patternCopy() == before);
    p.mouseUp (dragTo (p, cell (1, 4).x, cell (1, 4).y, cell (1, 4).x, cell (1, 4).y));
    // The pattern changed on the way, but the drag ended where it began, so there is nothing to
    // undo.
    EXPECT_EQ (undoSteps, 0);

    {
        // The watch is set up before the gesture so that it sees the save, and the block limits it
        // to this one gesture.
        RenameWatch watch (rackFolder());
        gesture (p, { cell (1, 4), cell (3, 9) });
        EXPECT_EQ (watch.count ("rack.json"), 1);
    }
    // Two pads down and five steps right: 1:4 to 3:9 and 2:6 to 4:11.
    EXPECT_EQ (steps(), "3:9 4:11");
    EXPECT_EQ (undoSteps, 1);
    ASSERT_TRUE (history.undo (*rack));
    EXPECT_TRUE (rack->patternCopy() == before);

    // A pencil stroke over 64 cells is one step to undo, and one save.
    rack->setSequenceLength (4);
    // Puts all 64 steps on screen, so cell() now gives points in much narrower cells and can reach
    // step 63.
    p.onBars (4);
    rack->setPencil (true);
    undoSteps = 0;
    std::vector<juce::Point<float>> points;
    for (int k = 0; k < 64; ++k)
        points.push_back (cell (0, k));
    rackFolder().getSiblingFile ("watch.err").deleteFile(); // the first watch's "established" would not wait
    {
        RenameWatch watch (rackFolder());
        gesture (p, points);
        EXPECT_EQ (watch.count ("rack.json"), 1);
    }
    // Bar 3, step 15 is step 3 * 16 + 15 = 63, the last cell of the stroke.
    EXPECT_EQ (rack->patternCopy().steps[0][3][15], true);
    EXPECT_EQ (undoSteps, 1);
    ASSERT_TRUE (history.undo (*rack));
    EXPECT_TRUE (rack->patternCopy() == before);
}

TEST_F (DrumSeqGrid, VelocityLaneDragsTheNearestOrTheSelectedSteps)
{
    auto& p = panel();
    rack->setVelocityLane (true);
    on ({ { 0, 2 }, { 0, 8 }, { 1, 4 } });
    const auto lane = p.laneArea();
    ASSERT_GT (lane.getHeight(), 20);
    const float cw = (float) p.gridWidth() / 16.0f;
    // Aims 3 px right of where a step begins, so the point falls on its stem rather than on the
    // cell border.
    const auto stepX = [&] (int k) { return (float) p.gridLeft() + std::round (cw * (float) k) + 3.0f; };
    // The usable height stops 4 px short of the lane's edges. Beyond it the velocity is held at 1
    // or 127, as the next two checks show.
    const float top = (float) lane.getY() + 4.0f, bottom = (float) lane.getBottom() - 4.0f;

    EXPECT_EQ (p.laneVelocityAt (bottom + 10), 1);
    EXPECT_EQ (p.laneVelocityAt (top - 10), 127);
    EXPECT_EQ (p.laneStepsAt (stepX (2) + 9.0f).size(), 1u);  // within half a step (10 px)
    EXPECT_TRUE (p.laneStepsAt (stepX (5)).empty());          // 30 px from either

    // A press far from any step opens nothing.
    gesture (p, { { stepX (5), top + 5 } });
    EXPECT_EQ (undoSteps, 0);

    // With nothing selected the drag takes the step nearest the press. Step 8 keeps the 127 it was
    // created with.
    gesture (p, { { stepX (2), top + 10 }, { stepX (2), bottom + 30 } });
    EXPECT_EQ (rack->getStepVelocity (0, 0, 2), 1);
    EXPECT_EQ (rack->getStepVelocity (0, 0, 8), 127);
    EXPECT_EQ (undoSteps, 1);

    // The selection covers all three steps, including the one on pad 1. They start from 1, 127 and
    // 127, and a drag ending above the lane brings them all to 127 in one further undo step.
    rack->setStepSelection (0, 1, 2, 8);
    gesture (p, { { stepX (8), bottom }, { stepX (8), top + 20 }, { stepX (8), top - 20 } });
    for (auto [pad, step] : { std::pair { 0, 2 }, std::pair { 0, 8 }, std::pair { 1, 4 } })
        EXPECT_EQ (rack->getStepVelocity (pad, 0, step), 127) << pad << ":" << step;
    EXPECT_EQ (undoSteps, 2);
}

TEST_F (DrumSeqGrid, MiddleDragScrollsAndPadNumbersChooseAPad)
{
    auto& p = panel();
    rack->setSequenceLength (4);
    rack->setFirstBar (2);
    const juce::ModifierKeys middle (juce::ModifierKeys::middleButtonModifier);
    const auto at = cell (3, 8);
    const float bar = (float) p.gridWidth();
    // One bar fills the grid, so a drag of one grid width is one bar. Pulling right brings earlier
    // bars into view, from 2 to 1, and the extra pixel puts the distance past a whole bar.
    gesture (p, { at, at + juce::Point<float> (bar * 0.5f, 0), at + juce::Point<float> (bar + 1.0f, 0) }, middle);
    EXPECT_EQ (rack->getFirstBar(), 1);
    // Two bars to the left goes from 1 to 3, the last first bar possible with four bars and one
    // shown.
    gesture (p, { at, at - juce::Point<float> (bar * 2.0f + 1.0f, 0) }, middle);
    EXPECT_EQ (rack->getFirstBar(), 3);
    p.onBars (4); // all on screen: no scrolling
    gesture (p, { at, at + juce::Point<float> (bar, 0) }, middle);
    EXPECT_EQ (rack->getFirstBar(), 0);

    loadPad (5, "Tom");
    rack->setStepSelection (0, 3, 0, 3);
    // Taking the mask also empties it, so later reads show just the hits made by the clicks below.
    rack->takeHitMask();
    struct Case { bool hear; int pad; juce::uint32 mask; };
    for (const auto& c : { Case { true, 5, 1u << 5 }, Case { false, 2, 0u } })
    {
        rack->setHear (c.hear);
        // A point 10 px from the left lies in the pad numbers beside the grid. With hear on, the
        // click on pad 5 sets bit 5 of the hit mask; with hear off, no bit is set.
        gesture (p, { { 10.0f, cell (c.pad, 0).y } });
        EXPECT_EQ (rack->getSelectedPad(), c.pad);
        EXPECT_FALSE (rack->hasStepSelection());
        EXPECT_EQ (p.lanePad, c.pad);
        EXPECT_EQ (rack->takeHitMask(), c.mask);
    }
}
