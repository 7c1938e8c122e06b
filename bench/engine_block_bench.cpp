// The engine's whole render block (getNextAudioBlock) at 48 kHz: a clip
// through EQ, Dynamics and Color; the drum rack with 16 steps playing; the
// other instruments' renderers as they stand; all seven bus racks active
// (EQ with 4 points, compressor, drive, limiter); XY on the mix; a master
// chain of EQ, Dynamics and Limiter. "core_pct" is the share of one core the
// render needs in real time (target: 5 % at 512-sample blocks); 64- and
// 128-sample blocks and every rack device on every bus are reported. Also a
// clip alone through every device of its own (what bench/idle_cost.sh sets
// the program's playing clip beside), the time of prepareToPlay and the
// resident memory after it at three rates. And the engine at rest: every
// instrument attached the way the program hands them over, a stopped
// transport, nothing held or playing; and after that clip played through
// every device and stopped.

#include "EveryEffectClip.h"
#include "audio/OutputLevel.h"
#include "clips/ClipExportRequest.h"
#include "instruments/DrumRack.h"
#include "instruments/KeyboardSynth.h"
#include "instruments/SamplePiano.h"
#include "audio/TransportClock.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr double seconds = 10.0;

    // A master chain of EQ, dynamics and limiter, on.
    MasterSettings eqDynamicsLimiter()
    {
        MasterSettings master;
        master.chainOn = true;
        master.blockCount = 3;
        master.blocks[0].kind = masterEq;
        master.blocks[1].kind = masterDynamics;
        master.blocks[2].kind = masterLimiter;
        return master;
    }

    struct ToneSource : juce::AudioSource
    {
        double phase = 0.0;
        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            for (int i = 0; i < info.numSamples; ++i, phase += 0.0575)
                for (int c = 0; c < info.buffer->getNumChannels(); ++c)
                    info.buffer->setSample (c, info.startSample + i, 0.3f * (float) std::sin (phase + c));
        }
    };

    struct Setup
    {
        ToneSource clip;
        DrumRack drums;
        std::unique_ptr<OutputLevel> engine = std::make_unique<OutputLevel>();

        // everyBlock: every device of every bus rack on, the three FX blocks
        // and the harmonizer included.
        explicit Setup (int block, bool everyBlock = false)
        {
            engine->setSource (&clip);
            engine->prepareToPlay (block, rate);

            EqDeviceSettings eq;
            eq.on = true;
            eq.points[1].on = true;
            engine->setClipEq (eq, true);
            CompressorSettings dynamics;
            dynamics.compOn = true;
            engine->setClipDynamics (dynamics, true);
            ColorDeviceSettings color;
            color.driveOn = true;
            engine->setClipColor (color, true);

            juce::AudioBuffer<float> hit (1, 4800);
            for (int i = 0; i < hit.getNumSamples(); ++i)
                hit.setSample (0, i, 0.5f * (float) std::exp (-i / 800.0) * (float) std::sin (i * 0.03));
            drums.setHear (false);
            drums.assignAudio (0, hit, rate, "Hit", {});
            for (int s = 0; s < 16; ++s)
                drums.setStep (0, 0, s, true);
            drums.setPlaying (true);
            engine->drumRack.store (&drums);

            RackSettings rack;
            rack.eqOn = true;
            for (int p : { 0, 2, 4, 7 })
                rack.eqPoints[(size_t) p].on = true;
            rack.compOn = true;
            rack.driveOn = true;
            rack.limitOn = true;
            if (everyBlock)
            {
                rack.fx.reverb.on = rack.fx.delay.on = rack.fx.chorus.on = true;
                rack.fx.on = true;
                rack.fx.harmony.on = true;
                rack.color.ampOn = rack.color.tapeOn = rack.color.exciterOn = rack.color.crushOn = true;
                rack.glitchOn = true;
                rack.glitchKind = 1;
                rack.deEssOn = true;
            }
            for (int bus = 0; bus < EngineBus::count; ++bus)
                engine->setBusRack (bus, rack, true);

            XyFilterSettings xy;
            xy.on = true;
            engine->setXyFilter (xy);

            engine->masterChain.setSettings (eqDynamicsLimiter());
        }
    };

    // The clip of bench/idle_cost.sh alone (bench/EveryEffectClip.h), looped,
    // through its own devices. No instrument plays and the bus racks are off.
    struct ClipSetup
    {
        struct LoopSource : juce::AudioSource
        {
            Clip::SharedAudio audio;
            int position = 0;
            void prepareToPlay (int, double) override {}
            void releaseResources() override {}
            void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
            {
                const int length = audio->getNumSamples();
                for (int done = 0; done < info.numSamples;)
                {
                    const int n = std::min (info.numSamples - done, length - position);
                    for (int c = 0; c < info.buffer->getNumChannels(); ++c)
                        info.buffer->copyFrom (c, info.startSample + done, *audio, std::min (c, audio->getNumChannels() - 1), position, n);
                    done += n;
                    position = (position + n) % length;
                }
            }
        };

        Clip clip = everyEffectClip (rate);
        LoopSource source;
        std::unique_ptr<OutputLevel> engine = std::make_unique<OutputLevel>();

        explicit ClipSetup (int block)
        {
            source.audio = clip.audio;
            engine->setSource (&source);
            engine->prepareToPlay (block, rate);

            // The exporter's reading of the clip's devices: for a clip with
            // every device on, the settings the program plays it with.
            MainHelpers::ClipExportChoices settingsOnly;
            settingsOnly.withAudio = false;
            const auto devices = MainHelpers::buildExportRequest (clip, settingsOnly);
            EqDeviceSettings eq;
            eq.points = devices.eqPoints;
            eq.on = devices.eqActive;
            engine->setClipEq (eq, true);
            engine->setClipFx (devices.fx, true);
            engine->setClipDynamics (devices.compressor, true);
            engine->setClipLimiter (devices.limiter, true);
            engine->setClipColor (devices.color, true);
            engine->setClipGlitch (devices.glitch, true);
        }
    };

    long residentKb()
    {
        std::ifstream status ("/proc/self/status");
        for (std::string line; std::getline (status, line);)
            if (line.rfind ("VmRSS:", 0) == 0)
                return std::stol (line.substr (6));
        return 0;
    }
}

// Renders ten seconds per iteration; "core_pct" is the processor time over
// the audio time.
static void timeBlocks (benchmark::State& state, OutputLevel& engine, int block)
{
    juce::AudioBuffer<float> out (2, block);
    const int blocks = (int) (rate * seconds) / block;
    const auto began = std::clock();
    for (auto _ : state)
        for (int b = 0; b < blocks; ++b)
            engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, block));
    benchmark::DoNotOptimize (out.getReadPointer (0));
    const double elapsed = (double) (std::clock() - began) / CLOCKS_PER_SEC;
    state.counters["core_pct"] = 100.0 * elapsed / (seconds * (double) std::max<benchmark::IterationCount> (state.iterations(), 1));
}

static void renderBlocks (benchmark::State& state, bool everyBlock)
{
    const int block = (int) state.range (0);
    Setup setup (block, everyBlock);
    timeBlocks (state, *setup.engine, block);
    TransportClock::runningPlayers.store (0);
}

static void BM_RenderBlock (benchmark::State& state) { renderBlocks (state, false); }
BENCHMARK (BM_RenderBlock)->Arg (512)->Arg (128)->Arg (64)->Unit (benchmark::kMillisecond);

// Reported only: every rack device with the harmonizer on every bus.
static void BM_RenderBlockEveryRackDevice (benchmark::State& state) { renderBlocks (state, true); }
BENCHMARK (BM_RenderBlockEveryRackDevice)->Arg (512)->Unit (benchmark::kMillisecond);

// The clip with every device of its own, at the JACK block of
// bench/idle_cost.sh (256) and at 512.
static void BM_RenderBlockClipEveryEffect (benchmark::State& state)
{
    const int block = (int) state.range (0);
    ClipSetup setup (block);
    timeBlocks (state, *setup.engine, block);
}
BENCHMARK (BM_RenderBlockClipEveryEffect)->Arg (256)->Arg (512)->Unit (benchmark::kMillisecond);

// The program at rest: the stopped transport as the clip source, the drum
// rack, keyboard synth and Sampler (with a sample loaded) attached with no
// note held or sequence playing, default racks and master chain, at the JACK
// block of bench/idle_cost.sh (256) and at 512. "rest_pct" is the share of
// blocks the resting engine gave. The second argument: 0 as the program runs
// it; 1 woken before every block, so every block is the whole render (what
// the first block after any change costs); 2 and 3 as 0 and 1 with the
// caches cleared before every block, as between the other processes on a
// shared core (only the block itself is timed: "block_us"); 4 as 0 with a
// master chain of EQ, dynamics and limiter on.
static void BM_RenderBlockAtRest (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const int mode = (int) state.range (1);
    juce::AudioTransportSource transport;
    DrumRack drums;
    KeyboardSynth synth;
    SamplePiano sampler;
    juce::AudioBuffer<float> sample (1, 24000);
    for (int i = 0; i < sample.getNumSamples(); ++i)
        sample.setSample (0, i, 0.5f * (float) std::sin (i * 0.05));
    sampler.loadFromBuffer (sample, "Tone", rate);
    synth.setSampler (&sampler);
    auto engine = std::make_unique<OutputLevel>();
    engine->setSource (&transport);
    engine->setTransport (&transport);
    engine->prepareToPlay (block, rate);
    engine->drumRack.store (&drums);
    engine->keyboardSynth.store (&synth);
    engine->samplePiano.store (&sampler);
    if (mode == 4)
        engine->masterChain.setSettings (eqDynamicsLimiter());
    if (mode == 0 || mode == 4)
    {
        timeBlocks (state, *engine, block);
    }
    else
    {
        juce::AudioBuffer<float> out (2, block);
        std::vector<char> evict (mode >= 2 ? 16 << 20 : 0);
        const int blocks = (int) (rate * seconds) / block;
        double renderSeconds = 0.0;
        std::int64_t rendered = 0;
        for (auto _ : state)
            for (int b = 0; b < blocks; ++b)
            {
                if (mode == 1 || mode == 3)
                    engine->wakeFromRest();
                for (size_t i = 0; i < evict.size(); i += 64)
                    evict[i] = (char) (evict[i] + 1);
                const auto began = std::chrono::steady_clock::now();
                engine->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, block));
                renderSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count();
                ++rendered;
            }
        benchmark::DoNotOptimize (evict.data());
        state.counters["block_us"] = 1.0e6 * renderSeconds / (double) std::max<std::int64_t> (rendered, 1);
        state.counters["core_pct"] = 100.0 * renderSeconds / (seconds * (double) std::max<benchmark::IterationCount> (state.iterations(), 1));
    }
    const auto total = std::max<double> (1.0, (double) (state.iterations() * ((int) (rate * seconds) / block)));
    state.counters["rest_pct"] = 100.0 * (double) engine->restBlocks.load() / total;
    engine->drumRack.store (nullptr);
    engine->keyboardSynth.store (nullptr);
    engine->samplePiano.store (nullptr);
    synth.setSampler (nullptr);
}
BENCHMARK (BM_RenderBlockAtRest)
    ->Args ({ 256, 0 })->Args ({ 512, 0 })->Args ({ 256, 1 })->Args ({ 256, 2 })->Args ({ 256, 3 })->Args ({ 256, 4 })
    ->Unit (benchmark::kMillisecond);

// The clip of bench/idle_cost.sh played through every device of its own on
// the transport for 5 s, then stopped: the render's share of a core over
// each stretch of time after the stop (0-2 s, 2-5 s, 5-10 s, 10-30 s and
// 30-60 s) and the share of blocks the resting engine gave after 10 s.
static void BM_RenderBlockAfterEffects (benchmark::State& state)
{
    const int block = (int) state.range (0);
    ClipSetup setup (block);
    juce::AudioTransportSource transport;
    juce::MemoryAudioSource memory (*setup.clip.audio, false, true);
    transport.setSource (&memory, 0, nullptr, rate, 2);
    auto& engine = *setup.engine;
    engine.setSource (&transport);
    engine.setTransport (&transport);
    transport.prepareToPlay (block, rate);
    juce::AudioBuffer<float> out (2, block);
    const auto render = [&] (double forSeconds)
    {
        const int blocks = (int) (rate * forSeconds) / block;
        const auto began = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b)
            engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, block));
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count();
    };
    const double stretches[] { 2.0, 3.0, 5.0, 20.0, 30.0 };
    double spent[5] {};
    std::uint64_t restBefore = 0, restAfter = 0;
    for (auto _ : state)
    {
        transport.setPosition (0.0);
        transport.start();
        render (5.0);
        transport.stop();
        for (int i = 0; i < 5; ++i)
        {
            if (i == 3)
                restBefore = engine.restBlocks.load();
            spent[i] += render (stretches[i]);
        }
        restAfter = engine.restBlocks.load();
    }
    const double runs = (double) std::max<benchmark::IterationCount> (state.iterations(), 1);
    const char* names[] { "core_pct_0_2s", "core_pct_2_5s", "core_pct_5_10s", "core_pct_10_30s", "core_pct_30_60s" };
    for (int i = 0; i < 5; ++i)
        state.counters[names[i]] = 100.0 * spent[i] / (stretches[i] * runs);
    state.counters["rest_pct_after_10s"] = 100.0 * (double) (restAfter - restBefore) / (50.0 * rate / block);
    engine.setSource (nullptr);
    engine.setTransport (nullptr);
    transport.setSource (nullptr);
}
BENCHMARK (BM_RenderBlockAfterEffects)->Arg (256)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

static void BM_Prepare (benchmark::State& state)
{
    const double prepareRate = (double) state.range (0);
    auto engine = std::make_unique<OutputLevel>();
    for (auto _ : state)
        engine->prepareToPlay (512, prepareRate);
    state.counters["vmrss_kb"] = (double) residentKb();
}
BENCHMARK (BM_Prepare)->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
