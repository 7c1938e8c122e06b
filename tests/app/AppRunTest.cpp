#include "support/TestLimit.h"
#include <gtest/gtest.h>
#include <signal.h>

#include "support/AppProcess.h"
#include "support/TempFolder.h"

using apptest::run;
using apptest::waitFor;

// The real program, started as a user would start it with a home of its
// own: one window of the right title, size and size limits (read by X
// tools), a stale marker reported, and a clean close on Ctrl+C.
TEST (AppRun, OpensItsWindowAndClosesCleanly)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";

    TempFolder root;
    const auto bin = root / "bin";
    const auto home = root / "home";
    bin.createDirectory();
    const auto program = bin.getChildFile ("Orvex");
    ASSERT_TRUE (juce::File (ORVEX_BINARY_DIR).getChildFile ("Orvex").copyFileTo (program));
    program.setExecutePermission (true);
    const auto logs = home.getChildFile (".config/Orvex/Logs");
    logs.createDirectory();
    const auto stale = logs.getChildFile ("running-4194304.txt");
    stale.replaceWithText ("2026-01-01 00:00:00");

    juce::ChildProcess app;
    ASSERT_TRUE (app.start (juce::StringArray { "env", "-u", "XDG_CONFIG_HOME", "HOME=" + home.getFullPathName(),
                                                program.getFullPathName() }, 0));

    juce::String pid;
    ASSERT_TRUE (waitFor ([&]
    {
        for (const auto& f : logs.findChildFiles (juce::File::findFiles, false, "running-*.txt"))
            if (f != stale)
                pid = f.getFileNameWithoutExtension().fromFirstOccurrenceOf ("running-", false, false);
        return pid.isNotEmpty();
    }, testlimit::remainingMs()));
    EXPECT_FALSE (stale.exists());

    // The window may be created more than once while it is set up: look it
    // up again until the one that stays carries its size limits.
    juce::String windowId, id, info;
    EXPECT_TRUE (waitFor ([&]
    {
        windowId = run ({ "xdotool", "search", "--all", "--pid", pid, "--name", "^Orvex v1\\.1\\.21$" }).trim();
        id = windowId.upToFirstOccurrenceOf ("\n", false, false).trim();
        if (id.isEmpty() || ! id.containsOnly ("0123456789"))
            return false; // xwininfo without a valid id would wait for a click
        info = run ({ "xwininfo", "-id", id, "-size" });
        return info.contains ("minimum size: 980 by 680") && info.contains ("maximum size: 4000 by 4000");
    }, testlimit::remainingMs())) << info;
    EXPECT_FALSE (windowId.containsChar ('\n')) << "more than one window: " << windowId;
    const auto geometry = run ({ "xwininfo", "-id", id });
    EXPECT_TRUE (geometry.contains ("\"Orvex v1.1.21\"")) << geometry;
    EXPECT_TRUE (geometry.contains ("Width: 1280")) << geometry;
    EXPECT_TRUE (geometry.contains ("Height: 800")) << geometry;

    ::kill (pid.getIntValue(), SIGINT);
    ASSERT_TRUE (app.waitForProcessToFinish (testlimit::remainingMs()));

    juce::StringArray lines;
    lines.addLines (logs.getChildFile ("Orvex.log").loadFileAsString());
    lines.removeEmptyStrings();
    int errors = 0;
    for (const auto& line : lines)
        errors += line.contains ("  ERROR  The last session did not close normally.") ? 1 : 0;
    EXPECT_EQ (errors, 1);
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_TRUE (lines[lines.size() - 1].endsWith ("  INFO   Closed normally")) << lines[lines.size() - 1];
    EXPECT_TRUE (logs.findChildFiles (juce::File::findFiles, false, "running-*.txt").isEmpty());
}

// A run killed and not yet collected by its parent (its process lingers as
// a zombie) has ended all the same: the next start reports it once and
// removes its marker, and the start after that one's normal close reports
// nothing.
TEST (AppRun, KilledRunNotYetCollectedIsReportedByTheNextStartOnly)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";
    const auto deadRunLines = [] (const apptest::RealApp& app)
    {
        int n = 0;
        for (const auto& line : app.logLines())
            n += line.contains ("  ERROR  The last session did not close normally.") ? 1 : 0;
        return n;
    };
    // Started, its window shown, then closed with Ctrl+C.
    const auto runAndClose = [] (apptest::RealApp& app, const juce::Array<juce::File>& earlier)
    {
        return app.start() && app.waitForPid (earlier)
            && waitFor ([&] { return app.windowIds ("^Orvex v").isNotEmpty(); }, testlimit::remainingMs())
            && ::kill (app.pid.getIntValue(), SIGINT) == 0 && app.process.waitForProcessToFinish (testlimit::remainingMs())
            && app.logLines().strings.getLast().endsWith ("  INFO   Closed normally");
    };

    apptest::RealApp killed;
    ASSERT_TRUE (killed.start() && killed.waitForPid());
    const auto marker = killed.logs.getChildFile ("running-" + killed.pid + ".txt");
    ASSERT_TRUE (marker.existsAsFile());
    ::kill (killed.pid.getIntValue(), SIGKILL);
    ASSERT_TRUE (waitFor ([&]
    {
        for (const auto& zombie : apptest::zombieChildren())
            if (zombie.startsWith (killed.pid + " ("))
                return true;
        return false;
    }, testlimit::remainingMs())) << "the killed run never ended";

    apptest::RealApp next (killed.program, killed.home);
    ASSERT_TRUE (runAndClose (next, { marker }));
    EXPECT_FALSE (marker.exists());
    EXPECT_EQ (deadRunLines (next), 1);

    ASSERT_TRUE (killed.process.waitForProcessToFinish (testlimit::remainingMs()));   // collected now
    apptest::RealApp after (killed.program, killed.home);
    ASSERT_TRUE (runAndClose (after, {}));
    EXPECT_EQ (deadRunLines (after), 1) << after.logLines().joinIntoString ("\n");
}
