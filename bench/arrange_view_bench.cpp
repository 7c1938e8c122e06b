// The arranger's panel: one full paint with 128 regions at 1280 x 420 (a
// 60 Hz frame is 16.7 ms), and the 15 Hz idle tick that reads the model
// into the buttons and the track tools editor. Run under Xvfb.

#include "app/MainComponent.h"
#include "transport/ArrangeView.h"
#include "ui/Theme.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

namespace
{
    // Holds one MainComponent with a fixed arrangement of 128 regions, which both benchmarks get
    // through arrangeSetup(), so painting and ticking are measured on the same model.
    struct ArrangeSetup : BenchMain::ScratchFixture
    {
        std::unique_ptr<Theme> theme;
        std::unique_ptr<MainComponent> main;

        ArrangeSetup()
        {
            theme = std::make_unique<Theme>();
            // JUCE keeps only a pointer to this object, so the theme has to outlive every
            // component that draws with it. Setting it before MainComponent is built lets the
            // constructor already see it.
            juce::LookAndFeel::setDefaultLookAndFeel (theme.get());
            main = std::make_unique<MainComponent>();

            // Eight clips of 0.5 .. 4 s, 16 regions on every lane.
            for (int c = 0; c < 8; ++c)
            {
                Clip clip;
                clip.id = "clip" + juce::String (c);
                clip.name = "Clip " + juce::String (c + 1);
                clip.sampleRate = 48000.0;
                clip.channels = 2;
                clip.cropEnd = -1;
                // 24000 frames are half a second at 48 kHz: c = 0 gives 0.5 s and c = 7 gives
                // 192000 frames, or 4 s.
                clip.audio = std::make_shared<juce::AudioBuffer<float>> (2, 24000 * (c + 1));
                main->clips.push_back (clip);
            }
            // t * 16 + i gives unique ids from arr-0 to arr-127. The clip index moves on by one
            // per lane, so lane 0 starts with clip0 and lane 1 with clip1.
            for (int t = 0; t < 8; ++t)
                for (int i = 0; i < 16; ++i)
                    main->arrangeRegions.push_back ({ "arr-" + juce::String (t * 16 + i), "clip" + juce::String ((t + i) % 8),
                                                      "Region " + juce::String (i + 1), t, (double) i * 8.0 });
            main->arrangeLoopFrom = 16.0;
            main->arrangeLoopTo = 48.0;
            main->selectArrangeTool (2, 3);
            main->arrangeView->setBounds (0, 0, 1280, 420);
            // With the timer stopped, ticks come only from direct calls. The one made here reads
            // the model into the view before anything is measured.
            main->arrangeView->stopTimer();
            main->arrangeView->timerCallback();
        }

        ~ArrangeSetup()
        {
            // The order matters: components go first, then the default pointer is cleared, and
            // only then is the theme it pointed to freed.
            main.reset();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            theme.reset();
        }
    };

    ArrangeSetup& arrangeSetup() { return BenchMain::fixture<ArrangeSetup>(); }

    void BM_ArrangePaint128Regions (benchmark::State& state)
    {
        auto& view = *arrangeSetup().main->arrangeView;
        juce::Image image (juce::Image::ARGB, 1280, 420, true);
        for (auto _ : state)
        {
            // A new context per paint keeps clip regions and colours set by one pass out of the
            // next. The image is reused, so its allocation is not timed.
            juce::Graphics g (image);
            view.paint (g);
        }
    }
    BENCHMARK (BM_ArrangePaint128Regions)->Unit (benchmark::kMillisecond);

    void BM_ArrangeIdleTick (benchmark::State& state)
    {
        auto& view = *arrangeSetup().main->arrangeView;
        for (auto _ : state)
            view.timerCallback();
    }
    BENCHMARK (BM_ArrangeIdleTick)->Unit (benchmark::kMicrosecond);
}

ORVEX_BENCH_MAIN()
