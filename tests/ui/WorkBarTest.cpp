// The work bar's texts, progress and minimum display time, the analysis note
// after the work, and "Reset view" read back from the settings file with jq.

#include "support/TestLimit.h"
#include "LayoutTestSupport.h"
#include "base/SessionBatch.h"
#include "support/WriteWatch.h"

#include <gtest/gtest.h>
#include <optional>

namespace
{
    using LayoutTest::sessionOf;

    // Only these three fields are set; the rest of the clip keeps its defaults.
    Clip clipIn (const juce::String& id, const juce::String& name, const juce::String& status)
    {
        Clip c;
        c.id = id;
        c.name = name;
        c.status = status;
        return c;
    }

    // gtest builds this anew for each test, so no job state carries over. The tests fake jobs by
    // writing the counters and lists directly, then let the bar recompute itself from them.
    struct WorkBarJobs : ::testing::Test
    {
        // Must stay the first member: main and bar refer into it, and members are initialised in
        // declaration order.
        LayoutTest::Window w;
        MainComponent& main = *w.main;
        MainComponent::WorkBarState& bar = main.workBarState;
    };
}

TEST_F (WorkBarJobs, TextsCountTheJobsAndTheHintListsThemAll)
{
    // One download and two loading page sounds: the later loading sound first.
    main.insertClip (0, clipIn ("d1", "Song", "downloading"));
    main.pageLoads["a"] = "Kick";
    // A load with an empty name is worded as "a sound".
    main.pageLoads["b"] = "";
    main.updateWorkBar();
    EXPECT_TRUE (bar.shown);
    EXPECT_TRUE (bar.stopShown);
    // Only the first job is named; three jobs give "+2 more".
    EXPECT_EQ (bar.text, "Loading a sound from the page  +2 more");
    // fullText joins the jobs with ". " and has no closing dot, hence the one added here.
    EXPECT_EQ (bar.fullText + ".", "Loading a sound from the page. Loading Kick from the page. Downloading Song.");
    main.pageLoads.clear();
    main.clips.clear();

    // set puts one job state in place. The text "Working" is a marker: for it the loop checks that
    // no stop button shows, and does not compare the text.
    struct Case { const char* what; std::function<void()> set; const char* text; };
    // Export all names the clip being worked on, one past those done, capped at the batch size: 3
    // done gives 4 of 10, and 10 done stays 10 of 10.
    const Case cases[] {
        { "page take, cut at its first dot", [&] { main.insertClip (0, clipIn ("t1", "My.take", "capturing")); },
          "Recording My" },
        { "an input recording is not listed", [&] { main.insertClip (0, clipIn ("in-1", "Mic", "capturing")); },
          "Working" },
        { "export all, 3 of 10 done", [&] { main.exportingAll = true; main.savesRunning = 7; main.savesDone = 3; main.savesInBatch = 10; },
          "Exporting all clips (4 of 10)" },
        { "export all, all done", [&] { main.exportingAll = true; main.savesRunning = 1; main.savesDone = 10; main.savesInBatch = 10; },
          "Exporting all clips (10 of 10)" },
        { "two exports", [&] { main.savesRunning = 2; }, "Exporting 2 clips" },
        { "analysis and a fetch", [&] { main.analysisBatch.left = 3; main.analysisBatch.total = 3; main.runningFetches = 1; },
          "Fetching audio from a link  +1 more" },
    };
    for (const auto& c : cases)
    {
        // Each case sets only what it needs, so everything a former case may have touched goes
        // back to idle first.
        main.clips.clear();
        main.exportingAll = false;
        main.savesRunning = main.savesDone = main.savesInBatch = 0;
        main.analysisBatch.left = main.analysisBatch.total = 0;
        main.runningFetches = 0;
        c.set();
        main.updateWorkBar();
        if (juce::String (c.text) == "Working")
            EXPECT_FALSE (bar.stopShown) << c.what;
        else
            EXPECT_EQ (bar.text, c.text) << c.what;
    }
    // The last case's state is still in place: the short text cut the analysis down to "+1 more",
    // the full text spells it out.
    EXPECT_EQ (bar.fullText, "Fetching audio from a link. Analyzing 3 clips");
}

TEST_F (WorkBarJobs, ProgressFollowsTheFetchOrIsBusy)
{
    // Progress that arrives without a running fetch is ignored: fetchProgress stays at -1 and the
    // bar stays down.
    main.setWorkProgress (0.4);
    EXPECT_FALSE (bar.shown) << "no fetch runs";
    EXPECT_EQ (main.fetchProgress, -1);

    main.runningFetches = 1;
    main.setWorkProgress (0.5);
    EXPECT_TRUE (bar.shown);
    EXPECT_DOUBLE_EQ (bar.progress, 0.5);
    // A value above 1 is no usable fraction, so the bar falls back to -1, its busy state.
    main.setWorkProgress (1.5);
    EXPECT_DOUBLE_EQ (bar.progress, -1.0);

    // Export all with 2 of 4 done, no fetch: the fraction done.
    main.runningFetches = 0;
    main.exportingAll = true;
    main.savesRunning = 2;
    main.savesDone = 2;
    main.savesInBatch = 4;
    main.updateWorkBar();
    // The step before left -1 here, so this 0.5 can only come from the saves, 2 / 4.
    EXPECT_DOUBLE_EQ (bar.progress, 0.5);
}

TEST_F (WorkBarJobs, AShortJobKeepsTheBarUpForItsMinimumTime)
{
    main.analysisBatch.left = main.analysisBatch.total = 1;
    main.updateWorkBar();
    ASSERT_TRUE (bar.shown);
    EXPECT_TRUE (main.isTipBarShown());
    // Taken with the bar already up, so hiding it is the one layout still to come.
    const int layouts = bar.layouts;
    LayoutTest::pump (100);
    main.analysisBatch.left = 0;
    main.updateWorkBar();
    EXPECT_TRUE (bar.shown);
    // The work ended after about 100 ms, inside the minimum time, so the bar stays and a later
    // update is scheduled to take it down.
    EXPECT_TRUE (bar.rearmPending);
    main.updateWorkBar();   // a second update schedules nothing more
    // It goes, however long the machine takes, and never within 450 ms.
    while (bar.shown && testlimit::remainingMs() > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_FALSE (bar.shown);
    EXPECT_GE (juce::Time::getMillisecondCounter() - bar.shownAt, 449u);
    EXPECT_EQ (bar.layouts, layouts + 1) << "shown and hidden once each, no flicker";
}

TEST_F (WorkBarJobs, AnalysisNoteShowsAfterTheWorkOrIsDropped)
{
    // Arrives while a download runs: dropped.
    main.insertClip (0, clipIn ("d1", "Song", "downloading"));
    main.analysisBatch.note = "120 BPM";
    main.updateWorkBar();
    EXPECT_TRUE (main.analysisBatch.note.isEmpty());
    EXPECT_NE (main.getLastStatusText(), "120 BPM");

    // Arrives with nothing running: shown in the status line.
    main.clips.clear();
    // Longer than the 450 ms minimum, so the download's bar can go; the note below needs it down.
    LayoutTest::pump (500);
    main.updateWorkBar();
    ASSERT_FALSE (bar.shown);
    main.analysisBatch.note = "A minor";
    main.updateWorkBar();
    EXPECT_EQ (main.getLastStatusText(), "A minor");
    EXPECT_TRUE (main.analysisBatch.note.isEmpty());
}

TEST (ResetView, PutsTheLayoutKeysBackAndKeepsTheOthersInOneWrite)
{
    // Layout keys are seeded away from their usual values, mixed with four keys the reset must
    // leave alone.
    LayoutTest::Window w (sessionOf ({ { "sectionTuner", 300 }, { "moduleZone3", 2 }, { "moduleFold5", true },
                                       { "zoneSize0", 999 }, { "zoneSize3", 150 }, { "zoneWidth1", 700 },
                                       { "modularMode", true }, { "ticksHidden", true }, { "playheadHidden", true }, { "focusWidth", 900 }, { "tooltipsOn", true },
                                       { "trimOff", true }, { "sectionOpened", "3,1,2" }, { "accentTuner", "ff9566d6" } }));
    auto& main = *w.main;
    // Read before the reset, as one JSON string to compare with afterwards.
    const auto kept = w.jq ("[.tooltipsOn, .trimOff, .sectionOpened, .accentTuner] | @json");
    {
        // Created after the window is set up, so only the reset's own writes are counted.
        WriteWatch watch (w.data.folder);
        main.resetView();
        EXPECT_EQ (watch.count ("session.json"), 1);
    }
    // unique folds equal values into one, so "[0]" means every matching key holds 0, and at least
    // one exists. sectionOpened fits the pattern but is a kept key.
    EXPECT_EQ (w.jq ("[to_entries[] | select(.key | test(\"^section[A-Z]\") and . != \"sectionOpened\") | .value] | unique | @json"), "[0]");
    // A missing key would read as null and join the list, so "[4]" proves that all 35 keys are
    // stored, not just the seeded moduleZone3.
    EXPECT_EQ (w.jq ("[range(35) as $s | .[\"moduleZone\" + ($s|tostring)]] | unique | @json"), "[4]");
    EXPECT_EQ (w.jq ("[range(35) as $s | .[\"moduleFold\" + ($s|tostring)]] | unique | @json"), "[false]");
    EXPECT_EQ (w.jq ("[.zoneSize0, .zoneSize1, .zoneSize2, .zoneSize3, .zoneWidth0, .zoneWidth1, .focusWidth] | @csv"),
               "420,420,300,300,0,0,0");
    EXPECT_EQ (w.jq ("[.browserHidden, .waveHidden, .devicesHidden, .clipsHidden, .ioHidden, .exportHidden, "
                     ".transportHidden, .ticksHidden, .playheadHidden, .listCentered, .modularMode] | unique | @json"),
               "[false]");
    EXPECT_EQ (w.jq ("[.tooltipsOn, .trimOff, .sectionOpened, .accentTuner] | @json"), kept);
    // The running window must follow too, not only the file.
    EXPECT_FALSE (main.modularMode || main.ticksHidden || main.playheadHidden);
    EXPECT_TRUE (main.modeTicks[2]->getToggleState());
    EXPECT_EQ (main.getLastStatusText(), "Back to the usual layout: the browser, the clip list, and every device at its usual size.");

    // A second reset finds nothing to write.
    const auto hash = w.hash();
    main.resetView();
    EXPECT_EQ (w.hash(), hash);
}

TEST (SessionBatch, WritesOnceTheBytesTheSettersWouldLeave)
{
    // Runs the same setters with or without an outer batch, and returns the file's text before and
    // after that batch ends.
    auto run = [] (bool batched)
    {
        TempFolder data (true);
        // Written before any batch opens, so this value is on disk when the batch starts.
        SettingsStore::setSessionString ("b", "first");
        // Optional so that the batch can be ended by hand, between the two file reads.
        std::optional<SettingsStore::SessionBatch> batch;
        if (batched)
            batch.emplace();
        SettingsStore::setSessionInt ("a", 3);
        SettingsStore::setSessionBool ("c", true);
        SettingsStore::setSessionString ("b", "second");
        SettingsStore::setSessionInt ("a", 3);
        {
            // Nested in the batched run: its end must not write, as the outer batch is still open.
            // In the plain run it is the only batch.
            const SettingsStore::SessionBatch inner;
            SettingsStore::setSessionDouble ("d", 0.25);
        }
        EXPECT_EQ (SettingsStore::sessionInt ("a", 0, 0, 9), 3) << "reads see the batch";
        // Read from disk rather than through the store, which would already show the pending
        // values.
        const auto midway = (data / "session.json").loadFileAsString();
        batch.reset();
        return std::make_pair (midway, (data / "session.json").loadFileAsString());
    };
    const auto plain = run (false);
    const auto batched = run (true);
    // Batching may change when the file is written, but not a byte of the result.
    EXPECT_EQ (batched.second, plain.second);
    // Finding "first" shows that the pending "second" for the same key had not reached the disk,
    // even after the inner batch ended.
    EXPECT_TRUE (batched.first.contains ("first")) << "nothing written before the batch ends";
}
