/*
 * Checks the toolbar's pieces without a user's mouse: menus are read back as plain lines, buttons
 * are painted into images, and pixels are compared with expected colours. Two helpers carry this.
 * One copies a popup menu's items so that text, id and tick can be checked together; the other
 * paints a button with a chosen hover state. Choices from the bar-count menu are tested by calling
 * the handler directly with an item id, so that no pop-up has to be answered.
 */
#include "support/UiTestSupport.h"
#include "ui/SharedWidgets.h"
#include "ui/ToolbarParts.h"

using namespace UiTest;

namespace
{
    struct ToolbarParts : Themed {};

    struct MenuLine
    {
        juce::String text;
        int id;
        bool ticked;
    };

    // Walks the top level only, since the iterator doesn't enter submenus unless told to. The
    // enabled check is an EXPECT because gtest's ASSERT macros can't be used in a function that
    // returns a value.
    std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuLine> lines;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            EXPECT_TRUE (item.isEnabled) << item.text;
            lines.push_back ({ item.text, item.itemID, item.isTicked });
        }
        return lines;
    }

    // Calls paintButton directly, so the hover state comes from the argument and not from the real
    // mouse; the pressed state is always false. juce::Button keeps paintButton protected, hence
    // the casts to the concrete types. A button of neither type gets nothing painted, and the
    // button needs its size set first, as the picture takes its dimensions from it.
    juce::Image paintedButton (juce::Button& b, bool highlighted, void (juce::Button::*)(juce::Graphics&, bool, bool) = nullptr)
    {
        return picture (b.getWidth(), b.getHeight(), [&] (juce::Graphics& g) {
            if (auto* icon = dynamic_cast<IconButton*> (&b))
                icon->paintButton (g, highlighted, false);
            else if (auto* tool = dynamic_cast<ToolIcon*> (&b))
                tool->paintButton (g, highlighted, false);
        });
    }
}

TEST_F (ToolbarParts, BarCountMenusListTheNineCountsAndTickOnlyTheCurrentOne)
{
    EXPECT_EQ (ButtonRow::barsOnScreenChoices(), (std::vector<int> { 1, 2, 4, 8, 12, 16, 20, 24, 32 }));
    EXPECT_EQ (ButtonRow::lengthChoices(), ButtonRow::barsOnScreenChoices());

    struct Case { int current; bool measures; juce::String first, second, last; int tickedId; };
    const Case cases[] = {
        { 4, false, "1", "2", "32", 4 },
        { 1, true, "1 m", "2 mm", "32 mm", 1 },
        { 3, false, "1", "2", "32", 0 },    // not a choice: nothing ticked
        { 32, true, "1 m", "2 mm", "32 mm", 32 },
    };
    for (const auto& c : cases)
    {
        const auto lines = linesOf (ButtonRow::barCountMenu (c.current, ButtonRow::lengthChoices(), c.measures));
        // Must stop the test on failure, because the lines below index up to 8.
        ASSERT_EQ (lines.size(), 9u);
        EXPECT_EQ (lines[0].text, c.first);
        EXPECT_EQ (lines[1].text, c.second);
        EXPECT_EQ (lines[8].text, c.last);
        int ticked = 0, tickCount = 0;
        for (const auto& line : lines)
        {
            // getIntValue reads the leading digits, so "2 mm" gives 2 and must match the id 2,
            // with or without the unit.
            EXPECT_EQ (line.text.getIntValue(), line.id);
            if (line.ticked)
                ticked = line.id, ++tickCount;
        }
        // An id of 0 stands for no tick: with 3 as the current count no line matches, so ticked
        // and tickCount both stay 0.
        EXPECT_EQ (ticked, c.tickedId) << c.current;
        EXPECT_EQ (tickCount, c.tickedId > 0 ? 1 : 0);
    }
}

TEST_F (ToolbarParts, BarCountChoiceReachesTheCallerOnlyWhileTheButtonLives)
{
    std::vector<int> chosen;
    auto button = std::make_unique<juce::TextButton>();
    const auto handler = ButtonRow::barCountHandler (*button, [&] (int n) { chosen.push_back (n); });
    handler (0); // dismissed
    handler (8);
    ButtonRow::barCountHandler (*button, {}) (8); // no function: nothing to call
    button.reset();
    handler (16); // the button is gone
    EXPECT_EQ (chosen, (std::vector<int> { 8 }));

    // The real pop-up opens and returns at once, calling nothing yet.
    juce::TextButton shown;
    ButtonRow::showBarCount (shown, 2, ButtonRow::barsOnScreenChoices(), false, [&] (int n) { chosen.push_back (n); });
    juce::PopupMenu::dismissAllActiveMenus();
    // Still the single 8 from above; opening and dismissing the menu added nothing.
    EXPECT_EQ (chosen.size(), 1u);
}

TEST_F (ToolbarParts, ToolIconDimsItsImageUnlessOnOrHovered)
{
    ToolIcon icon;
    EXPECT_TRUE (icon.getButtonText().isEmpty());
    EXPECT_TRUE (icon.getClickingTogglesState());
    EXPECT_FALSE (icon.getMouseClickGrabsKeyboardFocus());
    icon.setSize (32, 30);
    auto white = juce::Image (juce::Image::ARGB, 24, 24, true);
    white.clear (white.getBounds(), juce::Colours::white);

    // The image's strength, read from how far it lifts the button face
    // towards white; the 4 px side and 3 px top insets stay bare.
    struct Case { bool on, hovered; float strength; };
    for (const auto& c : { Case { false, false, 0.55f }, Case { true, false, 1.0f }, Case { false, true, 1.0f } })
    {
        icon.setToggleState (c.on, juce::dontSendNotification);
        // The bare picture is taken in the same toggle and hover state as the one with the image,
        // so the two differ by the image alone.
        icon.image = {};
        const auto bare = paintedButton (icon, c.hovered);
        icon.image = white;
        const auto shot = paintedButton (icon, c.hovered);
        const float face = bare.getPixelAt (16, 15).getFloatRed(), lit = shot.getPixelAt (16, 15).getFloatRed();
        ASSERT_LT (face, 0.9f);
        // White drawn at strength s gives lit = face + s * (1 - face), solved here for s. A face
        // of 0.2 lifted to 0.64 gives 0.44 / 0.8 = 0.55. The assertion above keeps the divisor
        // over 0.1.
        EXPECT_NEAR ((lit - face) / (1.0f - face), c.strength, 0.02f) << c.on << c.hovered;
        EXPECT_EQ (shot.getPixelAt (2, 15), bare.getPixelAt (2, 15));
        EXPECT_EQ (shot.getPixelAt (16, 1), bare.getPixelAt (16, 1));
    }
}

TEST_F (ToolbarParts, EdgeCursorsAreABlackOutlinedWhiteBracketFacingTheirEdge)
{
    // The upright at x = 12 (24 in the picture), the arms at y = 5 (10) and
    // y = 19 (38) run right for a start edge and left for an end edge.
    struct Case { bool start; int armX, emptyX; };
    for (const auto& c : { Case { true, 30, 14 }, Case { false, 18, 34 } })
    {
        const auto image = makeNoteEdgeImage (c.start);
        ASSERT_EQ (image.getWidth(), 48);
        // Around x = 24 the core reaches 2.8 px and the rim 5.2 px to each side, so 24 is white,
        // 28 black and 31 clear. These three are read at y = 24, well away from both arms.
        const auto px = pixelsAt (image, { { 24, 24 }, { 28, 24 }, { 31, 24 }, { c.armX, 10 }, { c.armX, 38 }, { c.emptyX, 10 } });
        EXPECT_EQ (px[0], 0xffffffffu) << c.start; // the white core, 5.6 px wide
        EXPECT_EQ (px[1], 0xff000000u);            // the black rim, 10.4 px wide
        EXPECT_EQ (px[2] >> 24, 0u);
        EXPECT_EQ (px[3], 0xffffffffu);
        EXPECT_EQ (px[4], 0xffffffffu);
        EXPECT_EQ (px[5] >> 24, 0u);
    }
    // Cursors compare by their shared handle and not by their pixels, so equality below means the
    // same cursor was handed out again.
    EXPECT_FALSE (noteEdgeCursor (true) == noteEdgeCursor (false));
    EXPECT_TRUE (noteEdgeCursor (true) == noteEdgeCursor (true)); // made once
    EXPECT_TRUE (dragHandCursor() == makeHandCursor (false));
}

TEST_F (ToolbarParts, TransportIconsShowTheirOnAndHoverColours)
{
    IconButton play, record, loop, rewind;
    styleTransportIcons (play, record, loop);
    styleRewindIcon (rewind);
    for (auto* b : { &play, &record, &loop, &rewind })
    {
        styleToolbarButton (*b);
        b->setSize (40, 40);
        EXPECT_FALSE (b->getMouseClickGrabsKeyboardFocus());
        EXPECT_EQ (b->findColour (juce::TextButton::buttonColourId), juce::Colour (0xff0c0c0c));
        EXPECT_EQ (b->findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff22282a));
    }
    // The filled icon shows its colour over many pixels.
    struct Case { IconButton* button; bool on, hovered; juce::uint32 colour; };
    const Case cases[] = {
        { &record, false, false, 0xff9197a1 }, { &record, true, false, 0xffef0101 }, { &record, true, true, 0xffff5a5a },
        { &record, false, true, 0xffffffff }, { &play, true, false, 0xffe7e9ea }, { &play, false, true, 0xffffffff },
        { &rewind, true, true, 0xffffffff },
    };
    for (const auto& c : cases)
    {
        // Sets the state without telling listeners, so only the painting is exercised.
        c.button->setToggleState (c.on, juce::dontSendNotification);
        const auto shot = paintedButton (*c.button, c.hovered);
        int count = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                count += shot.getPixelAt (x, y).getARGB() == c.colour ? 1 : 0;
        // Only exact matches count, so blended edge pixels are left out; more than 40 of the 1600
        // pixels must have the pure colour.
        EXPECT_GT (count, 40) << c.on << c.hovered;
    }
}
