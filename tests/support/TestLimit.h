#pragma once

// How long a test may still wait for what it needs. ctest ends a test after
// 300 s (tests/CMakeLists.txt); the wait helpers wait up to 270 s from the
// test's start, so that a loaded machine has all the time it takes while an
// event that never comes still ends the test with its own message.
// tests/main.cpp restarts the count as each test starts.

#include <juce_core/juce_core.h>

#include <atomic>

namespace testlimit
{
    inline constexpr double limitMs = 270000.0;

    inline std::atomic<double>& startMs()
    {
        static std::atomic<double> start { juce::Time::getMillisecondCounterHiRes() };
        return start;
    }

    inline void restart() { startMs() = juce::Time::getMillisecondCounterHiRes(); }

    // Milliseconds this test may still wait (0 once they are up).
    inline int remainingMs()
    {
        const auto left = startMs().load() + limitMs - juce::Time::getMillisecondCounterHiRes();
        return left > 0.0 ? (int) left : 0;
    }
}
