/*
 * Tests a chip that shows where an effect is routed, takes clips dropped on it and opens a menu of
 * targets. Two helpers stand in for the interface: dragOf() builds the details of a drag, and
 * entries() flattens a menu so that its items can be compared. The menu's answer is passed
 * straight to menuAnswered(), because a real menu would reply later. The last test draws the chip
 * and checks pixel colours.
 */
#include "effects/ClipChip.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using Chip = ClipChip;

    // Ids and labels pair up by index, with a bar for a separator in both. A menu item's id is its
    // index plus 1, as JUCE reports 0 for a menu closed without a choice.
    const juce::StringArray routeIds { "follow", "|", "bus:0", "bus:1", "bus:3", "bus:4", "bus:5", "bus:6" };
    const juce::StringArray routeLabels { "Selected clip: Kick", "|", "Drums", "Seq", "Piano roll", "Sampler", "Looper", "Vocoder" };

    // The details refer to the source component, so it must outlive the call they are passed to.
    Chip::SourceDetails dragOf (const juce::var& description, juce::Component& source)
    {
        return Chip::SourceDetails (description, &source, { 4, 4 });
    }

    struct MenuEntry
    {
        int id;
        juce::String text;
        bool ticked, separator;
    };

    // Separators are kept as entries, so an index here is the position in the menu. Submenus are
    // not entered.
    std::vector<MenuEntry> entries (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> out;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            out.push_back ({ item.itemID, item.text, item.isTicked, item.isSeparator });
        }
        return out;
    }
}

TEST (ClipChip, TakesOnlyTextDragsOfClips)
{
    Chip chip;
    juce::Component source;
    juce::StringArray dropped;
    chip.onClipDropped = [&] (const juce::String& id) { dropped.add (id); };

    struct Case
    {
        juce::var description;
        bool taken;
    };
    // The prefix must stand at the very start in lower case, and the description must itself be
    // text: an array holding a matching string is refused.
    const Case cases[] = {
        { "clip:abc-1", true }, { "clip:", true },   { "bus:2", false }, { " clip:x", false },
        { "Clip:x", false },    { juce::var (5), false }, { juce::var(), false },
        { juce::var (juce::Array<juce::var> { "clip:x" }), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chip.isInterestedInDragSource (dragOf (c.description, source)), c.taken) << c.description.toString();

    chip.itemDropped (dragOf ("clip:abc-1", source));
    chip.itemDropped (dragOf ("clip:", source));
    // A drop that is not text must not reach the callback, even when itemDropped() is called
    // without asking isInterestedInDragSource() first.
    chip.itemDropped (dragOf (juce::var (7), source));
    EXPECT_EQ (dropped, juce::StringArray ({ "abc-1", "" }));
}

TEST (ClipChip, MenuListsTheChoicesAndAnswersOnlyRealItems)
{
    Chip chip;
    // Marks bus:4 as the current target, so only its item, Sampler, may carry the tick.
    chip.setChoices (routeIds, routeLabels, "bus:4", "Sampler", true);
    const auto menu = entries (chip.buildMenu());
    ASSERT_EQ (menu.size(), 8u);
    EXPECT_TRUE (menu[0].text.startsWith ("Selected clip"));
    EXPECT_TRUE (menu[1].separator);
    juce::StringArray names;
    for (size_t i = 2; i < menu.size(); ++i)
    {
        names.add (menu[i].text);
        // The separator uses up a number too: Drums at index 2 has id 3.
        EXPECT_EQ (menu[i].id, (int) i + 1);
        EXPECT_EQ (menu[i].ticked, menu[i].text == "Sampler");
    }
    EXPECT_EQ (names, juce::StringArray ({ "Drums", "Seq", "Piano roll", "Sampler", "Looper", "Vocoder" }));

    // A label list shorter than the ids falls back on the id.
    chip.setChoices ({ "follow", "bus:9" }, { "Selected clip" }, "", "", false);
    EXPECT_EQ (entries (chip.buildMenu())[1].text, "bus:9");

    juce::StringArray chosen;
    // Held on the heap so that the chip can be destroyed while the safe pointer to it lives on.
    auto owned = std::make_unique<Chip>();
    owned->onTargetChosen = [&] (const juce::String& id) { chosen.add (id); };
    juce::Component::SafePointer<Chip> safe (owned.get());
    // 5 is index 4, bus:3, and 1 is follow. 2 is the separator, 0 a menu closed without a choice,
    // and -1 and 9 lie outside the eight entries, so those four report nothing.
    for (int result : { 5, 2, 0, -1, 9, 1 })
        Chip::menuAnswered (safe, routeIds, result);
    EXPECT_EQ (chosen, juce::StringArray ({ "bus:3", "follow" }));
    owned.reset();
    Chip::menuAnswered (safe, routeIds, 3);  // the chip is gone: nothing happens
    EXPECT_EQ (chosen.size(), 2);
}

TEST (ClipChip, OnlyAPlainLeftClickOpensTheMenu)
{
    // Closes menus left open by an earlier test. The call returns whether a menu was open, which
    // the checks below use as their probe.
    juce::PopupMenu::dismissAllActiveMenus();
    Chip chip;
    chip.setBounds (0, 0, 140, 24);
    chip.setChoices (routeIds, routeLabels, "follow", "Kick", false);
    const juce::Point<float> at (20, 10);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const auto ctrlLeft = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);

    chip.mouseUp (UiTest::mouseAt (chip, at, at, 1, right));
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "right click";
    chip.mouseUp (UiTest::mouseAt (chip, at, at, 1, ctrlLeft));
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "control click";
    // Released 40 px from where it was pressed, which makes it a drag and not a click.
    chip.mouseUp (UiTest::mouseAt (chip, { 60, 10 }, at, 1, left));
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "end of a drag";
    chip.mouseUp (UiTest::mouseAt (chip, at, at, 1, left));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "plain click";
    // Lets the messages of the dismissed menu run while the chip is still alive.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    // Without choices a click goes to onClickEmpty instead.
    int empties = 0;
    chip.onClickEmpty = [&] (const juce::MouseEvent&) { ++empties; };
    chip.setChoices ({}, {}, {}, {}, false);
    chip.mouseUp (UiTest::mouseAt (chip, at, at, 1, left));
    EXPECT_EQ (empties, 1);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}

TEST (ClipChip, OutlineLightsForABusAndGreyClipTextWhenFollowing)
{
    Chip chip;
    chip.setBounds (0, 0, 140, 24);
    // Probes: the top edge half way along (the 1 px outline at y = 1 blends
    // half with the fill below it) and the arrow's lowest point.
    const auto blend = [] (juce::uint32 line)
    {
        // Half line, half fill: for the light line the red part is (12 + 231) / 2, about 121.
        return juce::Colour (0xff0c0c0c).interpolatedWith (juce::Colour (line), 0.5f).getARGB();
    };
    struct Case
    {
        juce::String text;
        bool routed;
        juce::uint32 line;
    };
    for (const auto& c : { Case { "Drums", true, 0xffe7e9ea }, Case { "", false, 0xff6e7681 } })
    {
        chip.setChoices (routeIds, routeLabels, c.routed ? "bus:0" : "follow", c.text, c.routed);
        const auto shot = UiTest::snapshot (chip);
        // The first probe sits on the outline and gets a tolerance of 12 for the blending; the
        // second must match the plain fill within 2.
        const auto px = UiTest::pixelsAt (shot, { { 70, 1 }, { 100, 12 } });
        EXPECT_TRUE (UiTest::near (px[0], blend (c.line), 12)) << c.text << " " << UiTest::hex (px[0]);
        EXPECT_TRUE (UiTest::near (px[1], 0xff0c0c0c, 2)) << "inside the chip is the dark fill";

        // The text: its brightest pixel is the light colour for a bus name and
        // the grey of "Clip" when following with nothing selected.
        juce::uint32 brightest = 0;
        // Starts below zero so that even a black pixel counts as the first candidate.
        int best = -1;
        // The area stays inside the outline, whose light colour could otherwise win.
        for (int y = 4; y < 20; ++y)
            for (int x = 9; x < 50; ++x)
            {
                const auto p = shot.getPixelAt (x, y);
                const int sum = p.getRed() + p.getGreen() + p.getBlue();
                if (sum > best)
                    best = sum, brightest = p.getARGB();
            }
        // Smoothed glyph edges are mixed with the dark fill, so the brightest pixel comes closest
        // to the real text colour; the tolerance of 24 covers thin strokes.
        EXPECT_TRUE (UiTest::near (brightest, c.routed ? 0xffe7e9ea : 0xff9197a1, 24)) << UiTest::hex (brightest);
    }
}
