// The "101" engine: 16 poly voices, and "Super Saw" (unison 6) with 2 notes,
// in 16-sample blocks at 48 kHz; "realtime_fraction" is processor time over
// audio time. The argument picks the filter path: 0 the voices' filters as
// AVX2 lanes (where the processor has AVX2), 1 as baseline x86-64 lanes,
// 2 one voice at a time.
#include "instruments/KeyboardSynth.h"
#include "instruments/SynthPatchFactory.h"
#include "effects/dsp/SimdDispatch.h"

#include <benchmark/benchmark.h>

namespace
{
const char* pathName (int path)
{
    static const char* names[] = { "avx2 lanes", "baseline lanes", "one voice at a time" };
    return names[path];
}

void run (benchmark::State& state, const Sh101::Settings& s, int notes, bool release = false)
{
    const int path = (int) state.range (0);
    if (path == 0 && ! SimdDispatch::avx2Present)
    {
        state.SkipWithError ("no AVX2 on this processor");
        return;
    }
    SimdDispatch::avx2Allowed = path == 0;
    Sh101::Engine engine;
    engine.laneFilters = path != 2;
    engine.sampleRate = 48000.0;
    for (int n = 0; n < notes; ++n)
        engine.noteOn (48 + n * 3, s, 0.9f);
    float l[16] {}, r[16] {};
    if (release)
    {
        // A second of sound, then the notes let go: the blocks timed are
        // the voices' release tails.
        for (int b = 0; b < 3000; ++b)
            engine.renderBlock (l, r, 16, s);
        for (int n = 0; n < notes; ++n)
            engine.noteOff (48 + n * 3, s);
    }
    for (auto _ : state)
    {
        for (int b = 0; b < 3000; ++b) // one second
            engine.renderBlock (l, r, 16, s);
        benchmark::DoNotOptimize (l);
    }
    SimdDispatch::avx2Allowed = true;
    state.SetLabel (pathName (path));
    state.counters["realtime_fraction"] =
        benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

Sh101::Settings sixteenVoices()
{
    auto s = Sh101::Settings {};
    s.voices = 16;
    s.sustain = 1.0f;
    s.pulseLevel = 0.5f;
    s.subLevel = 0.4f;
    s.noiseLevel = 0.1f;
    return s;
}

void BM_Sh101SixteenPolyVoices (benchmark::State& state)
{
    run (state, sixteenVoices(), 16);
}
BENCHMARK (BM_Sh101SixteenPolyVoices)->DenseRange (0, 2)->Unit (benchmark::kMillisecond);

void BM_Sh101SuperSawTwoNotes (benchmark::State& state)
{
    run (state, factoryPatch101 (44), 2);
}
BENCHMARK (BM_Sh101SuperSawTwoNotes)->DenseRange (0, 2)->Unit (benchmark::kMillisecond);

// The same sixteen voices in a long release: the tails must cost no more
// than the sound before them (no slow denormal arithmetic).
void BM_Sh101SixteenVoiceTails (benchmark::State& state)
{
    auto s = sixteenVoices();
    s.release = 1.0f;
    s.noiseLevel = 0.0f;
    run (state, s, 16, true);
}
BENCHMARK (BM_Sh101SixteenVoiceTails)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
