#include "support/TestLimit.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The program's timers run from the message loop's poll: no thread of their
// own, each timer still at its period, and nothing armed once no timer runs.
namespace
{
    // The loop's own clock: whole milliseconds of CLOCK_MONOTONIC. A timer
    // started at a time read before its start never runs before that time
    // and its period, however late the loop runs.
    juce::int64 loopMs()
    {
        timespec t;
        clock_gettime (CLOCK_MONOTONIC, &t);
        return (juce::int64) t.tv_sec * 1000 + t.tv_nsec / 1000000;
    }

    // Runs the message loop until the condition holds, as long as the
    // machine takes (within the test's limit).
    bool loopUntil (const std::function<bool()>& done)
    {
        while (! done())
        {
            if (testlimit::remainingMs() == 0)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        return true;
    }

    struct LoopCounter : juce::Timer
    {
        int calls = 0;
        juce::int64 lastCallMs = 0;
        bool onMessageThread = true;
        void timerCallback() override
        {
            ++calls;
            lastCallMs = loopMs();
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }
    };

    bool hasThreadNamed (const std::string& name)
    {
        for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
        {
            std::string comm;
            std::getline (std::ifstream (task.path() / "comm"), comm);
            if (comm == name)
                return true;
        }
        return false;
    }

    // The timerfds of this process: how many, and how many are armed.
    std::pair<int, int> loopTimerFds()
    {
        int count = 0, armed = 0;
        for (const auto& fd : std::filesystem::directory_iterator ("/proc/self/fdinfo"))
        {
            std::ifstream info (fd.path());
            bool isTimer = false, isArmed = false;
            for (std::string line; std::getline (info, line);)
            {
                isTimer = isTimer || line.rfind ("clockid:", 0) == 0;
                if (line.rfind ("it_value:", 0) == 0)
                    isArmed = line.find ("(0, 0)") == std::string::npos;
            }
            count += isTimer ? 1 : 0;
            armed += isTimer && isArmed ? 1 : 0;
        }
        return { count, armed };
    }
}

TEST (TimerLoop, TimersKeepTheirPeriodsWithoutAThreadAndDisarmWhenStopped)
{
    LoopCounter fast, slow;
    const auto started = loopMs();
    fast.startTimer (20);
    slow.startTimer (100);
    bool delayed = false;
    juce::Timer::callAfterDelay (30, [&delayed] { delayed = true; });

    // One started from another thread runs on the message thread.
    LoopCounter fromThread;
    std::thread ([&fromThread] { fromThread.startTimer (25); }).join();

    // Each at its own period: the fast one runs more often than the slow one.
    EXPECT_TRUE (loopUntil ([&] { return slow.calls >= 2 && fast.calls > slow.calls + 2 && fromThread.calls >= 4 && delayed; }))
        << fast.calls << " fast, " << slow.calls << " slow, " << fromThread.calls << " from a thread";
    const auto elapsed = loopMs() - started;
    fast.stopTimer();
    slow.stopTimer();
    fromThread.stopTimer();

    EXPECT_FALSE (hasThreadNamed ("JUCE Timer"));
    // None runs more often than its period allows.
    EXPECT_LE (fast.calls, elapsed / 20) << elapsed << " ms";
    EXPECT_LE (slow.calls, elapsed / 100) << elapsed << " ms";
    EXPECT_LE (fromThread.calls, elapsed / 25) << elapsed << " ms";
    EXPECT_TRUE (fast.onMessageThread && slow.onMessageThread && fromThread.onMessageThread);

    // A restarted timer counts its period from the restart.
    LoopCounter restarted;
    restarted.startTimer (400);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    const auto restartedAt = loopMs();
    restarted.startTimer (400);
    EXPECT_TRUE (loopUntil ([&] { return restarted.calls >= 1; }));
    EXPECT_GE (restarted.lastCallMs, restartedAt + 400);
    restarted.stopTimer();

    // With every timer stopped, the loop's timer is disarmed: nothing wakes.
    const auto [count, armed] = loopTimerFds();
    EXPECT_GE (count, 1);
    EXPECT_EQ (armed, 0);
}

namespace
{
    // Which round of timers each call ran in: the first call of a round
    // starts a new one and posts a message that ends it, which the loop
    // handles after the round and before the next one.
    struct Rounds
    {
        int current = 0;
        bool open = false;

        int mark()
        {
            if (! open)
            {
                open = true;
                ++current;
                juce::MessageManager::callAsync ([this] { open = false; });
            }
            return current;
        }
    };

    // A timer's first call: its round and when it came.
    struct FirstCall : juce::Timer
    {
        Rounds& rounds;
        int round = 0;
        juce::int64 atMs = 0;
        explicit FirstCall (Rounds& r) : rounds (r) {}
        void timerCallback() override
        {
            if (round == 0)
            {
                round = rounds.mark();
                atMs = loopMs();
            }
        }
    };
}

// A timer of 20 ms or more that falls due a few milliseconds before another
// waits for it, so that both share one wake of the loop; it never runs early,
// never waits beyond its few milliseconds, and a fast timer (display frames)
// is never held back. Two timers are started together (the one due later
// first) and their first calls are compared: the loop decides their round
// when it is armed, so a late wake changes nothing of a shared round, while
// a round that is meant to be apart can be joined by a late wake: those
// starts are made again until the loop wakes in time. The share of rounds
// the meters and frames share while the loop runs is measured by
// bench/timer_loop_bench.
TEST (TimerLoop, SlowTimersWaitForTheRoundOfATimerDueJustAfterThemButNeverRunEarly)
{
    struct Start
    {
        const char* what;
        int first, second; // periods, due in this order
        bool shareRound;
    };
    const Start starts[] = {
        { "a meter waits 2 ms for the next timer", 30, 32, true },
        { "a meter does not wait 6 ms", 30, 36, false },
        { "display frames do not wait for a meter due 4 ms after them", 16, 20, false },
    };

    Rounds rounds;
    for (const auto& start : starts)
    {
        SCOPED_TRACE (start.what);
        // A shared round is asked of several starts, since a late wake would
        // join the rounds even without the wait; rounds apart once.
        int shared = 0, attempts = 0;
        bool apart = false;
        while (start.shareRound ? shared < 5 : ! apart)
        {
            ASSERT_GT (testlimit::remainingMs(), 0) << "in " << attempts << " starts the loop never woke in time";
            ++attempts;
            FirstCall first (rounds), second (rounds);
            const auto before = loopMs();
            second.startTimer (start.second);
            first.startTimer (start.first);
            const auto after = loopMs();
            ASSERT_TRUE (loopUntil ([&] { return first.round != 0 && second.round != 0; }));
            first.stopTimer();
            second.stopTimer();

            EXPECT_GE (first.atMs, before + start.first) << "ran early";
            EXPECT_GE (second.atMs, before + start.second) << "ran early";
            if (after - before > 1)
                continue; // the two starts were apart themselves
            if (start.shareRound)
            {
                ASSERT_EQ (first.round, second.round) << "the first ran alone " << first.atMs - before << " ms after the start, "
                                                      << second.atMs - first.atMs << " ms before the second";
                ++shared;
            }
            apart = first.round != second.round;
        }
    }
    ASSERT_TRUE (loopUntil ([&] { return ! rounds.open; }));
}
