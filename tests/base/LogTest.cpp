/*
 * Drives the log through whole runs in temporary folders: a test prepares a logs folder, starts
 * and finishes logging, then reads "Orvex.log" back. A run is known by a marker file carrying its
 * process number, which a clean close removes and a crash leaves behind, so prepared markers stand
 * in for earlier runs. Log and marker belong to the whole process, so each start is finished
 * before the next.
 */
#include "support/TestLimit.h"
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>
#include <unistd.h>
#include <regex>

#include "base/Log.h"
#include "support/TempFolder.h"

namespace
{
    // Blank lines are dropped, so the last element is the last line written; a missing log gives
    // an empty array.
    juce::StringArray logLines (const juce::File& logs)
    {
        juce::StringArray lines;
        lines.addLines (logs.getChildFile ("Orvex.log").loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    // The whole line has to match, and only the two padded levels do: a CRASH line or a stack line
    // gives false.
    bool isLogLine (const juce::String& line)
    {
        static const std::regex pattern (R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  (INFO |ERROR)  .*$)");
        return std::regex_match (line.toStdString(), pattern);
    }
}

// The level fills five characters and two spaces follow, so "INFO" has three spaces after it and
// "ERROR" two, and both messages start in the same column.
TEST (LogFile, LineFormatPadsTheLevel)
{
    const auto when = juce::Time (2026, 2, 7, 9, 5, 3); // month is zero-based: 7 March
    EXPECT_EQ (formatLogLine ("INFO", "hello", when), "2026-03-07 09:05:03  INFO   hello");
    EXPECT_EQ (formatLogLine ("ERROR", "bad", when), "2026-03-07 09:05:03  ERROR  bad");
    EXPECT_TRUE (welcomeLine().startsWith ("Orvex 1.1.21  |  "));
    EXPECT_TRUE (welcomeLine().endsWith (" MB RAM"));
}

// A whole run: stale markers found and removed, the "ERROR" line, this
// process's marker, and a clean close that removes it again.
TEST (LogFile, RunningMarkersAndCleanClose)
{
    TempFolder root;
    const auto logs = root / "Logs";
    logs.createDirectory();
    // 4194304 is 2^22, one above the highest process number 64-bit Linux gives out, so no running
    // process can own this marker.
    const auto stale = logs.getChildFile ("running-4194304.txt");
    const auto noNumber = logs.getChildFile ("running-abc.txt");
    // The parent process is still running during the test, so its marker stands for another live
    // copy and has to survive the scan.
    const auto live = logs.getChildFile ("running-" + juce::String ((int) ::getppid()) + ".txt");
    const auto folderMarker = logs.getChildFile ("running-1.txt");
    for (auto f : { stale, noNumber, live })
        f.replaceWithText ("2026-01-01 00:00:00");
    folderMarker.createDirectory();

    // True means that a dead run was found, not that the log opened: the clean restart at the end
    // of this test gets false.
    EXPECT_TRUE (startLogging (logs));
    EXPECT_TRUE (lastRunEndedUncleanly());
    EXPECT_FALSE (stale.exists());
    EXPECT_FALSE (noNumber.exists());
    EXPECT_TRUE (live.exists());
    EXPECT_TRUE (folderMarker.isDirectory());

    const auto marker = runningMarkerFile();
    EXPECT_EQ (marker, logs.getChildFile ("running-" + juce::String ((int) ::getpid()) + ".txt"));
    EXPECT_TRUE (std::regex_match (marker.loadFileAsString().toStdString(), std::regex (R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));

    writeLogLine ("INFO", "working");
    finishLogging();
    EXPECT_FALSE (marker.exists());

    const auto lines = logLines (logs);
    // The version is spelled out here, while the part that depends on the machine is taken from
    // welcomeLine() itself.
    EXPECT_TRUE (lines.contains ("Orvex 1.1.21  |  " + welcomeLine().fromFirstOccurrenceOf ("  |  ", false, false)));
    // Two dead markers were found, yet they are reported in a single line.
    int errors = 0;
    for (const auto& l : lines)
        if (isLogLine (l) && l.contains ("  ERROR  The last session did not close normally. Any crash it caught is written above."))
            ++errors;
    EXPECT_EQ (errors, 1);
    ASSERT_TRUE (isLogLine (lines[lines.size() - 1]));
    EXPECT_TRUE (lines[lines.size() - 1].endsWith ("  INFO   Closed normally"));
    EXPECT_TRUE (logs.getChildFile ("Orvex.log").loadFileAsString().contains ("working\r\n"));

    // The next start finds a clean end.
    EXPECT_FALSE (startLogging (logs));
    finishLogging();
}

// Copies that start together on one logs folder and find the same dead
// run: only one of them reports it (and shows the notice), however their
// scans interleave.
TEST (LogFile, CopiesScanningTogetherReportADeadRunOnce)
{
    TempFolder root;
    const auto logs = root / "Logs";
    logs.createDirectory();
    constexpr int copies = 4;
    for (int round = 0; round < 200; ++round)
    {
        logs.getChildFile ("running-4194304.txt").replaceWithText ("2026-01-01 00:00:00");
        std::atomic<int> ready { 0 }, reported { 0 };
        std::vector<std::thread> scans;
        for (int i = 0; i < copies; ++i)
            scans.emplace_back ([&]
            {
                // Each thread counts itself in and waits for the other three, so the scans
                // overlap. Without this the first could finish before the last had started, and
                // the race would go untested.
                ++ready;
                while (ready.load() < copies)
                    std::this_thread::yield();
                if (removeDeadRunningMarkers (logs))
                    ++reported;
            });
        // The threads use this round's counters by reference, and the ASSERT below may leave the
        // test: destroying a thread that was not joined would end the program.
        for (auto& t : scans)
            t.join();
        ASSERT_EQ (reported.load(), 1) << "round " << round;
        ASSERT_FALSE (logs.getChildFile ("running-4194304.txt").exists());
    }
}

TEST (LogFile, OversizeLogIsCutToItsLastMebibyteAtALineStart)
{
    TempFolder root;
    const auto logs = root / "Logs";
    logs.createDirectory();
    {
        juce::FileOutputStream out (logs.getChildFile ("Orvex.log"));
        for (int i = 0; out.getPosition() < 3 * 1024 * 1024; ++i)
            out << "2026-01-01 00:00:00  INFO   old line " << i << " with some padding text\r\n";
    }
    startLogging (logs);
    finishLogging();

    const auto file = logs.getChildFile ("Orvex.log");
    EXPECT_LT (file.getSize(), 1024 * 1024 + 4096);
    // Dropping the partial first line costs less than one line, here at most 67 bytes with its
    // line end, so 200 is ample. The 4096 above leaves room for the lines this run adds.
    EXPECT_GT (file.getSize(), 1024 * 1024 - 200);
    const auto lines = logLines (logs);
    EXPECT_TRUE (isLogLine (lines[0])) << lines[0];
    EXPECT_TRUE (lines[lines.size() - 1].endsWith ("Closed normally"));
}

TEST (LogFile, UnusableLogsFolderNeverStopsTheProgram)
{
    TempFolder root;
    (root / "plain-file").replaceWithText ("x");
    // A path that leads through a plain file can never become a folder, whatever rights the test
    // runs with.
    const auto logs = (root / "plain-file").getChildFile ("Logs");
    EXPECT_FALSE (startLogging (logs));
    writeLogLine ("INFO", "still running");
    writeCrashEntry ("nothing to write to");
    finishLogging();
    EXPECT_EQ ((root / "plain-file").loadFileAsString(), "x");
}

// Crashes happen in a child process; its log must hold one crash entry
// with a stack trace.
TEST (LogFile, CrashEntriesFromAChildProcess)
{
    struct Case { const char* mode; const char* message; };
    const Case cases[] = {
        { "segv", "  CRASH  Orvex stopped unexpectedly (signal 11)" },
        { "segv-thread", "  CRASH  Orvex stopped unexpectedly (signal 11)" },
        { "throw-std", "  CRASH  Unhandled error: disk on fire" },
        { "throw-int", "  CRASH  Unhandled error" },
    };
    const auto tool = juce::File (ORVEX_BINARY_DIR).getChildFile ("tools/crash_child");
    ASSERT_TRUE (tool.existsAsFile());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        TempFolder root;
        const auto logs = root / "Logs";
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { tool.getFullPathName(), logs.getFullPathName(), c.mode }, 0));
        ASSERT_TRUE (child.waitForProcessToFinish (testlimit::remainingMs()));

        const auto lines = logLines (logs);
        int crashes = 0, at = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains ("  CRASH  ")) { ++crashes; at = i; }
        // Exactly one crash also means that "at" is a valid index for the checks below.
        ASSERT_EQ (crashes, 1) << logs.getChildFile ("Orvex.log").loadFileAsString();
        EXPECT_TRUE (lines[at].endsWith (c.message)) << lines[at];
        EXPECT_TRUE (std::regex_search (lines[at].toStdString(), std::regex (R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  CRASH  )")));
        ASSERT_GT (lines.size(), at + 2);
        EXPECT_EQ (lines[at + 1], "  Stack:");
        EXPECT_TRUE (lines[at + 2].contains ("[0x")) << lines[at + 2]; // one frame per line
        // The marker stays behind: the next start will report this run.
        EXPECT_EQ (logs.findChildFiles (juce::File::findFiles, false, "running-*.txt").size(), 1);
    }
}
