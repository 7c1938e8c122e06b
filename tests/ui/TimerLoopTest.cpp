#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// The program's timers run from the message loop's poll: no thread of their
// own, each timer still at its period, and nothing armed once no timer runs.
namespace
{
    struct LoopCounter : juce::Timer
    {
        int calls = 0;
        bool onMessageThread = true;
        void timerCallback() override
        {
            ++calls;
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
    auto& mm = *juce::MessageManager::getInstance();
    LoopCounter fast, slow;
    fast.startTimer (20);
    slow.startTimer (100);
    bool delayed = false;
    juce::Timer::callAfterDelay (30, [&delayed] { delayed = true; });

    // One started from another thread runs on the message thread.
    LoopCounter fromThread;
    std::thread ([&fromThread] { fromThread.startTimer (25); }).join();

    mm.runDispatchLoopUntil (600);
    fast.stopTimer();
    slow.stopTimer();
    fromThread.stopTimer();

    EXPECT_FALSE (hasThreadNamed ("JUCE Timer"));
    EXPECT_GE (fast.calls, 5);
    EXPECT_LE (fast.calls, 31);
    EXPECT_GE (slow.calls, 2);
    EXPECT_LE (slow.calls, 7);
    EXPECT_GT (fast.calls, slow.calls);
    EXPECT_GE (fromThread.calls, 4);
    EXPECT_TRUE (fast.onMessageThread && slow.onMessageThread && fromThread.onMessageThread);
    EXPECT_TRUE (delayed);

    // A restarted timer counts its period from the restart.
    LoopCounter restarted;
    restarted.startTimer (400);
    mm.runDispatchLoopUntil (200);
    restarted.startTimer (400);
    mm.runDispatchLoopUntil (300);
    EXPECT_EQ (restarted.calls, 0);
    mm.runDispatchLoopUntil (400);
    EXPECT_GE (restarted.calls, 1);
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

    struct RoundTimer : juce::Timer
    {
        Rounds& rounds;
        std::vector<double> times;
        std::vector<int> inRound;
        explicit RoundTimer (Rounds& r) : rounds (r) {}
        void timerCallback() override
        {
            times.push_back (juce::Time::getMillisecondCounterHiRes());
            inRound.push_back (rounds.mark());
        }
    };
}

// A timer of 20 ms or more that falls due a few milliseconds before a faster
// one waits for it, so that both share one wake of the loop; it never runs
// early, and the fast one (display frames) is never held back for it.
TEST (TimerLoop, SlowTimersShareTheRoundsOfAFastOne)
{
    Rounds rounds;
    RoundTimer frames (rounds), meter (rounds);
    frames.startTimer (16);
    meter.startTimer (30);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    frames.stopTimer();
    meter.stopTimer();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    ASSERT_GE (meter.times.size(), 20u);
    int shared = 0;
    for (size_t i = 1; i < meter.times.size(); ++i)
    {
        EXPECT_GE (meter.times[i] - meter.times[i - 1], 29.0) << "the meter ran early, call " << i;
        shared += std::find (frames.inRound.begin(), frames.inRound.end(), meter.inRound[i]) != frames.inRound.end() ? 1 : 0;
    }
    EXPECT_GE (shared, (int) (meter.times.size() - 1) * 3 / 4) << "of " << meter.times.size() - 1;
}
