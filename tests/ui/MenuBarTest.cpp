// The menu bar and the two right-click menus of the real main component,
// walked item by item, and the view switches they run: the settings file is
// read back with jq and sha256sum.

#include "app/MainComponent.h"
#include "LayoutTestSupport.h"
#include "effects/EqPanel.h"
#include "ui/BackgroundClicks.h"
#include "clips/WaveStrip.h"

#include <gtest/gtest.h>

namespace
{
    using LayoutTest::clipWithAudio;
    using LayoutTest::sessionOf;

    // A plain copy of what the tests compare about a menu item. A lookup that finds nothing gives
    // the defaults, so an absent item also reads as disabled and unticked; check found as well
    // where the item has to be there.
    struct Item
    {
        int id = -1;
        bool enabled = false, ticked = false, found = false;
        juce::String key;
    };

    // The item with this text anywhere in the menu (submenus included).
    Item menuItem (const juce::PopupMenu& menu, const juce::String& text)
    {
        // The true makes the iterator go down into submenus. The text must match exactly, and the
        // first match ends the walk, so of two items with the same text the earlier one is
        // returned.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (const auto& i = it.getItem(); i.text == text)
                return { i.itemID, i.isEnabled, i.isTicked, true, i.shortcutKeyDescription };
        return {};
    }

    // The texts of a menu's own items, separators as "-".
    juce::String menuTexts (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        // Without the second argument the iterator stays on the top level, so a submenu adds its
        // own title and none of its entries. A menu without items gives an empty string.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().isSeparator ? juce::String ("-") : it.getItem().text);
        return texts.joinIntoString ("|");
    }

    // Each test gets a window of its own. The reference to the main component is taken from w, so
    // w has to stay declared before it. menu() asks the component again at each call: a menu kept
    // in a variable is a snapshot, and a changed state needs a new call to be seen.
    struct MenuBar : ::testing::Test
    {
        LayoutTest::Window w;
        MainComponent& main = *w.main;
        juce::PopupMenu menu (int index) { return main.getMenuForIndex (index, {}); }
    };
}

TEST_F (MenuBar, FileItemsAndTheExportEntryFollowChoosersAndContent)
{
    EXPECT_EQ (main.getMenuBarNames().joinIntoString ("|"), "File|Edit|View|Options|Help");
    EXPECT_EQ (menuTexts (menu (0)), "Open...|Save|Save As...|-|Import...|Export|-|Quit");
    EXPECT_EQ (menuItem (menu (0), "Quit").key, "Ctrl + Q");
    EXPECT_EQ (menuTexts (menu (4)), "Report a bug|Logs|About|Check for updates");
    // The bar has five names, so index 7 is past the end and has to give an empty menu.
    EXPECT_EQ (menuTexts (menu (7)), "");

    // Nothing to export: the entry is there, disabled; one pad sample enables it.
    EXPECT_TRUE (menuItem (menu (0), "Export").found);
    EXPECT_FALSE (menuItem (menu (0), "Export").enabled);
    TempFolder dir;
    const auto wav = dir / "kick.wav";
    // 0.1 seconds at 48000 Hz gives a mono file of 4800 samples, enough for a pad to hold sound.
    TestTools::run ({ "sox", "-n", "-r", "48000", "-c", "1", wav.getFullPathName(), "synth", "0.1", "sine", "110" });
    juce::String message;
    // An assertion that stops the test, because the enabled Export entry below depends on this pad
    // being loaded; the loader's message tells why it failed.
    ASSERT_TRUE (main.drumRack.loadFileToPad (0, wav, message)) << message;
    EXPECT_TRUE (menuItem (menu (0), "Export").enabled);

    // The import chooser blocks the four file items; an export chooser does not.
    const char* fileItems[] { "Open...", "Save", "Save As...", "Import..." };
    main.importChooserOpen = true;
    for (auto* text : fileItems)
        EXPECT_FALSE (menuItem (menu (0), text).enabled) << text;
    // Put back before the export flag is set, so that each chooser is tested alone.
    main.importChooserOpen = false;
    main.exportChooserOpen = true;
    for (auto* text : fileItems)
        EXPECT_TRUE (menuItem (menu (0), text).enabled) << text;
    main.exportChooserOpen = false;

    // Single clip (46) without a selected clip does nothing.
    main.insertClip (0, clipWithAudio ("c0"));
    main.deselectAllClips();
    // A marker text: if the command below reported anything, the status would no longer read
    // "idle".
    main.setStatus ("idle");
    main.menuItemSelected (46, 0);
    EXPECT_EQ (main.getLastStatusText(), "idle");
    EXPECT_EQ (main.clips[0].status, "ready");
}

TEST_F (MenuBar, EditItemsFollowHistorySelectionAndKeys)
{
    // Taken while the history is empty and no clip is selected. The later checks fetch the menu
    // again, since this copy does not follow the changes.
    auto edit = menu (1);
    EXPECT_EQ (menuTexts (edit), "Undo|Redo|Rename|-|All effects off");
    EXPECT_FALSE (menuItem (edit, "Undo").enabled);
    EXPECT_FALSE (menuItem (edit, "Rename").enabled);
    // Compared with the component's own key text and not with a fixed one, so the test holds
    // whichever key is assigned.
    EXPECT_EQ (menuItem (edit, "Undo").key, main.hotkeyText (Hotkeys::undo));
    EXPECT_EQ (menuItem (edit, "Rename").key, main.hotkeyText (Hotkeys::rename));

    main.insertClip (0, clipWithAudio ("c0"));
    main.selectClipRow (0);
    // Gives the history one step to undo. Nothing has been undone yet, so Redo has to stay
    // disabled until the Undo command below has run.
    main.setClipsNormalize ({ "c0" }, true);
    EXPECT_TRUE (menuItem (menu (1), "Undo").enabled);
    EXPECT_TRUE (menuItem (menu (1), "Rename").enabled);
    EXPECT_FALSE (menuItem (menu (1), "Redo").enabled);
    // Item 1 of menu 1 is Undo: the clip's normalize goes back to false, and the undone step
    // becomes available to Redo.
    main.menuItemSelected (1, 1);
    EXPECT_FALSE (main.clips[0].normalize);
    EXPECT_TRUE (menuItem (menu (1), "Redo").enabled);
}

TEST_F (MenuBar, ViewTicksAreTheOppositeOfHideTicks)
{
    // In the order of the View menu, since the joined texts are compared with the menu's own. The
    // order also decides which status message is left after the loop below.
    const char* parts[] { "Browser", "Waveform", "Device buttons", "Clip area", "Inputs/outputs", "Export settings",
                          "Playback controls", "Playhead", "Menu row icons" };
    EXPECT_EQ (menuTexts (menu (2)), juce::StringArray (parts, (int) std::size (parts)).joinIntoString ("|")
                                         + "|-|Modular mode|Tooltips|-|Reset view");
    // The first pass changes nothing and checks that a new window shows each part. The second runs
    // each part's View command once, which hides it. After both, the View menu ticks what is shown
    // and the right-click menu ticks what is hidden.
    for (bool hidden : { false, true })
    {
        for (auto* text : parts)
        {
            const auto view = menuItem (menu (2), text);
            if (hidden)
                main.menuItemSelected (view.id, 2);
            const auto shownTick = menuItem (menu (2), text).ticked;
            const auto hideTick = menuItem (main.buildRightClickMenu (false, false), text).ticked;
            EXPECT_EQ (shownTick, ! hidden) << text;
            EXPECT_EQ (hideTick, hidden) << text;
        }
    }
    EXPECT_TRUE (main.browserHidden && main.playheadHidden && main.ticksHidden);
    // "Menu row icons" is last in the list, so its message is the one that remains.
    EXPECT_EQ (main.getLastStatusText(), "Menu row icons hidden. Right-click the window or use View to show it again.");
    // The loop left the playhead hidden, so the same command now shows it again. The wave strip
    // has a flag of its own that must follow.
    main.menuItemSelected (86, 2);
    EXPECT_EQ (main.getLastStatusText(), "The moving playhead is shown.");
    EXPECT_FALSE (main.waveStrip->playheadHidden);

    // 7 and 8 switch tooltips and modular mode; an unknown number does nothing.
    main.menuItemSelected (7, 2);
    EXPECT_TRUE (main.areTooltipsOn());
    EXPECT_EQ (w.jq (".tooltipsOn"), "true");
    main.menuItemSelected (8, 2);
    EXPECT_TRUE (menuItem (menu (2), "Modular mode").ticked);
    // Taken after the tooltip and modular mode switches, so that a difference can come from number
    // 79 alone.
    const auto hash = w.hash();
    main.menuItemSelected (79, 2);
    EXPECT_EQ (w.hash(), hash);
}

TEST_F (MenuBar, StartPageItemsReadTheStoredPageAndTheAddressBar)
{
    // The stored page decides the "Opens" line and the Reset tick; the typed address, compared
    // with the stored page, decides whether "Use This Page" is enabled.
    struct Case { const char* stored; const char* typed; bool useEnabled, resetTicked; const char* opens; };
    // Row by row: the port and path are left out of the host shown, and a scheme in capitals
    // counts as an address. An empty page means Freesound. A typed address equal to the stored one
    // apart from outer spaces leaves nothing to store. A stored ftp page is not used, so Freesound
    // opens and Reset is ticked.
    const Case cases[] {
        { "http://example.org:8080/x", "HTTPS://other.org/a", true, false, "Opens: example.org" },
        { "", "not an address", false, true, "Opens: freesound.org" },
        { "https://a.com/p", "  https://a.com/p ", false, false, "Opens: a.com" },
        { "ftp://files.org", "http://b.org", true, true, "Opens: freesound.org" },
    };
    for (const auto& c : cases)
    {
        SettingsStore::setSessionString ("startPage", c.stored);
        main.getAddressField().setText (c.typed, juce::dontSendNotification);
        // Fetched after both values are set, because the items are worked out from them when the
        // menu is built.
        const auto options = menu (3);
        EXPECT_EQ (menuItem (options, "Use This Page at Startup").enabled, c.useEnabled) << c.stored;
        EXPECT_EQ (menuItem (options, "Reset to Freesound").ticked, c.resetTicked) << c.stored;
        const auto opens = menuItem (options, c.opens);
        // The line is information and cannot be chosen. Found is tested too, since a missing item
        // would also read as disabled.
        EXPECT_TRUE (opens.found && ! opens.enabled) << c.stored;
    }
    main.getAddressField().setText ("https://c.org/page", juce::dontSendNotification);
    main.menuItemSelected (10, 3);
    EXPECT_EQ (main.startPageUrl(), "https://c.org/page");

    // Either kind of recording alone has to lock the audio settings, so the flags are set one at a
    // time.
    main.recording = true;
    EXPECT_FALSE (menuItem (menu (3), "Audio settings").enabled);
    main.recording = false;
    main.arrangeRecording = true;
    EXPECT_FALSE (menuItem (menu (3), "Audio settings").enabled);
    main.arrangeRecording = false;
    EXPECT_TRUE (menuItem (menu (3), "Audio settings").enabled);
}

TEST_F (MenuBar, HidingAPartWritesReportsAndLaysOutOnlyOnChange)
{
    main.setPartHidden (83, true);
    EXPECT_EQ (w.jq (".ioHidden"), "true");
    EXPECT_EQ (main.getLastStatusText(), "Inputs and outputs hidden. Right-click the window or use View to show it again.");
    // These ticks show what is visible, so a hidden part reads as off.
    EXPECT_FALSE (main.modeTicks[1]->getToggleState()) << "the Inputs and outputs tick follows at the layout";

    main.setStatus ("idle");
    // File hash, layout count and status text are noted together: hiding a part that is already
    // hidden must change none of them, and neither must number 84 passed to this setter.
    const auto hash = w.hash();
    const int passes = main.layoutPasses;
    main.setPartHidden (83, true);
    main.setPartHidden (84, true);   // the browser has its own setter
    EXPECT_EQ (w.hash(), hash);
    EXPECT_EQ (main.layoutPasses, passes);
    EXPECT_EQ (main.getLastStatusText(), "idle");

    // The browser tick's click hides the browser and shows unticked.
    auto& browserTick = *main.modeTicks[2];
    ASSERT_TRUE (browserTick.getToggleState());
    // triggerClick posts a message and returns before the click is handled, so the message loop
    // has to run before the results are read.
    browserTick.triggerClick();
    LayoutTest::pump (50);
    EXPECT_TRUE (main.browserHidden);
    EXPECT_EQ (main.getLastStatusText(), "Browser hidden. Drag either side to resize the work area.");
    EXPECT_FALSE (browserTick.getToggleState());
    EXPECT_EQ (w.jq (".browserHidden"), "true");
}

TEST (ViewModes, TrimAndHiddenTicksComeFromTheSettings)
{
    {
        // This window starts without given settings. The block closes it before the second window
        // is opened with its own session.
        LayoutTest::Window w;
        EXPECT_TRUE (w.main->waveStrip->isTrimMode()) << "no \"trimOff\" starts Trim";
        for (auto* tick : w.main->modeTicks)
            EXPECT_TRUE (tick->isVisible());
        EXPECT_EQ (w.main->modeTicks[0]->getTooltip(),
                   "The device buttons (Mixer, EQ, Dynamics, and the rest): show or hide them.");
    }
    LayoutTest::Window w (sessionOf ({ { "trimOff", true }, { "ticksHidden", true }, { "listCentered", true } }));
    EXPECT_FALSE (w.main->waveStrip->isTrimMode());
    EXPECT_FALSE (w.main->trimOn);
    for (auto* tick : w.main->modeTicks)
        EXPECT_FALSE (tick->isVisible());
    // The session sets listCentered and not browserHidden, yet the browser starts hidden. The file
    // then holds browserHidden true and listCentered false, so the setting has been carried over.
    EXPECT_TRUE (w.main->browserHidden);
    EXPECT_EQ (w.jq ("[.browserHidden, .listCentered] | @csv"), "true,false");
}

TEST_F (MenuBar, BackgroundRightClickOpensOnceAndNotAfterAGridsOwn)
{
    int opened = 0;
    // Takes the place of the real popup: the menu is counted and its texts are checked without
    // anything opening on the screen.
    main.openPopupMenu = [&] (const juce::PopupMenu& m, std::function<void (int)>)
    {
        ++opened;
        EXPECT_EQ (menuTexts (m), "All effects off|-|Hide|Modular mode|-|Reset view");
    };
    // The listener is called directly with made-up events, so no real mouse is involved. The
    // component given to each event decides whether it counts as background.
    auto& clicks = *main.deviceBackgroundClicks;
    auto& surface = main.workContent;
    const juce::Point<float> at (5, 5);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    // Marks a grid's right-click at this very moment, so the background click that follows belongs
    // to it and must open nothing. With the mark set 450 ms back, further down, the same click
    // opens the menu.
    gridRightClickMillis = juce::Time::getMillisecondCounter();
    clicks.mouseDown (UiTest::mouseAt (surface, at, at, 1, right));
    EXPECT_EQ (opened, 0) << "a grid's right-click just now";
    gridRightClickMillis = juce::Time::getMillisecondCounter() - 450;
    clicks.mouseDown (UiTest::mouseAt (surface, at, at, 1, right));
    EXPECT_EQ (opened, 1);
    clicks.mouseDown (UiTest::mouseAt (surface, at, at));
    clicks.mouseDown (UiTest::mouseAt (*main.modeTicks[0], at, at, 1, right));
    EXPECT_EQ (opened, 1) << "a left click, or a right click on a control";
}

TEST_F (MenuBar, WaveMenuKeepsItsClipAndBounceCropsOnlyTheCopy)
{
    for (int i = 0; i < 3; ++i)
        main.insertClip (i, clipWithAudio ("c" + juce::String (i)));
    // A mark on c1, the clip after the source, to show that bouncing c0 leaves its neighbour's
    // crop alone.
    main.clips[1].cropStart = 1000;
    main.selectClipRow (0);
    std::function<void (int)> choose;
    juce::PopupMenu shown;
    // Keeps the menu and its callback, so the test can change the selection between opening the
    // menu and choosing from it.
    main.openPopupMenu = [&] (const juce::PopupMenu& m, std::function<void (int)> done)
    {
        shown = m;
        choose = std::move (done);
    };
    main.showWaveMenu();
    EXPECT_EQ (menuTexts (shown), "Export clip|Bounce to clip|-|All effects off|-|Hide|Modular mode|-|Reset view");
    EXPECT_TRUE (menuItem (shown, "Bounce to clip").enabled);
    // The selection moves to c2 while the menu is open; the choice must still act on c0. The list
    // goes from c0, c1, c2 to c0, copy, c1, c2, which puts c1 and its crop of 1000 at index 2.
    main.selectClipRow (2);
    choose (91);
    ASSERT_EQ (main.clips.size(), 4u);
    EXPECT_EQ (main.clips[0].id, "c0");
    EXPECT_TRUE (main.clips[1].id.startsWith ("copy-")) << "the copy of the clip the menu opened on";
    EXPECT_EQ (main.getLastStatusText(), "Bounced Clip c0 to a new clip with its edits and devices in the sound.");
    EXPECT_EQ (main.clips[2].cropStart, 1000);

    // No copy made (the source is being saved): the next clip keeps its crop,
    // also for the last clip of the list.
    for (int row : { 0, 3 })
    {
        main.clips[(size_t) row].status = "saving";
        // Copied before the call, to compare with afterwards. Row 0 is followed by the copy made
        // above; row 3 is the last of the four, so an empty Clip stands in and the comparison is
        // skipped.
        const auto next = row + 1 < (int) main.clips.size() ? main.clips[(size_t) row + 1] : Clip();
        main.bounceToClip (main.clips[(size_t) row].id);
        EXPECT_EQ (main.clips.size(), 4u);
        if (row + 1 < (int) main.clips.size())
        {
            EXPECT_EQ (main.clips[(size_t) row + 1].cropStart, next.cropStart);
            EXPECT_EQ (main.clips[(size_t) row + 1].audio->getNumSamples(), next.audio->getNumSamples());
        }
        main.clips[(size_t) row].status = "ready";
    }

    // A drum pad on the strip: no target.
    main.shownPad = 0;
    main.showWaveMenu();
    EXPECT_FALSE (menuItem (shown, "Export clip").enabled);
    EXPECT_FALSE (menuItem (shown, "Bounce to clip").enabled);
    main.shownPad = -1;
    // 0 is what a popup menu reports when it is closed without a choice, so no clip may be added.
    choose (0);
    EXPECT_EQ (main.clips.size(), 4u);
}

TEST_F (MenuBar, AllEffectsOffKeepsTheEqPointsForItsOnButton)
{
    main.setEffectRoute (0, "bus:0");
    auto& eq = *main.eqPanel;
    ASSERT_TRUE (eq.enabled);
    eq.pointButtonClicked (1);
    eq.pointButtonClicked (3);
    // The pattern of the eight points before the switch-off, to compare with after they are
    // switched on again.
    std::array<bool, 8> before {};
    for (size_t i = 0; i < 8; ++i)
        before[i] = eq.points[i].on;
    // With no point on, the comparison at the end would hold even if nothing had been restored.
    ASSERT_GE (eq.pointsOn(), 1);

    main.menuItemSelected (9, 1);
    EXPECT_EQ (main.getLastStatusText(), "All effects off: every device, mixer channel, and Arp. Each keeps its settings for On.");
    EXPECT_EQ (eq.pointsOn(), 0);
    EXPECT_FALSE (main.busRacks[0].eqOn);

    // Must bring back the same pattern and not simply switch on each of the eight points.
    eq.toggleAll();
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (eq.points[i].on, before[i]) << i;
}
