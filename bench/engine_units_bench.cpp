// The engine's sample units over 60 s of 48 kHz audio in 512-sample blocks:
// the vocoder bank (beside libsox running its 88 band-pass biquads as one
// chain), the XY filter, the Auto-Tune (its pitch tracker beside libaubio's
// yinfast at hop 192) and the clip sample arpeggiator. "core_pct" is the
// share of one core the unit needs in real time.

#include "audio/AutoTune.h"
#include "audio/SampleArp.h"
#include "audio/VocoderBank.h"
#include "audio/XyFilter.h"

#include "SoxMemoryChain.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <vector>
#if ORVEX_HAVE_AUBIO
 #include <aubio/aubio.h>
#endif

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int seconds = 60;
    // 48,000 x 60 gives 2,880,000 samples, which is exactly 5,625 blocks of 512. The block loops
    // below step by whole blocks without checking the end, so a length or block size that doesn't
    // divide evenly would make the last block read past the signal.
    constexpr int total = (int) rate * seconds;

    // A voice-like test signal: a gliding tone with harmonics and a little noise.
    const std::vector<float>& voice()
    {
        // Built on the first call and then shared by later calls. The fixed seed gives every run
        // the same samples, so timings stay comparable.
        static const std::vector<float> v = []
        {
            std::vector<float> x ((size_t) total);
            double phase = 0.0;
            std::uint32_t seed = 1;
            for (int i = 0; i < total; ++i)
            {
                // Swings between 120 and 240 Hz, one full swing every 3.3 s.
                const double hz = 180.0 + 60.0 * std::sin (2.0 * 3.14159265358979 * 0.3 * i / rate);
                // The phase is summed in cycles, one sample at a time, so the pitch glides without
                // jumps in the waveform.
                phase += hz / rate;
                seed = seed * 1664525u + 1013904223u;
                const double s = std::sin (6.283185307179586 * phase);
                // The cube adds a third harmonic, since sin^3 is (3 sin x - sin 3x) / 4. The top
                // 16 bits of the seed map 0..65535 to -1..just under 1, so the noise stays within
                // 0.01 and the sum within about 0.41.
                x[(size_t) i] = (float) (0.3 * s + 0.1 * s * s * s + 0.01 * (((seed >> 16) / 32768.0) - 1.0));
            }
            return x;
        }();
        return v;
    }

    const std::vector<float>& saw()
    {
        static const std::vector<float> v = []
        {
            std::vector<float> x ((size_t) total);
            // The fraction of the cycle, 0 to 1, is stretched to -0.4..0.4. At 110 Hz a cycle
            // lasts about 436.4 samples.
            for (int i = 0; i < total; ++i)
                x[(size_t) i] = (float) (0.4 * (2.0 * std::fmod (110.0 * i / rate, 1.0) - 1.0));
            return x;
        }();
        return v;
    }

    // began has to be read right before the benchmark loop. std::clock counts the processor time
    // of the whole process, so setup done after that reading would be charged to the unit.
    void corePercent (benchmark::State& state, std::clock_t began)
    {
        SoxMemoryChain::corePercent (state, began, seconds);
    }
}

static void BM_VocoderBank (benchmark::State& state)
{
    auto bank = std::make_unique<VocoderBank>();
    bank->prepare (rate);
    // Fetched before the clock is read, because the first call generates the whole minute of
    // signal.
    const auto& mod = voice();
    const auto& car = saw();
    std::vector<float> out ((size_t) block);
    const auto began = std::clock();
    for (auto _ : state)
    {
        // The bank lives outside both loops, so its state runs on from block to block and from one
        // iteration into the next.
        for (int start = 0; start < total; start += block)
            bank->process (mod.data() + start, nullptr, car.data() + start, out.data(), block, 0.35f, 0.8f, 0.25f, 0.0f);
        benchmark::DoNotOptimize (out.data());
    }
    corePercent (state, began);
}
BENCHMARK (BM_VocoderBank)->Unit (benchmark::kMillisecond);

// libsox running the bank's 22 x 4 band-pass biquads (analysis and synthesis
// pairs at the default sharpness) as one chain over the same carrier.
static void BM_SoxBandpassChain88 (benchmark::State& state)
{
    sox_init();
    // Needed here only for its centre frequencies, which are read after prepare. It processes no
    // audio in this benchmark.
    auto bank = std::make_unique<VocoderBank>();
    bank->prepare (rate);
    std::vector<std::vector<std::string>> effects;
    for (int j = 0; j < VocoderBank::numBands; ++j)
        for (int k = 0; k < 4; ++k)
            effects.push_back ({ "bandpass", std::to_string (bank->centre[j]), k < 2 ? "5.825q" : "4.66q" });
    const auto began = std::clock();
    for (auto _ : state)
        SoxMemoryChain::run (saw(), 1, rate, effects);
    corePercent (state, began);
    sox_quit();
}
BENCHMARK (BM_SoxBandpassChain88)->Unit (benchmark::kMillisecond);

static void BM_XyFilterStereoFourPolesAnalogLfo (benchmark::State& state)
{
    XyFilterState filter;
    XyFilter::prepare (filter, rate);
    XyFilterSettings s;
    s.on = true;
    s.poles = 4;
    s.model = 1;
    s.drive = 0.4f;
    s.resonance = 0.6f;
    s.lfoOn = true;
    s.lfoDepth = 0.5f;
    s.lfoRate = 0.5f;
    juce::AudioBuffer<float> buffer (2, block);
    const auto& x = voice();
    const auto began = std::clock();
    for (auto _ : state)
    {
        for (int start = 0; start < total; start += block)
        {
            // The filter is handed only this one buffer, so fresh input is copied in before each
            // block. The two copies are therefore part of the measured time.
            buffer.copyFrom (0, 0, x.data() + start, block);
            buffer.copyFrom (1, 0, x.data() + start, block);
            XyFilter::process (filter, buffer, 0, block, s);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    corePercent (state, began);
}
BENCHMARK (BM_XyFilterStereoFourPolesAnalogLfo)->Unit (benchmark::kMillisecond);

static void BM_AutoTune (benchmark::State& state)
{
    auto tune = std::make_unique<AutoTuneState>();
    AutoTune::prepare (*tune, rate);
    AutoTuneSettings s;
    s.on = true;
    s.scale = 0;
    MidiFxSettings scale;
    scale.scale = 0;
    std::vector<float> left ((size_t) block), right ((size_t) block);
    const auto& x = voice();
    const auto began = std::clock();
    for (auto _ : state)
    {
        for (int start = 0; start < total; start += block)
            AutoTune::process (*tune, x.data() + start, nullptr, left.data(), right.data(), block, s, scale);
        benchmark::DoNotOptimize (left.data());
    }
    corePercent (state, began);
}
BENCHMARK (BM_AutoTune)->Unit (benchmark::kMillisecond);

// The Auto-Tune's tracker alone: one analysis every 192 input samples.
static void BM_AutoTuneTracker (benchmark::State& state)
{
    PitchTracker tracker;
    tracker.prepare (rate);
    const auto& x = voice();
    long analyses = 0;
    const auto began = std::clock();
    for (auto _ : state)
        for (int i = 0; i < total; ++i)
            analyses += tracker.push (x[(size_t) i]) ? 1 : 0;
    // Using the count keeps the compiler from dropping the push calls, whose results go nowhere
    // else.
    benchmark::DoNotOptimize (analyses);
    corePercent (state, began);
}
BENCHMARK (BM_AutoTuneTracker)->Unit (benchmark::kMillisecond);

#if ORVEX_HAVE_AUBIO
static void BM_AubioYinFastHop192 (benchmark::State& state)
{
    constexpr int hop = 192;
    // The hop given here must match the length of the input vector below. The analysis window is
    // 2048 samples.
    aubio_pitch_t* o = new_aubio_pitch ("yinfast", 2048, hop, (uint_t) rate);
    fvec_t* in = new_fvec (hop);
    fvec_t* out = new_fvec (1);
    const auto& x = voice();
    const auto began = std::clock();
    for (auto _ : state)
    {
        // Takes whole hops only; 2,880,000 / 192 is exactly 15,000, so no samples are left over.
        for (int start = 0; start + hop <= total; start += hop)
        {
            for (int i = 0; i < hop; ++i)
                fvec_set_sample (in, x[(size_t) (start + i)], (uint_t) i);
            aubio_pitch_do (o, in, out);
        }
        benchmark::DoNotOptimize (fvec_get_sample (out, 0));
    }
    corePercent (state, began);
    // aubio's objects are plain C allocations, so each needs its own delete call, made here once
    // the timing is done.
    del_fvec (out);
    del_fvec (in);
    del_aubio_pitch (o);
}
BENCHMARK (BM_AubioYinFastHop192)->Unit (benchmark::kMillisecond);
#endif

static void BM_SampleArp (benchmark::State& state)
{
    ArpSettings s;
    s.on = true;
    s.pattern = 2;
    s.octaves = 2;
    s.rate = 3;
    juce::AudioBuffer<float> out (2, block);
    const auto& x = voice();
    // Both channels read the same mono signal. Unlike in the other loops, these pointers don't
    // move with start, so only arp carries anything from block to block.
    const float* src[2] = { x.data(), x.data() };
    SampleArpState arp;
    const auto began = std::clock();
    for (auto _ : state)
    {
        for (int start = 0; start < total; start += block)
        {
            out.clear();
            // Fetched again after every clear. JUCE marks a cleared buffer as silent until a write
            // pointer is requested, and skips clearing one still marked, so pointers kept from
            // before the loop would leave old samples in place.
            float* d[2] = { out.getWritePointer (0), out.getWritePointer (1) };
            SampleArp::render (arp, d, 2, block, s, src, 1, 0, rate, 120.0, 44100.0, 1.0, 96000);
        }
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    corePercent (state, began);
}
BENCHMARK (BM_SampleArp)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
