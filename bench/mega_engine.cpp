// Twelve FM voices rendered in 16-sample blocks at 48 kHz; the
// "realtime_fraction" counter is processor time over audio time.
#include "instruments/KeyboardSynth.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_MegaEngineTwelveVoices (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blocks = 3000; // one second
    auto s = KeyboardSynth::defaultSettings().mega;
    s.voices = 12;
    s.wobble = 0.5f;
    s.layer = 1;
    s = Mega::deriveFromSimple (s);
    Mega::Engine engine;
    for (int n = 0; n < 12; ++n)
        engine.noteOn (48 + n * 2, s, 0.8f);
    float l[16] {}, r[16] {};
    for (auto _ : state)
    {
        for (int b = 0; b < blocks; ++b)
            engine.renderBlock (l, r, 16, s, rate);
        benchmark::DoNotOptimize (l);
    }
    state.counters["realtime_fraction"] =
        benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_MegaEngineTwelveVoices)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
