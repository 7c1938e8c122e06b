#pragma once

// What the benchmark programs start with: JUCE's GUI runtime, fixtures made
// on first use and torn down after the benchmarks while JUCE still runs, a
// scratch folder that stands in for the program's data folder, and main.
//
//   auto& s = BenchMain::fixture<Setup>();   // in each benchmark
//   ORVEX_BENCH_MAIN()                       // at the end of the file
//
// ORVEX_BENCH_MAIN_LIKE_THE_APPLICATION() is main for programs that open
// windows on a bare X server.

#include "base/BackgroundWork.h"
#include "base/DataFolders.h"
#include "base/SettingsStore.h"
#include "base/TextNumbers.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace BenchMain
{
    // What main runs after the benchmarks, newest first.
    inline std::vector<std::function<void()>>& teardowns()
    {
        static std::vector<std::function<void()>> list;
        return list;
    }

    // The program's one T, made on first use and destroyed by main after the
    // benchmarks.
    template <class T>
    T& fixture()
    {
        static std::unique_ptr<T> instance;
        if (instance == nullptr)
        {
            instance = std::make_unique<T>();
            teardowns().push_back ([] { instance.reset(); });
        }
        return *instance;
    }

    // JUCE's GUI runtime for the rest of the benchmarks, started on first
    // use. It ends in main: ended by static destruction, it crashes.
    inline juce::ScopedJuceInitialiser_GUI& juceGui()
    {
        return fixture<juce::ScopedJuceInitialiser_GUI>();
    }

    // A new folder in the temp directory, named after the program. The
    // folder, or its "data" subfolder, is the program's data folder while
    // this lives, unless the data is none; the folder and all in it are
    // removed at the end.
    struct ScratchFolder
    {
        enum class Data { folder, subfolder, none };

        juce::File folder;
        Data data;

        explicit ScratchFolder (Data dataFolder = Data::folder) : data (dataFolder)
        {
            const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileNameWithoutExtension();
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("orvex-" + program + "-" + juce::String (juce::Random::getSystemRandom().nextInt64() & 0xffffff),
                                                   "", false);
            folder.createDirectory();
            if (data != Data::none)
                DataFolders::setDataFolderOverride (data == Data::folder ? folder : folder.getChildFile ("data"));
        }

        ~ScratchFolder()
        {
            if (data != Data::none)
                DataFolders::setDataFolderOverride ({});
            folder.deleteRecursively();
        }

        JUCE_DECLARE_NON_COPYABLE (ScratchFolder)
    };

    // A scratch folder for files alone (not the data folder), for the rest of
    // the benchmarks.
    inline juce::File scratchFiles()
    {
        struct Files : ScratchFolder
        {
            Files() : ScratchFolder (Data::none) {}
        };
        return fixture<Files>().folder;
    }

    // A scratch folder with JUCE's GUI runtime: the base of the fixtures that
    // build the program's components, whose own members go first.
    struct ScratchFixture : ScratchFolder
    {
        juce::ScopedJuceInitialiser_GUI gui;

        explicit ScratchFixture (Data dataFolder = Data::folder) : ScratchFolder (dataFolder) {}
    };

    // A scratch fixture with one Main component (the program's main
    // component), made once the data folder is set and gone before it goes;
    // sized when a width is given.
    template <class Main>
    struct MainFixture : ScratchFixture
    {
        std::unique_ptr<Main> main;

        explicit MainFixture (int width = 0, int height = 0, Data dataFolder = Data::folder) : ScratchFixture (dataFolder)
        {
            main = std::make_unique<Main>();
            if (width > 0)
                main->setSize (width, height);
        }

        ~MainFixture() { main.reset(); }
    };

    // JUCE's GUI runtime with a Look as every component's default look while
    // this lives.
    template <class Look>
    struct LookFixture
    {
        juce::ScopedJuceInitialiser_GUI gui;
        Look look;

        LookFixture() { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
        ~LookFixture() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

        JUCE_DECLARE_NON_COPYABLE (LookFixture)
    };

    // JUCE's GUI runtime with a Look as the default look, for the rest of the
    // benchmarks.
    template <class Look>
    Look& defaultLook()
    {
        return fixture<LookFixture<Look>>().look;
    }

    // Present the program to the window system as the application does, so
    // JUCE installs its X error handlers (a bare X server lacks some
    // window-manager atoms). Call before JUCE starts.
    inline void likeTheApplication()
    {
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    }

    // Work for main after the benchmarks; like the teardowns, the latest
    // given runs first.
    inline void atEnd (std::function<void()> work)
    {
        teardowns().push_back (std::move (work));
    }

    // Google Benchmark's main, then the teardowns.
    inline int run (int argc, char** argv)
    {
        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        auto& list = teardowns();
        while (! list.empty())
        {
            auto last = std::move (list.back());
            list.pop_back();
            last();
        }
        return 0;
    }
}

#define ORVEX_BENCH_MAIN()                 \
    int main (int argc, char** argv)       \
    {                                      \
        return BenchMain::run (argc, argv); \
    }

#define ORVEX_BENCH_MAIN_LIKE_THE_APPLICATION() \
    int main (int argc, char** argv)            \
    {                                           \
        BenchMain::likeTheApplication();        \
        return BenchMain::run (argc, argv);     \
    }
