// The message loop's timers as a playing window runs them: display frames
// every 16 ms and a meter every 30 ms, for two seconds of the loop. The
// meter waits up to 5 ms for the frame due just after it, so that both share
// one wake of the loop. Counters: "shared", the share of the meter's calls
// that ran in a round of the frames (near 1 on a quiet machine, lower where
// the loop wakes late); "rounds_per_s", the loop's wakes for timers a
// second; "meter_period_ms", the meter's mean period (30 and its waits);
// "meter_shortest_ms", its shortest period (never below 30 less a
// millisecond of the clock's rounding: a timer never runs early).

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <vector>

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

    void BM_MeterSharesTheFramesRounds (benchmark::State& state)
    {
        BenchMain::juceGui();
        auto& mm = *juce::MessageManager::getInstance();
        double shared = 0.0, roundsPerSecond = 0.0, period = 0.0, shortest = 0.0;
        for (auto _ : state)
        {
            Rounds rounds;
            RoundTimer frames (rounds), meter (rounds);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            frames.startTimer (16);
            meter.startTimer (30);
            mm.runDispatchLoopUntil (2000);
            frames.stopTimer();
            meter.stopTimer();
            const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            while (rounds.open)
                mm.runDispatchLoopUntil (5);

            int inFrameRounds = 0;
            shortest = 1.0e9;
            for (size_t i = 1; i < meter.times.size(); ++i)
            {
                shortest = std::min (shortest, meter.times[i] - meter.times[i - 1]);
                inFrameRounds += std::find (frames.inRound.begin(), frames.inRound.end(), meter.inRound[i]) != frames.inRound.end();
            }
            const auto calls = (double) meter.times.size() - 1.0;
            shared = calls > 0.0 ? inFrameRounds / calls : 0.0;
            period = calls > 0.0 ? (meter.times.back() - meter.times.front()) / calls : 0.0;
            roundsPerSecond = rounds.current / seconds;
        }
        state.counters["shared"] = shared;
        state.counters["rounds_per_s"] = roundsPerSecond;
        state.counters["meter_period_ms"] = period;
        state.counters["meter_shortest_ms"] = shortest;
    }
    BENCHMARK (BM_MeterSharesTheFramesRounds)->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (3)->UseRealTime();
}

ORVEX_BENCH_MAIN()
