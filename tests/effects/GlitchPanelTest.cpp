/*
 * Drives a StutterGrid and a GlitchPanel through synthetic mouse events, direct handler calls and
 * setters, then checks pattern, knobs, pixels and the stored record. Each fixture wires the three
 * edit callbacks to counters, so a test can tell one whole edit (start, changes, end) from several
 * or from none. The panel tests load a state with setState first and then act on the panel's own
 * controls. Nothing resets the counters within a test, so later checks add to earlier ones or
 * compare with a copy.
 */
#include "effects/GlitchPanel.h"
#include "effects/RackSettings.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

using UiTest::mouseAt;

namespace
{
    struct Counts
    {
        int starts = 0, changes = 0, ends = 0;
    };

    // A 16 x 6 grid of 20 x 10 px cells: x = 43 + 20 c, y = 3 + 10 r.
    struct StutterFixture : UiTest::Themed
    {
        StutterGrid grid;
        Counts n;

        void SetUp() override
        {
            // GoogleTest calls only the overriding SetUp, so the base one has to be called here.
            UiTest::Themed::SetUp();
            // 43 px on the left, 16 columns of 20 px and 3 px on the right; the height is 6 rows
            // of 10 px plus 3 px above and below.
            grid.setBounds (0, 0, 43 + 320 + 3, 66);
            grid.onEditStart = [this] { ++n.starts; };
            grid.onChange = [this] { ++n.changes; };
            grid.onEditEnd = [this] { ++n.ends; };
        }

        // Gives the centre of a cell: column 2, row 4 is at (93, 48). Row r holds step value r +
        // 1, so row 4 paints 5.
        static juce::Point<float> cell (int column, int row) { return { 43.0f + 20.0f * column + 10.0f, 3.0f + 10.0f * row + 5.0f }; }

        // Plays one press, the drags along the path and the release. The release is sent at the
        // press point, so the path's last point has to take effect through its drag.
        void stroke (juce::Point<float> from, std::initializer_list<juce::Point<float>> path)
        {
            grid.mouseDown (mouseAt (grid, from, from));
            for (auto p : path)
                grid.mouseDrag (mouseAt (grid, p, from));
            grid.mouseUp (mouseAt (grid, from, from));
        }
    };

    struct GlitchPanelFixture : UiTest::Themed
    {
        GlitchPanel panel;
        Counts n;

        void SetUp() override
        {
            UiTest::Themed::SetUp();
            panel.setBounds (0, 0, 640, 220);
            panel.onEditStart = [this] { ++n.starts; };
            panel.onChange = [this] { ++n.changes; };
            panel.onEditEnd = [this] { ++n.ends; };
        }
    };
}

TEST_F (StutterFixture, PaintingAndErasingAcrossColumnsIsOneEdit)
{
    // Pressing an unlit Rev cell and dragging paints Rev into every column crossed.
    stroke (cell (2, 4), { cell (3, 1), cell (4, 5), cell (5, 4) });
    // The drag passed through rows 1, 5 and 4, yet each column gets the value of the pressed row.
    for (int c = 2; c <= 5; ++c)
        EXPECT_EQ (StutterGrid::stepAt (grid.pattern, c), 5) << c;
    EXPECT_EQ (StutterGrid::stepAt (grid.pattern, 1), 0);
    EXPECT_EQ (n.starts, 1);
    // One change for the press and one for each of the three columns entered.
    EXPECT_EQ (n.changes, 4);
    EXPECT_EQ (n.ends, 1);

    // Pressing a lit cell erases, and the drag clears every column crossed.
    stroke (cell (3, 4), { cell (4, 0), cell (4, 0), cell (5, 2) });
    // Columns 3 to 5 are cleared whatever row the drag is in; column 2 was not crossed and keeps
    // its 5.
    EXPECT_EQ (grid.pattern, StutterGrid::withStep (0, 2, 5));
    EXPECT_EQ (n.starts, 2);
    // Three changes for four mouse positions: the second drag at column 4 finds it already cleared
    // and reports nothing.
    EXPECT_EQ (n.changes, 4 + 3);
    EXPECT_EQ (n.ends, 2);
}

TEST_F (StutterFixture, TinyGridsAndMarginPressesDoNothing)
{
    // x = 10 lies in the 43 px left of the first column.
    stroke ({ 10.0f, 20.0f }, { { 12.0f, 20.0f } });
    // These sizes leave no room for cells: 46 - 43 - 3 = 0 px of width, 30 is narrower than the
    // margins, and a height of 6 is used up by the 3 px above and below.
    for (auto size : { juce::Point<int> (46, 66), juce::Point<int> (30, 66), juce::Point<int> (200, 6), juce::Point<int> (0, 0) })
    {
        grid.setBounds (0, 0, size.x, size.y);
        stroke ({ 44.0f, 4.0f }, { { 45.0f, 5.0f } });
    }
    EXPECT_EQ (grid.pattern, 0u);
    EXPECT_EQ (n.starts + n.changes + n.ends, 0);
}

TEST_F (StutterFixture, LitCellsAreLightOnTheMarkedColumns)
{
    for (int c : { 0, 4, 8, 12 })
        grid.pattern = StutterGrid::withStep (grid.pattern, c, 2);  // x2
    const auto image = UiTest::snapshot (grid);
    std::vector<juce::Point<int>> points;
    for (int c : { 0, 4, 8, 12 })
    {
        points.push_back (cell (c, 1).toInt());   // lit
        points.push_back (cell (c, 3).toInt());   // unlit on a marked column
    }
    points.push_back (cell (1, 3).toInt());       // an ordinary column
    const auto pixels = UiTest::pixelsAt (image, points);
    // The points come in pairs, lit then unlit, for four columns; index 8 is the ordinary column.
    for (size_t i = 0; i < 8; i += 2)
    {
        EXPECT_EQ (pixels[i], 0xffe7e9eau) << i;
        EXPECT_EQ (pixels[i + 1], 0xff22282au) << i;
    }
    EXPECT_EQ (pixels[8], 0xff181c1eu);
}

TEST_F (GlitchPanelFixture, StoredKindsShowAsThePanelsKinds)
{
    struct Case { int stored; bool on; int shown; bool shownOn; bool sizeEnabled; } cases[] = {
        { 4, true, 1, false, true },   // the gate belongs to Dynamics: shown as Stutter, off
        { 0, true, 1, false, true },
        { 7, true, 3, true, true },
        { 2, true, 2, true, false },   // Reverse on a clip has no size
        { 1, true, 1, true, true },
    };
    for (const auto& c : cases)
    {
        panel.setState (c.stored, true, c.on, 0.33f, 0.5f);
        EXPECT_EQ (panel.kind, c.shown) << c.stored;
        EXPECT_EQ (panel.on, c.shownOn) << c.stored;
        EXPECT_EQ (panel.firstKnob.isEnabled(), c.sizeEnabled) << c.stored;
        EXPECT_EQ (panel.grid.isVisible(), c.shown == 1) << c.stored;
    }
    panel.setState (2, true, true, 0.2f, 0.7f);
    EXPECT_EQ (panel.firstKnob.getValueText(), "Whole");
    panel.busTarget = true;
    panel.refreshKnobs();
    EXPECT_FALSE (panel.firstKnob.isEnabled());
    EXPECT_EQ (panel.firstKnob.getTooltip(), "Reverse plays a clip backwards. A live part passes through.");

    // Without a target nothing edits.
    panel.setState (1, false, true, 0.2f, 0.7f);
    EXPECT_FALSE (panel.on);
    // Calls the handlers directly, without a mouse click. An empty std::function would throw here,
    // so the panel must have set both.
    panel.stutterButton.onClick();
    panel.onOffButton.onClick();
    // The counters run from the start of the test, so zero also shows that the setState and
    // refreshKnobs calls above report no edit.
    EXPECT_EQ (n.starts + n.changes + n.ends, 0);
}

TEST_F (GlitchPanelFixture, SizeStopsOnFifthsAndCrushRateOnSixths)
{
    panel.setState (1, true, true, 0.2f, 0.7f);
    auto& size = panel.firstKnob;
    size.setBounds (0, 0, 60, 80);
    // 20 px up adds 20/150 = 0.133 to 0.2. The result, 0.333, is nearest to the second fifth, 0.4.
    const juce::Point<float> down (30.0f, 40.0f), up (30.0f, 40.0f - 20.0f);  // +20/150 of the range
    size.mouseDown (mouseAt (size, down, down));
    size.mouseDrag (mouseAt (size, up, down));
    size.mouseUp (mouseAt (size, up, down));
    EXPECT_FLOAT_EQ (size.getValue(), 0.4f);
    EXPECT_EQ (size.getValueText(), "1/8");
    EXPECT_EQ (n.starts, 1);
    EXPECT_EQ (n.ends, 1);

    panel.setState (3, true, true, 0.5f, 0.3f);
    panel.secondKnob.setValue (0.3f, true);  // as a MIDI link would
    // 0.55 x 6 = 3.3 rounds to 3, so the knob stops at 3/6.
    panel.secondKnob.setNormalisedValue (0.55f);
    EXPECT_FLOAT_EQ (panel.secondKnob.getValue(), 3.0f / 6.0f);
    EXPECT_EQ (panel.secondKnob.getValueText(), "1/8");

    // With "No filter" the Tone knob shows but is disabled.
    EXPECT_TRUE (panel.toneKnob.isVisible());
    EXPECT_FALSE (panel.toneKnob.isEnabled());
    // The synchronous notification runs the box's handlers before the call returns, so the next
    // check sees their effect on the Tone knob.
    panel.filterBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_TRUE (panel.toneKnob.isEnabled());
}

TEST_F (GlitchPanelFixture, RandomAndClearPatterns)
{
    panel.setState (1, true, true, 0.2f, 0.7f);
    int empty = 0;
    for (int round = 0; round < 200; ++round)
    {
        panel.randomButton.onClick();
        for (int s = 0; s < 16; ++s)
        {
            const int style = StutterGrid::stepAt (panel.grid.pattern, s);
            ASSERT_TRUE (style >= 0 && style <= 6);
            empty += style == 0;
        }
    }
    // The share is taken over 200 x 16 = 3200 steps. With independent draws the standard deviation
    // is about 0.009, so a tolerance of 0.05 leaves chance failures very unlikely.
    EXPECT_NEAR (empty / (200.0 * 16.0), 0.55, 0.05);

    panel.clearPattern();
    // Copied after the first clear, because the random clicks and that clear may have been counted
    // too.
    const Counts before = n;
    panel.clearPattern();  // on an empty pattern: still one whole edit
    EXPECT_EQ (n.starts, before.starts + 1);
    EXPECT_EQ (n.changes, before.changes + 1);
    EXPECT_EQ (n.ends, before.ends + 1);
}

TEST_F (GlitchPanelFixture, TheRecordTakesThePanelsFields)
{
    panel.setState (3, true, true, 0.6f, 0.5f);
    // No notification is sent, so storeInto has to read the boxes themselves. Their ids start at 1
    // and the record's values at 0: id 2 is stored as 1, id 3 as 2.
    panel.styleBox.setSelectedId (2, juce::dontSendNotification);
    panel.filterBox.setSelectedId (3, juce::dontSendNotification);
    panel.grid.pattern = 0x1234;
    RackSettings rack;
    // Set beforehand to a value that shows whether storeInto overwrites it.
    rack.glitchC = 0.9f;
    panel.storeInto (rack);
    EXPECT_EQ (rack.glitchKind, 3);
    EXPECT_TRUE (rack.glitchOn);
    EXPECT_FLOAT_EQ (rack.glitchA, 0.6f);
    EXPECT_FLOAT_EQ (rack.glitchB, 0.5f);
    EXPECT_EQ (rack.glitchStyle, 1);
    EXPECT_EQ (rack.glitchFilter, 2);
    EXPECT_EQ (rack.glitchSteps, 0x1234u);
    EXPECT_FLOAT_EQ (rack.glitchC, 0.9f) << "the gate's attack is not the panel's";
}

TEST_F (GlitchPanelFixture, TheBackgroundIsThePanelGrey)
{
    panel.setState (1, true, true, 0.2f, 0.7f);
    const auto image = UiTest::snapshot (panel);
    // The margins left of the header and below the body.
    for (const auto p : { juce::Point<int> { 2, 2 }, juce::Point<int> { 2, 200 }, juce::Point<int> { 636, 216 } })
        EXPECT_EQ (UiTest::hex (UiTest::pixelAt (image, p.x, p.y)), UiTest::hex (0xff0c0c0c)) << p.toString();
}
