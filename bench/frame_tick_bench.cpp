// One display-frame tick of the main component for each thing the wave strip
// can show: a looping drum pad, the looper beat, the Sampler (with a new
// report every third frame) and a playing clip. The clock runs 16.7 ms a
// frame. The Sampler path also counts the allocations of 10,000 ticks (the
// counter "sampler_allocations" must stay 0).

#include "app/MainComponent.h"
#include "clips/WaveStrip.h"
#include "../tests/tools/ThreadAllocationCounter.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    // The main component with its clock and Sampler report replaced by values the benchmarks set,
    // so time moves by exact steps rather than by the real clock. The callbacks capture this, so
    // the object must stay at one address and outlive the component.
    struct Environment : BenchMain::MainFixture<MainComponent>
    {
        double clock = 1000.0;
        float position = 0.0f;
        // The clock value, in milliseconds, at which position was last reported. Between reports
        // it falls behind clock.
        double stamp = 0.0;

        Environment()
        {
            main->waveStrip->setSize (1200, 152);
            main->outputLatencyOverride = 0;
            main->frameClock = [this] { return clock; };
            main->samplerReport = [this] (float& p, double& r, double& t)
            {
                p = position;
                r = 0.5;
                t = stamp;
                return true;
            };
            // Half a second of mono sine at 48 kHz, placed on pad 0 for the looping benchmark.
            juce::AudioBuffer<float> hit (1, 24000);
            for (int i = 0; i < hit.getNumSamples(); ++i)
                hit.setSample (0, i, 0.3f * std::sin (0.05f * (float) i));
            main->drumRack.assignAudio (0, hit, 48000, "Hit", {});
        }

        // The main component goes first: its clock and report read the members.
        ~Environment() { main.reset(); }

        // Sets directly what the strip shows. The flags and the key must agree, so they are set
        // together; a pad uses the "clip" key like a clip, and -1 means no pad.
        void show (int pad, bool beat, bool sampler)
        {
            main->shownPad = pad;
            main->waveShowsBeat = beat;
            main->waveShowsSampler = sampler;
            main->waveSourceKey = sampler ? "sampler" : (beat ? "beat" : "clip");
        }

        // The Sampler's voice at speed 0.5 with a report every third frame,
        // 0.01 behind where it should be.
        void samplerFrame (int frame)
        {
            clock += 16.7;
            if (frame % 3 == 0)
            {
                stamp = clock;
                // At speed 0.5 a pass takes 2000 ms and the position wraps at 1. With the clock at
                // 1500 the voice should be at 0.25, and 0.24 is reported.
                position = (float) std::fmod ((clock - 1000.0) / 2000.0, 1.0) - 0.01f;
            }
            main->frameTick (0.0);
        }
    };

    // The environment outlives a single benchmark call, so each benchmark selects its own view and
    // stops what it started.
    Environment& environment() { return BenchMain::fixture<Environment>(); }

    void BM_TickPadLooping (benchmark::State& state)
    {
        auto& e = environment();
        e.show (0, false, false);
        // Looping is turned on before the preview because the sample lasts only half a second,
        // less than the measured run may cover.
        e.main->setLoop (true);
        e.main->previewPad (0);
        for (auto _ : state)
        {
            e.clock += 16.7;
            e.main->frameTick (0.0);
        }
        e.main->setLoop (false);
        e.main->drumRack.stopAllVoices();
    }
    BENCHMARK (BM_TickPadLooping)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);

    void BM_TickBeat (benchmark::State& state)
    {
        auto& e = environment();
        e.show (-1, true, false);
        e.main->engine.beatPlayingShared = true;
        e.main->engine.beatLengthShared = 96000;
        int position = 0;
        for (auto _ : state)
        {
            // 800 samples are one sixtieth of a second at 48 kHz, so the beat wraps after 120
            // ticks.
            position = (position + 800) % 96000;
            e.main->engine.beatPositionShared = position;
            e.main->frameTick (0.0);
        }
        e.main->engine.beatPlayingShared = false;
    }
    BENCHMARK (BM_TickBeat)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);

    void BM_TickSampler (benchmark::State& state)
    {
        auto& e = environment();
        e.show (-1, false, true);
        int frame = 0;
        for (auto _ : state)
            e.samplerFrame (frame++);

        // The count starts after the timed loop, so allocations made by the first ticks are left
        // out. The frame number runs on, which keeps the report pattern unbroken. The 10,000 ticks
        // advance the clock by 167 seconds, enough for over 80 wraps of the position.
        allocations = 0;
        rendering = true;
        for (int i = 0; i < 10000; ++i)
            e.samplerFrame (frame++);
        rendering = false;
        state.counters["sampler_allocations"] = (double) allocations.load();
    }
    BENCHMARK (BM_TickSampler)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);

    void BM_TickPlayingClip (benchmark::State& state)
    {
        auto& e = environment();
        e.show (-1, false, false);
        Clip c;
        c.id = "bench-clip";
        c.name = "Clip";
        c.sampleRate = 48000;
        c.channels = 1;
        c.status = "ready";
        c.loop = true;
        // Four seconds, silent after the clear below; with loop set, playback does not run out
        // while ticks are timed.
        c.audio = std::make_shared<juce::AudioBuffer<float>> (1, 48000 * 4);
        c.audio->clear();
        e.main->insertClip (0, c);
        e.main->selectClipRow (0);
        e.main->restartPreview();
        // Without a running transport the ticks would measure an idle strip, so the benchmark
        // reports an error instead of a misleading time.
        if (! e.main->previewTransport.isPlaying())
        {
            state.SkipWithError ("the preview did not start");
            return;
        }
        for (auto _ : state)
        {
            e.clock += 16.7;
            e.main->frameTick (0.0);
        }
        // Stops the preview so that it does not run on into whatever is measured next.
        e.main->stopAll();
    }
    BENCHMARK (BM_TickPlayingClip)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);
}

ORVEX_BENCH_MAIN()
