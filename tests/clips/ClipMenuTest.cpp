/*
 * Checks the clip and list menus as data, without opening them on screen. A test sets clip fields,
 * builds a menu, looks items up by their text, and then passes an item id to the matching chosen
 * handler as if it had been clicked. The fixture replaces the confirmation question with one that
 * keeps the text and the callback, so a test answers by calling that callback. A menu shows the
 * state at the time it was built and has to be rebuilt after a change, while a target keeps its
 * clip ids even when the clips are gone.
 */
#include "app/MainComponent.h"
#include "ui/LayoutTestSupport.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace TestTools;

namespace
{
    using LayoutTest::clipWithAudio;

    // The defaults stand for "not in the menu". A missing item therefore also reads as disabled
    // and unticked, so a test that means "present but disabled" has to check found as well.
    struct Item
    {
        int id = -1;
        bool enabled = false, ticked = false, found = false;
    };

    // The item with this text anywhere in the menu (submenus included).
    Item itemNamed (const juce::PopupMenu& menu, const juce::String& text, bool recursive = true)
    {
        // The first match wins. Passing recursive as false keeps the search to the top level, for
        // texts such as "Export" and "Show in" that are wanted there and not in a submenu.
        for (juce::PopupMenu::MenuItemIterator it (menu, recursive); it.next();)
        {
            const auto& i = it.getItem();
            if (i.text == text)
                return { i.itemID, i.isEnabled, i.isTicked, true };
        }
        return {};
    }

    // Submenus are not entered, because the iterator is not recursive by default, and separators
    // are dropped. The result is the order of the top level as a user reads it.
    juce::StringArray topTexts (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                texts.add (it.getItem().text);
        return texts;
    }

    struct ClipMenus : ::testing::Test
    {
        ::TempFolder data { true };
        // Declared after the temporary folder, so it is built once that exists and destroyed
        // before it.
        MainComponent main;
        // Stays null until a question is asked, which is how the tests tell that one was.
        std::function<void (bool)> alertDone;
        juce::String alertText;

        void SetUp() override
        {
            // The question returns at once with no answer given. The action behind it stays
            // pending until the test calls alertDone with true or false, and a second question
            // overwrites the first.
            main.askOkCancel = [this] (const juce::String&, const juce::String& text, const juce::String&, const juce::String&,
                                       std::function<void (bool)> done)
            {
                alertText = text;
                alertDone = std::move (done);
            };
        }

        // On an empty list, row i ends up holding the clip with id "c" plus i; the tests use rows
        // and ids side by side on that basis.
        void fill (int n)
        {
            for (int i = 0; i < n; ++i)
                main.insertClip (i, clipWithAudio ("c" + juce::String (i)));
        }

        // Takes rows, not ids. The old selection is cleared first, so the given rows are the whole
        // selection afterwards.
        void select (std::initializer_list<int> rows)
        {
            main.deselectAllClips();
            for (int r : rows)
                main.addClipRowToSelection (r);
        }
    };
}

TEST_F (ClipMenus, CountedTextsForTheSelectionAndTheClickedRowAlone)
{
    fill (5);
    // One cropped clip among the three is enough to enable "Crop 3 clips", and the count still
    // covers the whole selection.
    main.clips[1].cropStart = 100;   // something to crop
    select ({ 0, 1, 2 });

    auto target = main.clipMenuTarget (1);
    EXPECT_EQ (target.ids, (juce::StringArray { "c0", "c1", "c2" }));
    auto menu = main.buildClipMenu (target);
    for (auto text : { "Remove 3 clips", "Crop 3 clips", "Reset 3 samples", "Analyze 3 clips", "Update 3 clips" })
        EXPECT_TRUE (itemNamed (menu, text).enabled) << text;
    EXPECT_FALSE (itemNamed (menu, "Rename").enabled);
    const auto showIn = itemNamed (menu, "Show in", false);
    // Without this the next check would also pass if the item were absent.
    ASSERT_TRUE (showIn.found);
    EXPECT_FALSE (showIn.enabled);

    // A row outside the selection acts alone and becomes the selection.
    target = main.clipMenuTarget (4);
    EXPECT_EQ (target.ids, (juce::StringArray { "c4" }));
    EXPECT_EQ (main.selectedClipIds(), (juce::StringArray { "c4" }));
    menu = main.buildClipMenu (target);
    EXPECT_TRUE (itemNamed (menu, "Rename").enabled);
    for (auto text : { "Remove", "Reset sample", "Analyze", "Update" })
        EXPECT_TRUE (itemNamed (menu, text).found) << text;
    EXPECT_FALSE (itemNamed (menu, "Crop clip").enabled);   // nothing to bake
    EXPECT_EQ (itemNamed (menu, "Rename").id, 1);
    EXPECT_EQ (itemNamed (menu, "Clear list").id, 3);
}

TEST_F (ClipMenus, TicksAndEnablesFollowTheActedOnClips)
{
    fill (3);
    struct Case
    {
        int ditherA, ditherB;
        // An empty string equals none of the four names looked up below, so it expects no tick at
        // all. Dithers 2 and 3 differ and tick nothing; 2 and 2 agree and tick "Triangular".
        const char* ticked;   // "" none
    } cases[] { { 2, 3, "" }, { 2, 2, "Triangular" }, { 0, 0, "No dither" } };
    for (const auto& c : cases)
    {
        main.clips[0].dither = c.ditherA;
        main.clips[1].dither = c.ditherB;
        select ({ 0, 1 });
        const auto menu = main.buildClipMenu (main.clipMenuTarget (0));
        for (auto name : { "No dither", "Rectangular", "Triangular", "Noise shaped" })
            EXPECT_EQ (itemNamed (menu, name).ticked, juce::String (name) == c.ticked) << c.ditherA << c.ditherB << name;
    }

    // Normalize on one of two: unticked, and choosing it turns both on.
    main.clips[0].normalize = true;
    select ({ 0, 1 });
    const auto target = main.clipMenuTarget (1);
    EXPECT_FALSE (itemNamed (main.buildClipMenu (target), "Normalize").ticked);
    // Id 7 is Normalize. With clip 0 on and clip 1 off, flipping each clip would merely swap them;
    // the choice has to set one common value.
    main.clipMenuChosen (target, 7);
    EXPECT_TRUE (main.clips[0].normalize && main.clips[1].normalize);

    // Browser for an http(s) page in any case only; Folder for a saved file that exists.
    struct Page { const char* url; bool browser; } pages[] { { "HTTPS://x", true }, { "http://a.b/c", true }, { "ftp://x", false }, { "", false } };
    for (const auto& p : pages)
    {
        main.clips[2].pageUrl = p.url;
        const auto menu = main.buildClipMenu (main.clipMenuTarget (2));
        EXPECT_EQ (itemNamed (menu, "Browser").enabled, p.browser) << p.url;
        // "Show in" follows the Browser item here because Folder is disabled in each of these
        // cases.
        EXPECT_EQ (itemNamed (menu, "Show in", false).enabled, p.browser) << p.url;
        EXPECT_FALSE (itemNamed (menu, "Folder").enabled);
    }
}

TEST_F (ClipMenus, ExportFollowsWhatCanBeExported)
{
    fill (1);
    main.clips[0].status = "saving";
    auto menu = main.buildClipMenu (main.clipMenuTarget (0));
    EXPECT_FALSE (itemNamed (menu, "Single clip").enabled);
    EXPECT_FALSE (itemNamed (menu, "Export All").enabled);
    EXPECT_FALSE (itemNamed (menu, "Export", false).enabled);

    main.clips[0].status = "ready";
    menu = main.buildClipMenu (main.clipMenuTarget (0));
    EXPECT_TRUE (itemNamed (menu, "Export", false).enabled);
    const auto single = itemNamed (menu, "Single clip");
    EXPECT_TRUE (single.enabled);
    EXPECT_EQ (single.id, 46);
    EXPECT_EQ (itemNamed (menu, "Export All").id, 40);
    EXPECT_FALSE (itemNamed (menu, "MIDI", true).enabled);

    // "Import..." waits while the import chooser is open.
    EXPECT_TRUE (itemNamed (menu, "Import...").enabled);
    // Set by hand in place of a real chooser. The menu is built again below, since the one above
    // keeps its old state.
    main.importChooserOpen = true;
    EXPECT_FALSE (itemNamed (main.buildClipMenu (main.clipMenuTarget (0)), "Import...").enabled);
}

TEST_F (ClipMenus, ListMenuAndClearListAskFirst)
{
    // With no clips and no clip id, just the items that need neither are left.
    EXPECT_EQ (topTexts (main.buildListMenu ({})), (juce::StringArray { "Hide", "Reset view", "Refresh list" }));

    fill (2);
    const auto list = main.buildListMenu ("c0");
    EXPECT_EQ (topTexts (list), (juce::StringArray { "Export", "Import...", "Clear list", "Hide", "Reset view", "Refresh list" }));
    EXPECT_EQ (itemNamed (list, "Clear list").id, 1);
    EXPECT_TRUE (itemNamed (list, "Waveform").found);

    // In the list menu 1 is Clear list; it asks, and Cancel keeps the list.
    main.listMenuChosen ("c0", 1);
    ASSERT_TRUE (alertDone != nullptr);
    EXPECT_EQ (alertText, "Clear the list? Its sounds leave the list; saved files stay in the folder.");
    EXPECT_EQ (main.clips.size(), 2u);
    alertDone (false);
    EXPECT_EQ (main.clips.size(), 2u);

    // Cleared so that the assertion after the next choice proves a new question, not the callback
    // left from the first one.
    alertDone = nullptr;
    // The clip menu has its own numbering: Clear list is 3 here and 1 in the list menu, where the
    // same number in the clip menu means Rename.
    main.clipMenuChosen (main.clipMenuTarget (0), 3);
    ASSERT_TRUE (alertDone != nullptr);
    alertDone (true);
    EXPECT_TRUE (main.clips.empty());
    EXPECT_EQ (main.getLastStatusText(), "Cleared the list. Saved files are still in the folder.");
}

TEST_F (ClipMenus, ResultsForClipsThatLeftDoNothing)
{
    fill (3);
    select ({ 0, 1 });
    // Taken while both clips exist, then used after they are removed, like a menu left open during
    // the removal. The remaining clip c2 has moved up to row 0, so a command that went by row
    // would hit it.
    const auto target = main.clipMenuTarget (0);
    main.removeClips ({ "c0", "c1" });
    const auto names = main.clips[0].name;
    // The last id, 0, is what a JUCE popup menu reports when it is dismissed without a choice.
    for (int id : { 1, 7, 10, 11, 22, 60, 47, 2, 70, 71, 46, 31, 9, 30, 0 })
        main.clipMenuChosen (target, id);
    ASSERT_EQ (main.clips.size(), 1u);
    EXPECT_EQ (main.clips[0].name, names);
    EXPECT_FALSE (main.clips[0].normalize);
    EXPECT_EQ (main.editClipId, "");

    // An id that is no menu item changes nothing either.
    EXPECT_FALSE (main.runExportMenuItem (99, "c2"));
}

TEST_F (ClipMenus, HideItemsFlipTheirPartsAndTheDeleteKeyRemoves)
{
    fill (3);
    auto menu = main.buildListMenu ("c0");
    const auto wave = itemNamed (menu, "Waveform");
    ASSERT_EQ (wave.id, 80);
    // The tick means hidden, so a visible waveform is unticked.
    EXPECT_FALSE (wave.ticked);
    main.listMenuChosen ("c0", 80);
    EXPECT_TRUE (main.waveHidden);
    // The hidden state lives both in the component and in the session settings; hiding and
    // resetting must change the two together.
    EXPECT_TRUE (SettingsStore::sessionBool ("waveHidden"));
    EXPECT_EQ (main.getLastStatusText(), "Waveform hidden. Right-click the window or use View to show it again.");
    EXPECT_TRUE (itemNamed (main.buildListMenu ("c0"), "Waveform").ticked);
    EXPECT_FALSE (main.toggleHiddenPart (79));

    main.resetView();
    EXPECT_FALSE (main.waveHidden);
    EXPECT_FALSE (SettingsStore::sessionBool ("waveHidden"));

    select ({ 0, 2 });
    // Row 2 belongs to the selection, so c0 goes as well as c2.
    main.deleteKeyPressed (2);
    ASSERT_EQ (main.clips.size(), 1u);
    EXPECT_EQ (main.clips[0].id, "c1");
}
