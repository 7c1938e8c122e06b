// Master section panel timings.
//
//   build/bench/master_panels_bench
//
// BM_LufsTickAndPaint: one 100 ms tick of the loudness panel (the gated
// loudness over a full hour's 36000-entry history, the graph's append) and
// its paint at 640 x 220; it should stay within 5 % of the period (5 ms).
// BM_Ebur128GlobalHour times libebur128's global loudness over the same hour
// of audio in the same run, for comparison.
// BM_ChainKnobStep: one chain knob step in the main window, from the knob to
// the engine's hand-over and the "masterChain" write.

#include <benchmark/benchmark.h>

#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "mixer/ChainPanel.h"
#include "mixer/LufsPanel.h"
#include "BenchMain.h"

#include <cmath>
#include <memory>
#include <vector>

#if ORVEX_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace
{
    void benchData() { BenchMain::fixture<BenchMain::ScratchFixture>(); }

    // An hour of noise through a chain that is off, minute by minute louder
    // or quieter so the gates have work; libebur128 hears the same audio.
    struct Hour
    {
        MasterChain chain;
#if ORVEX_HAVE_EBUR128
        ebur128_state* reference = nullptr;
#endif
        Hour()
        {
            chain.prepare (48000.0);
            chain.scratch.setSize (6, 8192);
            juce::AudioBuffer<float> minute (2, 48000 * 60);
            juce::Random random (7);
#if ORVEX_HAVE_EBUR128
            reference = ebur128_init (2, 48000, EBUR128_MODE_I);
            std::vector<float> frames ((size_t) minute.getNumSamples() * 2);
#endif
            for (int m = 0; m < 60; ++m)
            {
                const float gain = 0.05f + 0.3f * (float) ((m * 37) % 11) / 10.0f;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < minute.getNumSamples(); ++i)
                        minute.setSample (ch, i, gain * (random.nextFloat() * 2.0f - 1.0f));
#if ORVEX_HAVE_EBUR128
                for (int i = 0; i < minute.getNumSamples(); ++i)
                {
                    frames[(size_t) (2 * i)] = minute.getSample (0, i);
                    frames[(size_t) (2 * i + 1)] = minute.getSample (1, i);
                }
                ebur128_add_frames_float (reference, frames.data(), (size_t) minute.getNumSamples());
#endif
                for (int start = 0; start < minute.getNumSamples(); start += 4800)
                    chain.process (minute, start, 4800, 120.0);
            }
        }
        ~Hour()
        {
#if ORVEX_HAVE_EBUR128
            ebur128_destroy (&reference);
#endif
        }
    };

    Hour& hour() { return BenchMain::fixture<Hour>(); }

    void BM_LufsTickAndPaint (benchmark::State& state)
    {
        benchData();
        auto& h = hour();
        LufsPanel panel;
        panel.setSize (640, 220);
        panel.meterSource = &h.chain;
        // A full graph, as after a minute of playing.
        for (int i = 0; i < LufsPanel::graphLength; ++i)
            panel.timerCallback();
        juce::Image image (juce::Image::ARGB, 640, 220, true);
        for (auto _ : state)
        {
            h.chain.peak.store (0.5f);
            panel.timerCallback();
            juce::Graphics g (image);
            panel.paint (g);
            benchmark::DoNotOptimize (image.getPixelAt (400, 100));
        }
        state.counters["entries"] = (double) h.chain.historyCount.load();
        state.counters["lufs"] = panel.shownIntegrated;
    }
    BENCHMARK (BM_LufsTickAndPaint)->Unit (benchmark::kMillisecond);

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
    BENCHMARK (BM_Ebur128GlobalHour)->Unit (benchmark::kMillisecond);
#endif

    void BM_ChainKnobStep (benchmark::State& state)
    {
        benchData();
        auto main = std::make_unique<MainComponent>();
        auto& chain = *main->chainPanel;
        chain.addBlock (1);   // an EQ: its Low knob is stepped
        float value = 0.0f;
        for (auto _ : state)
        {
            value = value >= 6.0f ? -6.0f : value + 0.1f;
            chain.knobs[0].setValue (value, true);
        }
        const auto stored = masterSettingsFromString (SettingsStore::sessionString ("masterChain"));
        state.counters["stored"] = stored.blocks[(size_t) juce::jlimit (0, 7, chain.selectedBlock)].params[0];
        state.counters["knob"] = value;
        main.reset();
    }
    BENCHMARK (BM_ChainKnobStep)->Unit (benchmark::kMicrosecond);
}

ORVEX_BENCH_MAIN()
