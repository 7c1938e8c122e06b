// Master chain speed: the heaviest chain at 48 and 96 kHz with small and
// large blocks (reported as a fraction of real time on one core), the
// meter alone against libebur128 on the same minute of audio, and the
// gated integrated loudness over a full hour's history against
// libebur128's global loudness after the same hour.

#include "mixer/ChainPresets.h"
#include "mixer/LoudnessMatch.h"
#include "mixer/MasterChain.h"

#include "effects/dsp/SimdDispatch.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#if ORVEX_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace
{
    MasterSettings worstChain()
    {
        MasterSettings s;
        s.chainOn = true;
        s.imager = { true, 1.2f, true, 1.0f, 12.0f, 1 };
        auto eq = makeMasterBlock (masterEq, 0);
        eq.params[0] = 3.0f;
        eq.params[2] = -2.0f;
        eq.params[5] = 2.0f;
        auto multiband = makeMasterBlock (masterDynamics, 1);
        for (int p = 6; p <= 8; ++p)
            multiband.params[(size_t) p] = 1.0f;
        auto amp = makeMasterBlock (masterColor, 0);
        amp.params[6] = 4.0f;
        auto reverb = makeMasterBlock (masterFx, 0);
        reverb.params[1] = 1.0f;
        auto limiter = makeMasterBlock (masterLimiter, 0);
        limiter.params[0] = 12.0f;
        const MasterBlock blocks[] = { eq, multiband, multiband, makeMasterBlock (masterDynamics, 3), amp,
                                       makeMasterBlock (masterColor, 3), reverb, limiter };
        // blockCount is both the write index and the length, so the eight entries land in slots 0
        // to 7 in array order, the multiband twice with equal settings and the limiter last. This
        // relies on a fresh MasterSettings counting zero blocks.
        for (const auto& b : blocks)
            s.blocks[(size_t) s.blockCount++] = b;
        return s;
    }

    // Fills each channel with low-heavy noise that is the same on every run for a given seed. One
    // generator runs on through the channels, so left and right differ. The RMS level comes to
    // about 0.39 times the gain, so a gain of 0.5 gives roughly 0.19.
    void fillNoise (juce::AudioBuffer<float>& b, float gain, juce::int64 seed)
    {
        juce::Random random (seed);
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
        {
            float low = 0.0f;
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                // One-pole low-pass: each sample moves 5 % of the way to a new random value, a
                // corner near 390 Hz at 48 kHz. The next line raises it by 4 and adds a second,
                // independent draw as a quieter white part.
                low += 0.05f * ((random.nextFloat() * 2.0f - 1.0f) - low);
                b.setSample (ch, i, gain * (low * 4.0f + 0.2f * (random.nextFloat() * 2.0f - 1.0f)));
            }
        }
    }

    void BM_WorstChain (benchmark::State& state)
    {
        const double rate = (double) state.range (0);
        const int block = (int) state.range (1);
        MasterChain chain;
        chain.prepare (rate);
        // The registered block sizes, 64 and 512, are both below 8192, so each run gets the same
        // scratch length.
        chain.scratch.setSize (6, std::max (block, 8192));
        chain.setSettings (worstChain());

        juce::AudioBuffer<float> source (2, (int) rate);
        fillNoise (source, 0.5f, 1);
        juce::AudioBuffer<float> buffer (2, block);
        int position = 0;
        juce::int64 samples = 0;
        for (auto _ : state)
        {
            // The chain works in place, so each pass needs fresh input; without this copy it would
            // process its own output again. The copy is inside the timed loop and counts towards
            // the result.
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, source, ch, position, block);
            // Keeps position below length minus block, so the next copy can't run past the end.
            // With 48000 samples and blocks of 512 the modulus is 47488: position 47104 moves to
            // 47616 and wraps to 128. The source must be longer than one block.
            position = (position + block) % (source.getNumSamples() - block);
            chain.process (buffer, 0, block, 120.0);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            samples += block;
        }
        // Samples are counted once per block, not once per channel, so dividing by the rate gives
        // seconds of audio: 48000 at 48 kHz is one second.
        state.SetItemsProcessed (samples);
        // Seconds of processing per second of audio.
        state.counters["realtime_fraction"] = benchmark::Counter ((double) samples / rate,
                                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    BENCHMARK (BM_WorstChain)->Args ({ 48000, 64 })->Args ({ 48000, 512 })->Args ({ 96000, 64 })->Args ({ 96000, 512 })
        ->Unit (benchmark::kMicrosecond);

    // Made on the first call and shared afterwards. Callers fetch it before their timed loop, so
    // that making the noise is not measured.
    const juce::AudioBuffer<float>& minuteOfAudio()
    {
        static const juce::AudioBuffer<float> audio = []
        {
            juce::AudioBuffer<float> b (2, 48000 * 60);
            fillNoise (b, 0.3f, 2);
            return b;
        }();
        return audio;
    }

    // Times only the process calls: the fresh chain, its prepare and the copy of the audio all
    // come before the clock starts. The copy is needed because process writes to its buffer, while
    // the shared minute has to stay the same for the next run.
    double meterSeconds (const juce::AudioBuffer<float>& audio)
    {
        MasterChain chain;
        chain.prepare (48000.0);
        juce::AudioBuffer<float> work (audio);
        const auto t0 = std::chrono::steady_clock::now();
        // A last partial block would be left out, but a minute at 48 kHz is exactly 5625 blocks of
        // 512.
        for (int start = 0; start + 512 <= work.getNumSamples(); start += 512)
            chain.process (work, start, 512, 120.0);
        benchmark::DoNotOptimize (chain.momentaryLufs.load());
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    }

#if ORVEX_HAVE_EBUR128
    double referenceSeconds (const juce::AudioBuffer<float>& audio)
    {
        // libebur128 takes interleaved frames, left then right. They are laid out before the clock
        // starts, so the conversion is not charged to the library.
        std::vector<float> frames ((size_t) audio.getNumSamples() * 2);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            frames[(size_t) (2 * i)] = audio.getSample (0, i);
            frames[(size_t) (2 * i + 1)] = audio.getSample (1, i);
        }
        auto* st = ebur128_init (2, 48000, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I);
        const auto t0 = std::chrono::steady_clock::now();
        // Same block size as meterSeconds, to keep the two times comparable. start counts frames
        // and each frame is two floats, so frame 512 begins at float 1024.
        for (size_t start = 0; start + 512 <= (size_t) audio.getNumSamples(); start += 512)
            ebur128_add_frames_float (st, frames.data() + 2 * start, 512);
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        ebur128_destroy (&st);
        return seconds;
    }
#endif

    // The meter alone (chain off) over one minute; with libebur128 the
    // ratio of the two times in the same run.
    void BM_MeterMinute (benchmark::State& state)
    {
        const auto& audio = minuteOfAudio();
        double ours = 0.0, theirs = 0.0;
        for (auto _ : state)
        {
            ours += meterSeconds (audio);
#if ORVEX_HAVE_EBUR128
            theirs += referenceSeconds (audio);
#endif
        }
        state.counters["meter_s"] = ours / (double) state.iterations();
        // theirs stays zero when libebur128 is not built in, and the guard then leaves out both
        // counters and avoids a division by zero. Both sums cover the same iterations, so the
        // ratio needs no averaging; below 1 the meter is the faster one.
        if (theirs > 0.0)
        {
            state.counters["libebur128_s"] = theirs / (double) state.iterations();
            state.counters["ratio"] = ours / theirs;
        }
    }
    BENCHMARK (BM_MeterMinute)->Unit (benchmark::kMillisecond)->Iterations (3);

    // One hour of 100 ms blocks through the meter, kept for the gating runs.
    struct Hour
    {
        std::unique_ptr<MasterChain> chain = std::make_unique<MasterChain>();
#if ORVEX_HAVE_EBUR128
        ebur128_state* reference = nullptr;
#endif
        // Feeds one minute of noise 60 times at changing gain. Each minute is 600 blocks of 4800
        // samples, which makes 36000 blocks of 100 ms for the hour.
        Hour()
        {
            chain->prepare (48000.0);
            juce::AudioBuffer<float> audio (2, 48000 * 60);
            fillNoise (audio, 0.3f, 3);
#if ORVEX_HAVE_EBUR128
            reference = ebur128_init (2, 48000, EBUR128_MODE_I);
            std::vector<float> frames ((size_t) audio.getNumSamples() * 2);
#endif
            for (int minute = 0; minute < 60; ++minute)
            {
                // Each minute a little louder or quieter, so the gates have work.
                const float gain = 0.2f + 0.8f * (float) ((minute * 37) % 11) / 10.0f;
                // A new copy each minute keeps the gains from multiplying up. The gain runs from
                // 0.2 to 1.0, about 14 dB: minute 0 gives 0.2, minute 1 gives 37 % 11 = 4 and so
                // 0.52, minute 8 gives 10 and so 1.0.
                juce::AudioBuffer<float> work (audio);
                work.applyGain (gain);
                for (int start = 0; start < work.getNumSamples(); start += 4800)
                    chain->process (work, start, 4800, 120.0);
#if ORVEX_HAVE_EBUR128
                // This reads work after the chain has processed it, so both meters hear the same
                // audio only as long as a chain that is off leaves the samples unchanged.
                for (int i = 0; i < work.getNumSamples(); ++i)
                {
                    frames[(size_t) (2 * i)] = work.getSample (0, i);
                    frames[(size_t) (2 * i + 1)] = work.getSample (1, i);
                }
                ebur128_add_frames_float (reference, frames.data(), (size_t) work.getNumSamples());
#endif
            }
        }
        ~Hour()
        {
#if ORVEX_HAVE_EBUR128
            ebur128_destroy (&reference);
#endif
        }
    };

    // The first caller pays for the whole hour, so call this before a timed loop. Later benchmarks
    // share the same history, which makes their loudness values comparable.
    Hour& hour()
    {
        static Hour h;
        return h;
    }

    // Argument 0: the AVX2 path where the processor has it; 1: baseline x86-64.
    void BM_IntegratedLoudnessHour (benchmark::State& state)
    {
        const bool avx2 = state.range (0) == 0;
        if (avx2 && ! SimdDispatch::avx2Present)
        {
            // SkipWithError only marks the run as failed; the return is what keeps the loop from
            // being reached.
            state.SkipWithError ("no AVX2 on this processor");
            return;
        }
        // Fetched before the switch below is changed, so the hour is not built with the AVX2 path
        // turned off for a baseline run.
        auto& h = hour();
        SimdDispatch::avx2Allowed = avx2;
        float value = 0.0f;
        for (auto _ : state)
            benchmark::DoNotOptimize (value = integratedLoudness (*h.chain));
        // The switch is global; left off, it would put later benchmarks on the baseline path too.
        SimdDispatch::avx2Allowed = true;
        state.SetLabel (avx2 ? "avx2" : "baseline");
        state.counters["entries"] = (double) h.chain->historyCount.load();
        state.counters["lufs"] = value;
    }
    BENCHMARK (BM_IntegratedLoudnessHour)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

#if ORVEX_HAVE_EBUR128
    void BM_Ebur128GlobalHour (benchmark::State& state)
    {
        auto& h = hour();
        double value = 0.0;
        for (auto _ : state)
        {
            ebur128_loudness_global (h.reference, &value);
            benchmark::DoNotOptimize (value);
        }
        state.counters["lufs"] = value;
    }
    BENCHMARK (BM_Ebur128GlobalHour)->Unit (benchmark::kMicrosecond);
#endif
}

namespace
{
    // Match on the longest kept input (26 s of 48 kHz, what the live chain
    // hands out), heard with the chain off: the whole search, every offline
    // render included, on the heaviest chain (second argument 0) and on the
    // "Loud" preset (1). The time is what the Match button costs.
    void BM_MatchSolve (benchmark::State& state)
    {
        juce::AudioBuffer<float> heard (2, 48000 * 26);
        fillNoise (heard, 0.05f, 3);
        // The preset is picked by position, so reordering the built-in list would change what the
        // second argument 1 measures.
        auto off = state.range (1) == 0 ? worstChain() : builtInPresets()[3].settings;
        off.chainOn = false;
        for (auto _ : state)
        {
            const auto result = LoudnessMatch::solve (heard, 48000.0, off, (float) state.range (0), 120.0);
            benchmark::DoNotOptimize (result);
        }
    }
    BENCHMARK (BM_MatchSolve)->Args ({ 9, 0 })->Args ({ -6, 0 })->Args ({ 9, 1 })->Unit (benchmark::kMillisecond)->Iterations (2);
}

BENCHMARK_MAIN();
