// Start-up and close of the main window over a given data folder, for
// bench/startup_time.sh.
//   startup_probe seed <folder> [clips] [keys] [unread]
//     fills the folder: "session.json" with that many stored settings
//     (default 150) and a clip list of that many 0.25 s clips with their
//     audio files (default 500), analysed unless "unread" is given (each
//     start then reads those clips thoroughly).
//   startup_probe time <folder>
//     builds the program's main window on the folder and prints
//     "construction_to_first_frame_ms N" (from the window's construction to
//     its first display frame), "session_parses N" (reads of "session.json"
//     until then), "readings_stored_ms N" (until every clip's reading is
//     back and the list saved; 0 with nothing to read) and "close_ms N"
//     (tearing it down with nothing running), plus the clip count it loaded.

#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "base/DataFolders.h"
#include "app/OrvexApplication.h"
#include "../../bench/SessionSeed.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
    int seed (const juce::File& folder, int clipCount, int keyCount, bool unread)
    {
        const int keys = storeAbsentSessionKeys (keyCount);

        auto main = std::make_unique<MainComponent>();
        for (int i = 0; i < clipCount; ++i)
        {
            Clip c;
            c.id = "probe-" + juce::String (i);
            c.name = "Tone " + juce::String (i + 1);
            c.sampleRate = 48000;
            c.channels = 1;
            c.status = "ready";
            // Analysed as a saved list's clips are: the start-up reads the results.
            c.analysisDetailed = ! unread;
            if (! unread)
            {
                c.bpm = 120.0;
                c.key = "A minor";
            }
            c.audio = std::make_shared<juce::AudioBuffer<float>> (1, 12000);
            for (int s = 0; s < 12000; ++s)
                c.audio->setSample (0, s, 0.3f * std::sin ((float) s * 0.02f * (float) (1 + i % 40)));
            main->insertClip ((int) main->clips.size(), c);
        }
        const bool saved = main->saveClipList();
        main.reset();   // the teardown waits for the clip saves
        std::cout << "seeded " << folder.getFullPathName() << ": " << keys << " keys, "
                  << clipCount << (unread ? " unread" : "") << " clips" << (saved ? "" : " (the list save failed)") << std::endl;
        return saved ? 0 : 1;
    }

    int timeWindow()
    {
        const double started = juce::Time::getMillisecondCounterHiRes();
        auto window = std::make_unique<OrvexApplication::MainWindow> ("Orvex");
        auto* main = dynamic_cast<MainComponent*> (window->getContentComponent());
        if (main == nullptr)
            return 1;
        // Clips stored without a reading are read from the start; their
        // results come back on the message thread and are saved.
        const auto allRead = [main]
        {
            return main->analysisReadingsOut <= 0 && ! main->analysisSavePending
                && std::all_of (main->clips.begin(), main->clips.end(), [] (const Clip& c) { return c.analysisDetailed || ! c.hasAudio(); });
        };
        const bool anyUnread = ! allRead();
        const double built = juce::Time::getMillisecondCounterHiRes();
        double readingsStored = 0.0;
        const auto noteReadings = [&]
        {
            if (anyUnread && readingsStored == 0.0 && allRead())
                readingsStored = juce::Time::getMillisecondCounterHiRes();
        };

        double firstFrame = 0.0;
        auto frames = std::make_unique<juce::VBlankAttachment> (main, [&firstFrame]
        {
            if (firstFrame == 0.0)
                firstFrame = juce::Time::getMillisecondCounterHiRes();
        });
        for (int i = 0; i < 1000 && firstFrame == 0.0; ++i)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            noteReadings();
        }
        if (firstFrame == 0.0)
        {
            std::cerr << "no display frame arrived" << std::endl;
            return 1;
        }
        const int parses = SettingsStore::sessionFileReads();
        const auto clips = main->clips.size();
        frames.reset();

        for (int i = 0; i < 60000 && anyUnread && readingsStored == 0.0; ++i)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            noteReadings();
        }
        if (anyUnread && readingsStored == 0.0)
        {
            std::cerr << "the clips' readings did not finish" << std::endl;
            return 1;
        }
        const double closing = juce::Time::getMillisecondCounterHiRes();
        window.reset();
        const double closed = juce::Time::getMillisecondCounterHiRes();
        std::cout << "clips_loaded " << clips << "\n"
                  << "construction_ms " << juce::roundToInt (built - started) << "\n"
                  << "construction_to_first_frame_ms " << juce::roundToInt (firstFrame - started) << "\n"
                  << "session_parses " << parses << "\n"
                  << "readings_stored_ms " << (readingsStored > 0.0 ? juce::roundToInt (readingsStored - started) : 0) << "\n"
                  << "close_ms " << juce::roundToInt (closed - closing) << std::endl;
        return 0;
    }
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: startup_probe seed|time <folder> [clips] [keys] [unread]" << std::endl;
        return 2;
    }
    const juce::String mode (argv[1]);
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    // As the application towards the window system: JUCE's X error handlers
    // (a bare X server lacks some window-manager atoms). No application object.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    folder.createDirectory();
    DataFolders::setDataFolderOverride (folder);
    int result = 2;
    if (mode == "seed")
        result = seed (folder, argc > 3 ? juce::String (argv[3]).getIntValue() : 500,
                       argc > 4 ? juce::String (argv[4]).getIntValue() : 150,
                       argc > 5 && juce::String (argv[5]) == "unread");
    else if (mode == "time")
        result = timeWindow();
    DataFolders::setDataFolderOverride ({});
    return result;
}
