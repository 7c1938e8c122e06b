// The XY filter and Auto-Tune panels' timed work: a paint of the XY pad at
// 1000 px (its response curve is evaluated on every paint, uncached), a
// paint of the whole Filter section and of the Auto-Tune page, and the two
// settings texts written and read back.

#include "midi/AutoTunePanel.h"
#include "midi/PitchToolTexts.h"
#include "midi/XyFilterPanel.h"
#include "ui/Theme.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

namespace
{
    template <typename Paint>
    void timePaint (benchmark::State& state, int w, int h, Paint&& paint)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            paint (g);
            benchmark::DoNotOptimize (image.getPixelAt (w / 2, h / 2));
        }
    }
}

static void BM_XyPadPaint1000 (benchmark::State& state)
{
    BenchMain::defaultLook<Theme>();
    XyFilterPad pad;
    pad.setBounds (0, 0, 1000, (int) state.range (0));
    pad.settings.on = true;
    pad.settings.type = 2;
    pad.settings.poles = 4;
    pad.settings.resonance = 0.7f;
    timePaint (state, pad.getWidth(), pad.getHeight(), [&] (juce::Graphics& g) { pad.paint (g); });
}
BENCHMARK (BM_XyPadPaint1000)->Arg (300)->Arg (600)->Unit (benchmark::kMicrosecond);

static void BM_XyFilterPanelPaint (benchmark::State& state)
{
    BenchMain::defaultLook<Theme>();
    XyFilterPanel panel;
    panel.setSize (1000, 320);
    timePaint (state, 1000, 320, [&] (juce::Graphics& g) { panel.paintEntireComponent (g, true); });
}
BENCHMARK (BM_XyFilterPanelPaint)->Unit (benchmark::kMicrosecond);

static void BM_AutoTunePanelPaint (benchmark::State& state)
{
    BenchMain::defaultLook<Theme>();
    AutoTunePanel panel;
    panel.setSize (1000, 168);
    panel.heardNote = [] { return 62.1f; };
    panel.tunedNote = [] { return 64.0f; };
    panel.timerCallback();
    timePaint (state, 1000, 168, [&] (juce::Graphics& g) { panel.paintEntireComponent (g, true); });
}
BENCHMARK (BM_AutoTunePanelPaint)->Unit (benchmark::kMicrosecond);

static void BM_SettingsTextsRoundTrip (benchmark::State& state)
{
    XyFilterSettings xy;
    AutoTuneSettings tune;
    for (auto _ : state)
    {
        xyFilterFromString (xy, xyFilterToString (xy));
        autoTuneFromString (tune, autoTuneToString (tune));
        benchmark::DoNotOptimize (xy.cutoff + tune.speed);
    }
}
BENCHMARK (BM_SettingsTextsRoundTrip)->Unit (benchmark::kMicrosecond);

ORVEX_BENCH_MAIN()
