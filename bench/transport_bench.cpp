// Transport benchmarks: the looper with eight layers and the looper beat
// against the 48 kHz / 512-sample block period, the message side's worst
// wait for the looper lock, and a 15-minute beat converted to 48 kHz by the
// program's converter and by libsamplerate in the same run.

#include "audio/OutputLevel.h"
#include "transport/AudioFileHelpers.h"
#include "transport/LooperEngine.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
    constexpr int blockSize = 512;
    constexpr double blockPeriodNs = blockSize / 48000.0 * 1e9;

    juce::AudioBuffer<float> noise (int channels, int length, int seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> b (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, random.nextFloat() * 0.2f - 0.1f);
        return b;
    }

    // A looper with eight layers of a two-second loop and a take armed.
    void fillLooper (LooperEngine& looper)
    {
        looper.waitForSound.store (false);
        juce::AudioBuffer<float> whatPlays = noise (2, blockSize, 1), out (2, blockSize);
        for (int layer = 0; layer < 8; ++layer)
        {
            looper.armRecord (96000);
            for (int i = 0; i < 2 * 96000 / blockSize + 2; ++i)
                looper.process (whatPlays, nullptr, nullptr, 0, out, blockSize);
        }
    }

    // Reports the mean time of one block as a share of the block period.
    void setBlockCounters (benchmark::State& state, std::chrono::steady_clock::time_point start)
    {
        const double ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
        if (state.iterations() > 0)
            state.counters["block %"] = 100.0 * ns / (double) state.iterations() / blockPeriodNs;
    }
}

static void LooperProcessEightLayers (benchmark::State& state)
{
    LooperEngine looper;
    fillLooper (looper);
    juce::AudioBuffer<float> whatPlays = noise (2, blockSize, 2), out (2, blockSize);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        out.clear();
        looper.process (whatPlays, nullptr, nullptr, 0, out, blockSize);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    setBlockCounters (state, start);
}
BENCHMARK (LooperProcessEightLayers);

// The message side takes the looper lock while the audio side runs blocks
// back to back: the worst wait is about one block of work.
static void LooperLockWorstWait (benchmark::State& state)
{
    LooperEngine looper;
    fillLooper (looper);
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> whatPlays = noise (2, blockSize, 3), out (2, blockSize);
        while (! stop.load())
        {
            out.clear();
            looper.process (whatPlays, nullptr, nullptr, 0, out, blockSize);
        }
    });
    double worstUs = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        {
            const juce::SpinLock::ScopedLockType sl (looper.lock);
            benchmark::DoNotOptimize (looper.position);
        }
        worstUs = std::max (worstUs, std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
    }
    stop.store (true);
    audio.join();
    state.counters["worst wait us"] = worstUs;
}
BENCHMARK (LooperLockWorstWait)->Iterations (20000);

namespace
{
    struct BeatEngine : OutputLevel
    {
        using OutputLevel::renderBeat;
    };
}

static void RenderBeat (benchmark::State& state)
{
    BeatEngine engine;
    engine.prepareToPlay (blockSize, 48000.0);
    engine.setTempo (133.0);
    engine.setBeatSourceBpm (120);
    engine.setBeat (std::make_shared<juce::AudioBuffer<float>> (noise (2, 480000, 4)), true, true, true, 0.8f);
    juce::AudioBuffer<float> out (2, blockSize);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        out.clear();
        engine.renderBeat (out, 0, blockSize);
        benchmark::DoNotOptimize (out.getReadPointer (1));
    }
    setBlockCounters (state, start);
}
BENCHMARK (RenderBeat);

namespace
{
    const juce::AudioBuffer<float>& fifteenMinutes()
    {
        static const juce::AudioBuffer<float> beat = noise (2, 44100 * 60 * 15, 5);
        return beat;
    }
}

static void BeatToEngineRate (benchmark::State& state)
{
    const auto& beat = fifteenMinutes();
    for (auto _ : state)
    {
        auto converted = MainHelpers::resampleToRate (beat, 44100.0, 48000.0);
        benchmark::DoNotOptimize (converted.get());
    }
}
BENCHMARK (BeatToEngineRate)->Unit (benchmark::kSecond)->Iterations (1);

static void BeatToEngineRateLibsamplerate (benchmark::State& state)
{
    const auto& beat = fifteenMinutes();
    const int frames = beat.getNumSamples();
    std::vector<float> interleaved ((size_t) frames * 2);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            interleaved[(size_t) i * 2 + (size_t) c] = beat.getSample (c, i);
    const double ratio = 48000.0 / 44100.0;
    std::vector<float> output ((size_t) (frames * ratio + 16) * 2);
    for (auto _ : state)
    {
        SRC_DATA data {};
        data.data_in = interleaved.data();
        data.data_out = output.data();
        data.input_frames = frames;
        data.output_frames = (long) (output.size() / 2);
        data.src_ratio = ratio;
        const int error = src_simple (&data, SRC_SINC_BEST_QUALITY, 2);
        if (error != 0)
            state.SkipWithError (src_strerror (error));
        benchmark::DoNotOptimize (output.data());
    }
}
BENCHMARK (BeatToEngineRateLibsamplerate)->Unit (benchmark::kSecond)->Iterations (1);

BENCHMARK_MAIN();
