// The main window's small controls: a level-meter tick with its paint,
// standing (24 x 230 and 64 x 230) and lying (400 x 24), within 1 % of its
// 30 ms period; the animated work bar's paint; the update probe's checks
// of a 64 KiB manifest beside nlohmann-json parsing the same text; and the
// share of start-up these controls take: their set-up in the constructor,
// their places and their first paint. Run under Xvfb.

#include "app/MainComponent.h"
#include "base/DataFolders.h"
#include "app/UpdateCheck.h"
#include "ui/LevelMeter.h"
#include "ui/Theme.h"
#include "ui/WorkBar.h"
#include "SessionSeed.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace
{
    struct Gui
    {
        juce::ScopedJuceInitialiser_GUI runtime;
        Theme theme;
        Gui() { juce::LookAndFeel::setDefaultLookAndFeel (&theme); }
        ~Gui() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    };

    std::unique_ptr<Gui>& gui()
    {
        static std::unique_ptr<Gui> holder = std::make_unique<Gui>();
        return holder;
    }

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

    // A whole main component over a data folder of 150 stored settings, as
    // at start-up; built once, torn down before the GUI runtime ends.
    struct Window
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("orvex-bench-controls", "", false);
        std::unique_ptr<MainComponent> main;

        Window()
        {
            folder.createDirectory();
            DataFolders::setDataFolderOverride (folder);
            storeAbsentSessionKeys (150);
            main = std::make_unique<MainComponent>();
            main->setSize (1600, 1000);
            // A build with update hosts starts a check thread at start-up: the
            // launch is counted, the network is not.
            main->updateProbe = [] (const juce::String&, UpdateResult&) {};
        }

        ~Window()
        {
            main.reset();
            DataFolders::setDataFolderOverride ({});
            folder.deleteRecursively();
        }
    };

    std::unique_ptr<Window>& window()
    {
        static std::unique_ptr<Window> holder;
        return holder;
    }

    // What the meter, the work bar and the Help commands add to a start:
    // the constructor's set-up of the meter, the work bar with its labels and
    // the update label and button (two settings reads, the hover hints), the
    // silent update check, their places in the layout, the first paint of
    // each of them (the work bar, its label and the update row are hidden at
    // a start: an upper bound) and the Help menu's items. Each iteration
    // makes the controls anew; the first one's time is "first_ms".
    void BM_ControlsStartupShare (benchmark::State& state)
    {
        gui();
        if (window() == nullptr)
            window() = std::make_unique<Window>();
        auto& main = *window()->main;
        juce::Image image (juce::Image::ARGB, 400, 24, true);
        static double firstMs = -1.0;
        for (auto _ : state)
        {
            const auto started = std::chrono::steady_clock::now();
            main.setupWorkBarAndMeter();
            main.setupHelpCommands();
            main.checkForUpdate (false);

            main.placeLevelMeter ({ 10, 900, 400, 24 }, { 1400, 200, 24, 230 });
            main.workBar->setBounds (420, 908, 200, 6);
            main.workLabel.setBounds (630, 900, 200, 24);
            main.workSideLabel.setBounds (840, 900, 120, 24);
            main.updateButton.setBounds (980, 900, 96, 24);
            main.updateLabel.setBounds (1080, 900, 200, 24);

            {
                juce::Graphics g (image);
                main.levelMeter->paint (g);
                main.workBar->paint (g);
                main.workLabel.paintEntireComponent (g, false);
                main.workSideLabel.paintEntireComponent (g, false);
                main.updateButton.paintEntireComponent (g, false);
                main.updateLabel.paintEntireComponent (g, false);
            }
            auto help = main.getMenuForIndex (4, "Help");
            benchmark::DoNotOptimize (help);
            const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
            if (firstMs < 0.0)
                firstMs = ms;
        }
        state.counters["first_ms"] = firstMs;
        // The posted results of the checks, and the meter timers, before the next run.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    BENCHMARK (BM_ControlsStartupShare)->Iterations (200)->Repetitions (5)->ReportAggregatesOnly (true)->Unit (benchmark::kMicrosecond);
}

// The GUI runtime ends before static destruction starts.
int main (int argc, char** argv)
{
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    window().reset();
    gui().reset();
    return 0;
}
