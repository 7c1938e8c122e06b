// Speed of the static effect processors: each processor alone and the full
// chain, stereo, at 48 kHz (blocks 32, 256, 2048) and 192 kHz (block 256).
// The "xRealtime" counter is seconds of sound processed per second of CPU.
// Eight EQ bells are measured next to eight libsox "equalizer" effects and
// the compressor next to libsox "compand", on the same buffer in the same
// run (libsox is loaded at run time; those two comparisons are skipped when
// it is missing).

#include "../tests/effects/StaticChain.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <dlfcn.h>
#include <functional>
#include <vector>

#if __has_include(<sox.h>)
 #include <sox.h>
 // This macro only says the header was found at compile time. Whether the library itself can be
 // used is decided at run time by Sox::ok.
 #define ORVEX_BENCH_SOX 1
#endif

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // The fixed seed gives every benchmark at one rate the same samples. The sines peak at no more
    // than 0.4 + 0.25 + 0.1 = 0.75 and the noise adds at most 0.025, so the result stays within
    // 0.775 of zero.
    juce::AudioBuffer<float> music (double rate, double seconds)
    {
        const int n = (int) (rate * seconds);
        juce::AudioBuffer<float> b (2, n);
        juce::Random random (3);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            const float noise = 0.05f * (random.nextFloat() - 0.5f);
            const float tone = (float) (0.4 * std::sin (2 * pi * 110 * t) + 0.25 * std::sin (2 * pi * 1320 * t)
                                        + 0.1 * std::sin (2 * pi * 7040 * t));
            b.setSample (0, i, tone + noise);
            b.setSample (1, i, 0.9f * tone - noise);
        }
        return b;
    }

    RackSettings fullRack()
    {
        RackSettings r;
        r.eqOn = true;
        r.eqPoints[0] = { true, 2, 40.0f, 0.0f, 0.7f, 96 };
        r.eqPoints[7] = { true, 3, 16000.0f, 0.0f, 0.7f, 96 };
        const float bells[6] = { 120.0f, 350.0f, 900.0f, 2200.0f, 4500.0f, 9000.0f };
        // The bells fill points 1 to 6, between the two 96 dB points at 0 and 7. Even i boosts by
        // 5 and odd i cuts by 4, so point 1 is +5 at 120 Hz and point 2 is -4 at 350 Hz.
        for (int i = 0; i < 6; ++i)
            r.eqPoints[(size_t) i + 1] = { true, 0, bells[i], (i % 2 ? -4.0f : 5.0f), 1.2f, 12 };
        r.driveOn = true;
        r.driveAmount = 0.5f;
        r.driveMode = 7;
        r.color.ampOn = true;
        r.color.ampCabinet = 4;
        r.color.tapeOn = true;
        r.color.tapeAge = 1.0f;
        r.color.exciterOn = true;
        r.color.crushOn = true;
        r.color.crushStyle = 1;
        r.compOn = r.deEssOn = true;
        r.limitOn = true;
        return r;
    }

    // Frequencies and gains are whole numbers because BM_SoxEightEqualizers casts both to int for
    // its arguments. A fractional value here would make the two equalizer runs differ.
    EqPointArray eightBells()
    {
        EqPointArray points;
        const float freqs[8] = { 80.0f, 160.0f, 320.0f, 640.0f, 1280.0f, 2560.0f, 5120.0f, 10240.0f };
        for (int i = 0; i < 8; ++i)
            points[(size_t) i] = { true, 0, freqs[i], (i % 2 ? -6.0f : 6.0f), 1.0f, 12 };
        return points;
    }

    // Runs one second of sound per iteration through fn in blocks.
    template <typename Fn>
    void runBlocks (benchmark::State& state, double rate, int block, const juce::AudioBuffer<float>& source, Fn&& fn)
    {
        auto work = source;
        const int n = work.getNumSamples();
        for (auto _ : state)
        {
            // fn works in place, so each iteration starts again from the source; otherwise the
            // output of one pass would be the input of the next. The copy lies inside the timed
            // loop and counts towards the result.
            for (int ch = 0; ch < 2; ++ch)
                work.copyFrom (ch, 0, source, ch, 0, n);
            // The last block may be shorter. 48000 samples in blocks of 256 make 187 full blocks
            // (47872 samples) and one of 128.
            for (int start = 0; start < n; start += block)
                fn (work, start, std::min (block, n - start));
            benchmark::DoNotOptimize (work.getReadPointer (0)[n - 1]);
        }
        // The library multiplies this value by the iteration count and divides by the CPU time.
        // One second of sound that takes 5 ms per iteration reads as 200.
        state.counters["xRealtime"] = benchmark::Counter (n / rate, benchmark::Counter::kIsIterationInvariantRate);
    }

    void BM_Eq (benchmark::State& state)
    {
        const double rate = (double) state.range (0);
        const auto rack = fullRack();
        EqProcessor eq;
        // The processor lives outside the loop, so its state carries over from block to block and
        // from one iteration to the next. The rate goes in with each process call; there is no
        // prepare step here.
        runBlocks (state, rate, (int) state.range (1), music (rate, 1.0),
                   [&] (auto& b, int s, int n) { eq.process (b, s, n, true, rack.eqPoints, rate); });
    }

    void BM_Drive (benchmark::State& state)
    {
        const double rate = (double) state.range (0);
        const auto settings = fullRack().driveSettings();
        DriveProcessor drive;
        drive.prepare (rate);
        runBlocks (state, rate, (int) state.range (1), music (rate, 1.0),
                   [&] (auto& b, int s, int n) { drive.process (b, s, n, settings); });
    }

    void BM_Color (benchmark::State& state)
    {
        const double rate = (double) state.range (0);
        const auto settings = fullRack().color;
        ColorProcessor color;
        color.prepare (rate);
        runBlocks (state, rate, (int) state.range (1), music (rate, 1.0),
                   [&] (auto& b, int s, int n) { color.process (b, s, n, settings); });
    }

    void BM_Compressor (benchmark::State& state)
    {
        const double rate = (double) state.range (0);
        const auto settings = fullRack().compressorSettings();
        CompressorProcessor comp;
        comp.prepare (rate);
        runBlocks (state, rate, (int) state.range (1), music (rate, 1.0),
                   [&] (auto& b, int s, int n) { comp.process (b, s, n, settings); });
    }

    void BM_Limiter (benchmark::State& state)
    {
        const double rate = (double) state.range (0);
        auto settings = fullRack().limiterSettings();
        // Changes this copy only. BM_FullChain passes on the rack as fullRack leaves it.
        settings.limitGain = 6.0f;
        LimiterProcessor lim;
        lim.prepare (rate);
        runBlocks (state, rate, (int) state.range (1), music (rate, 1.0),
                   [&] (auto& b, int s, int n) { lim.process (b, s, n, settings); });
    }

    void BM_FullChain (benchmark::State& state)
    {
        const double rate = (double) state.range (0);
        const auto rack = fullRack();
        StaticChain chain;
        chain.prepare (rate);
        runBlocks (state, rate, (int) state.range (1), music (rate, 1.0),
                   [&] (auto& b, int s, int n) { chain.process (b, s, n, rack); });
    }

    // Full chain on 10 s of silence that follows a 0 dBFS burst, against
    // 10 s of loud input: decaying filter memories must not slow it down.
    void BM_FullChainAfterBurst (benchmark::State& state)
    {
        const double rate = 48000.0;
        const bool silence = state.range (0) != 0;
        const auto rack = fullRack();
        auto loud = music (rate, 10.0);
        loud.applyGain (2.0f);
        juce::AudioBuffer<float> quiet (2, loud.getNumSamples());
        quiet.clear();
        const auto burst = music (rate, 0.5);
        StaticChain chain;
        chain.prepare (rate);
        for (auto _ : state)
        {
            // The burst runs through the same chain with the clock stopped, so the timed part
            // begins with the burst still in the chain's memories. Both variants get it and so
            // start under the same conditions.
            state.PauseTiming();
            auto b = burst;
            b.applyGain (2.5f);
            chain.process (b, 0, b.getNumSamples(), rack);
            // A fresh copy each time, since process overwrites its buffer and would otherwise
            // spoil the quiet or loud source for the next iteration.
            auto work = silence ? quiet : loud;
            state.ResumeTiming();
            for (int start = 0; start < work.getNumSamples(); start += 256)
                chain.process (work, start, std::min (256, work.getNumSamples() - start), rack);
            benchmark::DoNotOptimize (work.getReadPointer (0)[0]);
        }
        state.SetLabel (silence ? "silence after burst" : "loud input");
        // The 10 must match the length of loud and quiet. The half-second burst is left out
        // because its time is not measured either.
        state.counters["xRealtime"] = benchmark::Counter (10.0, benchmark::Counter::kIsIterationInvariantRate);
    }

    void BM_EightBells (benchmark::State& state)
    {
        const double rate = 48000.0;
        const auto points = eightBells();
        EqProcessor eq;
        // The rate, the 10 seconds and the points are those of the libsox run, so the two
        // xRealtime values can be set side by side.
        runBlocks (state, rate, 4096, music (rate, 10.0),
                   [&] (auto& b, int s, int n) { eq.process (b, s, n, true, points, rate); });
    }

#ifdef ORVEX_BENCH_SOX
    // ---- libsox, loaded at run time --------------------------------------
    struct Sox
    {
        // decltype takes each signature from the header without evaluating the expression, so the
        // program needs no link to libsox and calls through these pointers are still type checked.
        decltype (&sox_init) init = nullptr;
        decltype (&sox_find_effect) findEffect = nullptr;
        decltype (&sox_create_effect) createEffect = nullptr;
        decltype (&sox_effect_options) effectOptions = nullptr;
        decltype (&sox_create_effects_chain) createChain = nullptr;
        decltype (&sox_delete_effects_chain) deleteChain = nullptr;
        decltype (&sox_add_effect) addEffect = nullptr;
        decltype (&sox_flow_effects) flowEffects = nullptr;
        // Stays false unless every symbol was found and init succeeded. The pointers may be null
        // until then, so soxBench tests this before it uses any of them.
        bool ok = false;

        Sox()
        {
            void* lib = dlopen ("libsox.so.3", RTLD_NOW);
            if (lib == nullptr)
                return;
            const auto get = [lib] (auto& fn, const char* name) { fn = reinterpret_cast<std::remove_reference_t<decltype (fn)>> (dlsym (lib, name)); return fn != nullptr; };
            // The && chain stops at the first missing symbol, and init() comes last so that it is
            // called only once its own pointer and all the others are set.
            ok = get (init, "sox_init") && get (findEffect, "sox_find_effect") && get (createEffect, "sox_create_effect")
              && get (effectOptions, "sox_effect_options") && get (createChain, "sox_create_effects_chain")
              && get (deleteChain, "sox_delete_effects_chain") && get (addEffect, "sox_add_effect")
              && get (flowEffects, "sox_flow_effects") && init() == SOX_SUCCESS;
        }
    };

    Sox& sox()
    {
        // Built on the first call and kept until the program ends, so the library is loaded and
        // initialised once, however many libsox benchmarks run.
        static Sox instance;
        return instance;
    }

    // Interleaved 32-bit input for the chain, and a sink at its end.
    std::vector<sox_sample_t> soxInput;
    // Counts single samples, not stereo frames. It is a global, like soxInput, because libsox
    // calls the handlers through plain function pointers that cannot capture anything.
    size_t soxRead = 0;

    int soxSourceDrain (sox_effect_t*, sox_sample_t* obuf, size_t* osamp)
    {
        // On entry *osamp is the room in obuf, on return the number of samples written. With
        // 960000 samples and room for 8192, 117 calls are full, the next gives 1536, and the one
        // after finds nothing left and ends the stream.
        const size_t n = std::min (*osamp, soxInput.size() - soxRead);
        std::copy (soxInput.begin() + (long) soxRead, soxInput.begin() + (long) (soxRead + n), obuf);
        soxRead += n;
        *osamp = n;
        return n == 0 ? SOX_EOF : SOX_SUCCESS;
    }

    int soxSinkFlow (sox_effect_t*, const sox_sample_t* ibuf, sox_sample_t*, size_t* isamp, size_t* osamp)
    {
        // Leaving *isamp unchanged tells libsox that all input was consumed. Reading the last
        // sample keeps the result in use.
        if (*isamp > 0)
            benchmark::DoNotOptimize (ibuf[*isamp - 1]);
        *osamp = 0;
        return SOX_SUCCESS;
    }

    // SOX_EFF_MCHAN makes one instance handle both interleaved channels. Without it libsox runs
    // one instance per channel, and those would share the single soxRead position.
    sox_effect_handler_t soxSource { "orvex_in", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, nullptr, soxSourceDrain, nullptr, nullptr, 0 };
    sox_effect_handler_t soxSink { "orvex_out", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, soxSinkFlow, nullptr, nullptr, nullptr, 0 };

    bool runSox (const std::vector<std::vector<std::string>>& effects, double rate)
    {
        auto& s = sox();
        sox_encodinginfo_t encoding {};
        encoding.encoding = SOX_ENCODING_SIGN2;
        encoding.bits_per_sample = 32;
        // The length is counted over both channels, which is the size of the interleaved input:
        // 960000 for 10 seconds of stereo at 48 kHz.
        sox_signalinfo_t signal { rate, 2, 32, (sox_uint64_t) soxInput.size(), nullptr };
        auto* chain = s.createChain (&encoding, &encoding);
        if (chain == nullptr)
            return false;
        // Rewinds the input. Without this the second iteration would meet the end of the stream at
        // once and time an empty run.
        soxRead = 0;
        bool ok = true;
        const auto add = [&] (const sox_effect_handler_t* handler, std::vector<std::string> args)
        {
            // A failure sticks: after the first one, later calls add nothing, and the chain is
            // deleted without being run. A null handler means findEffect does not know the name.
            if (! ok || handler == nullptr)
                return void (ok = false);
            auto* e = s.createEffect (handler);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back (a.data());
            // The options exclude the effect's name, which libsox puts in front itself. args is
            // taken by value because the call wants writable char pointers. The source and the
            // sink have no options and skip this.
            if (! args.empty() && s.effectOptions (e, (int) argv.size(), argv.data()) != SOX_SUCCESS)
                ok = false;
            // libsox writes the resulting format back to the input signal, so passing one object
            // twice hands each effect's format on to the next.
            if (ok && s.addEffect (chain, e, &signal, &signal) != SOX_SUCCESS)
                ok = false;
            // addEffect copies the struct into the chain, so only the outer allocation from
            // createEffect is released here; the chain's copy goes with deleteChain.
            free (e);
        };
        add (&soxSource, {});
        for (const auto& effect : effects)
            add (s.findEffect (effect[0].c_str()), std::vector<std::string> (effect.begin() + 1, effect.end()));
        add (&soxSink, {});
        if (ok)
            s.flowEffects (chain, nullptr, nullptr);
        s.deleteChain (chain);
        return ok;
    }

    void soxBench (benchmark::State& state, const std::vector<std::vector<std::string>>& effects)
    {
        if (! sox().ok)
            return state.SkipWithError ("libsox is not available");
        const double rate = 48000.0;
        const auto source = music (rate, 10.0);
        soxInput.resize ((size_t) source.getNumSamples() * 2);
        // The factor is a little below 2^31 on purpose: 2147483647 as a float rounds up to
        // 2147483648, which does not fit a 32-bit sample. 2147483000 becomes 2147483008, so a
        // clamped 1.0 still fits.
        for (int i = 0; i < source.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                soxInput[(size_t) i * 2 + (size_t) ch] = (sox_sample_t) (std::clamp (source.getSample (ch, i), -1.0f, 1.0f) * 2147483000.0f);
        // Every iteration builds, runs and deletes a whole chain, so the setup is part of the
        // measured time.
        for (auto _ : state)
            if (! runSox (effects, rate))
                return state.SkipWithError ("the libsox chain failed");
        state.counters["xRealtime"] = benchmark::Counter (10.0, benchmark::Counter::kIsIterationInvariantRate);
    }

    // The source feeds the sink directly, which shows how much of the other libsox results is
    // chain setup and sample transport.
    void BM_SoxNoEffect (benchmark::State& state) { soxBench (state, {}); }

    void BM_SoxEightEqualizers (benchmark::State& state)
    {
        std::vector<std::vector<std::string>> effects;
        const auto points = eightBells();
        // The width is fixed text and is not read from the points, so a new width in eightBells
        // has to be entered here too.
        for (const auto& p : points)
            effects.push_back ({ "equalizer", std::to_string ((int) p.freq), "1.0q", std::to_string ((int) p.gain) });
        soxBench (state, effects);
    }

    void BM_SoxCompand (benchmark::State& state)
    {
        // Attack 12 ms, decay 140 ms, a 6 dB soft knee, then input and output levels in pairs. Up
        // to -18 dB the level is unchanged; from there 18 dB more input gives 4.5 dB more output,
        // a ratio of 4 to 1.
        soxBench (state, { { "compand", "0.012,0.14", "6:-70,-70,-18,-18,0,-13.5" } });
    }
#endif

    void BM_CompressorTenSeconds (benchmark::State& state)
    {
        const double rate = 48000.0;
        CompressorSettings s;
        // Everything else keeps the defaults of CompressorSettings, so a change to those defaults
        // also shifts the comparison with BM_SoxCompand.
        s.compOn = true;
        CompressorProcessor comp;
        comp.prepare (rate);
        runBlocks (state, rate, 4096, music (rate, 10.0),
                   [&] (auto& b, int st, int n) { comp.process (b, st, n, s); });
    }

    void rates (benchmark::internal::Benchmark* b)
    {
        // The order of the pair matters: the benchmarks read the rate from range(0) and the block
        // from range(1).
        for (int block : { 32, 256, 2048 })
            b->Args ({ 48000, block });
        b->Args ({ 192000, 256 });
        b->Unit (benchmark::kMillisecond);
    }
}

BENCHMARK (BM_Eq)->Apply (rates);
BENCHMARK (BM_Drive)->Apply (rates);
BENCHMARK (BM_Color)->Apply (rates);
BENCHMARK (BM_Compressor)->Apply (rates);
BENCHMARK (BM_Limiter)->Apply (rates);
BENCHMARK (BM_FullChain)->Apply (rates);
// Arg 0 times the loud input, Arg 1 the silence after the burst.
BENCHMARK (BM_FullChainAfterBurst)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EightBells)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CompressorTenSeconds)->Unit (benchmark::kMillisecond);
#ifdef ORVEX_BENCH_SOX
BENCHMARK (BM_SoxNoEffect)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SoxEightEqualizers)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SoxCompand)->Unit (benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
