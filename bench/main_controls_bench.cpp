// The main window's small controls: a level-meter tick with its paint,
// standing (24 x 230 and 64 x 230) and lying (400 x 24), within 1 % of its
// 30 ms period; the animated work bar's paint; and the update probe's checks
// of a 64 KiB manifest beside nlohmann-json parsing the same text. Run under
// Xvfb.

#include "app/UpdateCheck.h"
#include "ui/LevelMeter.h"
#include "ui/Theme.h"
#include "ui/WorkBar.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace
{
    void gui() { BenchMain::defaultLook<MainComponent::Theme>(); }

    void BM_MeterTickAndPaint (benchmark::State& state)
    {
        gui();
        const int w = (int) state.range (0), h = (int) state.range (1);
        MainComponent::LevelMeter meter;
        meter.stopTimer();
        meter.setSize (w, h);
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Random random (7);
        for (auto _ : state)
        {
            // A moving level that clips now and then.
            const float peak = random.nextFloat() * 1.05f;
            meter.tick (peak, peak >= 0.999f);
            juce::Graphics g (image);
            meter.paint (g);
        }
    }
    BENCHMARK (BM_MeterTickAndPaint)->Args ({ 24, 230 })->Args ({ 64, 230 })->Args ({ 400, 24 })->Unit (benchmark::kMicrosecond);

    void BM_WorkBarAnimatedPaint (benchmark::State& state)
    {
        gui();
        MainComponent::WorkBar bar;
        bar.setSize (300, 8);
        bar.setProgress (0xff3c8cff, -1.0);
        bar.stopTimer();
        juce::Image image (juce::Image::ARGB, 300, 8, true);
        for (auto _ : state)
        {
            bar.timerCallback();
            juce::Graphics g (image);
            bar.paint (g);
        }
    }
    BENCHMARK (BM_WorkBarAnimatedPaint)->Unit (benchmark::kMicrosecond);

    // A manifest of 64 KiB: the two keys and many release notes.
    const std::string& bigManifest()
    {
        static const std::string text = []
        {
            std::string s = "{\"version\": \"v1.2.3\", \"linux\": \"/downloads/Orvex-v1.2.3-linux.tar.gz\", \"notes\": [";
            for (int i = 0; s.size() < maxManifestBytes - 200; ++i)
                s += (i > 0 ? ", " : "") + std::string ("{\"line\": ") + std::to_string (i)
                     + ", \"text\": \"Fixed a small thing in the clip list\", \"seen\": true}";
            return s + "]}";
        }();
        return text;
    }

    void BM_ManifestChecks (benchmark::State& state)
    {
        const juce::StringArray hosts { "tarrow.test" };
        for (auto _ : state)
        {
            auto result = checkUpdateManifest (bigManifest(), "tarrow.test", "1.1.21", hosts);
            benchmark::DoNotOptimize (result);
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bigManifest().size());
    }
    BENCHMARK (BM_ManifestChecks)->Unit (benchmark::kMicrosecond);

    void BM_ManifestNlohmannParse (benchmark::State& state)
    {
        for (auto _ : state)
        {
            auto parsed = nlohmann::json::parse (bigManifest());
            benchmark::DoNotOptimize (parsed);
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bigManifest().size());
    }
    BENCHMARK (BM_ManifestNlohmannParse)->Unit (benchmark::kMicrosecond);
}

ORVEX_BENCH_MAIN()
