// The hot-key match that every key press runs, one step of the Colors
// picker (store, save, repaint, status) and opening the Metadata window on
// a clip of 40 lines of 2000 characters. Run under Xvfb.

#include "app/HotkeysWindow.h"
#include "app/MainComponent.h"
#include "export/MetadataPanel.h"
#include "ui/ColorsWindow.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

namespace
{
    struct Setup : BenchMain::MainFixture<MainComponent>
    {
        Setup() : MainFixture (1280, 800) {}
    };

    MainComponent& mainComponent() { return *BenchMain::fixture<Setup>().main; }

    // Every action tested against a press that matches none (the worst case
    // of the key handler), and one text-level match.
    void BM_KeyMatch (benchmark::State& state)
    {
        auto& main = mainComponent();
        const juce::KeyPress press ('k', juce::ModifierKeys::commandModifier | juce::ModifierKeys::altModifier, 0);
        for (auto _ : state)
        {
            bool any = false;
            for (int action = 0; action < Hotkeys::count; ++action)
                any = main.hotkeyMatches (action, press) || any;
            benchmark::DoNotOptimize (any);
        }
        // Seconds per single match.
        state.counters["per match"] = benchmark::Counter ((double) state.iterations() * Hotkeys::count,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    BENCHMARK (BM_KeyMatch)->Unit (benchmark::kMicrosecond);

    void BM_OneKeyMatch (benchmark::State& state)
    {
        const juce::KeyPress press ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
        for (auto _ : state)
            benchmark::DoNotOptimize (Hotkeys::pressMatches ("command+shift+z", press));
    }
    BENCHMARK (BM_OneKeyMatch)->Unit (benchmark::kNanosecond);

    // One picker step: the slot takes a colour, the settings are written,
    // the window repaints and the status shows the colour.
    void BM_ColorsPickerStep (benchmark::State& state)
    {
        auto& main = mainComponent();
        main.showColors();
        auto* panel = dynamic_cast<ColorsPanel*> (main.colorsWindow->getContentComponent());
        juce::uint8 shade = 0;
        for (auto _ : state)
            panel->choose (Accents::Slot::Spectrum, juce::Colour (0xff, ++shade, 0x40));
        main.closeColors();
        Accents::current = Accents::defaults;
    }
    BENCHMARK (BM_ColorsPickerStep)->Unit (benchmark::kMillisecond);

    // Opening (and closing unchanged) the editable window of a clip with
    // 40 lines of 2000 characters.
    void BM_MetadataWindowOpen (benchmark::State& state)
    {
        auto& main = mainComponent();
        Clip c;
        c.id = "bench";
        c.name = "Bench";
        for (int i = 0; i < 39; ++i)
            c.fileTags.push_back ({ "Line " + juce::String (i),
                                    juce::String::repeatedString ("word ", 400).substring (0, 2000) });
        main.clips.push_back (c);
        for (auto _ : state)
        {
            main.showMetadata ("bench", true);
            state.PauseTiming();
            main.closeMetadataWindow();
            state.ResumeTiming();
        }
        main.clips.pop_back();
    }
    BENCHMARK (BM_MetadataWindowOpen)->Unit (benchmark::kMillisecond);
}

ORVEX_BENCH_MAIN_LIKE_THE_APPLICATION()
