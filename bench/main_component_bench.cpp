// Building and tearing down the main component on a data folder whose
// "session.json" holds 150 stored settings (the browser's own process is
// not started here). Also counts how often "session.json" is read per
// construction and per phase.

#include "app/MainComponent.h"
#include "SessionSeed.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <sys/inotify.h>
#include <unistd.h>

namespace
{
    struct Setup : BenchMain::ScratchFixture
    {
        Setup()
        {
            storeAbsentSessionKeys (150);
        }
    };

    Setup& setup() { return BenchMain::fixture<Setup>(); }

    void BM_ConstructAndDestroy (benchmark::State& state)
    {
        setup();
        for (auto _ : state)
        {
            auto main = std::make_unique<MainComponent>();
            benchmark::DoNotOptimize (main.get());
            main.reset();
        }
    }
    BENCHMARK (BM_ConstructAndDestroy)->Unit (benchmark::kMillisecond)->Iterations (5)->Repetitions (3)
        ->ReportAggregatesOnly (true);

    // Reads of "session.json" (file opens for reading) during one
    // construction, the most in any one phase as a counter.
    void BM_SessionReadsPerPhase (benchmark::State& state)
    {
        auto& s = setup();
        const int fd = ::inotify_init1 (IN_NONBLOCK);
        ::inotify_add_watch (fd, s.folder.getChildFile ("session.json").getFullPathName().toRawUTF8(), IN_OPEN);
        auto drain = [fd]
        {
            int opens = 0;
            alignas (inotify_event) char buffer[4096];
            for (;;)
            {
                const auto n = ::read (fd, buffer, sizeof (buffer));
                if (n <= 0)
                    return opens;
                for (char* p = buffer; p < buffer + n;)
                {
                    auto* e = reinterpret_cast<inotify_event*> (p);
                    opens += (e->mask & IN_OPEN) != 0 ? 1 : 0;
                    p += sizeof (inotify_event) + e->len;
                }
            }
        };
        int most = 0, total = 0;
        for (auto _ : state)
        {
            drain();
            most = total = 0;
            MainComponent::phaseHook = [&] (MainComponent&, int)
            {
                const int opens = drain();
                most = std::max (most, opens);
                total += opens;
            };
            auto main = std::make_unique<MainComponent>();
            MainComponent::phaseHook = nullptr;
            main.reset();
        }
        ::close (fd);
        state.counters["most_reads_in_a_phase"] = most;
        state.counters["reads_in_construction"] = total;
    }
    BENCHMARK (BM_SessionReadsPerPhase)->Unit (benchmark::kMillisecond)->Iterations (1);
}

ORVEX_BENCH_MAIN()
