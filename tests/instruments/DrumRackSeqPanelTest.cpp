/*
 * Checks the look and layout of the sequencer panel: its toolbar, grid menu, paging, play line and
 * velocity lane. Most tests set the rack's state, give the panel a size and then read its layout
 * or the pixels of a picture painted off screen. Pictures are taken at several display scales,
 * because the grid has to land on whole physical pixels at each. The playback tests also render
 * audio, since the play step moves on with the samples rendered. Exact colours are compared
 * throughout, so a change of palette or of rounding shows up here.
 */
#include "DrumPanelTestUtil.h"
#include "ui/Accents.h"

using namespace drumtest;

namespace
{
    struct DrumSeqPanel : PanelFixture
    {
        DrumRack::SeqPanel& panel() { return rack->seqPanel(); }

        // The panel painted alone at a display scale, as the screen would see it.
        juce::Image paintAt (float scale)
        {
            auto& p = panel();
            // The image is measured in physical pixels: a panel of 356 x 250 at scale 1.5 gives
            // 534 x 375.
            juce::Image image (juce::Image::ARGB, juce::roundToInt (p.getWidth() * scale), juce::roundToInt (p.getHeight() * scale), true);
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            // Calling paint() directly draws the panel itself without its child components, so no
            // button can cover a pixel being read.
            p.paint (g);
            return image;
        }

        // Describes each entry by its text, with "-" added if it is disabled and "*" if it is
        // ticked. Separators are left out.
        juce::StringArray gridMenuStates()
        {
            juce::StringArray states;
            // Held in a variable because the iterator walks the items of this very menu, which
            // must outlive the loop.
            const auto menu = panel().gridMenu();
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                if (! it.getItem().isSeparator)
                    states.add (it.getItem().text + (it.getItem().isEnabled ? "" : "-") + (it.getItem().isTicked ? "*" : ""));
            return states;
        }
    };
}

TEST_F (DrumSeqPanel, ToolbarButtonsTextsAndTooltips)
{
    auto& p = panel();
    juce::StringArray order;
    // Goes through the direct children in the order they were added and skips those that are not
    // buttons. Icon buttons are recognised by address and given a name here; the others go by
    // their text.
    for (auto* c : p.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (c))
            order.add (b == &p.rewindButton ? "rewind" : b == &p.playButton ? "play" : b == &p.recordButton ? "record"
                       : b == &p.loopButton ? "loop" : b == &p.hearButton ? "hear" : b == &p.pencilButton ? "pencil"
                       : b->getButtonText());
    EXPECT_EQ (order.joinIntoString (","),
               juce::String::fromUTF8 ("Bounce,rewind,play,record,loop,Clear,1/16,Vel,Bars,1 m,hear,pencil,\xe2\x97\x80,\xe2\x96\xb6"));
    EXPECT_EQ (p.playButton.getTooltip(), "Play the sequence. Click again to stop.");
    EXPECT_TRUE (p.loopButton.getTooltip().startsWith ("Loop. Repeat the length."));
    EXPECT_TRUE (p.clearButton.getTooltip().isEmpty());
    EXPECT_TRUE (p.pencilButton.getTooltip().startsWith ("Pencil. Click or drag to draw steps."));
    EXPECT_TRUE (p.loopButton.getClickingTogglesState());
    EXPECT_FALSE (p.playButton.getClickingTogglesState());
    // Clicking a toolbar button must not take the keyboard focus from whatever has it.
    EXPECT_FALSE (p.clearButton.getMouseClickGrabsKeyboardFocus());
    EXPECT_EQ (p.clearButton.findColour (juce::TextButton::textColourOffId), juce::Colour (0xff9197a1));

    struct Case { int length; juce::String text; };
    for (const auto& c : { Case { 1, "1 m" }, Case { 2, "2 mm" }, Case { 8, "8 mm" } })
    {
        // The length is changed on the rack, not through the button, so this also checks that the
        // button's text follows the rack.
        rack->setSequenceLength (c.length);
        EXPECT_EQ (p.lengthButton.getButtonText(), c.text);
    }

    // The record button's on icon is red, lighter red under the mouse.
    p.recordButton.setSize (28, 24);
    // Shows the on state without notifying listeners, so that no recording is started by it.
    p.recordButton.setToggleState (true, juce::dontSendNotification);
    for (const auto& [hovered, colour] : { std::pair { false, 0xffef0101u }, std::pair { true, 0xffff5a5au } })
    {
        const auto shot = UiTest::picture (28, 24, [&] (juce::Graphics& g) { p.recordButton.paintButton (g, hovered, false); });
        // Asks for a fair number of pixels rather than an exact count, because the smoothed edges
        // of the icon blend into other colours.
        EXPECT_GT (countColour (shot, shot.getBounds(), colour), 20) << hovered;
    }
}

TEST_F (DrumSeqPanel, GridMenuFollowsTheMeter)
{
    // The steps in a bar are beats * grid / unit. 8/4 with 1/16 gives 32 and is offered, while
    // 12/4 with 1/16 gives 48 and is not. The grid value 128 stands for "No Grid", as the last
    // case shows.
    struct Case { int beats, unit, grid; juce::String states; };
    const Case cases[] = {
        { 4, 4, 16, "1/1,1/4,1/8,1/16*,1/32,No Grid" },
        { 3, 4, 16, "1/1-,1/4,1/8,1/16*,1/32,No Grid" },  // 3 is not a multiple of 4
        { 8, 4, 4, "1/1,1/4*,1/8,1/16,1/32-,No Grid" },
        { 6, 8, 8, "1/1-,1/4-,1/8*,1/16,1/32,No Grid" },  // 1/4 is coarser than the unit
        { 12, 4, 8, "1/1,1/4,1/8*,1/16-,1/32-,No Grid" }, // 12 x 8 steps is too many
        { 4, 4, 128, "1/1,1/4,1/8,1/16,1/32,No Grid*" },
    };
    for (const auto& c : cases)
    {
        rack->setMeter (c.beats, c.unit, c.grid, false);
        EXPECT_EQ (gridMenuStates().joinIntoString (","), c.states) << c.beats << "/" << c.unit;
    }
}

TEST_F (DrumSeqPanel, BarsAndLengthChoicesKeepTheViewInside)
{
    auto& p = panel();
    rack->setSequenceLength (4);
    // Asking to see more bars than the sequence has makes the sequence longer, here from 4 to 32.
    p.onBars (32);
    EXPECT_EQ (rack->getSequenceLength(), 32);
    EXPECT_EQ (rack->getBarsShown(), 32);
    EXPECT_EQ (p.lengthButton.getButtonText(), "32 mm");

    p.onBars (8);
    rack->setFirstBar (20);
    // The selection lies on pad 0 from step 100 to step 300, far beyond the two bars that will be
    // left.
    rack->setStepSelection (0, 0, 100, 300);
    // Shortening has to pull three things back inside: the bars shown go from 8 to 2, the first
    // bar from 20 to 0, and the selection's end to 2 * 16 - 1 = 31.
    p.onLength (2);
    EXPECT_EQ (rack->getBarsShown(), 2);
    EXPECT_EQ (rack->getFirstBar(), 0);
    EXPECT_EQ (rack->selectionLastStep(), 31);

    // Paging stops at both ends.
    rack->setSequenceLength (4);
    p.onBars (1);
    p.pageBack();
    EXPECT_EQ (rack->getFirstBar(), 0);
    // Five pages are more than the three available. With one bar shown out of four, the first bar
    // stops at 3, which the label counts from one as "4 / 4".
    for (int i = 0; i < 5; ++i)
        p.pageForward();
    EXPECT_EQ (rack->getFirstBar(), 3);
    EXPECT_EQ (p.pageLabel.getText(), "4 / 4");
}

TEST_F (DrumSeqPanel, ToolbarFlowsIntoRowsWhenNarrow)
{
    auto& p = panel();
    p.setSize (1000, 300);
    EXPECT_EQ (p.toolbarHeight, 32);
    EXPECT_EQ (p.rewindButton.getBounds(), juce::Rectangle<int> (8, 4, 28, 24));
    EXPECT_EQ (p.pageBackButton.getBounds(), juce::Rectangle<int> (868, 4, 28, 24));
    // Icon buttons in the right-hand group follow each other every 32 px, 28 for the button and 4
    // for the gap, so three places after 868 is 964.
    EXPECT_EQ (p.hearButton.getX(), 868 + 3 * 32);
    EXPECT_TRUE (p.pageLabel.isVisible());
    // The page label sits in the space between the left and right groups and must not overlap
    // either.
    EXPECT_GE (p.pageLabel.getX(), p.lengthButton.getRight());
    EXPECT_LE (p.pageLabel.getRight(), 868);

    // At these widths the left-hand buttons wrap. Rows are 30 px apart, so a button's top is at 4,
    // 34, 64 and so on.
    for (const int width : { 400, 260, 150 })
    {
        p.setSize (width, 300);
        int lowest = 0;
        for (auto* b : { (juce::Component*) &p.rewindButton, (juce::Component*) &p.clearButton, (juce::Component*) &p.lengthButton })
        {
            EXPECT_EQ ((b->getY() - 4) % 30, 0) << width;
            lowest = juce::jmax (lowest, b->getY());
        }
        EXPECT_GT (lowest, 4) << width;
        // The toolbar grows with its lowest row: a button at 34 makes it 32 + 34 - 4 = 62 px high,
        // and the grid starts right below.
        EXPECT_EQ (p.toolbarHeight, 32 + lowest - 4) << width;
        EXPECT_EQ (p.gridTop(), p.toolbarHeight);
        // The paging buttons keep their place in the first row while the others wrap.
        EXPECT_EQ (p.pageForwardButton.getY(), 4);
    }
    p.setSize (0, 0); // lays out without trouble
    // With no space at all the height must stop at zero and not turn negative.
    EXPECT_EQ (p.rowHeight(), 0);
}

TEST_F (DrumSeqPanel, GridPictureInPhysicalPixels)
{
    auto& p = panel();
    p.setSize (356, 250);
    rack->setStep (2, 0, 5, true);
    rack->setStep (3, 0, 6, true);
    // Selects one of the two steps, so the picture holds a plain step and an outlined one.
    rack->setStepSelection (3, 3, 6, 6);

    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        const auto shot = paintAt (scale);
        // Both edges of the grid are scaled and rounded down first, and the size is their
        // difference. Rounding the width by itself could put the right edge one pixel off.
        const int pl = (int) std::floor (p.gridLeft() * scale), pt = (int) std::floor (p.gridTop() * scale);
        const int wp = (int) std::floor ((p.gridLeft() + p.gridWidth()) * scale) - pl;
        const int hp = (int) std::floor ((p.gridTop() + p.rowHeight()) * scale) - pt;
        // Each cell border is rounded from the full width rather than by adding up a rounded cell
        // width. When the width does not divide by 16, cells may differ by a pixel but the error
        // does not build up.
        const auto cellX = [&] (int k) { return pl + juce::roundToInt ((double) wp * k / 16.0); };
        const auto rowY = [&] (int m) { return pt + juce::roundToInt ((double) hp * m / 16.0); };

        // One bar shown: beats alternate; every pixel across a row is a cell or a line.
        const int y = rowY (0) + 2;
        // In order: a cell in the first beat, one in the second, the line closing a cell in each
        // of those beats, the background outside the grid, the inside of the plain step, and the
        // left outline of the selected one.
        const auto px = UiTest::pixelsAt (shot, { { cellX (0) + 2, y }, { cellX (4) + 2, y }, { cellX (1) - 1, y },
                                                  { cellX (5) - 1, y }, { 1, shot.getHeight() - 2 },
                                                  { cellX (5) + 3, rowY (2) + 3 }, { cellX (6), rowY (3) + 3 } });
        EXPECT_EQ (UiTest::hex (px[0]), UiTest::hex (0xffa3a3a3)) << scale;
        EXPECT_EQ (UiTest::hex (px[1]), UiTest::hex (0xffafafaf)) << scale;
        EXPECT_EQ (UiTest::hex (px[2]), UiTest::hex (0xff949494)) << scale;
        EXPECT_EQ (UiTest::hex (px[3]), UiTest::hex (0xff9f9f9f)) << scale;
        EXPECT_EQ (UiTest::hex (px[4]), UiTest::hex (0xff2c3238)) << scale;
        EXPECT_EQ (UiTest::hex (px[5]), UiTest::hex (0xff6e7681)) << scale; // a step
        EXPECT_EQ (UiTest::hex (px[6]), UiTest::hex (0xffe7e9ea)) << scale; // the selected step's outline
        // A gap between cells or a blended edge would show as some fifth colour. Stopping at the
        // first wrong pixel avoids a failure for each of the rest.
        for (int x = pl; x < pl + wp; ++x)
        {
            const auto c = shot.getPixelAt (x, y).getARGB();
            ASSERT_TRUE (c == 0xffa3a3a3 || c == 0xffafafaf || c == 0xff949494 || c == 0xff9f9f9f) << scale << " x " << x;
        }
        // The first pixel beyond the grid is background again, so the last cell does not spill
        // over.
        EXPECT_EQ (shot.getPixelAt (pl + wp, y).getARGB(), 0xff2c3238u) << scale;
    }

    // More than one bar shown: bars alternate.
    rack->setSequenceLength (2);
    p.onBars (2);
    const auto shot = paintAt (1.0f);
    // 32 steps are on screen now. Step 4 is in the second beat, but it has the first colour
    // because it belongs to bar 0; step 16 opens bar 1 and has the second.
    const int y = p.gridTop() + 2, cw = p.gridWidth() / 32;
    EXPECT_EQ (shot.getPixelAt (p.gridLeft() + 4 * cw + 2, y).getARGB(), 0xffa3a3a3u);
    EXPECT_EQ (shot.getPixelAt (p.gridLeft() + 16 * cw + 2, y).getARGB(), 0xffafafafu);
}

// The steps take the "Seq Hits" accent of the Colors window.
TEST_F (DrumSeqPanel, StepsTakeTheSeqHitsAccent)
{
    auto& p = panel();
    p.setSize (356, 250);
    rack->setStep (2, 0, 5, true);
    // The accent table is shared by the whole program, so the old colour is kept and put back as
    // soon as the picture is taken. Otherwise later tests would paint with this one.
    const auto saved = Accents::current[(size_t) Accents::Slot::Notes];
    Accents::setColour (Accents::Slot::Notes, 0xff3a9d5c);
    const auto shot = paintAt (1.0f);
    Accents::current[(size_t) Accents::Slot::Notes] = saved;
    const int wp = p.gridWidth(), hp = p.rowHeight();
    // Looks 3 px inside the cell at pad 2, step 5, clear of its border.
    const int x = p.gridLeft() + juce::roundToInt (wp * 5 / 16.0) + 3, y = p.gridTop() + juce::roundToInt (hp * 2 / 16.0) + 3;
    EXPECT_EQ (UiTest::hex (shot.getPixelAt (x, y).getARGB()), UiTest::hex (0xff3a9d5c));
}

TEST_F (DrumSeqPanel, PlayheadAndVelocityLane)
{
    auto& p = panel();
    p.setSize (356, 400);
    rack->setStep (0, 0, 0, true);
    rack->setPlaying (true);
    // 480 samples are well short of one step, so playback has begun but is still on step 0.
    render (*rack, 480);
    ASSERT_EQ (rack->getPlayStep(), 0);
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        const auto shot = paintAt (scale);
        // Reads near the bottom of the grid, in the row of pad 15, because the step set above is
        // in the top row and would hide the cell colour.
        const int pl = (int) std::floor (p.gridLeft() * scale), y = (int) std::floor ((p.gridTop() + p.rowHeight() - 3) * scale);
        // The play line is 2 px wide at scale 1, 3 at 1.5 and 4 at 2. The checks read its last
        // pixel and the cell pixel right after it.
        const int w = juce::jmax (juce::roundToInt (2.0f * scale), 2);
        EXPECT_EQ (shot.getPixelAt (pl + w - 1, y).getARGB(), 0xff2c3238u) << scale;
        EXPECT_EQ (shot.getPixelAt (pl + w, y).getARGB(), 0xffa3a3a3u) << scale;
    }
    rack->setPlaying (false);

    // Read before the lane opens, because the lane takes its share from this height: a third of it
    // but at most 70 px. A height of 300 would give 70, and 150 would give 50.
    const int full = p.fullHeight();
    rack->setVelocityLane (true);
    EXPECT_EQ (p.laneShare(), juce::jmin (full / 3, 70));
    EXPECT_EQ (p.rowHeight(), full - p.laneShare());
    const auto lane = p.laneArea();
    EXPECT_EQ (lane.getY(), p.gridTop() + p.rowHeight() + 6);
    const auto shot = paintAt (1.0f);
    // 100 px into the lane there is no step, so its plain background shows.
    EXPECT_EQ (shot.getPixelAt (p.gridLeft() + 100, lane.getY() + 5).getARGB(), 0xff1c2024u);
    // The step's stem reaches the top for velocity 127.
    EXPECT_EQ (shot.getPixelAt (p.gridLeft() + 1 + 2, lane.getY() + 4 + 2).getARGB(), 0xff6e7681u);
}

TEST_F (DrumSeqPanel, TinyAndEmptyPanelsPaintAndHitTestSafely)
{
    // Turns on a step, the lane and a selection over all pads first, so that painting has each of
    // them to draw even where there is no room.
    rack->setStep (0, 0, 0, true);
    rack->setVelocityLane (true);
    rack->setStepSelection (0, 15, 0, 15);
    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (9, 40), juce::Point<int> (40, 9) })
    {
        for (juce::Component* c : { (juce::Component*) &panel(), (juce::Component*) &rack->rackPanel(), (juce::Component*) &rack->editPanel() })
        {
            c->setSize (size.x, size.y);
            // The picture is at least 1 x 1 px, while the component keeps its real size, which may
            // be zero.
            UiTest::picture (juce::jmax (size.x, 1), juce::jmax (size.y, 1), [c] (juce::Graphics& g) { c->paintEntireComponent (g, true); });
        }
        DrumRack::SeqPanel::Cell cell;
        EXPECT_FALSE (panel().cellAt (30.0f, (float) panel().gridTop(), cell)) << size.x; // no grid to hit
        EXPECT_TRUE (panel().laneStepsAt (30.0f).size() <= 1u);
        // A lane without height must still give a valid velocity, not the result of a division by
        // zero.
        const int v = panel().laneVelocityAt (0.0f);
        EXPECT_TRUE (v >= 1 && v <= 127);
        gesture (panel(), { { 1.0f, 1.0f }, { 5.0f, 5.0f } });
    }
    // None of the drags on the tiny panels may have changed the pattern.
    EXPECT_TRUE (rack->getStep (0, 0, 0));
}

// While the sequence plays only the play line moves: the area repainted for
// it is a narrow column of the grid at the step playing, painted where the
// full paint draws the line, and none once the sequence stops.
TEST_F (DrumSeqPanel, PlayLineAreaFollowsTheStep)
{
    auto& p = panel();
    p.setSize (356, 400);
    EXPECT_TRUE (p.playLineArea().isEmpty());
    rack->setStep (0, 0, 0, true);
    rack->setPlaying (true);
    std::vector<int> xs;
    for (int step = 0; step < 3; ++step)
    {
        // The samples add up to 480, 6480 and 12480, so each reading falls 480 samples into steps
        // 0, 1 and 2, away from the boundaries.
        render (*rack, step == 0 ? 480 : 6000);   // a 16th at 120 BPM is 6000 samples
        ASSERT_EQ (rack->getPlayStep(), step);
        const auto area = p.playLineArea();
        EXPECT_LE (area.getWidth(), 8);
        EXPECT_EQ (area.getY(), p.gridTop());
        EXPECT_EQ (area.getHeight(), p.rowHeight());
        const int lineX = p.gridLeft() + juce::roundToInt ((double) step * p.gridWidth() / 16.0);
        // The area must hold the full 2 px of the line, or a partial repaint would leave some of
        // it behind.
        EXPECT_TRUE (area.getX() <= lineX && lineX + 2 <= area.getRight()) << step;
        xs.push_back (area.getX());
        p.refreshPlayLine();
    }
    // The column has to move right with each step; an area that stayed in place would fail here.
    EXPECT_LT (xs[0], xs[1]);
    EXPECT_LT (xs[1], xs[2]);
    rack->setPlaying (false);
    EXPECT_TRUE (p.playLineArea().isEmpty());
}
