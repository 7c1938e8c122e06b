/*
 * Feeds key presses straight into a MainComponent and checks what they do to playback, clips, the
 * pencil and the status text. A press is a plain KeyPress given to keyPressed, and a key counts as
 * held until keyStateChanged (false) reports it up, so tests that press one key twice depend on
 * that call between the presses. Only the typing test needs a real window with keyboard focus. The
 * caption test sends no keys: it asks which points of the menu row drag the window, and paints the
 * caption buttons into pictures to read single pixels.
 */
#include "app/CaptionButton.h"
#include "app/MainComponent.h"
#include "support/TempFolder.h"
#include "support/TransportClockReset.h"
#include "support/UiTestSupport.h"
#include "support/TestClips.h"

#include <gtest/gtest.h>

using namespace TestTools;

namespace
{
    // Runs the message loop for the given milliseconds, so that queued window and focus messages
    // arrive before the next check.
    void pump (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    const juce::KeyPress space (juce::KeyPress::spaceKey);
    const juce::KeyPress copyKey ('c', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress pasteKey ('v', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress duplicateKey ('d', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress undoKey ('z', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress findKey ('f', juce::ModifierKeys::commandModifier, 0);

    Clip clipWithAudio (const juce::String& id) { return TestTools::toneClip (id); }

    // Members are built from top to bottom and destroyed in reverse, so main is created after the
    // clock and the folder and is gone before either of them.
    struct MainKeys : ::testing::Test
    {
        TransportClockReset clock;
        ::TempFolder data { true };
        MainComponent main;

        // A test can end with the sequencer still running, so it is stopped here while main is
        // still whole.
        void TearDown() override { main.drumRack.setPlaying (false); }
    };

    // A main component whose menu bar has titles, for the caption test.
    struct TitledMain : MainComponent
    {
        juce::StringArray getMenuBarNames() override { return { "File", "Edit", "View" }; }
    };
}

TEST_F (MainKeys, PlayKeyActsOncePerPressAndDrivesTheSequencerWhileSeqIsOpen)
{
    // With Seq open, the first press starts the sequencer. The second comes while playKeyHeld is
    // set: it is accepted but toggles nothing. Only after the release does the third press stop
    // playback.
    main.deviceOpen[MainComponent::sectionSeq] = true;
    EXPECT_TRUE (main.keyPressed (space));
    EXPECT_TRUE (main.drumRack.isPlaying());
    EXPECT_TRUE (main.keyPressed (space));   // the key is still held: a repeat
    EXPECT_TRUE (main.drumRack.isPlaying());
    EXPECT_FALSE (main.keyStateChanged (false));
    EXPECT_FALSE (main.playKeyHeld);
    EXPECT_TRUE (main.keyPressed (space));
    EXPECT_FALSE (main.drumRack.isPlaying());
    // Without this release the presses below would count as repeats of the last one.
    main.keyStateChanged (false);

    // Without Seq the key needs a selected clip, and no take recording.
    main.deviceOpen[MainComponent::sectionSeq] = false;
    EXPECT_FALSE (main.keyPressed (space));
    main.insertClip (0, clipWithAudio ("a"));
    main.selectClipRow (0);
    // Setting the flag directly avoids a real take. Space is refused while it is set, even with a
    // clip selected, and works again once it is cleared.
    main.recording = true;
    EXPECT_FALSE (main.keyPressed (space));
    main.recording = false;
    EXPECT_TRUE (main.keyPressed (space));
    EXPECT_TRUE (main.playKeyHeld);
    EXPECT_FALSE (main.drumRack.isPlaying());
}

TEST_F (MainKeys, CopyPasteAndDuplicateWithNothingSelected)
{
    EXPECT_TRUE (main.keyPressed (copyKey));
    // The first check builds the hint from the current binding; the second pins the whole text, so
    // a wrong label from hotkeyText can not hide on both sides.
    EXPECT_EQ (main.getLastStatusText(), main.hotkeyText (Hotkeys::duplicate) + " duplicates the selected clip.");
    EXPECT_EQ (main.getLastStatusText(), "Ctrl + D duplicates the selected clip.");

    // With the roll open the same keys are about notes and steps. Cut gives the same hint as copy
    // when nothing is selected.
    main.deviceOpen[MainComponent::sectionRoll] = true;
    EXPECT_TRUE (main.keyPressed (juce::KeyPress ('x', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (main.getLastStatusText(), "Select notes or steps to copy.");
    EXPECT_TRUE (main.keyPressed (pasteKey));
    EXPECT_EQ (main.getLastStatusText(), "Copy notes or steps before pasting.");

    main.insertClip (0, clipWithAudio ("a"));
    main.selectClipRow (0);
    EXPECT_TRUE (main.keyPressed (duplicateKey));
    EXPECT_EQ (main.clips.size(), 2u);

    // Undo is still handled here, but the duplicated clip leaves it nothing to take back.
    EXPECT_TRUE (main.keyPressed (undoKey));
    EXPECT_EQ (main.getLastStatusText(), "Nothing to undo.");
    // A key with no binding returns false, so that it can be handled elsewhere.
    EXPECT_FALSE (main.keyPressed (juce::KeyPress ('q', 0, 'q')));
}

TEST_F (MainKeys, WhileTypingOnlyKeysWithModifiersActAndTheFindFieldKeepsItsKey)
{
    main.setSize (1400, 900);
    main.addToDesktop (0);
    main.setVisible (true);
    main.toFront (true);
    pump (100);
    auto& address = main.getAddressField();
    // Focus can arrive late, so it is asked for up to 20 times with 50 ms each, about one second
    // in all. If it never comes the test is skipped, not failed.
    for (int tries = 0; tries < 20 && juce::Component::getCurrentlyFocusedComponent() != &address; ++tries)
    {
        main.toFront (true);
        address.grabKeyboardFocus();
        pump (50);
    }
    if (juce::Component::getCurrentlyFocusedComponent() != &address)
        GTEST_SKIP() << "no keyboard focus on this display";

    // Plain B and space are text for the address field, so both are refused and the pen key is not
    // marked as held.
    EXPECT_FALSE (main.keyPressed (juce::KeyPress ('b', 0, 'b')));
    EXPECT_FALSE (main.penKeyHeld);
    EXPECT_FALSE (main.keyPressed (space));
    EXPECT_TRUE (main.keyPressed (findKey));
    EXPECT_TRUE (main.findBarOpen);

    // The find field selects its text on the find key, also a rebound one.
    main.hotkeys[Hotkeys::find] = "alt+f";
    auto& find = main.getFindField();
    find.setText ("kick", false);
    // The selection is emptied first, so the range 0 to 4, all of "kick", can only come from the
    // key press.
    find.setHighlightedRegion ({ 0, 0 });
    EXPECT_TRUE (find.keyPressed (juce::KeyPress ('f', juce::ModifierKeys::altModifier, 0)));
    EXPECT_EQ (find.getText(), "kick");
    EXPECT_EQ (find.getHighlightedRegion(), juce::Range<int> (0, 4));
    main.removeFromDesktop();
}

TEST_F (MainKeys, PenKeyTogglesTheSharedPencilOncePerPress)
{
    const juce::KeyPress pen ('b', 0, 'b');
    // The sequencer's pencil is read before the press, and the roll's value is then expected to be
    // its opposite.
    const bool sequencerPencil = main.drumRack.getPencil();
    main.keyboardSynth.setRollPencil (false);
    EXPECT_TRUE (main.keyPressed (pen));
    EXPECT_EQ (main.keyboardSynth.rollPencil.load(), ! sequencerPencil);
    const bool after = main.keyboardSynth.rollPencil.load();
    EXPECT_TRUE (main.keyPressed (pen));   // held
    EXPECT_EQ (main.keyboardSynth.rollPencil.load(), after);
    main.keyStateChanged (false);
    main.keyboardSynth.setRollPencil (true);
    EXPECT_TRUE (main.keyPressed (pen));
    EXPECT_FALSE (main.keyboardSynth.rollPencil.load());
}

TEST (MainCaption, TheEmptyMenuRowDragsTheWindowAndTitlesDoNot)
{
    ::TempFolder data { true };
    TitledMain main;
    main.setSize (1400, 900);
    main.resized();
    int titles = 0;
    const auto names = main.getMenuBarNames();
    // The summed widths give the x where the last title ends; the points below are placed just
    // left and right of it.
    for (int i = 0; i < names.size(); ++i)
        titles += main.getLookAndFeel().getMenuBarItemWidth (main.menuBar, i, names[i]);
    ASSERT_GT (titles, 0);

    EXPECT_FALSE (main.isCaptionArea ({ 5, 16 }));              // on "File"
    EXPECT_FALSE (main.isCaptionArea ({ titles - 2, 16 }));     // on the last title
    EXPECT_TRUE (main.isCaptionArea ({ titles + 4, 16 }));      // right of it
    EXPECT_FALSE (main.isCaptionArea ({ titles + 4, 400 }));    // below the menu row

    // The caption buttons exist hidden and draw thin glyphs: grey at rest,
    // white under the mouse, close in red.
    ASSERT_EQ (main.captionButtons.size(), 3);
    for (auto* b : main.captionButtons)
        EXPECT_FALSE (b->isVisible());
    // Paints one button at 80 by 40, so its centre is at 40, 20. Hover and press are passed in as
    // flags, so no mouse is needed.
    auto paintOf = [&] (int kind, bool over, bool down)
    {
        auto& button = *dynamic_cast<MainComponent::CaptionButton*> (main.captionButtons[kind]);
        button.setSize (80, 40);
        return UiTest::picture (80, 40, [&] (juce::Graphics& g) { button.paintButton (g, over, down); });
    };
    // The glyph covers the centre, while five pixels lower the alpha (the top 8 bits) is zero: at
    // rest no background is painted.
    const auto pixels = UiTest::pixelsAt (paintOf (0, false, false), { { 40, 20 }, { 40, 25 } });
    EXPECT_EQ (pixels[0], 0xff9197a1u) << UiTest::hex (pixels[0]);
    EXPECT_EQ (pixels[1] >> 24, 0u);
    EXPECT_EQ (UiTest::pixelAt (paintOf (0, true, false), 40, 20), 0xffffffffu);
    // Being pressed is enough for white, even without the mouse over the button.
    EXPECT_EQ (UiTest::pixelAt (paintOf (1, false, true), 17, 20), 0xffffffffu);
    const auto cross = UiTest::pixelAt (paintOf (2, true, false), 40, 20);
    // The centre of the cross may be partly transparent, so the colour is compared with full alpha
    // forced on, and the real alpha is checked separately to be above 0x40.
    EXPECT_TRUE (UiTest::near (cross | 0xff000000u, 0xffef0101u, 8) && (cross >> 24) > 0x40) << UiTest::hex (cross);
}
