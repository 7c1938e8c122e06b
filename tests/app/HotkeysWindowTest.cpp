/*
 * Works the hotkeys window by calling the mouse and key handlers of its panel, then checks the
 * bindings and status text in MainComponent. A click on a row starts a capture, and the next
 * usable key, click or wheel notch becomes the binding. Rows are addressed by their place in the
 * list, where headings count too. Closing the window and pressing the reset button take effect
 * through the message loop, so it has to run before their results are checked.
 */
#include "app/HotkeysWindow.h"
#include "app/MainComponent.h"
#include "support/TempFolder.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using M = juce::ModifierKeys;

    // Gives posted messages, such as a window closing or a triggered button click, time to be
    // handled.
    void pumpMessages (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    struct HotkeysEditor : ::testing::Test
    {
        TempFolder data { true };
        MainComponent main;

        // The returned panel lives only as long as the window; after closing, main.hotkeysPanel is
        // null and the reference must not be used.
        HotkeysPanel& open()
        {
            main.showHotkeys();
            auto* panel = dynamic_cast<HotkeysPanel*> (main.hotkeysPanel);
            EXPECT_NE (panel, nullptr);
            return *panel;
        }

        // A click in the middle of entry i of the list.
        static void click (HotkeysPanel& panel, int entry, M mods = M (M::leftButtonModifier))
        {
            // Entries are 32 pixels high, so entry 7 covers y 224 to 256 and its middle is 32 * 7
            // + 16 = 240.
            const juce::Point<float> at (300.0f, 32.0f * (float) entry + 16.0f);
            panel.rows.mouseDown (UiTest::mouseAt (panel.rows, at, at, 1, mods));
        }

        static void wheel (HotkeysPanel& panel, int entry, float delta, M mods = {})
        {
            // All other fields start at zero, so deltaY is the only movement the panel sees.
            juce::MouseWheelDetails w {};
            w.deltaY = delta;
            const juce::Point<float> at (300.0f, 32.0f * (float) entry + 16.0f);
            panel.rows.mouseWheelMove (UiTest::mouseAt (panel.rows, at, at, 0, mods), w);
        }

        // The texts and enabled flags of a menu's items.
        static std::vector<std::pair<juce::String, bool>> items (const juce::PopupMenu& menu)
        {
            std::vector<std::pair<juce::String, bool>> result;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                result.emplace_back (it.getItem().text, it.getItem().isEnabled);
            return result;
        }
    };
}

TEST_F (HotkeysEditor, OneWindowWithTheRowsInOrder)
{
    auto& panel = open();
    // A second call while the window is open must keep the same panel and not build another.
    main.showHotkeys();
    EXPECT_EQ (&panel, main.hotkeysPanel);
    EXPECT_EQ (panel.getWidth(), 560);
    EXPECT_EQ (panel.getHeight(), 720);
    EXPECT_EQ (main.hotkeysWindow->getName(), "Hotkeys");
    // The 25 entries take 25 * 32 = 800 pixels, which leaves 8 to spare.
    EXPECT_EQ (panel.rows.getHeight(), 808);

    juce::StringArray shown;
    // Kind 0 is a heading with its own text, kind 1 a wave row and kind 2 a key action; for the
    // last two, index says which one.
    for (const auto& e : panel.entries)
        shown.add (e.kind == 0 ? e.text : e.kind == 1 ? Hotkeys::waveRowLabel (e.index) : Hotkeys::hotkeyLabel (e.index));
    EXPECT_EQ (shown.joinIntoString ("|"),
               "The wave (mouse)|Zoom in|Zoom out|Move the view|Playback|Play or pause|Editing|Undo|Redo|Rename the clip|"
               "Copy notes or steps|Cut notes or steps|Paste notes or steps|Duplicate|Piano roll and Seq|Pen on or off|"
               "Browser|Find on the page|Page back|Page forward|Tempo|Tap tempo (with Tap lit)|App|Screenshot|"
               "All effects off");
}

TEST_F (HotkeysEditor, KeyCaptureTakesOneKeyAndEscapeCancelsThenCloses)
{
    auto& panel = open();
    // Counted from 0 with headings included: entry 6 is the heading "Editing" and entry 7 is Undo.
    const int undoEntry = 7;
    click (panel, undoEntry);
    // Holds the action that waits for a key, or -1 when no capture is running.
    EXPECT_EQ (panel.keyCaptureAction, (int) Hotkeys::undo);
    EXPECT_TRUE (panel.promptText().startsWith ("Press the key to use"));
    // An unusable key ends the capture and changes nothing.
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::F17Key)));
    EXPECT_EQ (main.getLastStatusText(), "That key cannot be used. Pick another.");
    EXPECT_EQ (panel.keyCaptureAction, -1);
    EXPECT_EQ (main.hotkeys[Hotkeys::undo], "command+z");

    // The unusable key has ended the capture, so the row must be clicked again.
    click (panel, undoEntry);
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress ('u', M::altModifier, 0)));
    EXPECT_EQ (main.hotkeys[Hotkeys::undo], "alt+u");
    EXPECT_EQ (main.getLastStatusText(), "Undo is Alt + U.");

    // A heading ends a capture and starts none.
    click (panel, undoEntry);
    click (panel, 6);
    EXPECT_EQ (panel.keyCaptureAction, -1);

    // Escape: first the capture, then the window.
    click (panel, undoEntry);
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (panel.keyCaptureAction, -1);
    EXPECT_EQ (main.hotkeys[Hotkeys::undo], "alt+u");
    // With no capture running the panel leaves Escape unhandled, which lets the window take it and
    // close.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (main.hotkeysWindow->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // The window goes away only once the loop runs, and panel refers to nothing after that.
    pumpMessages();
    EXPECT_EQ (main.hotkeysWindow, nullptr);
    EXPECT_EQ (main.hotkeysPanel, nullptr);
}

TEST_F (HotkeysEditor, RowMenusOfferTheDefaultOrNoKey)
{
    auto& panel = open();
    // Finds an entry by what it stands for, so the menu checks do not depend on its place in the
    // list. Without a match it returns a default Entry.
    const auto entryOf = [&panel] (int kind, int index)
    {
        for (const auto& e : panel.entries)
            if (e.kind == kind && e.index == index)
                return e;
        return HotkeysPanel::Entry {};
    };
    panel.showRowMenu (entryOf (2, Hotkeys::undo));
    EXPECT_EQ (items (panel.lastMenu), (std::vector<std::pair<juce::String, bool>> {
                                           { "Back to the default (Ctrl + Z)", true }, { "No key", true } }));
    // Tap already has no key, so "No key" is shown but disabled.
    panel.showRowMenu (entryOf (2, Hotkeys::tap));
    EXPECT_EQ (items (panel.lastMenu), (std::vector<std::pair<juce::String, bool>> {
                                           { "Back to the default (none)", true }, { "No key", false } }));
    // A wave row offers only its default; it can not be left without a control.
    panel.showRowMenu (entryOf (1, 0));
    EXPECT_EQ (items (panel.lastMenu), (std::vector<std::pair<juce::String, bool>> { { "Back to the default", true } }));
    // The menu is closed and the loop run, so that it is out of the way of the clicks that follow.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages();

    // A right click on a row while a wave row is captured opens that row's
    // menu instead of taking the right button.
    click (panel, 1);
    click (panel, 7, M (M::rightButtonModifier));
    EXPECT_EQ (panel.mouseCaptureRow, -1);
    EXPECT_EQ (items (panel.lastMenu).front().first, "Back to the default (Ctrl + Z)");
    EXPECT_EQ (main.waveZoomIn, "command+wheelup");
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages();
}

TEST_F (HotkeysEditor, WaveRowsTakeANotchOrAClick)
{
    auto& panel = open();
    click (panel, 1);                                // Zoom in
    EXPECT_EQ (panel.mouseCaptureRow, 0);
    wheel (panel, 1, 0.1f, M (M::shiftModifier));    // under the threshold: the capture goes on
    EXPECT_EQ (panel.mouseCaptureRow, 0);
    EXPECT_EQ (main.waveZoomIn, "command+wheelup");
    // The panel reports the key as handled, so it goes nowhere else, but the wave row keeps
    // waiting for the mouse.
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress ('q')));   // keys change nothing
    EXPECT_EQ (panel.mouseCaptureRow, 0);
    wheel (panel, 1, 50.0f / 256.0f, M (M::shiftModifier));
    EXPECT_EQ (panel.mouseCaptureRow, -1);
    EXPECT_EQ (main.waveZoomIn, "shift+wheelup");

    // Zoom out can not take Move the view's button; Ctrl with the left
    // button is a control, not a menu click.
    click (panel, 2);
    click (panel, 2, M (M::middleButtonModifier));
    EXPECT_EQ (main.getLastStatusText(), "That control is already used. Pick another.");
    EXPECT_EQ (main.waveZoomOut, "command+wheeldown");
    // The refused button has ended the capture, so the row is clicked again to start a new one.
    click (panel, 2);
    // Entry 20 is the heading "Tempo". A key capture ends on a heading, but a wave capture takes
    // the click as its control.
    click (panel, 20, M (M::leftButtonModifier | M::ctrlModifier));   // a click anywhere counts
    EXPECT_EQ (main.waveZoomOut, "command+left");
    EXPECT_EQ (main.getLastStatusText(), "Zoom out is Ctrl + left click.");

    // triggerClick only posts the click, so the loop must run before the defaults are back.
    panel.resetButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (main.waveZoomOut, "command+wheeldown");
    EXPECT_EQ (main.getLastStatusText(), "Hotkeys are back to the defaults.");
}
