// The "101" engine: 16 poly voices, and "Super Saw" (unison 6) with 2 notes,
// in 16-sample blocks at 48 kHz; "realtime_fraction" is processor time over
// audio time.
#include "instruments/KeyboardSynth.h"
#include "instruments/SynthPatchFactory.h"

#include <benchmark/benchmark.h>

namespace
{
void run (benchmark::State& state, const Sh101::Settings& s, int notes)
{
    Sh101::Engine engine;
    engine.sampleRate = 48000.0;
    for (int n = 0; n < notes; ++n)
        engine.noteOn (48 + n * 3, s, 0.9f);
    float l[16] {}, r[16] {};
    for (auto _ : state)
    {
        for (int b = 0; b < 3000; ++b) // one second
            engine.renderBlock (l, r, 16, s);
        benchmark::DoNotOptimize (l);
    }
    state.counters["realtime_fraction"] =
        benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Sh101SixteenPolyVoices (benchmark::State& state)
{
    auto s = Sh101::Settings {};
    s.voices = 16;
    s.sustain = 1.0f;
    s.pulseLevel = 0.5f;
    s.subLevel = 0.4f;
    s.noiseLevel = 0.1f;
    run (state, s, 16);
}
BENCHMARK (BM_Sh101SixteenPolyVoices)->Unit (benchmark::kMillisecond);

void BM_Sh101SuperSawTwoNotes (benchmark::State& state)
{
    run (state, factoryPatch101 (44), 2);
}
BENCHMARK (BM_Sh101SuperSawTwoNotes)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
