#include "support/TestLimit.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A window on a display that names no refresh rate (the test's X server)
// calls its frame listeners at most 60 times a second, the rate of a common
// screen, and still calls them steadily.
TEST (FrameRate, DisplayWithoutARateGetsSixtyFramesASecond)
{
    juce::Component window;
    window.setSize (200, 100);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    if (display->verticalFrequencyHz.value_or (0.0) >= 1.0)
        GTEST_SKIP() << "this display names its rate";

    int frames = 0;
    juce::VBlankAttachment attachment (&window, [&frames] { ++frames; });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    frames = 0;
    // A second's frames, however long the machine takes for them: never
    // more than 60 a second (a frame never comes early).
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (frames < 60 && testlimit::remainingMs() > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    EXPECT_GE (frames, 60) << "the frames stopped";
    EXPECT_LE (frames, (int) (64.0 * seconds) + 2);   // JUCE's own default is 100 a second
}
