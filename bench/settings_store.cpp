// Cost of the settings store on a realistic "session.json" of 150 keys:
// one whole load plus a getter (what every getter pays), a getter on a warm
// file, and a setter that rewrites the file.
#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include "base/SettingsStore.h"
#include "BenchMain.h"

namespace
{
    // Writes the session file that each benchmark starts from. The base class is constructed
    // before this body runs, so its folder is in place when the session is saved, and it is
    // destroyed last.
    struct SessionFixture : BenchMain::ScratchFolder
    {
        SessionFixture()
        {
            // Reference-counted: the var made for saveSession takes it over, so there is no delete
            // here.
            auto* object = new juce::DynamicObject();
            for (int i = 0; i < 150; ++i)
            {
                const auto key = "key" + juce::String (i);
                // Thirty keys of each kind: whole numbers, fractions, booleans, short strings such
                // as "bus:3|clip-23757" for key 3, and strings of 128 characters.
                switch (i % 5)
                {
                    case 0: object->setProperty (key, i); break;
                    case 1: object->setProperty (key, i * 0.125 + 0.001); break;
                    case 2: object->setProperty (key, (i % 2) == 0); break;
                    case 3: object->setProperty (key, "bus:" + juce::String (i % 7) + "|clip-" + juce::String (i * 7919)); break;
                    default: object->setProperty (key, juce::String::repeatedString ("0123456789abcdef", 8)); break;
                }
            }
            // 7 differs from the 4 that the getters pass, so a value read from the file can be
            // told from that one.
            object->setProperty ("meterBeats", 7);
            SettingsStore::saveSession (juce::var (object));
        }
    };
}

static void BM_LoadSessionAndGetter (benchmark::State& state)
{
    SessionFixture fixture;
    for (auto _ : state)
    {
        auto object = SettingsStore::loadSession();
        benchmark::DoNotOptimize (object);
        benchmark::DoNotOptimize (SettingsStore::sessionInt ("meterBeats", 4, 1, 12));
    }
}
BENCHMARK (BM_LoadSessionAndGetter)->Unit (benchmark::kMicrosecond);

static void BM_GetterOnWarmFile (benchmark::State& state)
{
    SessionFixture fixture;
    // An untimed first call, so that any cost of a first read falls outside the loop.
    SettingsStore::sessionInt ("meterBeats", 4, 1, 12);
    for (auto _ : state)
        benchmark::DoNotOptimize (SettingsStore::sessionInt ("meterBeats", 4, 1, 12));
}
BENCHMARK (BM_GetterOnWarmFile)->Unit (benchmark::kMicrosecond);

static void BM_SetterThatWrites (benchmark::State& state)
{
    SessionFixture fixture;
    int value = 0;
    // Runs through 1 to 12 and round again, so each call brings a value different from the last;
    // the first, 1, also differs from the stored 7.
    for (auto _ : state)
        SettingsStore::setSessionInt ("meterBeats", (value++ % 12) + 1);
}
BENCHMARK (BM_SetterThatWrites)->Unit (benchmark::kMicrosecond);

static void BM_SetterWithinTolerance (benchmark::State& state)
{
    SessionFixture fixture;
    // The fixture has no tempo, so it is set here; the timed calls then differ from it by only
    // 0.0004.
    SettingsStore::setSessionDouble ("tempo", 120.0);
    for (auto _ : state)
        SettingsStore::setSessionDouble ("tempo", 120.0004);
}
BENCHMARK (BM_SetterWithinTolerance)->Unit (benchmark::kMicrosecond);

ORVEX_BENCH_MAIN()
