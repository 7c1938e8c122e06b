#include "support/TestLimit.h"
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/MainComponent.h"
#include "ui/Theme.h"
#include "base/SettingsStore.h"
#include "base/DataFolders.h"
#include "browser/BrowserBar.h"
#include "browser/CaptureTestSupport.h"
#include "browser/PageBrowser.h"
#include "clips/ClipList.h"
#include "support/AudioTestTools.h"
#include "support/CapturingLogger.h"
#include "support/WriteWatch.h"
#include "ui/LayoutParts.h"
#include "ui/Theme.h"

namespace
{
    using capturetest::object;

    Clip clipWithAudio (const juce::String& id)
    {
        Clip c;
        c.id = id;
        c.name = id;
        c.sampleRate = 48000;
        c.channels = 1;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (1, 4800, 48000, 330));
        c.cropEnd = 4800;
        return c;
    }

    void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // Sets the construction hook for one scope.
    struct PhaseWatch
    {
        explicit PhaseWatch (std::function<void (MainComponent&, int)> f) { MainComponent::phaseHook = std::move (f); }
        ~PhaseWatch() { MainComponent::phaseHook = nullptr; }
    };

    // Work that changed since the last work write: the close must autosave it.
    void changeWork (MainComponent& main)
    {
        main.insertClip (0, clipWithAudio ("changed"));
        main.saveClipList();
        ASSERT_TRUE (main.workAutosavePending);
    }
}

// The phases run 1 to 17 in order: the theme before the device is wired,
// the racks before the clip list, the crash-restore marker after the list.
TEST (MainComponentStart, PhasesRunInOrder)
{
    TempFolder data (true);
    {
        MainComponent first;
        first.insertClip (0, clipWithAudio ("listed"));
        first.saveClipList();
    }
    const auto marker = DataFolders::sessionMarkerFile();
    ASSERT_FALSE (marker.exists());
    SettingsStore::setSessionString ("takeMode", "direct");

    struct Seen
    {
        int phase;
        bool theme, liveness, deviceWired, drumsInEngine, marker, takeRestored;
        size_t clips;
    };
    std::vector<Seen> seen;
    {
        PhaseWatch watch ([&] (MainComponent& m, int phase)
        {
            seen.push_back ({ phase, m.theme != nullptr && &m.getLookAndFeel() == m.theme.get(), m.liveness != nullptr,
                              m.audioPlayer.getCurrentSource() == &m.engine, m.engine.drumRack.load() != nullptr,
                              marker.exists(), m.browserBar != nullptr && m.browserBar->takeModeBox.getSelectedId() == 2,
                              m.clips.size() });
        });
        MainComponent main;
    }
    ASSERT_EQ (seen.size(), 17u);
    for (const auto& s : seen)
    {
        SCOPED_TRACE (s.phase);
        EXPECT_EQ (s.phase, (int) (&s - seen.data()) + 1);
        EXPECT_EQ (s.theme, s.phase >= 5);
        EXPECT_EQ (s.liveness, s.phase >= 4);
        EXPECT_EQ (s.deviceWired, s.phase >= 7);
        EXPECT_EQ (s.drumsInEngine, s.phase >= 13);
        EXPECT_EQ (s.clips, s.phase == 17 ? 1u : 0u);
        EXPECT_EQ (s.marker, s.phase == 17);
        EXPECT_EQ (s.takeRestored, s.phase >= 14);
    }
}

// Layout sizes: defaults without "session.json", clamps of stored values.
TEST (MainComponentStart, LayoutDefaultsAndClamps)
{
    struct Case
    {
        const char* label;
        const char* session;          // empty: no file
        int zoneSizes[4], widths[2];
        int zone3, zone7, grip0;
        bool fold5, modular;
    };
    const Case cases[] = {
        { "no file", "", { 420, 420, 300, 300 }, { 0, 0 }, 4, 4, 0, false, false },
        { "stored", R"({"zoneSize0":-3,"zoneSize1":5000,"zoneSize2":50,"zoneSize3":"x","zoneWidth0":77,"zoneWidth1":9000,
                        "moduleZone3":-1,"moduleZone7":12,"sectionTempo":2000,"moduleFold5":true,"modularMode":true})",
          { 120, 4000, 120, 120 }, { 77, 8000 }, 0, 8, 1600, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        TempFolder data (true);
        if (juce::String (c.session).isNotEmpty())
            (data / "session.json").replaceWithText (c.session);
        MainComponent main;
        ASSERT_EQ (main.zoneEdges.size(), 4);
        ASSERT_EQ (main.sectionGrips.size(), 35);
        ASSERT_EQ (main.moduleHandles.size(), 35);
        EXPECT_EQ (main.zoneViewports.size(), 9);
        EXPECT_EQ (main.sideGrips.size(), 6); // left and right of the work area, the Top and the Bottom zone
        EXPECT_TRUE (main.zoneDrop != nullptr);
        for (int e = 0; e < 4; ++e)
            EXPECT_EQ (main.zoneEdges[e]->size, c.zoneSizes[e]) << e;
        EXPECT_EQ (main.zoneWidths[0], c.widths[0]);
        EXPECT_EQ (main.zoneWidths[1], c.widths[1]);
        EXPECT_EQ (main.moduleHandles[3]->zone, c.zone3);
        EXPECT_EQ (main.moduleHandles[7]->zone, c.zone7);
        EXPECT_EQ (main.sectionHeights[0], c.grip0);
        EXPECT_EQ (main.moduleHandles[5]->folded, c.fold5);
        EXPECT_EQ (main.modularMode, c.modular);
        for (int i = 0; i < 35; ++i)
            if (i != 3 && i != 7 && i != 5 && i != 0)
            {
                EXPECT_EQ (main.moduleHandles[i]->zone, 4) << i;
                EXPECT_FALSE (main.moduleHandles[i]->folded) << i;
                EXPECT_EQ (main.sectionHeights[i], 0) << i;
            }
    }
}

TEST (MainComponentStart, MenuBackdropDrawsItsBottomLine)
{
    MainComponent::MenuBackdrop backdrop;
    backdrop.setSize (200, 24);
    const auto image = backdrop.createComponentSnapshot (backdrop.getLocalBounds());
    for (int x : { 0, 100, 199 })
    {
        EXPECT_EQ (image.getPixelAt (x, 23).getARGB(), 0xff22282au) << x;
        EXPECT_EQ (image.getPixelAt (x, 22).getARGB(), 0xff000000u) << x;
        EXPECT_EQ (image.getPixelAt (x, 0).getARGB(), 0xff000000u) << x;
    }
}

// A zone's scrolling lays the window out again only when that zone holds
// the browser in the modular layout (the native view follows the scroll).
TEST (MainComponentStart, ZoneScrollLaysOutOnlyForTheBrowsersZone)
{
    TempFolder data (true);
    MainComponent main;
    ASSERT_TRUE (main.pageBrowser != nullptr);
    main.modularMode = true;
    main.browserHidden = false;
    main.moduleHandles[MainComponent::browserSection]->zone = 0;
    for (auto* viewport : main.zoneViewports)
    {
        viewport->setBounds (0, 0, 200, 100);
        viewport->getViewedComponent()->setSize (200, 1000);
    }
    main.zoneViewports[0]->getViewedComponent()->addAndMakeVisible (main.browserSlot);

    // A layout pass puts the status line back in its strip.
    const juce::Rectangle<int> moved { 0, 0, 50, 28 };
    struct Case { int zone; bool modular; bool laidOut; };
    for (const auto& c : { Case { 1, true, false }, Case { 0, false, false }, Case { 0, true, true } })
    {
        SCOPED_TRACE (c.zone);
        main.modularMode = c.modular;
        main.setStatusArea (moved);
        const auto before = main.getStatusLabelBounds();
        main.zoneViewports[c.zone]->setViewPosition (0, main.zoneViewports[c.zone]->getViewPositionY() + 40);
        EXPECT_EQ (main.getStatusLabelBounds() != before, c.laidOut);
    }
}

// Unchanged work: the list is written, no autosave, the marker goes.
TEST (MainComponentClose, UnchangedWorkRemovesTheMarker)
{
    TempFolder data (true);
    const auto marker = DataFolders::sessionMarkerFile();
    {
        MainComponent main;
        ASSERT_TRUE (marker.existsAsFile());
        ClipListFile::listFile().deleteFile();
    }
    EXPECT_TRUE (ClipListFile::listFile().existsAsFile());
    EXPECT_FALSE (marker.exists());
    EXPECT_FALSE (marker.getSiblingFile ("Autosave.ovx").exists());
}

// Changed work: the autosave (a ZIP with "project.json") is in place
// before the marker is deleted, as a file watcher sees it.
TEST (MainComponentClose, AutosaveIsWrittenBeforeTheMarkerGoes)
{
    if (! TestTools::haveTool ("inotifywait") || ! TestTools::haveTool ("unzip"))
        GTEST_SKIP() << "needs inotifywait and unzip";
    TempFolder data (true);
    const auto marker = DataFolders::sessionMarkerFile();
    const auto autosave = marker.getSiblingFile ("Autosave.ovx");
    auto main = std::make_unique<MainComponent>();
    changeWork (*main);

    FolderEvents events (marker.getParentDirectory());
    ASSERT_TRUE (events.ready);
    main.reset();
    ASSERT_TRUE (events.waitFor ("DELETE .session-open", testlimit::remainingMs())) << events.text();

    const int written = events.placed ("Autosave.ovx");
    EXPECT_GE (written, 0) << events.text();
    EXPECT_GT (events.text().indexOf ("DELETE .session-open"), written) << events.text();
    EXPECT_TRUE (TestTools::run ({ "unzip", "-l", autosave.getFullPathName() }).contains ("project.json"));
}

// An autosave that cannot be written keeps the marker, so the next start
// offers the restore, and says so in one error line.
TEST (MainComponentClose, BlockedAutosaveKeepsTheMarker)
{
    TempFolder data (true);
    const auto marker = DataFolders::sessionMarkerFile();
    ASSERT_TRUE (marker.getSiblingFile ("Autosave.ovx").createDirectory());
    auto main = std::make_unique<MainComponent>();
    changeWork (*main);
    CapturingLogger log;
    main.reset();
    EXPECT_TRUE (marker.existsAsFile());
    EXPECT_EQ (log.count ("  ERROR  "), 1) << log.lines.joinIntoString ("\n");
    EXPECT_EQ (log.count ("could not be autosaved"), 1);
}

// A download that stalls on a local server does not hold the close up
// beyond the fetch pool's wait.
TEST (MainComponentClose, StalledDownloadEndsTheCloseInTime)
{
    TempFolder data (true);
    capturetest::LoopbackServer server;
    capturetest::LoopbackServer::Answer answer;
    answer.body.setSize (4096, true);
    answer.declaredLength = 50'000'000;
    // Held open past the test's limit: a close that waited for the download
    // would not end before it.
    answer.holdOpenMs = (int) testlimit::limitMs;
    server.set ("/a.mp3", answer);

    auto main = std::make_unique<MainComponent>();
    main->noteUrl (object ({ { "op", "url" }, { "id", "u1" }, { "name", "Slow" }, { "pageUrl", server.url ("/page") },
                             { "sourceUrl", server.url ("/a.mp3") } }));
    while (server.requests().isEmpty() && testlimit::remainingMs() > 0)
        pump (20);
    ASSERT_FALSE (server.requests().isEmpty());
    juce::Thread::sleep (300);

    main.reset();
    EXPECT_GT (testlimit::remainingMs(), 0) << "the close waited for the stalled download";
}

// A note reading that will not stop holds the close up only as long as the
// grabber waits for its reader; it is left running and ends on its own.
TEST (MainComponentClose, AStuckNoteReadingEndsTheCloseInTime)
{
    TempFolder data (true);
    std::mutex lock;
    std::condition_variable cv;
    bool entered = false, release = false;
    auto main = std::make_unique<MainComponent>();
    main->noteGrabberPanel.stopWaitMs = 300;
    main->noteGrabberPanel.tempoFn = [&] (const juce::AudioBuffer<float>&, double)
    {
        std::unique_lock<std::mutex> hold (lock);
        entered = true;
        cv.notify_all();
        cv.wait (hold, [&] { return release; });
        return 100.0;
    };
    auto sound = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (1, 4410, 44100, 440));
    main->noteGrabberPanel.setAudio (sound, 44100, "stuck", 0);
    {
        std::unique_lock<std::mutex> hold (lock);
        ASSERT_TRUE (cv.wait_for (hold, std::chrono::milliseconds (testlimit::remainingMs()), [&] { return entered; }));
    }
    // The reading goes on once the close has returned, or at the test's
    // limit (the close would wait for it without a bound).
    std::atomic<bool> closed { false }, releasedFirst { false };
    std::thread releaser ([&]
    {
        while (! closed.load() && testlimit::remainingMs() > 0)
            juce::Thread::sleep (10);
        std::lock_guard<std::mutex> hold (lock);
        releasedFirst = ! closed.load();
        release = true;
        cv.notify_all();
    });
    main.reset();
    closed = true;
    releaser.join();
    EXPECT_FALSE (releasedFirst.load()) << "the close waited for the stuck reading";
    EXPECT_TRUE (NoteGrabberPanel::waitForLingeringWorkers (testlimit::remainingMs()));
}
