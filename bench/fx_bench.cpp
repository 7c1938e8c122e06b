// FX device engines at 48 and 192 kHz in 256-sample blocks, beside sox's
// nearest effects: libsox in this process on the same one-second buffer, and
// the sox program on a 30 s stereo file (sox time minus a sox run with no
// effect, so file reading and writing cancel out).

#include "effects/dsp/FxProcessor.h"
#include "effects/dsp/SimdDispatch.h"
#include "SoxMemoryChain.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <chrono>
#include <malloc.h>
#include <memory>
#include <cmath>
#include <cstdlib>

namespace
{
    juce::AudioBuffer<float> testSignal (double rate, double seconds)
    {
        juce::AudioBuffer<float> b (2, (int) (rate * seconds));
        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, 0.3f * (float) std::sin (0.01 * i * (ch + 1)) + 0.05f * (random.nextFloat() - 0.5f));
        return b;
    }

    FxSettings engineSettings (int engine)
    {
        FxSettings s;
        s.reverb.on = engine == 0 || engine == 4;
        s.delay.on = engine == 1 || engine == 4;
        s.chorus.on = engine == 2 || engine == 4;
        s.harmony.on = engine == 3 || engine == 4;
        if (engine >= 3)
            for (auto& v : s.harmony.voices)
                v.on = true;
        s.reverb.type = 1;
        s.delay.type = 0;
        return s;
    }

    const char* engineName (int engine)
    {
        static const char* names[] = { "reverb", "delay", "chorus", "harmonizer4", "all" };
        return names[engine];
    }

    void FxEngine (benchmark::State& state)
    {
        const int engine = (int) state.range (0);
        const double rate = (double) state.range (1);
        auto signal = testSignal (rate, 1.0);
        FxProcessor fx;
        fx.prepare (rate);
        const auto settings = engineSettings (engine);
        for (auto _ : state)
        {
            for (int start = 0; start < signal.getNumSamples(); start += 256)
                fx.process (signal, start, std::min (256, signal.getNumSamples() - start), settings, 120.0);
            benchmark::ClobberMemory();
        }
        state.SetLabel (engineName (engine));
        // Real-time factor: seconds of audio per second of processing.
        state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    }

    // The reverb on a loud second (0) and on the silent seconds after a
    // burst (1), where its tail decays toward the denormal range: the tail
    // must cost no more than the loud block. The second argument picks the
    // vector path: 0 AVX2 (where the processor has it), 1 baseline x86-64.
    void FxReverbTail (benchmark::State& state)
    {
        const bool tail = state.range (0) == 1;
        const bool baseline = state.range (1) == 1;
        if (! baseline && ! SimdDispatch::avx2Present)
        {
            state.SkipWithError ("no AVX2 on this processor");
            return;
        }
        SimdDispatch::avx2Allowed = ! baseline;
        const double rate = 48000.0;
        auto loud = testSignal (rate, 1.0);
        juce::AudioBuffer<float> work (2, loud.getNumSamples());
        FxProcessor fx;
        fx.prepare (rate);
        const auto settings = engineSettings (0);
        auto second = [&] (bool silent)
        {
            if (silent)
                work.clear();
            else
                work.makeCopyOf (loud, true);
            for (int start = 0; start < work.getNumSamples(); start += 256)
                fx.process (work, start, std::min (256, work.getNumSamples() - start), settings, 120.0);
        };
        second (false);
        for (auto _ : state)
        {
            second (tail);
            benchmark::ClobberMemory();
        }
        SimdDispatch::avx2Allowed = true;
        state.SetLabel (std::string (tail ? "tail after a burst" : "loud") + (baseline ? ", baseline" : ", avx2"));
        state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    }

    // Heap held by one prepared processor at 48 kHz (the object and every
    // line and buffer it prepares), from the allocator's own count.
    void FxPreparedMemory (benchmark::State& state)
    {
        auto heapInUse = [] {
            const auto info = mallinfo2();
            return (double) info.uordblks + (double) info.hblkhd;
        };
        double bytes = 0.0;
        for (auto _ : state)
        {
            const double before = heapInUse();
            auto fx = std::make_unique<FxProcessor>();
            fx->prepare (48000.0);
            bytes = heapInUse() - before;
            benchmark::DoNotOptimize (fx.get());
        }
        state.counters["prepared_MB"] = bytes / (1024.0 * 1024.0);
    }

    // 30 s of audio through sox: effect time minus the plain copy time.
    double soxSeconds (const juce::File& in, const juce::String& effect)
    {
        const auto out = in.getSiblingFile ("fx_bench_out.wav");
        auto run = [&] (const juce::String& fx)
        {
            const auto command = "sox -V1 -q \"" + in.getFullPathName() + "\" \"" + out.getFullPathName() + "\" " + fx;
            const auto t0 = std::chrono::steady_clock::now();
            if (std::system (command.toRawUTF8()) != 0)
                return -1.0;
            return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        };
        double best = 1e9, plain = 1e9;
        for (int i = 0; i < 3; ++i)
        {
            best = std::min (best, run (effect));
            plain = std::min (plain, run (""));
        }
        out.deleteFile();
        return best < 0.0 || plain < 0.0 ? -1.0 : std::max (best - plain, 1e-6);
    }

    void SoxReference (benchmark::State& state)
    {
        static const char* effects[] = { "reverb 50 50 100", "echo 0.8 0.9 500 0.3", "chorus 0.7 0.9 55 0.4 0.25 2 -t" };
        const int which = (int) state.range (0);
        const auto in = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("fx_bench_in.wav");
        if (! in.existsAsFile())
        {
            auto signal = testSignal (48000.0, 30.0);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (in), 48000.0, 2, 32, {}, 0));
            writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
        }
        for (auto _ : state)
        {
            const double seconds = soxSeconds (in, effects[which]);
            if (seconds < 0.0)
            {
                state.SkipWithError ("sox is not available");
                break;
            }
            state.SetIterationTime (seconds);
        }
        state.SetLabel (std::string ("sox ") + effects[which]);
        state.counters["x_realtime"] = benchmark::Counter (30.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
    }
}

namespace
{
    // libsox's effects in this process on the same one-second stereo buffer
    // (processor time, like FxEngine's): 0 reverb, 1 chorus, 2 no effect
    // (the cost of feeding the chain, to subtract when comparing).
    void LibsoxReference (benchmark::State& state)
    {
        static const bool initialised = sox_init() == SOX_SUCCESS;
        if (! initialised)
        {
            state.SkipWithError ("libsox did not start");
            return;
        }
        static const std::vector<std::vector<std::string>> effects[] = {
            { { "reverb", "50", "50", "100" } },
            { { "chorus", "0.7", "0.9", "55", "0.4", "0.25", "2", "-t" } },
            {},
        };
        static const char* names[] = { "libsox reverb 50 50 100", "libsox chorus 0.7 0.9 55 0.4 0.25 2 -t", "libsox no effect" };
        const int which = (int) state.range (0);
        const auto signal = testSignal (48000.0, 1.0);
        std::vector<float> interleaved ((size_t) signal.getNumSamples() * 2);
        for (int i = 0; i < signal.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                interleaved[(size_t) (2 * i + ch)] = signal.getSample (ch, i);
        for (auto _ : state)
            SoxMemoryChain::run (interleaved, 2, 48000.0, effects[which]);
        state.SetLabel (names[which]);
        state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    }
}

BENCHMARK (LibsoxReference)->DenseRange (0, 2)->Unit (benchmark::kMillisecond);
BENCHMARK (FxEngine)->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 48000, 192000 } })->Unit (benchmark::kMillisecond);
BENCHMARK (FxReverbTail)->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->Unit (benchmark::kMillisecond);
BENCHMARK (FxPreparedMemory)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK (SoxReference)->DenseRange (0, 2)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
