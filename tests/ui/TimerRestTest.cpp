#include "ui/TimerRest.h"

#include <gtest/gtest.h>

namespace
{
    // A poll whose ticks report `busy` and whose wake test answers `wanted`.
    struct Poll : juce::Timer
    {
        explicit Poll (TimerRest::Kind kind = TimerRest::Kind::work) : rest (*this, [this] { return wanted; }, kind) {}
        ~Poll() override { rest.stop(); }
        void timerCallback() override
        {
            ++ticks;
            rest.tick (busy);
        }

        int ticks = 0;
        bool busy = false, wanted = false;
        TimerRest rest;
    };

    // Every drawing poll's window is seen again when a test ends.
    struct TimerRestTest : ::testing::Test
    {
        void TearDown() override { TimerRest::setWindowsSeen (true); }
    };
}

// Quiet ticks in a row rest the timer; a busy tick starts the count again;
// the watch starts it again at its period once its test passes.
TEST_F (TimerRestTest, RestsAfterQuietTicksAndTheWatchWakesIt)
{
    const int restingBefore = TimerRest::restingCount();
    Poll p;
    p.startTimer (700);
    for (int i = 0; i < 7; ++i)
        p.timerCallback();
    p.busy = true;
    p.timerCallback();
    p.busy = false;
    for (int i = 0; i < 7; ++i)
        p.timerCallback();
    EXPECT_TRUE (p.isTimerRunning());
    p.timerCallback();
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_TRUE (p.rest.isResting());
    EXPECT_EQ (TimerRest::restingCount(), restingBefore + 1);

    TimerRest::runWatchForTesting();
    EXPECT_FALSE (p.isTimerRunning());
    p.wanted = true;
    TimerRest::runWatchForTesting();
    EXPECT_TRUE (p.isTimerRunning());
    EXPECT_EQ (p.getTimerInterval(), 700);
    EXPECT_FALSE (p.rest.isResting());
    EXPECT_EQ (TimerRest::restingCount(), restingBefore);
}

// wake() and wakeAll() start a resting timer at once; stop() leaves the
// watch, which then never starts it; a tick called by hand on a stopped
// timer rests nothing.
TEST_F (TimerRestTest, WakeWakeAllAndStop)
{
    Poll a, b;
    a.startTimer (500);
    b.startTimer (300);
    for (int i = 0; i < 8; ++i)
    {
        a.timerCallback();
        b.timerCallback();
    }
    ASSERT_TRUE (a.rest.isResting() && b.rest.isResting());
    a.rest.wake();
    EXPECT_TRUE (a.isTimerRunning());
    EXPECT_FALSE (b.isTimerRunning());
    TimerRest::wakeAll();
    EXPECT_TRUE (b.isTimerRunning());
    EXPECT_EQ (b.getTimerInterval(), 300);

    for (int i = 0; i < 8; ++i)
        a.timerCallback();
    ASSERT_TRUE (a.rest.isResting());
    a.rest.stop();
    a.wanted = true;
    TimerRest::runWatchForTesting();
    TimerRest::wakeAll();
    EXPECT_FALSE (a.isTimerRunning());
    EXPECT_FALSE (a.rest.isResting());

    Poll byHand;
    for (int i = 0; i < 20; ++i)
        byHand.timerCallback();
    EXPECT_FALSE (byHand.rest.isResting());
}

// While no window is seen a drawing timer rests at its next tick, however
// busy, and the watch leaves it; when a window is seen again it runs. A
// timer doing more than drawing keeps going.
TEST_F (TimerRestTest, DrawingTimersRestWhileNoWindowIsSeen)
{
    Poll drawing (TimerRest::Kind::drawsOnly), working;
    drawing.startTimer (200);
    working.startTimer (200);
    drawing.busy = working.busy = true;
    drawing.wanted = working.wanted = true;

    TimerRest::setWindowsSeen (false);
    EXPECT_FALSE (TimerRest::windowsSeen());
    drawing.timerCallback();
    working.timerCallback();
    EXPECT_FALSE (drawing.isTimerRunning());
    EXPECT_TRUE (working.isTimerRunning());
    TimerRest::runWatchForTesting();
    TimerRest::wakeAll();
    EXPECT_FALSE (drawing.isTimerRunning());

    TimerRest::setWindowsSeen (true);
    EXPECT_TRUE (drawing.isTimerRunning());
    EXPECT_EQ (drawing.getTimerInterval(), 200);
}

// A component counts as shown in its window while it and every parent are
// visible and the top one is on the desktop.
TEST_F (TimerRestTest, ShownInTree)
{
    juce::Component top, middle, leaf;
    top.addAndMakeVisible (middle);
    middle.addAndMakeVisible (leaf);
    top.setBounds (0, 0, 100, 100);
    EXPECT_FALSE (TimerRest::shownInTree (leaf));   // not on the desktop
    top.addToDesktop (0);
    top.setVisible (true);
    EXPECT_TRUE (TimerRest::shownInTree (leaf));
    middle.setVisible (false);
    EXPECT_FALSE (TimerRest::shownInTree (leaf));
    EXPECT_TRUE (TimerRest::shownInTree (top));
    top.removeFromDesktop();
}
