// Costs of the window's commands in the real main component (run under
// Xvfb): "Reset view" with its ~125 settings writes (target <= 50 ms, one
// file write), building the five menus and the wave menu with 10,000 clips
// and updating the work bar over them (each <= 1 ms), and matching a key
// press against a hot key (<= 2 us).
#include "desktop/Hotkeys.h"
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

namespace
{
    struct Setup : BenchMain::MainFixture<MainComponent>
    {
        Setup() : MainFixture (1280, 800) {}

        void fillClips (int n)
        {
            if ((int) main->clips.size() >= n)
                return;
            auto audio = std::make_shared<juce::AudioBuffer<float>> (1, 4800);
            audio->clear();
            for (int i = (int) main->clips.size(); i < n; ++i)
            {
                Clip c;
                c.id = "c" + juce::String (i);
                c.name = "Clip " + juce::String (i);
                c.sampleRate = 48000;
                c.channels = 1;
                c.status = i % 100 == 0 ? "downloading" : "ready";
                c.audio = audio;
                main->clips.push_back (std::move (c));
            }
            main->selectClipRow (0);
        }
    };

    Setup& setup() { return BenchMain::fixture<Setup>(); }

    void BM_ResetView (benchmark::State& state)
    {
        auto& s = setup();
        for (auto _ : state)
        {
            state.PauseTiming();
            // Something to put back, so every key is written again.
            SettingsStore::setSessionBool ("ioHidden", true);
            s.main->ioHidden = true;
            for (int k = 0; k < 35; ++k)
                SettingsStore::setSessionInt ("moduleZone" + juce::String (k), 2);
            state.ResumeTiming();
            s.main->resetView();
        }
    }
    BENCHMARK (BM_ResetView)->Unit (benchmark::kMillisecond)->Iterations (10);

    void BM_MenusWith10000Clips (benchmark::State& state)
    {
        auto& s = setup();
        s.fillClips (10000);
        for (auto _ : state)
        {
            for (int index = 0; index < 5; ++index)
                benchmark::DoNotOptimize (s.main->getMenuForIndex (index, {}));
            benchmark::DoNotOptimize (s.main->buildRightClickMenu (true, s.main->waveMenuTarget().isNotEmpty()));
        }
    }
    BENCHMARK (BM_MenusWith10000Clips)->Unit (benchmark::kMicrosecond);

    void BM_UpdateWorkBarWith10000Clips (benchmark::State& state)
    {
        auto& s = setup();
        s.fillClips (10000);
        for (auto _ : state)
            s.main->updateWorkBar();
    }
    BENCHMARK (BM_UpdateWorkBarWith10000Clips)->Unit (benchmark::kMicrosecond);

    void BM_KeyMatch (benchmark::State& state)
    {
        const juce::KeyPress press ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
        for (auto _ : state)
            benchmark::DoNotOptimize (Hotkeys::pressMatches ("command+shift+z", press));
    }
    BENCHMARK (BM_KeyMatch)->Unit (benchmark::kNanosecond);
}

ORVEX_BENCH_MAIN()
