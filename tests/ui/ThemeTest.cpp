/*
 * Pins down the theme's colours, sizes and pixels, mostly by calling its drawing methods directly
 * with chosen states and probing single points of the resulting picture. Drawing this way needs no
 * window or real mouse, and a point that stays 0 was left unpainted by the method. Some looks are
 * switched by named properties on the component or by its text or parent, so the tests change one
 * of these and compare. Exact colours are expected on flat areas, while gradients and smoothed
 * edges get a tolerance.
 */
#include "support/UiTestSupport.h"
#include "ui/SharedWidgets.h"

#include <cmath>

using namespace UiTest;

namespace
{
    struct ThemeLook : Themed {};

    int textWidth (const juce::Font& font, const juce::String& text)
    {
        // Rounded up, so that text given this many whole pixels is not cut; the expected menu
        // widths below are built from it.
        return (int) std::ceil (measureText (font, text).getWidth());
    }
}

TEST_F (ThemeLook, ColourTableReadsBackThroughTheWidgets)
{
    const std::pair<int, juce::uint32> table[] = {
        { 0x1000100, 0xff0c0c0c }, { 0x1000101, 0xff22282a }, { 0x1000102, 0xffe7e9ea }, { 0x1000103, 0xffe7e9ea },
        { 0x1000b00, 0xff0c0c0c }, { 0x1000a00, 0xffe7e9ea }, { 0x1000c00, 0xff6e7681 }, { 0x1000e00, 0xffe7e9ea },
        { 0x1000200, 0xff000000 }, { 0x1000201, 0xffe7e9ea }, { 0x1000205, 0xff6e7681 }, { 0x1000206, 0xff9197a1 },
        { 0x1000202, 0xff2e3438 }, { 0x1000204, 0xffe7e9ea }, { 0x1000281, 0xff9197a1 }, { 0x1006501, 0xffe7e9ea },
        { 0x1006502, 0xffe7e9ea }, { 0x1006503, 0xff545d63 }, { 0x1000400, 0xff6e7681 }, { 0x1000401, 0xff000000 },
        { 0x1000300, 0xff000000 }, { 0x1000700, 0xff0c0c0c }, { 0x1000600, 0xffd4d6dc }, { 0x1000601, 0xffd4d6dc },
        { 0x1000900, 0xff1a1a1a }, { 0x1000800, 0xffe7e9ea }, { 0x1001800, 0xff0c0c0c }, { 0x1001810, 0xffe7e9ea },
        { 0x1001820, 0xff6e7681 }, { 0x1002800, 0xff0c0c0c }, { 0x1002810, 0xff22282a }, { 0x1003810, 0xff000000 },
        { 0x1003800, 0xffd4d6dc }, { 0x1003820, 0xff22282a }, { 0x1003830, 0xff22282a }, { 0x1004011, 0x00000000 },
        { 0x1004012, 0x00000000 },
    };
    // The component has no parent and no colours of its own, so findColour ends at the default
    // look. The theme therefore has to be installed as the default for this table to match.
    juce::Component widget; // any component of the process reads the default look
    for (const auto& [id, argb] : table)
        EXPECT_EQ (widget.findColour (id).getARGB(), argb) << std::hex << id;
    EXPECT_EQ (juce::TextButton().findColour (juce::TextButton::buttonOnColourId).getARGB(), 0xff22282au);
    EXPECT_EQ (theme.getTypefaceForFont (juce::Font (12.0f))->getName(), "DejaVu Sans");
}

TEST_F (ThemeLook, ButtonFacesAndOutlines)
{
    juce::TextButton button ("x");
    // Every state is set anew on each call because the one button is shared, so no case inherits a
    // toggle or an edge from the one before. The background colour passed in is transparent, which
    // means the faces checked below come from the theme and the state.
    const auto face = [&] (int w, int h, bool over, bool down, bool on, bool darkEdge) {
        button.setSize (w, h);
        button.setToggleState (on, juce::dontSendNotification);
        button.getProperties().set ("darkEdge", darkEdge);
        return picture (w, h, [&] (juce::Graphics& g) { theme.drawButtonBackground (g, button, {}, over, down); });
    };

    // Too small for a face: all outline.
    const auto tiny = pixelsAt (face (2, 2, false, false, false, false), { { 0, 0 }, { 1, 1 } });
    EXPECT_EQ (tiny[0], 0xff6e7681u);
    EXPECT_EQ (tiny[1], 0xff6e7681u);

    struct Case { bool over, down, on, darkEdge; juce::uint32 edge, top; };
    // Hovering outranks the dark edge: the last row's outline is the bright 0xff9197a1, not
    // 0xff22282a. It does not outrank the toggle, as the face stays at the dark 0xff050505.
    const Case cases[] = {
        { false, false, false, false, 0xff6e7681, 0xff2a2e32 }, // resting
        { true, false, false, false, 0xff9197a1, 0xff3a4046 },  // hovered
        { false, true, false, false, 0xff545d63, 0xff050505 },  // pressed
        { false, false, true, false, 0xff545d63, 0xff050505 },  // toggled on
        { false, false, false, true, 0xff22282a, 0xff2a2e32 },  // dark edge
        { true, false, true, true, 0xff9197a1, 0xff050505 },    // dark edge, on, hovered: the face tells the state
    };
    for (const auto& c : cases)
    {
        // The probes are the left outline, the top right corner, which must be square, and the
        // first and last rows inside the outline.
        const auto px = pixelsAt (face (40, 40, c.over, c.down, c.on, c.darkEdge), { { 0, 20 }, { 39, 0 }, { 20, 1 }, { 20, 38 } });
        EXPECT_EQ (px[0], c.edge) << hex (px[0]);
        EXPECT_EQ (px[1], c.edge);
        EXPECT_TRUE (near (px[2], c.top)) << hex (px[2]) << " for " << hex (c.top);
        // The gradient turns over when the button is down or on: a raised face runs from light at
        // the top to nearly black, a sunken one from nearly black to a little lighter.
        EXPECT_TRUE (near (px[3], c.on || c.down ? 0xff141618 : 0xff060606, 6)) << hex (px[3]);
    }
}

TEST_F (ThemeLook, MenuSizesFollowTheirText)
{
    int w = 0, h = 0;
    // A separator has a fixed size, whatever its text and the standard height of 20 say.
    theme.getIdealPopupMenuItemSize ("Anything", true, 20, w, h);
    EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (50, 9));

    const juce::String text ("Put every device back in the middle");
    const int textW = textWidth (juce::Font (14.5f), text);
    // A standard height of 0 means none was given, so the item takes 32. The width follows the
    // height in both calls: text + height + 24, so 56 px beside the text at height 32 and 44 px at
    // height 20.
    theme.getIdealPopupMenuItemSize (text, false, 0, w, h);
    EXPECT_EQ (h, 32);
    EXPECT_EQ (w, textW + 32 + 24);
    theme.getIdealPopupMenuItemSize (text, false, 20, w, h);
    EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (textW + 20 + 24, 20));

    juce::MenuBarComponent bar;
    EXPECT_EQ (theme.getMenuBarItemWidth (bar, 0, "File"), textWidth (juce::Font (14.5f), "File") + 12);
    // The same font is used for both titles, but the item at index 0 gets 12 px of padding and the
    // one at index 1 gets 14.
    EXPECT_EQ (theme.getMenuBarItemWidth (bar, 1, "View"), textWidth (juce::Font (14.5f), "View") + 14);
    // Guards the sums above: if the font measured nothing, they could still agree with each other.
    EXPECT_GT (textW, 100);
}

TEST_F (ThemeLook, PopupItemMarkColumn)
{
    const auto item = [&] (const juce::String& text, bool ticked) {
        return picture (200, 32, [&] (juce::Graphics& g) {
            // The flags after the area are separator, active, highlighted, ticked and submenu.
            // Only the text and the tick vary here, so the ring has to be chosen by the item's
            // text.
            theme.drawPopupMenuItem (g, { 0, 0, 200, 32 }, false, true, false, ticked, false, text, {}, nullptr, nullptr);
        });
    };
    // Inset 6, mark column 22: the ring's left edge is near x = 12, its centre at (17, 16).
    const std::vector<juce::Point<int>> ringAndCentre { { 12, 16 }, { 17, 16 } };
    // The mark column starts at 6 and is 22 wide, so its centre is at 6 + 22 / 2 = 17. An empty
    // centre beside a painted left edge tells a ring from a filled disc.
    const auto desktop = pixelsAt (item ("Desktop audio", false), ringAndCentre);
    EXPECT_GT (desktop[0] >> 24, 0u) << "the ring shows unticked";
    EXPECT_EQ (desktop[1] >> 24, 0u);
    const auto desktopTicked = pixelsAt (item ("Desktop audio", true), ringAndCentre);
    EXPECT_GT (desktopTicked[0] >> 24, 0u);
    EXPECT_GT (desktopTicked[1] >> 24, 0u) << "the tick sits inside the ring";
    const auto plain = pixelsAt (item ("Microphone", false), ringAndCentre);
    EXPECT_EQ (plain[0], 0u);
    EXPECT_EQ (plain[1], 0u);

    // The line takes just row 4, the middle of the 9, and stops 8 px short of both ends: columns 8
    // to 91 of 100. The probes sit on either side of each end and one row above.
    const auto separator = pixelsAt (picture (100, 9, [&] (juce::Graphics& g) {
        theme.drawPopupMenuItem (g, { 0, 0, 100, 9 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }), { { 7, 4 }, { 8, 4 }, { 91, 4 }, { 92, 4 }, { 50, 3 } });
    EXPECT_EQ (separator, (std::vector<juce::uint32> { 0, 0xff22282a, 0xff22282a, 0, 0 }));
}

TEST_F (ThemeLook, EditableComboBoxHasADarkFieldAndA28PixelButton)
{
    juce::ComboBox box;
    box.setEditableText (true);
    box.setSize (160, 24);
    // With a width of 160 the divider falls on 160 - 28 = 132. The probe at 145 lies in the button
    // to the right of it, and the one at 60 in the text field to the left.
    const auto px = pixelsAt (snapshot (box), { { 0, 12 }, { 60, 3 }, { 132, 12 }, { 159, 12 }, { 145, 2 } });
    EXPECT_EQ (px[0], 0xff4f5560u) << hex (px[0]);  // outer outline
    EXPECT_EQ (px[1], 0xff0b0d10u) << hex (px[1]);  // the text field
    EXPECT_EQ (px[2], 0xff3a3f47u) << hex (px[2]);  // divider at width - 28
    EXPECT_EQ (px[3], 0xff4f5560u) << hex (px[3]);
    EXPECT_TRUE (near (px[4], 0xff2a2e32, 8)) << hex (px[4]); // the button's raised face

    juce::ComboBox plain;
    plain.setSize (160, 24);
    // Without editable text there is no separate field: the raised face that the editable box has
    // on its button also shows at x = 60.
    const auto p = pixelsAt (snapshot (plain), { { 0, 12 }, { 60, 1 } });
    EXPECT_EQ (p[0], 0xff6e7681u);
    EXPECT_TRUE (near (p[1], 0xff2a2e32)) << hex (p[1]);
}

TEST_F (ThemeLook, LinearSliderNearlyFullIsFlushRight)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1000.0);
    const auto draw = [&] (double v, bool hot) {
        slider.setValue (v, juce::dontSendNotification);
        slider.getProperties().set ("levelHot", hot);
        // drawLinearSlider takes the thumb's position separately from the slider's value, so the
        // two are kept in step here: 999 gives 10 + 99.9 = 109.9, and 500 gives 60.
        const float pos = 10.0f + 100.0f * (float) (v / 1000.0);
        return picture (120, 20, [&] (juce::Graphics& g) {
            theme.drawLinearSlider (g, 10, 0, 100, 20, pos, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
        });
    };
    // At 99.9 % the thumb covers the last 3 px (107..109), rows 4..15.
    const auto full = pixelsAt (draw (999.0, false), { { 107, 4 }, { 109, 15 }, { 106, 4 }, { 110, 10 }, { 60, 9 } });
    EXPECT_EQ (full, (std::vector<juce::uint32> { 0xff6e7681, 0xff6e7681, 0, 0, 0xff6e7681 }));
    // At 50 % the bar ends at the thumb; "levelHot" draws it bright.
    const auto half = pixelsAt (draw (500.0, true), { { 40, 9 }, { 59, 4 }, { 80, 9 } });
    EXPECT_EQ (half[0], 0xffe7e9eau);
    EXPECT_EQ (half[1], 0xffe7e9eau) << hex (half[1]);
    EXPECT_EQ (half[2], 0xff2e3438u) << hex (half[2]);
}

TEST_F (ThemeLook, TableHeaderDrawsNoSortArrow)
{
    juce::TableHeaderComponent header;
    header.addColumn ("Name", 1, 120);
    header.addColumn ("Length", 2, 80);
    header.setSize (200, 24);
    const auto unsorted = snapshot (header);
    // The stock JUCE header marks the sorted column with an arrow, so any difference between the
    // two snapshots would come from this call.
    header.setSortColumnId (1, true);
    const auto sorted = snapshot (header);

    TempFolder dir;
    // Each stream closes at the end of its pass, so both files are complete before the comparison
    // reads them.
    for (auto [image, name] : { std::pair { unsorted, "a.png" }, std::pair { sorted, "b.png" } })
    {
        juce::FileOutputStream out (dir / name);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    int code = -1;
    // The AE metric counts the pixels that differ. ImageMagick prints it to the error stream,
    // hence 2>&1, and null: discards the difference picture.
    const auto differing = TestTools::shell ("compare -metric AE '" + (dir / "a.png").getFullPathName() + "' '"
                                             + (dir / "b.png").getFullPathName() + "' null: 2>&1", &code);
    EXPECT_EQ (differing.trim(), "0");
    // The separator is the last pixel of the first column, 120 - 1 = 119.
    const auto px = pixelsAt (sorted, { { 60, 23 }, { 119, 10 }, { 60, 4 } });
    EXPECT_EQ (px[0], 0xff22282au); // bottom line
    EXPECT_EQ (px[1], 0xff22282au); // column separator
    EXPECT_EQ (px[2], 0xff000000u);
}

TEST_F (ThemeLook, ChunkyScrollBarThumbs)
{
    auto look = makeChunkyScrollLook();
    juce::ScrollBar bar (true);
    bar.setSize (17, 200);
    EXPECT_TRUE (look->areScrollbarButtonsVisible());
    EXPECT_EQ (look->getScrollbarButtonSize (bar), 17);
    struct Case { bool over, down; juce::uint32 thumb; };
    for (const auto& c : { Case { false, false, 0xff5a5e64 }, Case { true, false, 0xff74787e }, Case { true, true, 0xff8c9096 } })
    {
        const auto px = pixelsAt (picture (17, 200, [&] (juce::Graphics& g) {
            // The track is what two 17 px buttons leave of the bar: 200 - 2 * 17 = 166, starting
            // at 17. The thumb covers rows 50 to 89, so the probes at 49 and 120 must show the
            // track.
            look->drawScrollbar (g, bar, 0, 17, 17, 166, true, 50, 40, c.over, c.down);
        }), { { 8, 70 }, { 1, 70 }, { 8, 49 }, { 8, 120 } });
        EXPECT_EQ (px[0], c.thumb) << hex (px[0]);
        EXPECT_EQ (px[1], 0xff1c1e21u); // inset 3 px across the bar
        EXPECT_EQ (px[2], 0xff1c1e21u);
        EXPECT_EQ (px[3], 0xff1c1e21u);
    }
    // A thumb of size 0 must leave the bare track, with no minimum size drawn in its place.
    const auto empty = pixelsAt (picture (17, 200, [&] (juce::Graphics& g) {
        look->drawScrollbar (g, bar, 0, 17, 17, 166, true, 50, 0, false, false);
    }), { { 8, 70 } });
    EXPECT_EQ (empty[0], 0xff1c1e21u);
}

TEST_F (ThemeLook, CaptionCloseCrossIsWhiteOnlyWhileHovered)
{
    // The look hands over a new button that the caller owns, so it goes straight into a
    // unique_ptr; `caption` is only a second view of the same object.
    std::unique_ptr<juce::Button> close (theme.createDocumentWindowButton (juce::DocumentWindow::closeButton));
    auto* caption = dynamic_cast<CaptionCloseButton*> (close.get());
    ASSERT_NE (caption, nullptr);
    EXPECT_EQ (close->getName(), "close");
    close->setSize (40, 40);
    // The brightest pixel where the two strokes cross, and a corner.
    const auto cross = [&] (bool over, bool down) {
        const auto px = pixelsAt (picture (40, 40, [&] (juce::Graphics& g) { caption->paintButton (g, over, down); }),
                                  { { 19, 19 }, { 20, 20 }, { 19, 20 }, { 20, 19 }, { 2, 2 } });
        juce::uint32 brightest = 0;
        for (int i = 0; i < 4; ++i)
            brightest = juce::jmax (brightest, px[(size_t) i] & 0xffffff);
        return std::pair { brightest, px[4] };
    };
    EXPECT_GE (cross (true, false).first, 0xf0f0f0u);
    EXPECT_EQ (cross (true, false).second, 0xff1a1a1au);
    // A press without hovering fills the background as hovering does but keeps the cross at the
    // softer text colour; at rest the corner stays unpainted.
    EXPECT_TRUE (near (cross (false, true).first, 0xe7e9ea, 4)) << hex (cross (false, true).first);
    EXPECT_EQ (cross (false, true).second, 0xff1a1a1au);
    EXPECT_EQ (cross (false, false).second, 0u);
}

TEST_F (ThemeLook, EditorCornersAndItemHighlights)
{
    juce::TextEditor editor;
    editor.setSize (80, 24);
    struct Case { bool square, enabled; juce::Point<int> at; juce::uint32 colour; };
    const Case cases[] = {
        { false, true, { 1, 1 }, 0x00000000 },  // 8 px rounded corner
        { false, true, { 40, 0 }, 0xff6e7681 }, // outline along the top
        { true, true, { 0, 0 }, 0xff6e7681 },   // square corner
        { true, false, { 40, 1 }, 0xff000000 }, // disabled: no outline, the background shows
    };
    for (const auto& c : cases)
    {
        editor.getProperties().set ("square", c.square);
        editor.setEnabled (c.enabled);
        // Background and outline go into one picture, in this order, so each probe sees the
        // finished editor with the outline on top.
        const auto px = pixelAt (picture (80, 24, [&] (juce::Graphics& g) {
            theme.fillTextEditorBackground (g, 80, 24, editor);
            theme.drawTextEditorOutline (g, 80, 24, editor);
        }), c.at.x, c.at.y);
        EXPECT_TRUE (near (px, c.colour, 40)) << hex (px) << " at " << c.at.toString() << (c.square ? " square" : "");
    }
    // Inside a combo box an editor is square whatever it says.
    juce::ComboBox box;
    // The editor's own property says it is not square, so a painted corner pixel can come only
    // from its parent being a combo box.
    box.addChildComponent (editor);
    editor.setEnabled (true);
    editor.getProperties().set ("square", false);
    EXPECT_EQ (pixelAt (picture (80, 24, [&] (juce::Graphics& g) { theme.drawTextEditorOutline (g, 80, 24, editor); }), 0, 0), 0xff6e7681u);
    box.removeChildComponent (&editor);

    // Highlighted items fill inside the 1 px border; inactive ones get no fill.
    const auto item = [&] (bool active) {
        // Both calls ask for the highlight, so the missing fill in the second is due to the
        // inactive flag alone. The outer probes check the 1 px left free at each side.
        return pixelsAt (picture (200, 24, [&] (juce::Graphics& g) {
            theme.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, active, true, false, false, "Item", {}, nullptr, nullptr);
        }), { { 0, 2 }, { 1, 2 }, { 198, 2 }, { 199, 2 } });
    };
    EXPECT_EQ (item (true), (std::vector<juce::uint32> { 0, 0xff1a1a1a, 0xff1a1a1a, 0 }));
    EXPECT_EQ (item (false), (std::vector<juce::uint32> (4, 0)));
}
