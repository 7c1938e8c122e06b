#pragma once

// Shared by the benchmarks that time libsox effects on audio held in memory:
// a source effect that feeds the chain from a float vector, a sink that drops
// the output, and the share of one core a run needs.

#include <benchmark/benchmark.h>
#include <sox.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace SoxMemoryChain
{
    struct Source
    {
        const std::vector<float>* samples = nullptr;   // interleaved
        size_t position = 0;
    };

    inline Source& source()
    {
        static Source s;
        return s;
    }

    inline int sourceDrain (sox_effect_t*, sox_sample_t* obuf, size_t* osamp)
    {
        auto& s = source();
        const size_t n = std::min (*osamp, s.samples->size() - s.position);
        for (size_t i = 0; i < n; ++i)
            obuf[i] = (sox_sample_t) ((*s.samples)[s.position + i] * 2147483647.0f * 0.5f);
        s.position += n;
        *osamp = n;
        return n > 0 ? SOX_SUCCESS : SOX_EOF;
    }

    inline int sinkFlow (sox_effect_t*, const sox_sample_t* ibuf, sox_sample_t*, size_t*, size_t* osamp)
    {
        benchmark::DoNotOptimize (ibuf);
        *osamp = 0;
        return SOX_SUCCESS;
    }

    inline const sox_effect_handler_t* sourceHandler()
    {
        static sox_effect_handler_t h = { "orvex_source", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, nullptr, sourceDrain, nullptr, nullptr, 0 };
        return &h;
    }

    inline const sox_effect_handler_t* sinkHandler()
    {
        static sox_effect_handler_t h = { "orvex_sink", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, sinkFlow, nullptr, nullptr, nullptr, 0 };
        return &h;
    }

    // Runs the named effects, each with its arguments, over the interleaved
    // samples (call sox_init first).
    inline void run (const std::vector<float>& interleaved, unsigned channels, double rate,
                     const std::vector<std::vector<std::string>>& effects)
    {
        source() = { &interleaved, 0 };
        sox_signalinfo_t signal = { rate, channels, 32, SOX_UNSPEC, nullptr };
        sox_encodinginfo_t encoding = {};
        encoding.encoding = SOX_ENCODING_SIGN2;
        encoding.bits_per_sample = 32;
        sox_effects_chain_t* chain = sox_create_effects_chain (&encoding, &encoding);
        sox_signalinfo_t current = signal;

        auto add = [&] (sox_effect_t* e)
        {
            sox_add_effect (chain, e, &current, &signal);
            std::free (e);
        };
        add (sox_create_effect (sourceHandler()));
        for (const auto& effect : effects)
        {
            std::vector<char*> args;
            for (size_t i = 1; i < effect.size(); ++i)
                args.push_back (const_cast<char*> (effect[i].c_str()));
            sox_effect_t* e = sox_create_effect (sox_find_effect (effect[0].c_str()));
            sox_effect_options (e, (int) args.size(), args.data());
            add (e);
        }
        add (sox_create_effect (sinkHandler()));
        sox_flow_effects (chain, nullptr, nullptr);
        sox_delete_effects_chain (chain);
    }

    // Percent of one core: processor time per iteration over the seconds of
    // audio one iteration renders (processor time, so a busy machine does
    // not inflate it).
    inline void corePercent (benchmark::State& state, std::clock_t began, double audioSeconds)
    {
        const double elapsed = (double) (std::clock() - began) / CLOCKS_PER_SEC;
        state.counters["core_pct"] = 100.0 * elapsed / (audioSeconds * (double) std::max<benchmark::IterationCount> (state.iterations(), 1));
    }
}
