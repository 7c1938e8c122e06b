#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "ui/TipBar.h"
#include "base/SettingsStore.h"
#include "support/CapturingLogger.h"
#include "support/TempFolder.h"

TEST (StatusLine, ErrorTextsAreLoggedOnceWhileShown)
{
    TempFolder data (true);
    MainComponent main;
    CapturingLogger log;

    for (int i = 0; i < 3; ++i)
        main.setStatus ("Audio output: no device");
    EXPECT_EQ (log.count ("  ERROR  Audio output: no device"), 1);

    main.setStatus ("Could not open A");
    main.setStatus ("Failed to write B");
    main.setStatus ("Could not open A");
    EXPECT_EQ (log.count ("  ERROR  Could not open A"), 2);
    EXPECT_EQ (log.count ("  ERROR  Failed to write B"), 1);

    main.setStatus ("Saved work to song.orvex");
    main.setStatus ("Looper cleared.");
    EXPECT_EQ (log.lines.size(), 4);
    EXPECT_EQ (main.getStatusLineText(), "Looper cleared.");

    struct Case { const char* text; bool error; };
    const Case cases[] = {
        { "Couldn't read the file", true }, { "CANNOT do that", true }, { "can't", true },
        { "Parse ERROR at line 3", true }, { "Unable to start", true }, { "The page did not open", true },
        { "Key not found", true }, { "INVALID name", true }, { "audio OUTPUT: busy", true },
        { "Not enough memory to duplicate Kick.", true },
        { "Saved work to x", false }, { "Looper cleared.", false }, { "Audio output is fine", false }, { "", false },
        // Good news that names a clip is no failure; a failure naming one still is.
        { "1 clip whose audio was missing is back: \"Error take\".", false },
        { "Could not read \"Kick\".", true }, { "\"Failed\" could not be read", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MainComponent::looksLikeError (c.text), c.error) << c.text;
}

TEST (StatusLine, LayoutOfMarkAndText)
{
    TempFolder data (true);
    MainComponent main;

    main.setStatusArea ({ 100, 50, 400, 28 });
    EXPECT_FALSE (main.isStatusMarkVisible()); // no text yet
    EXPECT_EQ (main.getStatusLabelBounds(), juce::Rectangle<int> (108, 54, 384, 24));
    EXPECT_FALSE (main.isTipBarShown());

    main.setStatus ("Ready");
    EXPECT_TRUE (main.isTipBarShown());
    main.setStatusArea ({ 100, 50, 400, 28 }); // the window laid the line out again for the message
    EXPECT_TRUE (main.isStatusMarkVisible());
    EXPECT_EQ (main.getStatusMarkBounds(), juce::Rectangle<int> (108, 54, 16, 16));
    EXPECT_EQ (main.getStatusLabelBounds(), juce::Rectangle<int> (130, 54, 362, 24));
    EXPECT_TRUE (main.isTipBarShown());

    main.setStatusArea ({ 0, 0, 30, 28 });
    EXPECT_FALSE (main.isStatusMarkVisible());
    EXPECT_EQ (main.getStatusLabelBounds(), juce::Rectangle<int> (8, 4, 14, 24));

    main.setStatusArea ({ 0, 0, 7, 28 });
    EXPECT_TRUE (main.getStatusLabelBounds().isEmpty());
    main.setStatus ("Later");
    EXPECT_EQ (main.getLastStatusText(), "Later");
}

// With tooltips off the line is there only while it has something to say:
// a message that comes after the last one was cleared brings the line
// back at once, and clearing it gives the room back.
TEST (StatusLine, AMessageAfterAClearedOneBringsTheLineBack)
{
    TempFolder data (true);
    MainComponent main;
    main.setTooltipsOn (false);
    main.setSize (1000, 800);
    main.setStatus ("Ready");
    ASSERT_TRUE (main.isTipBarShown());
    ASSERT_FALSE (main.getStatusLabelBounds().isEmpty());

    for (const juce::String text : { "Saved work to a.ovx",
                                      "Match: the target could not be reached. The Chain's Limiter pushed 0.0 dB; "
                                      "the mix will read about -27.0 LUFS." })
    {
        SCOPED_TRACE (text);
        main.setStatus ({});
        EXPECT_FALSE (main.isTipBarShown());
        EXPECT_TRUE (main.getStatusLabelBounds().isEmpty());
        main.setStatus (text);
        EXPECT_TRUE (main.isTipBarShown());
        const auto shown = main.getStatusLabelBounds();
        EXPECT_GT (shown.getWidth(), 500);
        EXPECT_GE (shown.getHeight(), 14);
        EXPECT_TRUE (main.getLocalBounds().contains (shown));
    }
}

// A hover hint replaces the status text while tooltips are on and puts it
// back when the mouse leaves; status texts given meanwhile show afterwards.
TEST (StatusLine, HoverHintsFollowTheMouse)
{
    TempFolder data (true);
    SettingsStore::setSessionBool ("tooltipsOn", true);

    juce::DocumentWindow window ("hover", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (true);
    auto* mainOwned = new MainComponent();
    window.setContentOwned (mainOwned, true);
    window.setVisible (true);
    MainComponent& main = *mainOwned;
    ASSERT_TRUE (main.areTooltipsOn());
    juce::Component button, inner;
    button.setBounds (100, 100, 120, 40);
    inner.setBounds (10, 10, 20, 20);
    button.addAndMakeVisible (inner);
    main.addAndMakeVisible (button);
    main.hintOnHover (button, "Starts the recording");
    main.setStatus ("Ready");

    auto* peer = main.getPeer();
    ASSERT_NE (peer, nullptr);
    auto t = juce::Time::getMillisecondCounter();
    auto moveTo = [&] (float x, float y)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { x, y }, {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, ++t);
    };

    moveTo (10, 10);
    EXPECT_EQ (main.getStatusLineText(), "Ready");
    moveTo (150, 120);
    EXPECT_EQ (main.getStatusLineText(), "Starts the recording");
    EXPECT_TRUE (main.isHintShowing());

    moveTo (115, 115); // onto the button's own child: the hint stays
    EXPECT_EQ (main.getStatusLineText(), "Starts the recording");

    main.setStatus ("Recording");
    EXPECT_EQ (main.getStatusLineText(), "Starts the recording");
    moveTo (500, 500);
    EXPECT_EQ (main.getStatusLineText(), "Recording");
    EXPECT_FALSE (main.isHintShowing());

    // Switching tooltips off while a hint shows puts the status back at once,
    // and hover registrations then show nothing.
    moveTo (150, 120);
    EXPECT_TRUE (main.isHintShowing());
    main.setTooltipsOn (false);
    EXPECT_EQ (main.getStatusLineText(), "Recording");
    EXPECT_FALSE (SettingsStore::sessionBool ("tooltipsOn"));
    moveTo (500, 500);
    moveTo (150, 120);
    EXPECT_EQ (main.getStatusLineText(), "Recording");
    main.showHint ("ignored");
    EXPECT_FALSE (main.isHintShowing());

}

// JUCE tooltips reach the line through the 80 ms poll, but never over a
// component with a hover hint of its own.
TEST (StatusLine, TooltipsOfControlsArePolledIntoTheLine)
{
    TempFolder data (true);
    SettingsStore::setSessionBool ("tooltipsOn", true);

    juce::DocumentWindow window ("tips", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (true);
    auto* main = new MainComponent();
    window.setContentOwned (main, true);
    window.setVisible (true);
    auto& tips = main->getTipBar();

    juce::TextButton withTip ("Play"), withHover ("Rec"), plain ("Stop");
    juce::Label insideHover;
    withTip.setTooltip ("Plays the clip");
    withHover.setTooltip ("JUCE tooltip that must not show");
    main->addAndMakeVisible (withTip);
    main->addAndMakeVisible (withHover);
    main->addAndMakeVisible (plain);
    withHover.addAndMakeVisible (insideHover);
    main->hintOnHover (withHover, "Records the input");
    main->setStatus ("Ready");

    tips.poll (&withTip);
    EXPECT_EQ (main->getStatusLineText(), "Plays the clip");
    EXPECT_TRUE (main->isHintShowing());
    main->setStatus ("Stopped"); // remembered, shown when the tooltip ends
    EXPECT_EQ (main->getStatusLineText(), "Plays the clip");
    tips.poll (&plain);
    EXPECT_EQ (main->getStatusLineText(), "Stopped");
    EXPECT_FALSE (main->isHintShowing());

    // Over a registered component (or its child) the poll leaves its hint alone.
    main->showHint ("Records the input");
    tips.poll (&insideHover);
    tips.poll (&withHover);
    EXPECT_EQ (main->getStatusLineText(), "Records the input");
    tips.poll (nullptr);
    EXPECT_EQ (main->getStatusLineText(), "Records the input");
    main->clearHint();

    // A component of another window gives no tooltip.
    juce::DocumentWindow other ("other", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    juce::TextButton foreign;
    foreign.setTooltip ("Not ours");
    other.setContentNonOwned (&foreign, false);
    tips.poll (&foreign);
    EXPECT_EQ (main->getStatusLineText(), "Stopped");

    // Tooltips off: the poll ends a tooltip hint and puts nothing on the line.
    tips.poll (&withTip);
    EXPECT_EQ (main->getStatusLineText(), "Plays the clip");
    main->setTooltipsOn (false);
    EXPECT_EQ (main->getStatusLineText(), "Stopped");
    tips.poll (&withTip);
    EXPECT_EQ (main->getStatusLineText(), "Stopped");
    other.clearContentComponent();
    main->removeChildComponent (&withTip);
    main->removeChildComponent (&withHover);
    main->removeChildComponent (&plain);
}

// The status line draws what hangs below the baseline: the underscores of
// an export path are there, not cut off at the bottom of the line.
TEST (StatusLine, UnderscoresBelowTheBaselineAreDrawn)
{
    TempFolder data (true);
    MainComponent main;
    main.setSize (1280, 800);
    main.setStatus ("Ready");
    main.resized();
    ASSERT_TRUE (main.isTipBarShown());
    const auto box = main.getStatusLabelBounds();
    ASSERT_FALSE (box.isEmpty());

    // Capitals stand on the baseline and nothing of them hangs below it:
    // what is drawn below their lowest row are the underscores.
    const auto shot = [&] (const juce::String& text)
    {
        main.setStatus (text);
        return main.createComponentSnapshot (box.expanded (0, 8).getIntersection (main.getLocalBounds()), true, 1.0f);
    };
    const auto lowestLitRow = [] (const juce::Image& image)
    {
        int lowest = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.3f)
                    lowest = y;
        return lowest;
    };
    const int baseline = lowestLitRow (shot ("EXPORTED TO MIX OF THE DAY.WAV"));
    ASSERT_GE (baseline, 0);
    const auto with = shot ("EXPORTED TO MIX_____OF_____THE_____DAY.WAV");
    int below = 0;
    for (int y = baseline + 1; y < with.getHeight(); ++y)
        for (int x = 0; x < with.getWidth(); ++x)
            if (with.getPixelAt (x, y).getBrightness() > 0.3f)
                ++below;
    // Three runs of five underscores, each at least one solid pixel row.
    EXPECT_GE (below, 3 * 5 * 6) << "pixels below the baseline: " << below << "; the line's box is " << box.toString();
}

// A start's notices hold the line: the routine hint waits behind them, a
// second notice joins the first, and the answer to a command replaces them.
TEST (StatusLine, StartNoticesHoldTheLineAndJoin)
{
    TempFolder data (true);
    MainComponent main;
    main.showRoutineStatus ("Play a sound.");
    EXPECT_EQ (main.getStatusLineText(), "Play a sound.");
    main.showStartNotice ("The list was repaired.");
    main.showRoutineStatus ("Play a sound.");
    EXPECT_EQ (main.getStatusLineText(), "The list was repaired.");
    main.showStartNotice ("AI control could not start.");
    EXPECT_EQ (main.getStatusLineText(), "The list was repaired. AI control could not start.");
    main.setStatus ("Looper cleared.");
    EXPECT_EQ (main.getStatusLineText(), "Looper cleared.");
    main.showStartNotice ("Another copy of Orvex is using the same data.");
    EXPECT_EQ (main.getStatusLineText(), "Another copy of Orvex is using the same data.");
}

// On a busy machine the window can show seconds after the set-up gave its
// notice. The notice is then held for its whole time from when the window
// shows it, and the routine hint comes back after that.
TEST (StatusLine, ANoticeGivenBeforeTheWindowShowsIsHeldFromThen)
{
    TempFolder data (true);
    MainComponent main;
    main.setSize (900, 600);
    main.showRoutineStatus ("Play a sound.");
    const juce::String notice = "The clip list was damaged.";
    main.showStartNotice (notice);
    main.addToDesktop (0);

    // The rest of a slow set-up, with the window not yet shown.
    auto* messages = juce::MessageManager::getInstance();
    messages->runDispatchLoopUntil (2500);
    ASSERT_EQ (main.getStatusLineText(), notice);
    const auto shownAt = juce::Time::getMillisecondCounter();
    main.setVisible (true);

    // Wait for the hold to end; it ended before it was seen to.
    const auto limit = shownAt + 60000;
    while (main.getStatusLineText() == notice && juce::Time::getMillisecondCounter() < limit)
        messages->runDispatchLoopUntil (20);
    const auto seenEnded = juce::Time::getMillisecondCounter();
    main.removeFromDesktop();
    ASSERT_EQ (main.getStatusLineText(), "Play a sound.") << "the notice's hold did not end";
    EXPECT_GE ((int) (seenEnded - shownAt), MainComponent::startNoticeMs)
        << "the notice was on screen for less than its whole time";
}

// Undo and Redo answer on the line also while a hover hint covers it.
TEST (StatusLine, UndoAndRedoAnswerOverAHint)
{
    TempFolder data (true);
    MainComponent main;
    main.setTooltipsOn (true);
    HistoryEntry step;
    step.kind = HistoryEntry::Kind::keyboard;
    step.keys = main.keyboardSynth.takeSnapshot();
    main.pushHistory (std::move (step));

    const struct { juce::KeyPress key; const char* answer; } cases[] = {
        { juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0), "Undid the keyboard change." },
        { juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0), "Redid the keyboard change." },
        { juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0), "Nothing to redo." },
    };
    for (const auto& c : cases)
    {
        main.showHint ("Drag a clip onto a track.");
        ASSERT_TRUE (main.keyPressed (c.key)) << c.answer;
        EXPECT_EQ (main.getStatusLineText(), c.answer);
        EXPECT_FALSE (main.isHintShowing()) << c.answer;
    }
}
