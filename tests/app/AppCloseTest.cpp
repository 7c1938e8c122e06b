#include <gtest/gtest.h>
#include <signal.h>

#include "support/AppProcess.h"
#include "support/AudioTestTools.h"
#include "support/XWindowClose.h"

using apptest::RealApp;
using apptest::waitFor;

namespace
{
    bool haveDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(); }

    // The first file of that name below the folder, hidden ones included.
    juce::File findBelow (const juce::File& folder, const juce::String& name)
    {
        const auto found = folder.findChildFiles (juce::File::findFiles, true, name);
        return found.isEmpty() ? juce::File() : found.getFirst();
    }

    // Started, its window shown and its crash-restore marker written.
    juce::File startAndWaitForMarker (RealApp& app)
    {
        if (! app.start() || ! app.waitForPid())
            return {};
        juce::File marker;
        waitFor ([&] { return (marker = findBelow (app.root.folder, ".session-open")).existsAsFile(); }, 30000);
        return marker;
    }
}

// The window's close request: the list is written, nothing is autosaved when
// the work did not change, the marker goes and the log ends cleanly.
TEST (AppClose, WindowCloseWritesTheListAndRemovesTheMarker)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display";
    WindowManagerAtoms atoms;
    RealApp app;
    const auto marker = startAndWaitForMarker (app);
    ASSERT_TRUE (marker.existsAsFile());
    // The window may be made more than once while it is set up: the one
    // that stays carries its size limits.
    juce::String id;
    ASSERT_TRUE (waitFor ([&]
    {
        id = app.windowIds ("^Orvex v").upToFirstOccurrenceOf ("\n", false, false).trim();
        return id.isNotEmpty() && id.containsOnly ("0123456789")
            && apptest::run ({ "xwininfo", "-id", id, "-size" }).contains ("minimum size: 980 by 680");
    }, 20000));

    const auto closedAt = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (1);
    ASSERT_TRUE (requestWindowClose ((unsigned long) id.getLargeIntValue()));
    ASSERT_TRUE (app.process.waitForProcessToFinish (30000));

    EXPECT_TRUE (app.endedCleanly()) << app.logLines().joinIntoString ("\n");
    EXPECT_FALSE (marker.exists());
    const auto list = findBelow (app.root.folder, "clip-list.json");
    ASSERT_TRUE (list.existsAsFile());
    EXPECT_GE (list.getLastModificationTime(), closedAt);
    EXPECT_FALSE (findBelow (app.root.folder, "Autosave.ovx").exists());
}

// A logout or `kill -TERM`, and a closed terminal, close as the window does.
TEST (AppClose, TermAndHangUpCloseNormally)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display";
    for (int signal : { SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signal);
        RealApp app;
        const auto marker = startAndWaitForMarker (app);
        ASSERT_TRUE (marker.existsAsFile());
        ::kill (app.pid.getIntValue(), signal);
        ASSERT_TRUE (app.process.waitForProcessToFinish (30000));
        EXPECT_TRUE (app.endedCleanly()) << app.logLines().joinIntoString ("\n");
        EXPECT_FALSE (marker.exists());
        EXPECT_TRUE (findBelow (app.root.folder, "clip-list.json").existsAsFile());
    }
}

// Killed while closing (right after the list was written): the marker
// stays, so the next start offers the restore.
TEST (AppClose, KillDuringCloseLeavesTheMarker)
{
    if (! haveDisplay() || ! TestTools::haveTool ("inotifywait"))
        GTEST_SKIP() << "needs an X display and inotifywait";
    RealApp app;
    const auto marker = startAndWaitForMarker (app);
    ASSERT_TRUE (marker.existsAsFile());
    const int pid = app.pid.getIntValue();

    // The watcher ends at the close's write of the list.
    juce::ChildProcess watcher;
    ASSERT_TRUE (watcher.start (juce::StringArray { "inotifywait", "-q", "-t", "30", "-e", "moved_to", "-e", "close_write",
                                                    "--include", "clip-list\\.json$", "--format", "%f",
                                                    marker.getParentDirectory().getFullPathName() }, 0));
    juce::Thread::sleep (500);
    ::kill (pid, SIGTERM);
    ASSERT_TRUE (watcher.waitForProcessToFinish (30000));
    ::kill (pid, SIGKILL);
    ASSERT_TRUE (app.process.waitForProcessToFinish (10000));
    ASSERT_TRUE (findBelow (app.root.folder, "clip-list.json").existsAsFile());
    EXPECT_TRUE (marker.existsAsFile());
}
