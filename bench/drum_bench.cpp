// Drum rack speed: the block render with every voice busy, the locked
// copies of snapshots and saves, the audio thread's wait for rackLock
// while other threads edit and hit pads, and the exports: the longest
// sequence render and the MIDI file of a full pattern.

#include "instruments/DrumRack.h"
#include "clips/EditHistory.h"
#include "audio/TransportClock.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <time.h>

namespace
{
    juce::AudioBuffer<float> tone (int length)
    {
        juce::AudioBuffer<float> b (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, 0.3f * std::sin ((float) i * 0.03f + (float) c));
        return b;
    }

    // Sixteen long sounds with both filters on and every step switched on.
    void fillRack (DrumRack& rack, double rate)
    {
        rack.setHear (false);
        for (int pad = 0; pad < 16; ++pad)
        {
            rack.assignAudio (pad, tone ((int) rate * 4), rate, {}, {});
            rack.setLow (pad, 0.4f);
            rack.setHigh (pad, 0.4f);
            rack.setPan (pad, -0.5f + (float) pad / 16.0f);
            for (int step = 0; step < 16; ++step)
                rack.setStep (pad, 0, step, true);
        }
    }

    double threadSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    void fullPattern (DrumRack& rack)
    {
        rack.setMeter (4, 4, 128, false);
        rack.setSequenceLength (32);
        for (int pad = 0; pad < 16; ++pad)
            for (int bar = 0; bar < 32; ++bar)
                for (int step = 0; step < 64; step += 2)
                    rack.setStep (pad, bar, step, true);
        std::vector<DrumRack::StepRef> refs;
        for (int pad = 0; pad < 16; ++pad)
            for (int pos = 0; pos < 2048; pos += 2)
                refs.push_back ({ pad, pos });
        rack.setStepVelocities (refs, 90);
    }
}

// Block render with 32 sounding voices (a current and a fading voice per
// pad), both filters on and all 16 pads stepping. realtime_pct is the share
// of the block's real-time period the render takes.
static void BM_RenderBlock (benchmark::State& state)
{
    BenchMain::juceGui();
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    DrumRack rack;
    fillRack (rack, rate);
    rack.setPlaying (true);

    juce::AudioBuffer<float> out (2, block), seq (2, block), drums (2, block);
    double total = 0, cpu = 0;
    long blocks = 0;
    for (auto _ : state)
    {
        // A retrigger of every pad keeps both voices of each pad busy.
        for (int pad = 0; pad < 16; ++pad)
        {
            rack.hitPad (pad, 0.9f);
            rack.hitPad (pad, 0.9f);
        }
        out.clear();
        seq.clear();
        drums.clear();
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = threadSeconds();
        rack.renderBlock (out, 0, block, &seq, &drums, rate, 140.0);
        cpu += threadSeconds() - c0;
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        ++blocks;
        benchmark::DoNotOptimize (seq.getReadPointer (0));
    }
    const double period = block / rate;
    state.counters["realtime_pct"] = 100.0 * (total / (double) std::max (blocks, 1L)) / period;
    // The same share from the thread's processor time, which a busy machine
    // (other programs on the same core) does not inflate.
    state.counters["cpu_pct"] = 100.0 * (cpu / (double) std::max (blocks, 1L)) / period;
}
BENCHMARK (BM_RenderBlock)->Args ({ 48000, 32 })->Args ({ 48000, 512 })->Args ({ 96000, 32 })->Args ({ 96000, 512 });

static void BM_TakeSnapshot (benchmark::State& state)
{
    BenchMain::juceGui();
    DrumRack rack;
    fillRack (rack, 48000.0);
    for (auto _ : state)
        benchmark::DoNotOptimize (rack.takeSnapshot());
}
BENCHMARK (BM_TakeSnapshot);

static void BM_RestoreSnapshot (benchmark::State& state)
{
    BenchMain::juceGui();
    DrumRack rack;
    fillRack (rack, 48000.0);
    const auto a = rack.takeSnapshot();
    rack.setStep (0, 0, 3, false);
    const auto b = rack.takeSnapshot();
    bool flip = false;
    for (auto _ : state)
    {
        rack.restoreSnapshot (flip ? a : b);
        flip = ! flip;
    }
}
BENCHMARK (BM_RestoreSnapshot);

// saveRack of a full pattern (every other step of 16 pads x 32 bars x 64
// steps, with velocities), written to a temporary folder.
static void BM_SaveRackFullPattern (benchmark::State& state)
{
    BenchMain::juceGui();
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("orvex-drum-bench", "", false);
    {
        DrumRack rack;
        fullPattern (rack);
        rack.setFolder (folder);
        for (auto _ : state)
            rack.saveRack();
        state.counters["bytes"] = (double) folder.getChildFile ("rack.json").getSize();
    }
    folder.deleteRecursively();
}
BENCHMARK (BM_SaveRackFullPattern)->Unit (benchmark::kMillisecond);

// The longest and the mean time the audio thread waits for rackLock while a
// MIDI thread hits pads and the message thread takes and restores snapshots
// and saves the rack.
static void BM_AudioLockWaitUnderEdits (benchmark::State& state)
{
    BenchMain::juceGui();
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("orvex-drum-bench", "", false);
    double worst = 0, sum = 0;
    long waits = 0;
    {
        DrumRack rack;
        fillRack (rack, 96000.0);
        fullPattern (rack);
        rack.setFolder (folder);
        rack.setPlaying (true);

        std::atomic<bool> stop { false };
        std::thread midi ([&]
        {
            juce::Random r (1);
            while (! stop.load())
            {
                rack.hitPad (r.nextInt (16), 0.7f);
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });
        std::thread editor ([&]
        {
            while (! stop.load())
            {
                const auto s = rack.takeSnapshot();
                rack.restoreSnapshot (s);
                rack.saveRack();
                rack.releaseRetiredBuffers();
            }
        });

        juce::AudioBuffer<float> out (2, 32), seq (2, 32), drums (2, 32);
        for (auto _ : state)
        {
            const auto t0 = std::chrono::steady_clock::now();
            rack.rackLock.enter();
            const double w = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            rack.rackLock.exit();
            worst = std::max (worst, w);
            sum += w;
            ++waits;
            out.clear();
            seq.clear();
            drums.clear();
            rack.renderBlock (out, 0, 32, &seq, &drums, 96000.0, 120.0);
            std::this_thread::sleep_for (std::chrono::microseconds (333)); // one 32-sample period
        }
        stop.store (true);
        midi.join();
        editor.join();
    }
    folder.deleteRecursively();
    state.counters["worst_wait_us"] = worst * 1e6;
    state.counters["mean_wait_us"] = sum / (double) std::max (waits, 1L) * 1e6;
}
BENCHMARK (BM_AudioLockWaitUnderEdits)->Iterations (3000);

// Sixteen pads of 4-second sounds with both filters on, every step of all
// 32 bars on, at the given grid.
static void fillWholeSequence (DrumRack& rack, int grid)
{
    fillRack (rack, 48000.0);
    rack.setMeter (4, 4, grid, false);
    rack.setSequenceLength (32);
    auto snap = rack.takeSnapshot();
    auto pattern = std::make_shared<DrumRack::Pattern>();
    for (int pad = 0; pad < 16; ++pad)
        for (int bar = 0; bar < DrumRack::maxBars; ++bar)
            for (int step = 0; step < DrumRack::maxSteps; ++step)
            {
                pattern->steps[pad][bar][step] = true;
                pattern->stepVelocity[pad][bar][step] = 100;
            }
    snap.pattern = pattern;
    rack.restoreSnapshot (snap);
}

// Counter "playFraction": render time over the sequence's playing time
// (at most 1/30 = 0.033).
static void BM_RenderSequenceWorstCase (benchmark::State& state)
{
    BenchMain::juceGui();
    DrumRack rack;
    fillWholeSequence (rack, 1);
    double seconds = 0, played = 0;
    for (auto _ : state)
    {
        juce::AudioBuffer<float> out;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = rack.renderSequence (out, -1, 20.0);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        played += out.getNumSamples() / 48000.0;
        benchmark::DoNotOptimize (ok);
    }
    state.counters["playFraction"] = played > 0 ? seconds / played : 0.0;
}
BENCHMARK (BM_RenderSequenceWorstCase)->Unit (benchmark::kMillisecond)->Iterations (2);

// Every step of 32 bars of 16 steps on all 16 pads (at most 20 ms).
static void BM_WriteMidiFullPattern (benchmark::State& state)
{
    BenchMain::juceGui();
    DrumRack rack;
    fillWholeSequence (rack, 16);
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("orvex-drum-midi-bench", ".mid", false);
    juce::String error;
    for (auto _ : state)
        benchmark::DoNotOptimize (rack.writeMidiFile (file, 36, error, 120.0));
    file.deleteFile();
}
BENCHMARK (BM_WriteMidiFullPattern)->Unit (benchmark::kMillisecond);

ORVEX_BENCH_MAIN()
