// Glitch kinds and the audio arpeggiator in 256-sample blocks, and the
// offline renders over 10 s, at 48 kHz.

#include "effects/dsp/AudioArp.h"
#include "effects/dsp/GlitchProcessor.h"
#include "effects/dsp/OfflineRenderers.h"

#include <benchmark/benchmark.h>
#include <cmath>

namespace
{
    // The second channel runs at twice the first one's frequency, so the channels differ. The
    // signal is the same on each run and stays within 0.4.
    juce::AudioBuffer<float> testSignal (int samples)
    {
        juce::AudioBuffer<float> b (2, samples);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < samples; ++i)
                b.setSample (ch, i, 0.4f * (float) std::sin (0.02 * i * (ch + 1)));
        return b;
    }

    GlitchSettings glitchKind (int kind)
    {
        GlitchSettings s;
        s.glitchOn = true;
        // Argument 5 is not passed on as a kind: it becomes kind 1 plus the step pattern set
        // below. Arguments 1 to 4 pass through unchanged and keep the default steps.
        s.glitchKind = kind == 5 ? 1 : kind;
        if (kind == 5)
            s.glitchSteps = 0x6543210654321ull;
        return s;
    }

    void Glitch (benchmark::State& state)
    {
        // The buffer is filled once and handed to process again in each iteration, so from the
        // second iteration on the input is whatever the earlier pass left in it.
        auto signal = testSignal (48000);
        GlitchProcessor g;
        g.prepare (48000.0);
        const auto s = glitchKind ((int) state.range (0));
        for (auto _ : state)
            for (int start = 0; start < signal.getNumSamples(); start += 256)
                g.process (signal, start, 256, s, 120.0);
        // The buffer holds one second of audio, so iterations per second of processing is the
        // real-time factor: 2 ms an iteration gives 500.
        state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    }

    void Arp (benchmark::State& state)
    {
        auto signal = testSignal (48000);
        AudioArp arp;
        arp.prepare (48000.0);
        ArpSettings s;
        s.on = true;
        s.pattern = (int) state.range (0);
        for (auto _ : state)
            for (int start = 0; start < signal.getNumSamples(); start += 256)
                arp.process (signal, start, 256, s, 120.0);
        state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    }

    void OfflineRenders (benchmark::State& state)
    {
        const auto source = testSignal (480000);
        FxSettings fx;
        fx.reverb.on = fx.delay.on = true;
        ArpSettings arp;
        arp.on = true;
        LimiterSettings limiter;
        limiter.limitOn = true;
        for (auto _ : state)
        {
            // Each render gets a fresh copy, so none starts from an earlier one's output. The copy
            // is inside the timed loop and counts in the result.
            auto b = source;
            switch (state.range (0))
            {
                case 0: renderFxOffline (b, fx, 48000.0, 120.0); break;
                case 1: renderGlitchOffline (b, glitchKind (1), 48000.0, 120.0); break;
                case 2: renderAudioArpOffline (b, arp, 48000.0, 120.0); break;
                default: renderLimiterOffline (b, limiter, 48000.0); break;
            }
            benchmark::DoNotOptimize (b.getReadPointer (0));
        }
        // 480000 samples at 48 kHz are 10 s, hence the factor: 20 ms an iteration gives 10 / 0.02
        // = 500.
        state.counters["x_realtime"] = benchmark::Counter (10.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
    }
}

BENCHMARK (Glitch)->DenseRange (1, 5)->Unit (benchmark::kMicrosecond);
BENCHMARK (Arp)->Arg (0)->Arg (6)->Unit (benchmark::kMicrosecond);
BENCHMARK (OfflineRenders)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
