#include "support/TestLimit.h"
#include <gtest/gtest.h>
#include <signal.h>

#include "ai/McpServer.h"
#include "clips/Clip.h"
#include "clips/ClipList.h"
#include "support/AppProcess.h"
#include "support/DrivenApp.h"
#include "support/AudioTestTools.h"
#include "support/WriteWatch.h"
#include "support/XWindowClose.h"

using apptest::RealApp;
using apptest::waitFor;
using apptest::DrivenApp;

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
        waitFor ([&] { return (marker = findBelow (app.root.folder, ".session-open")).existsAsFile(); }, testlimit::remainingMs());
        return marker;
    }

    // The main window's id, 0 when it did not appear. The window may be made
    // more than once while it is set up: the one that stays carries its size
    // limits.
    unsigned long mainWindowId (RealApp& app)
    {
        juce::String id;
        const bool found = waitFor ([&]
        {
            id = app.windowIds ("^Orvex v").upToFirstOccurrenceOf ("\n", false, false).trim();
            return id.isNotEmpty() && id.containsOnly ("0123456789")
                && apptest::run ({ "xwininfo", "-id", id, "-size" }).contains ("minimum size: 980 by 680");
        }, testlimit::remainingMs());
        return found ? (unsigned long) id.getLargeIntValue() : 0;
    }

    bool haveTools (const juce::StringArray& names)
    {
        for (const auto& name : names)
            if (! TestTools::haveTool (name))
                return false;
        return true;
    }

    // Errors other than the machine's own lack of a sound device, which the
    // program reports at every start where none opens.
    int errorLines (const RealApp& app)
    {
        int n = 0;
        for (const auto& line : app.logLines())
            n += line.contains ("  ERROR  ") && ! line.contains ("  ERROR  Could not open a sound device") ? 1 : 0;
        return n;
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
    const auto id = mainWindowId (app);
    ASSERT_NE (id, 0u);

    const auto closedAt = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (1);
    ASSERT_TRUE (requestWindowClose (id));
    ASSERT_TRUE (app.process.waitForProcessToFinish (testlimit::remainingMs()));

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
        ASSERT_TRUE (app.process.waitForProcessToFinish (testlimit::remainingMs()));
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
    ASSERT_TRUE (watcher.start (juce::StringArray { "inotifywait", "-t", "30", "-e", "moved_to", "-e", "close_write",
                                                    "--include", "clip-list\\.json$", "--format", "%f",
                                                    marker.getParentDirectory().getFullPathName() },
                                juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    // The close begins once the watcher says its watch is in place.
    juce::String said;
    char buffer[256];
    while (! said.contains ("Watches established"))
    {
        const int n = watcher.readProcessOutput (buffer, (int) sizeof (buffer));
        if (n <= 0)
            break;
        said += juce::String::fromUTF8 (buffer, n);
    }
    ASSERT_TRUE (said.contains ("Watches established")) << said;
    ::kill (pid, SIGTERM);
    ASSERT_TRUE (watcher.waitForProcessToFinish (testlimit::remainingMs()));
    ::kill (pid, SIGKILL);
    ASSERT_TRUE (app.process.waitForProcessToFinish (testlimit::remainingMs()));
    ASSERT_TRUE (findBelow (app.root.folder, "clip-list.json").existsAsFile());
    EXPECT_TRUE (marker.existsAsFile());
}

// Work changed through the AI control (a clip exported, so the list changed)
// and the window closed at once: the autosave, a ZIP whose "project.json"
// holds the change, is in place before the marker goes.
TEST (AppClose, ChangedWorkIsAutosavedBeforeTheMarkerGoes)
{
    if (! haveDisplay() || ! haveTools ({ "curl", "jq", "inotifywait", "unzip" }))
        GTEST_SKIP() << "needs an X display, curl, jq, inotifywait and unzip";
    WindowManagerAtoms atoms;
    DrivenApp app;
    ASSERT_TRUE (app.seedClips ({ "First take", "Second take" }));
    const auto marker = startAndWaitForMarker (app);
    ASSERT_EQ (marker.getParentDirectory(), app.data);
    const auto id = mainWindowId (app);
    ASSERT_NE (id, 0u);
    ASSERT_TRUE (app.waitForAiControl());
    ASSERT_TRUE (app.call ("list_clips").startsWith ("0. First take")) << app.call ("list_clips");

    FolderEvents events (app.data);
    ASSERT_TRUE (events.ready);
    ASSERT_TRUE (app.exportFirstClip()) << app.call ("get_state");
    const auto exported = jqRaw (app.data.getChildFile ("clip-list.json"), ".clips[0].savedFile");
    ASSERT_TRUE (requestWindowClose (id));
    ASSERT_TRUE (app.process.waitForProcessToFinish (testlimit::remainingMs()));
    ASSERT_TRUE (events.waitFor ("DELETE .session-open", testlimit::remainingMs())) << events.text();

    EXPECT_TRUE (app.endedCleanly()) << app.logLines().joinIntoString ("\n");
    const int written = events.placed ("Autosave.ovx");
    EXPECT_GE (written, 0) << events.text();
    EXPECT_GT (events.text().indexOf ("DELETE .session-open"), written) << events.text();
    const auto project = app.scratch.getChildFile ("project.json");
    project.replaceWithText (apptest::run ({ "unzip", "-p", app.data.getChildFile ("Autosave.ovx").getFullPathName(), "project.json" }));
    EXPECT_EQ (jqRaw (project, "[.clips[].name] | join(\",\")"), "First take,Second take");
    EXPECT_EQ (jqRaw (project, ".clips[0].savedFile"), exported);
}

// The same change when a folder stands where the autosave goes: the marker
// stays, so the next start offers the restore, and one error line says why.
TEST (AppClose, BlockedAutosaveKeepsTheMarker)
{
    if (! haveDisplay() || ! haveTools ({ "curl", "jq" }))
        GTEST_SKIP() << "needs an X display, curl and jq";
    WindowManagerAtoms atoms;
    DrivenApp app;
    ASSERT_TRUE (app.seedClips ({ "First take" }));
    ASSERT_TRUE (app.data.getChildFile ("Autosave.ovx").createDirectory());
    const auto marker = startAndWaitForMarker (app);
    ASSERT_TRUE (marker.existsAsFile());
    const auto id = mainWindowId (app);
    ASSERT_NE (id, 0u);
    ASSERT_TRUE (app.waitForAiControl());

    ASSERT_TRUE (app.exportFirstClip()) << app.call ("get_state");
    ASSERT_TRUE (requestWindowClose (id));
    ASSERT_TRUE (app.process.waitForProcessToFinish (testlimit::remainingMs()));

    const auto log = app.logLines().joinIntoString ("\n");
    EXPECT_TRUE (marker.existsAsFile());
    EXPECT_EQ (errorLines (app), 1) << log;
    EXPECT_TRUE (log.contains ("  ERROR  The work could not be autosaved at close")) << log;
    EXPECT_TRUE (app.data.getChildFile ("clip-list.json").existsAsFile());
}

namespace
{
    // The sound page's server (tests/app/slow_sound_server.py) and the
    // events it reports.
    struct SlowSoundServer
    {
        TempFolder folder;
        juce::File events = folder / "events.txt";
        juce::ChildProcess process;
        int port = 0;

        SlowSoundServer()
        {
            if (process.start (juce::StringArray { "/usr/bin/python3", juce::String (ORVEX_SOURCE_DIR) + "/tests/app/slow_sound_server.py",
                                                   events.getFullPathName() }, 0))
                waitFor ([&] { return (port = at ("port")) > 0; }, testlimit::remainingMs());
        }

        ~SlowSoundServer() { process.kill(); }

        // The number after the first line that starts with the word; 0 when none yet.
        double number (const juce::String& word) const
        {
            for (const auto& line : juce::StringArray::fromLines (events.loadFileAsString()))
                if (line.startsWith (word + " "))
                    return line.fromFirstOccurrenceOf (" ", false, false).getDoubleValue();
            return 0;
        }

        int at (const juce::String& word) const { return (int) number (word); }
        juce::String page() const { return "http://127.0.0.1:" + juce::String (port) + "/page"; }
    };

    // Where the window shows the colour (each channel within 8), as a
    // screenshot sees it; (-1, -1) when nowhere.
    juce::Point<int> findColour (unsigned long windowId, const juce::File& shot, juce::Colour colour)
    {
        shot.deleteFile();
        apptest::run ({ "import", "-window", juce::String ((juce::int64) windowId), shot.getFullPathName() });
        return findColourInPicture (shot, colour);
    }
}

// A sound taken from a page whose server trickles it (1 KB per 100 ms of a
// declared 50 MB): the window's close tells the download to stop, the
// program lets go of it well before its 4 s wait runs out, and the close
// ends long before the download could have (here it takes about 3 s; the
// bound leaves room for a loaded machine's slower browser close).
TEST (AppClose, TricklingDownloadDoesNotHoldTheClose)
{
    if (! haveDisplay() || ! haveTools ({ "curl", "jq", "/usr/bin/python3", "import", "xdotool", "chromium" }))
        GTEST_SKIP() << "needs an X display, curl, jq, python3, ImageMagick, xdotool and chromium";
    WindowManagerAtoms atoms;
    SlowSoundServer server;
    ASSERT_GT (server.port, 0);
    DrivenApp app;
    ASSERT_TRUE (startAndWaitForMarker (app).existsAsFile());
    const auto id = mainWindowId (app);
    ASSERT_NE (id, 0u);
    ASSERT_TRUE (app.waitForAiControl());

    // The user opens the page and clicks its sound; the page hands the
    // sound's address to the program, which downloads it. The page's colour
    // is its own: nothing else in the window has it.
    const auto shot = app.scratch.getChildFile ("shot.png");
    ASSERT_LT (findColour (id, shot, juce::Colour (0xff2a7f62)).x, 0);
    ASSERT_EQ (app.call ("open_page", "{\"url\": \"" + server.page() + "\"}"), "Opening " + server.page() + ".");
    juce::Point<int> button;
    // A browser that could not start within its minute (a machine far too
    // busy) leaves nothing to close with the download; any other page that
    // never shows is a fault.
    if (! waitFor ([&] { return (button = findColour (id, shot, juce::Colour (0xff2a7f62))).x >= 0; }, testlimit::remainingMs()))
    {
        const auto log = app.logLines().joinIntoString ("\n");
        if (log.contains ("The page browser did not start."))
            GTEST_SKIP() << "the browser did not start on this machine";
        FAIL() << "the page did not show in the window (page asked for: "
               << (server.number ("page") > 0 ? "yes" : "no") << ")\n"
               << app.call ("get_state") << "\n" << log;
    }
    bool started = false;
    for (int attempt = 0; attempt < 4 && ! started; ++attempt)
    {
        apptest::run ({ "xdotool", "mousemove", "--window", juce::String ((juce::int64) id), juce::String (button.x + 20),
                        juce::String (button.y + 20), "click", "1" });
        started = waitFor ([&] { return server.number ("started") > 0; }, 8000);
    }
    ASSERT_TRUE (started) << app.call ("get_state");

    // The close lets the download go: the program ends and the server sees
    // the drop long before the download would have run its two minutes.
    ASSERT_TRUE (requestWindowClose (id));
    ASSERT_TRUE (app.process.waitForProcessToFinish (testlimit::remainingMs()));
    ASSERT_TRUE (waitFor ([&] { return server.number ("dropped") > 0; }, testlimit::remainingMs())) << server.events.loadFileAsString();
    EXPECT_FALSE (server.events.loadFileAsString().contains ("ran out"));
    EXPECT_TRUE (app.endedCleanly()) << app.logLines().joinIntoString ("\n");
}
