// Mixer and Imager tab timings.
//
//   build/bench/mixer_panels_bench
//
// BM_ScopeTickPaint/<view> is one 30 Hz step of the Imager tab: copying the
// newest 1024 output pairs of a wide stereo signal, folding them into the 72
// polar directions, and painting the 700 x 240 panel in the view (0 Polar
// Level, 1 Polar Sample, 2 Lissajous); each should stay within a tenth of
// the 33 ms period (3.3 ms). BM_MixerTick is one 30 Hz step of the mixer
// with all ten strips shown and every meter slot holding a stereo reading
// (within 1 ms).

#include <benchmark/benchmark.h>

#include "app/MainComponent.h"
#include "mixer/MasterChain.h"
#include "mixer/MixerPanel.h"
#include "mixer/ScopePanel.h"
#include "BenchMain.h"

#include <cmath>

namespace
{
    void gui() { BenchMain::fixture<BenchMain::ScratchFixture>(); }

    void BM_ScopeTickPaint (benchmark::State& state)
    {
        gui();
        MasterChain chain;
        for (int k = 0; k < MasterChain::scopeLength; ++k)
        {
            chain.scopeLeft[(size_t) k].store (0.7f * std::sin ((float) k * 0.031f));
            chain.scopeRight[(size_t) k].store (0.6f * std::sin ((float) k * 0.047f + 1.0f));
        }
        chain.correlation.store (0.3f);
        MainComponent::ScopePanel panel;
        panel.setSize (700, 240);
        panel.meterSource = &chain;
        panel.viewMode = (int) state.range (0);
        juce::Image image (juce::Image::ARGB, 700, 240, true);
        int w = 0;
        for (auto _ : state)
        {
            w = (w + 512) % MasterChain::scopeLength;
            chain.scopeWriteIndex.store (w, std::memory_order_release);
            panel.timerCallback();
            juce::Graphics g (image);
            panel.paint (g);
            benchmark::DoNotOptimize (image.getPixelAt (200, 120));
        }
    }
    BENCHMARK (BM_ScopeTickPaint)->DenseRange (0, 2)->Unit (benchmark::kMillisecond);

    void BM_MixerTick (benchmark::State& state)
    {
        gui();
        auto main = std::make_unique<MainComponent>();
        auto panel = std::make_unique<MixerPanel> (*main);
        auto& mixer = *panel;
        mixer.setSize (700, 318);
        float level = 0.9f;
        for (auto _ : state)
        {
            level = level > 0.05f ? level * 0.97f : 0.9f;
            for (auto& meter : main->engine.meters)
            {
                meter.peakLeft.store (level);
                meter.peakRight.store (level * 0.5f);
                meter.stereo.store (true);
            }
            main->inputTap.inPeakLeft.store (level);
            main->inputTap.inPeakRight.store (level * 0.5f);
            main->inputTap.inStereo.store (true);
            mixer.tick();
            benchmark::DoNotOptimize (mixer.strips[9].meterLeftDb);
        }
        panel.reset();
        main.reset();
    }
    BENCHMARK (BM_MixerTick)->Unit (benchmark::kMicrosecond);
}

ORVEX_BENCH_MAIN()
