#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/MainHelpers.h"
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
        { "Saved work to x", false }, { "Looper cleared.", false }, { "Audio output is fine", false }, { "", false },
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
    EXPECT_EQ (main.getStatusLabelBounds(), juce::Rectangle<int> (108, 54, 384, 22));
    EXPECT_FALSE (main.isTipBarShown());

    main.setStatus ("Ready");
    EXPECT_TRUE (main.isStatusMarkVisible());
    EXPECT_EQ (main.getStatusMarkBounds(), juce::Rectangle<int> (108, 54, 16, 16));
    EXPECT_EQ (main.getStatusLabelBounds(), juce::Rectangle<int> (130, 54, 362, 22));
    EXPECT_TRUE (main.isTipBarShown());

    main.setStatusArea ({ 0, 0, 30, 28 });
    EXPECT_FALSE (main.isStatusMarkVisible());
    EXPECT_EQ (main.getStatusLabelBounds(), juce::Rectangle<int> (8, 4, 14, 22));

    main.setStatusArea ({ 0, 0, 7, 28 });
    EXPECT_TRUE (main.getStatusLabelBounds().isEmpty());
    main.setStatus ("Later");
    EXPECT_EQ (main.getLastStatusText(), "Later");
}

// A hover hint replaces the status text while tooltips are on and puts it
// back when the mouse leaves; status texts given meanwhile show afterwards.
TEST (StatusLine, HoverHintsFollowTheMouse)
{
    TempFolder data (true);
    MainHelpers::setSessionBool ("tooltipsOn", true);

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
    EXPECT_FALSE (MainHelpers::sessionBool ("tooltipsOn"));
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
    MainHelpers::setSessionBool ("tooltipsOn", true);

    juce::DocumentWindow window ("tips", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (true);
    auto* main = new MainComponent();
    window.setContentOwned (main, true);
    window.setVisible (true);

    juce::TextButton withTip ("Play"), withHover ("Rec");
    withTip.setTooltip ("Plays the clip");
    withHover.setTooltip ("JUCE tooltip that must not show");
    withTip.setBounds (100, 100, 80, 30);
    withHover.setBounds (300, 100, 80, 30);
    main->addAndMakeVisible (withTip);
    main->addAndMakeVisible (withHover);
    main->hintOnHover (withHover, "Records the input");
    main->setStatus ("Ready");

    auto* peer = main->getPeer();
    ASSERT_NE (peer, nullptr);
    auto t = juce::Time::getMillisecondCounter();
    auto moveTo = [&] (float x, float y)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { x, y }, {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, ++t);
    };
    auto settle = [&] (const juce::String& expected)
    {
        for (int i = 0; i < 60 && main->getStatusLineText() != expected; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (25);
        return main->getStatusLineText();
    };

    moveTo (120, 110);
    EXPECT_EQ (settle ("Plays the clip"), "Plays the clip");
    moveTo (600, 500);
    EXPECT_EQ (settle ("Ready"), "Ready");

    moveTo (320, 110);
    EXPECT_EQ (settle ("Records the input"), "Records the input");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200); // several polls
    EXPECT_EQ (main->getStatusLineText(), "Records the input");
    moveTo (600, 500);
    EXPECT_EQ (settle ("Ready"), "Ready");

    // Tooltips off: the poll puts nothing on the line.
    main->setTooltipsOn (false);
    moveTo (120, 110);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (main->getStatusLineText(), "Ready");
    main->removeChildComponent (&withTip);
    main->removeChildComponent (&withHover);
}
