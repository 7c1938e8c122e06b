// The FM editor's timed work under the program's look: one paint of the
// Advanced page at 1600x520 with every child, and one relayout after an
// algorithm change (the arrow's click path without the host). Both should
// stay within a quarter of a 60 Hz frame (4 ms).

#include "instruments/MegaPanel.h"
#include "ui/Theme.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

namespace
{
    struct MegaRig : BenchMain::LookFixture<Theme>
    {
        MegaPanel panel;
        // An opaque window's backing image has no alpha.
        juce::Image image { juce::Image::RGB, 1600, 520, true };

        MegaRig()
        {
            panel.sendLookAndFeelChange();
            panel.settings.algorithm = 5;
            panel.settings.operators[2].ssg = 3;
            panel.setBounds (0, 0, 1600, 520);
        }
    };

    MegaRig& megaRig() { return BenchMain::fixture<MegaRig>(); }

    void BM_MegaAdvancedPaint (benchmark::State& state)
    {
        auto& rig = megaRig();
        for (auto _ : state)
        {
            juce::Graphics g (rig.image);
            rig.panel.paintEntireComponent (g, true);
            benchmark::ClobberMemory();
        }
    }
    BENCHMARK (BM_MegaAdvancedPaint)->Unit (benchmark::kMillisecond);

    void BM_MegaRelayoutAfterAlgorithmChange (benchmark::State& state)
    {
        auto& rig = megaRig();
        int algorithm = 0;
        for (auto _ : state)
        {
            rig.panel.settings.algorithm = algorithm;
            algorithm = (algorithm + 1) % 8;
            rig.panel.resized();
            benchmark::DoNotOptimize (rig.panel.gridBottom);
        }
    }
    BENCHMARK (BM_MegaRelayoutAfterAlgorithmChange)->Unit (benchmark::kMillisecond);
}

ORVEX_BENCH_MAIN()
