// The engine's own audio-thread steps over 60 s of 48 kHz stereo audio in
// 512-sample blocks: the clip cut filters (rolloff 2, both cuts) beside
// libsox's highpass and lowpass at 0.7071q on the same audio, processBusRack
// with EQ (4 points), compressor and limiter for each bus, and the worst
// audio-side wait on the engine's spin locks while a second thread calls the
// setters about once a millisecond. "core_pct" is the share of one core the
// step needs in real time.

#include "audio/OutputLevel.h"
#include "SoxMemoryChain.h"

#include <benchmark/benchmark.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int seconds = 60;
    constexpr int total = (int) rate * seconds;

    // Noise with a slow tone in it, one buffer per channel.
    const juce::AudioBuffer<float>& music()
    {
        static const juce::AudioBuffer<float> b = []
        {
            juce::AudioBuffer<float> x (2, total);
            std::uint32_t seed = 7;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < total; ++i)
                {
                    seed = seed * 1664525u + 1013904223u;
                    x.setSample (ch, i, (float) (0.3 * std::sin (0.02 * i + ch) + 0.2 * (((seed >> 16) / 32768.0) - 1.0)));
                }
            return x;
        }();
        return b;
    }

    // Runs a step over the 60 s in blocks of a working buffer.
    template <typename Step>
    void overBlocks (juce::AudioBuffer<float>& work, Step&& step)
    {
        const auto& in = music();
        for (int start = 0; start < total; start += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                work.copyFrom (ch, 0, in, ch, start, block);
            step (work);
        }
    }
}

static void BM_ClipCutFiltersRolloff2Stereo (benchmark::State& state)
{
    auto engine = std::make_unique<OutputLevel>();
    engine->setClipCutFilters (2, true, 100.0f, 5000.0f);
    juce::AudioBuffer<float> work (2, block);
    music();
    const auto began = std::clock();
    for (auto _ : state)
        overBlocks (work, [&] (juce::AudioBuffer<float>& b) { engine->applyClipCutFilters (b, 0, block); });
    benchmark::DoNotOptimize (work.getReadPointer (0));
    SoxMemoryChain::corePercent (state, began, seconds);
}
BENCHMARK (BM_ClipCutFiltersRolloff2Stereo)->Unit (benchmark::kMillisecond);

// The plain copying of the blocks, to subtract from the step timings.
static void BM_BlockCopyOnly (benchmark::State& state)
{
    juce::AudioBuffer<float> work (2, block);
    music();
    const auto began = std::clock();
    for (auto _ : state)
        overBlocks (work, [] (juce::AudioBuffer<float>& b) { benchmark::DoNotOptimize (b.getReadPointer (0)); });
    SoxMemoryChain::corePercent (state, began, seconds);
}
BENCHMARK (BM_BlockCopyOnly)->Unit (benchmark::kMillisecond);

static void BM_SoxHighpassLowpassStereo (benchmark::State& state)
{
    sox_init();
    const auto& in = music();
    std::vector<float> interleaved ((size_t) total * 2);
    for (int i = 0; i < total; ++i)
        for (int ch = 0; ch < 2; ++ch)
            interleaved[(size_t) i * 2 + (size_t) ch] = in.getSample (ch, i);
    const auto began = std::clock();
    for (auto _ : state)
        SoxMemoryChain::run (interleaved, 2, rate, { { "highpass", "100", "0.7071q" }, { "lowpass", "5000", "0.7071q" } });
    SoxMemoryChain::corePercent (state, began, seconds);
    sox_quit();
}
BENCHMARK (BM_SoxHighpassLowpassStereo)->Unit (benchmark::kMillisecond);

static void BM_ProcessBusRackEqCompLimiter (benchmark::State& state)
{
    const int bus = (int) state.range (0);
    auto engine = std::make_unique<OutputLevel>();
    engine->prepareToPlay (block, rate);
    RackSettings rack;
    rack.eqOn = true;
    for (int p : { 0, 2, 4, 7 })
    {
        rack.eqPoints[(size_t) p].on = true;
        rack.eqPoints[(size_t) p].gain = 3.0f;
    }
    rack.compOn = true;
    rack.compThreshold = -24.0f;
    rack.limitOn = true;
    engine->setBusRack (bus, rack, true);
    juce::AudioBuffer<float> work (2, block);
    music();
    const auto began = std::clock();
    for (auto _ : state)
        overBlocks (work, [&] (juce::AudioBuffer<float>& b) { engine->processBusRack (b, bus, block); });
    benchmark::DoNotOptimize (work.getReadPointer (0));
    SoxMemoryChain::corePercent (state, began, seconds);
}
BENCHMARK (BM_ProcessBusRackEqCompLimiter)->DenseRange (0, 6)->Unit (benchmark::kMillisecond);

// The audio side takes each lock for its copy, as the render does, about
// every 200 us, on a thread with real-time priority when the system grants
// it (as an audio device's thread has; "realtime" says whether it did); the
// setter thread hands over racks, FX blocks, XY and Auto-Tune settings at
// about 1 kHz. Reports the worst wait per lock in microseconds.
static void BM_WorstLockWaitWithSettersAt1kHz (benchmark::State& state)
{
    auto engine = std::make_unique<OutputLevel>();
    std::atomic<bool> running { true };
    std::thread setters ([&]
    {
        RackSettings rack;
        FxSettings fx;
        XyFilterSettings xy;
        AutoTuneSettings tune;
        for (int i = 0; running.load(); ++i)
        {
            rack.compOn = (i & 1) != 0;
            fx.reverb.on = (i & 2) != 0;
            xy.cutoff = (float) (i % 100) / 100.0f;
            tune.on = (i & 4) != 0;
            engine->setBusRack (i % 7, rack, false);
            engine->setClipFx (fx, false);
            engine->setXyFilter (xy);
            engine->setAutoTune (tune, MidiFxSettings());
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    using Clock = std::chrono::steady_clock;
    double worst[4] {};
    bool realtime = false;
    for (auto _ : state)
    {
        std::thread audio ([&]
        {
            sched_param param {};
            param.sched_priority = 50;
            realtime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;

            auto timed = [&] (int index, juce::SpinLock& lock, auto&& copy)
            {
                const auto t0 = Clock::now();
                const juce::SpinLock::ScopedLockType sl (lock);
                const auto t1 = Clock::now();
                copy();
                worst[index] = std::max (worst[index], std::chrono::duration<double, std::micro> (t1 - t0).count());
            };
            RackSettings rackCopy;
            FxSettings fxCopy;
            XyFilterSettings xyCopy;
            AutoTuneSettings tuneCopy;
            const auto end = Clock::now() + std::chrono::seconds (2);
            for (int i = 0; Clock::now() < end; ++i)
            {
                timed (0, engine->rackLock, [&] { rackCopy = engine->busRack[i % 7]; });
                timed (1, engine->clipFxLock, [&] { fxCopy = engine->clipFxBlock; });
                timed (2, engine->xyLock, [&] { xyCopy = engine->xyFilter; });
                timed (3, engine->autoTuneLock, [&] { tuneCopy = engine->autoTuneSettings; });
                benchmark::DoNotOptimize (rackCopy);
                benchmark::DoNotOptimize (fxCopy);
                benchmark::DoNotOptimize (xyCopy);
                benchmark::DoNotOptimize (tuneCopy);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });
        audio.join();
    }
    running = false;
    setters.join();
    state.counters["rackLock_us"] = worst[0];
    state.counters["clipFxLock_us"] = worst[1];
    state.counters["xyLock_us"] = worst[2];
    state.counters["autoTuneLock_us"] = worst[3];
    state.counters["realtime"] = realtime ? 1.0 : 0.0;
}
BENCHMARK (BM_WorstLockWaitWithSettersAt1kHz)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
