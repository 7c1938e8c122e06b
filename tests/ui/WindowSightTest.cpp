#include "support/TestLimit.h"
#include "ui/WindowSight.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = testlimit::remainingMs())
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
        return true;
    }
}

TEST (WindowSight, SeenOnlyWhileMappedAndNotFullyObscured)
{
    struct Case { bool mapped, obscured, seen; };
    for (auto c : { Case { true, false, true }, Case { true, true, false }, Case { false, false, false }, Case { false, true, false } })
        EXPECT_EQ (WindowSight::seenFrom (c.mapped, c.obscured), c.seen);
}

// The X server's reports on a real window: another window over all of it,
// then gone; the window unmapped, then mapped again. Each change is reported once.
TEST (WindowSight, CoveredOrHiddenWindowIsNotSeen)
{
    // Other tests' windows share this display and mostly open at its top
    // left or centre: this one keeps to the bottom right corner, out of
    // their way.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    juce::Component window;
    window.setBounds (screen.getRight() - 320, screen.getBottom() - 220, 300, 200);
    window.setOpaque (true);
    std::vector<bool> reports;
    WindowSight sight (window, [&reports] (bool seen) { reports.push_back (seen); });
    EXPECT_TRUE (sight.isSeen());   // no native window yet
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return window.getPeer() != nullptr; }));
    EXPECT_TRUE (pumpUntil ([&] { return sight.isSeen(); }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_TRUE (sight.isSeen());
    reports.clear();   // (the window may have been found before it was mapped)

    {
        juce::Component cover;
        cover.setOpaque (true);
        cover.setBounds (window.getBounds().expanded (50));
        cover.addToDesktop (0);
        cover.setVisible (true);
        cover.toFront (false);
        EXPECT_TRUE (pumpUntil ([&] { return ! sight.isSeen(); }));
    }
    EXPECT_TRUE (pumpUntil ([&] { return sight.isSeen(); }));

    // Unmapped from outside, as a window manager does when it minimises a
    // window, then mapped again.
    const auto native = juce::String ((juce::uint64) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle());
    const auto xdotool = [&native] (const char* command)
    {
        juce::ChildProcess p;
        return p.start (juce::StringArray { "xdotool", command, native }) && p.waitForProcessToFinish (testlimit::remainingMs()) && p.getExitCode() == 0;
    };
    ASSERT_TRUE (xdotool ("windowunmap"));
    EXPECT_TRUE (pumpUntil ([&] { return ! sight.isSeen(); }));
    ASSERT_TRUE (xdotool ("windowmap"));
    EXPECT_TRUE (pumpUntil ([&] { return sight.isSeen(); }));
    EXPECT_EQ (reports, (std::vector<bool> { false, true, false, true }));
    window.removeFromDesktop();
}
