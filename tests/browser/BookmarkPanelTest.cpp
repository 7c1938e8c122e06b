// The saved pages popup: its panel alone (rows, sizes, modes, mouse) and
// opened from the main component (open, forget, refresh).
#include "app/MainComponent.h"
#include "browser/BookmarkPanel.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

using UiTest::mouseAt;

namespace
{
    using Entry = BookmarkPanel::Entry;

    const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);

    // Clicks row `row` of the list at x (from the left; negative from the right).
    void clickRow (BookmarkPanel& p, int row, int x = 40, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        auto& list = p.rowList;
        const juce::Point<float> at ((float) (x >= 0 ? x : list.getWidth() + x), (float) (row * BookmarkPanel::rowHeight + 20));
        list.mouseDown (mouseAt (list, at, at, 1, mods));
        list.mouseUp (mouseAt (list, at, at, 1, mods));
    }

    juce::String rowLabels (const BookmarkPanel& p)
    {
        juce::StringArray labels;
        for (const auto& r : p.rows)
            labels.add (r.label + (r.kind == 1 ? " (" + BookmarkPanel::pageCountText (r.count) + ")" : juce::String()));
        return labels.joinIntoString (", ");
    }

    struct BookmarkPanelTest : UiTest::Themed
    {
        BookmarkPanel panel;
        juce::StringArray calls;

        void SetUp() override
        {
            UiTest::Themed::SetUp();
            panel.onOpen = [this] (const juce::String& u) { calls.add ("open " + u); };
            panel.onRemove = [this] (const juce::String& u) { calls.add ("remove " + u); };
            panel.onMovePage = [this] (const juce::String& u, const juce::String& f) { calls.add ("move " + u + " to " + f); };
            panel.onFolderShown = [this] (const juce::String& f) { calls.add ("shown " + f); };
            panel.onNewFolder = [this] (const juce::String& n) { calls.add ("new " + n); return n.trim(); };
        }
    };
}

TEST_F (BookmarkPanelTest, EmptyListAndFolderCounts)
{
    panel.setData ({}, {});
    EXPECT_EQ (panel.getWidth(), 372);
    EXPECT_EQ (panel.getHeight(), 176);
    EXPECT_EQ (panel.headerText(), "New folder");
    EXPECT_FALSE (panel.viewport.isVisible());
    // The footer's rule and the empty text's grey are painted.
    const auto image = UiTest::snapshot (panel);
    EXPECT_EQ (UiTest::pixelAt (image, 100, 176 - 64), 0xff6e7681u);
    bool grey = false;
    for (int y = 40; y < 112 && ! grey; ++y)
        for (int x = 12; x < 360 && ! grey; ++x)
            grey = UiTest::near (image.getPixelAt (x, y).getARGB(), 0xff9197a1, 40);
    EXPECT_TRUE (grey) << "no empty-list text";

    EXPECT_EQ (BookmarkPanel::pageCountText (0), "Empty");
    EXPECT_EQ (BookmarkPanel::pageCountText (1), "1 page");
    EXPECT_EQ (BookmarkPanel::pageCountText (3), "3 pages");

    // Folders first (with counts, letter case and spaces ignored), then the main list's pages.
    panel.setData ({ { "A", "https://a.org", "music" }, { "", "https://b.org", "" }, { "C", "https://c.org", "Music " },
                     { "D", "https://d.org", "Talk" }, { "E", "https://e.org", "MUSIC" } },
                   { "Music", "Talk", "Empty" });
    EXPECT_EQ (rowLabels (panel), "Music (3 pages), Talk (1 page), Empty (Empty), ");
    EXPECT_EQ (panel.rows.back().url, "https://b.org");
    EXPECT_EQ (panel.getHeight(), 40 + 4 * 46 + 64);

    // An empty folder shows its name with the back mark and the empty text.
    clickRow (panel, 2);
    EXPECT_EQ (panel.currentFolder, "Empty");
    EXPECT_EQ (panel.headerText(), juce::String::charToString (0x2039) + "  Empty");
    EXPECT_EQ (panel.getHeight(), 176);
    EXPECT_EQ (calls.joinIntoString ("|"), "shown Empty");
}

TEST_F (BookmarkPanelTest, EightRowsScroll)
{
    std::vector<Entry> entries;
    for (int i = 0; i < 8; ++i)
        entries.push_back ({ "Page " + juce::String (i), "https://p" + juce::String (i) + ".org", {} });
    panel.setData (entries, {});
    EXPECT_EQ (panel.getHeight(), 40 + 322 + 64);
    EXPECT_EQ (panel.viewport.getHeight(), 322);
    EXPECT_EQ (panel.rowList.getHeight(), 8 * 46);
    EXPECT_TRUE (panel.viewport.isVerticalScrollBarShown());
    entries.resize (7);
    panel.setData (entries, {});
    EXPECT_EQ (panel.viewport.getHeight(), 322);
    EXPECT_EQ (panel.rowList.getHeight(), 322);
}

TEST_F (BookmarkPanelTest, RightClickMovesAndTheBandForgets)
{
    panel.setData ({ { "Song", "https://s.org", "Music" }, { "", "https://loose.org", "" } }, { "Music", "Talk" });
    const juce::String moveHeader = juce::String::charToString (0x2039) + "  Move into";

    // A page of the main list: every folder and "New folder", no "Main list".
    clickRow (panel, 2, 40, rightButton);
    EXPECT_EQ (panel.mode, BookmarkPanel::move);
    EXPECT_EQ (panel.headerText(), moveHeader);
    EXPECT_EQ (rowLabels (panel), "Music, Talk, New folder");
    clickRow (panel, 1);
    EXPECT_EQ (panel.mode, BookmarkPanel::list);
    EXPECT_EQ (calls.joinIntoString ("|"), "move https://loose.org to Talk");

    // A page in a folder: "Main list" first, its own folder left out.
    calls.clear();
    clickRow (panel, 0);
    clickRow (panel, 0, 40, rightButton);
    EXPECT_EQ (rowLabels (panel), "Main list, Talk, New folder");
    EXPECT_EQ (panel.headerText(), moveHeader);
    clickRow (panel, 0);
    EXPECT_EQ (calls.joinIntoString ("|"), "shown Music|move https://s.org to ");

    // In the multiplication-sign band a right-click does nothing and a left click forgets.
    calls.clear();
    clickRow (panel, 0, -10, rightButton);
    EXPECT_EQ (panel.mode, BookmarkPanel::list);
    clickRow (panel, 0, -10);
    EXPECT_EQ (calls.joinIntoString ("|"), "remove https://s.org");
    clickRow (panel, 0, 40);
    EXPECT_EQ (calls.joinIntoString ("|"), "remove https://s.org|open https://s.org");

    // The header: back to the main list, then a name entry for a new folder.
    panel.mouseUp (mouseAt (panel, { 50, 10 }, { 50, 10 }));
    EXPECT_TRUE (panel.currentFolder.isEmpty());
    panel.mouseUp (mouseAt (panel, { 50, 10 }, { 50, 10 }));
    EXPECT_EQ (panel.mode, BookmarkPanel::nameEntry);
    EXPECT_EQ (panel.getHeight(), 40);
    panel.nameField.setText ("Live");
    panel.nameField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);   // Return is posted
    EXPECT_EQ (panel.mode, BookmarkPanel::list);
    EXPECT_EQ (panel.currentFolder, "Live");
    EXPECT_TRUE (calls.joinIntoString ("|").endsWith ("|new Live|shown Live"));
}

TEST_F (BookmarkPanelTest, OpenedFromTheMainComponent)
{
    TempFolder temp { true };
    MainComponent main;
    main.savedPages = { { "https://one.org/", "One", "" }, { "https://two.org/", "Two", "" } };
    main.showBookmarks();
    auto* box = main.bookmarkPopup.getComponent();
    ASSERT_NE (box, nullptr);
    BookmarkPanel* panel = nullptr;
    for (auto* child : box->getChildren())
        if (auto* p = dynamic_cast<BookmarkPanel*> (child))
            panel = p;
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (rowLabels (*panel), "One, Two");

    // The band forgets the page and the panel shows the store's fresh lists.
    clickRow (*panel, 0, -10);
    EXPECT_EQ (main.savedPages.size(), 1u);
    EXPECT_EQ (main.getLastStatusText(), "Removed saved page");
    EXPECT_EQ (rowLabels (*panel), "Two");

    // Elsewhere the row opens its page and the popup closes.
    clickRow (*panel, 0);
    EXPECT_EQ (main.getAddressField().getText(), "https://two.org/");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (main.bookmarkPopup.getComponent(), nullptr);
}
