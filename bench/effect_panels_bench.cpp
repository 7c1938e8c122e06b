// Effect panel timings.
//
//   build/bench/effect_panels_bench
//
// BM_EqPanelPaint paints a 1000 x 320 EQ panel whose eight points are all
// 96 dB cuts (64 sections, 1001 frequencies) over a live spectrum; it should
// stay within a tenth of the 30 ms spectrum tick (3 ms). BM_BusEqApply is the
// work of one bus EQ edit: the panel's points into the rack and the rack's
// hand-over to the engine (within 20 us).

#include <benchmark/benchmark.h>

#include "audio/OutputLevel.h"
#include "effects/EqPanel.h"
#include "BenchMain.h"

#include <cmath>

namespace
{
    EqPointArray steepCuts()
    {
        EqPointArray points;
        for (int i = 0; i < 8; ++i)
            points[(size_t) i] = EqPoint { true, i % 2 == 0 ? 2 : 3, 40.0f * std::pow (2.0f, (float) i), 0.0f, 0.7f, 96 };
        return points;
    }

    void BM_EqPanelPaint (benchmark::State& state)
    {
        BenchMain::juceGui();
        EqPanel panel;
        panel.setSize (1000, 320);
        panel.setClipCuts (1, true, true, 0.0f, 0.0f);
        panel.setPoints (true, steepCuts(), true);
        std::vector<float> spectrum (512);
        for (size_t i = 0; i < spectrum.size(); ++i)
            spectrum[i] = -30.0f - 0.05f * (float) i;
        panel.setSpectrum (spectrum, true);
        juce::Image image (juce::Image::ARGB, 1000, 320, true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            panel.paint (g);
            benchmark::DoNotOptimize (image.getPixelAt (500, 160));
        }
    }
    BENCHMARK (BM_EqPanelPaint)->Unit (benchmark::kMillisecond);

    void BM_BusEqApply (benchmark::State& state)
    {
        OutputLevel engine;
        RackSettings rack;
        const auto points = steepCuts();
        for (auto _ : state)
        {
            rack.eqOn = true;
            rack.eqPoints = points;
            engine.setBusRack (0, rack, false);
            benchmark::ClobberMemory();
        }
    }
    BENCHMARK (BM_BusEqApply)->Unit (benchmark::kMicrosecond);
}

ORVEX_BENCH_MAIN()
