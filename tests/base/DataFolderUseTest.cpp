#include <gtest/gtest.h>

#include "base/DataFolderUse.h"
#include "base/Log.h"
#include "base/SaveFailures.h"
#include "support/CapturingLogger.h"
#include "support/TempFolder.h"

#include <thread>

// Every holder sees the others while they hold the folder, and none after
// they let go; a folder that cannot hold the lock file shows no one.
TEST (DataFolderUse, HoldersSeeEachOther)
{
    TempFolder data;
    DataFolderUse first, second;
    ASSERT_TRUE (first.take (data.folder));
    EXPECT_FALSE (first.othersUse());

    ASSERT_TRUE (second.take (data.folder));
    EXPECT_TRUE (first.othersUse());
    EXPECT_TRUE (second.othersUse());

    second.release();
    EXPECT_FALSE (first.othersUse());
    EXPECT_FALSE (second.othersUse());

    // Another folder is another lock.
    TempFolder other;
    ASSERT_TRUE (second.take (other.folder));
    EXPECT_FALSE (first.othersUse());

    (data / "plain").replaceWithText ("x");
    DataFolderUse nowhere;
    EXPECT_FALSE (nowhere.take ((data / "plain").getChildFile ("Data")));
    EXPECT_FALSE (nowhere.othersUse());
}

// A save's turn waits while another save of the same file runs, and only
// for that file.
TEST (DataFolderUse, SaveTurnsAreOneAtATime)
{
    TempFolder data;
    auto turn = std::make_unique<SaveTurn> (data.folder, SaveTurn::clipList);
    ASSERT_TRUE (turn->isHeld());
    {
        const SaveTurn settings (data.folder, SaveTurn::settings, 0);
        EXPECT_TRUE (settings.isHeld());
    }
    const SaveTurn refused (data.folder, SaveTurn::clipList, 0);
    EXPECT_FALSE (refused.isHeld());

    std::thread releaser ([&] { juce::Thread::sleep (100); turn.reset(); });
    const auto start = juce::Time::getMillisecondCounter();
    const SaveTurn waited (data.folder, SaveTurn::clipList, 5000);
    EXPECT_TRUE (waited.isHeld());
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 50u);
    releaser.join();
}

// "Could not save <what>: <reason>.", logged once per run of failures, and
// the closing line names what was not saved.
TEST (SaveFailures, MessagesAndClosingLine)
{
    SaveFailures::reset();
    EXPECT_EQ (SaveFailures::message ("the clip list", "Read-only file system"),
               "Could not save the clip list: Read-only file system.");
    EXPECT_EQ (SaveFailures::message ("the settings", " No space left on device. "),
               "Could not save the settings: No space left on device.");

    CapturingLogger log;
    juce::StringArray shown;
    SaveFailures::setShower ([&] (const juce::String& text) { shown.add (text); });
    SaveFailures::failed (SaveFailures::clipList, "Is a directory");
    SaveFailures::failed (SaveFailures::clipList, "Is a directory");
    SaveFailures::failed (SaveFailures::settings, "Read-only file system");
    SaveFailures::setShower (nullptr);
    EXPECT_EQ (shown, juce::StringArray ({ "Could not save the clip list: Is a directory.",
                                           "Could not save the settings: Read-only file system." }));
    EXPECT_EQ (log.count ("  ERROR  Could not save the clip list: Is a directory."), 1);
    EXPECT_EQ (log.lines.size(), 2);

    EXPECT_EQ (closingLine (SaveFailures::failingNow()),
               "Closed without saving the clip list and the settings: the last save failed (see above)");
    SaveFailures::succeeded (SaveFailures::clipList);
    EXPECT_EQ (closingLine (SaveFailures::failingNow()),
               "Closed without saving the settings: the last save failed (see above)");
    SaveFailures::succeeded (SaveFailures::settings);
    EXPECT_EQ (closingLine (SaveFailures::failingNow()), "Closed normally");
}
