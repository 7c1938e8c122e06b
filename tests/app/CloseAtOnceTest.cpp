// The real program closed by its window manager (openbox's close) or by
// SIGTERM while something keeps it busy: AI clients calling play one after
// another, a long export, a link fetch between its tools, or a Save of a
// large work file. Each close ends cleanly; what the program ran on its own
// stops and leaves nothing half written; a Save the user asked for is
// written whole.
#include <gtest/gtest.h>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "ai/McpServer.h"
#include "ai/McpTestSupport.h"
#include "clips/Clip.h"
#include "clips/ClipList.h"
#include "clips/WorkFile.h"
#include "base/DataFolders.h"
#include "support/AudioTestTools.h"
#include "support/AiDesktopApp.h"
#include "support/DesktopApp.h"
#include "support/DrivenApp.h"
#include "support/TestClips.h"
#include "support/TempFolder.h"
#include "support/XWindowClose.h"

using apptest::waitFor;

namespace
{
    // The program on a desktop of its own with AI control on, closed by
    // the window manager or a signal.
    struct CloseDesk : apptest::AiDesktopApp
    {
        // The window manager's close or SIGTERM; true once the program has
        // ended cleanly (its log closed normally, no running marker), within
        // `waitMs` when given.
        testing::AssertionResult close (bool bySignal, int waitMs = -1)
        {
            if (waitMs < 0 && ! bySignal)
                return d.closeMainWindow();
            askToClose (bySignal);
            if (! d.app.process.waitForProcessToFinish (waitMs < 0 ? testlimit::remainingMs() : waitMs))
                return testing::AssertionFailure() << "the program still runs:\n" << d.app.logLines().joinIntoString ("\n");
            if (! d.app.endedCleanly())
                return testing::AssertionFailure() << "the program did not end cleanly:\n" << d.app.logLines().joinIntoString ("\n");
            return testing::AssertionSuccess();
        }

        void askToClose (bool bySignal)
        {
            if (bySignal)
                ::kill (d.app.pid.getIntValue(), SIGTERM);
            else
                d.desktop.x ({ "wmctrl", "-i", "-c", d.hexId (d.mainId) });
        }

        // The log lines after the close began (empty when it never did).
        juce::StringArray linesAfterCloseBegan() const
        {
            const auto lines = d.app.logLines();
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].contains ("  INFO   Closing"))
                    return juce::StringArray (lines.begin() + i + 1, lines.size() - i - 1);
            return {};
        }

        bool closeBegan() const { return d.app.logLines().joinIntoString ("\n").contains ("  INFO   Closing"); }

        juce::StringArray filesIn (const juce::File& folder) const
        {
            juce::StringArray names;
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
                names.add (f.getFileName());
            return names;
        }
    };

    const bool closeWays[] { false, true };   // the window manager's close, SIGTERM
    const char* wayName (bool bySignal) { return bySignal ? "SIGTERM" : "window manager"; }

    // AI clients calling "play" one after another from threads of their own,
    // each the moment its last call was answered.
    struct PlayingClients
    {
        enum Answer { playing, closing, other };
        std::vector<std::vector<Answer>> answers;
        std::vector<std::thread> threads;
        std::atomic<bool> stop { false };
        std::atomic<int> plays { 0 };

        PlayingClients (int port, const juce::String& key, int count) : answers ((size_t) count)
        {
            const auto request = mcptest::postRequest (R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"play","arguments":{}}})",
                                                       key.toStdString());
            for (int i = 0; i < count; ++i)
                threads.emplace_back ([this, port, request, &mine = answers[(size_t) i]]
                {
                    while (! stop)
                    {
                        const auto a = mcptest::httpExchange (port, request, 20000);
                        if (! a.answered)
                        {
                            juce::Thread::sleep (10);   // refused: the server has gone
                            continue;
                        }
                        const bool played = apptest::AiDesktopApp::resultText (a.json) == "Playing.";
                        const bool refused = (int) a.json["error"]["code"] == McpServer::closingCode
                                          && a.json["error"]["message"].toString() == "Orvex is closing.";
                        mine.push_back (played ? playing : refused ? closing : other);
                        plays += played ? 1 : 0;
                    }
                });
        }

        ~PlayingClients() { finish(); }

        void finish()
        {
            stop = true;
            for (auto& t : threads)
                if (t.joinable())
                    t.join();
        }
    };
}

// AI clients keep calling play on a clip: a close by the window manager or
// SIGTERM is heard between two calls and ends the program cleanly; no play
// runs after the close began, and a client told that the program is closing
// (the JSON-RPC error) is given no play after that.
TEST (CloseAtOnce, AiCallsAreRefusedAndStopOnceTheCloseBegins)
{
    if (! CloseDesk::available())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq and unzip";
    for (const bool bySignal : closeWays)
    {
        SCOPED_TRACE (wayName (bySignal));
        CloseDesk c;
        ASSERT_TRUE (c.startWith ({ "Long take" }, 20));
        ASSERT_EQ (c.call ("select_clip", "{\"index\": 0}"), "Picked Long take.");

        PlayingClients clients (c.port, c.key, 4);
        ASSERT_TRUE (waitFor ([&] { return clients.plays >= 8; }, testlimit::remainingMs())) << clients.plays;
        const auto closed = c.close (bySignal);
        clients.finish();
        ASSERT_TRUE (closed);

        ASSERT_TRUE (c.closeBegan()) << c.d.app.logLines().joinIntoString ("\n");
        for (const auto& line : c.linesAfterCloseBegan())
            EXPECT_FALSE (line.contains ("  INFO   Play \"")) << "a play ran after the close began: " << line;
        // (Whether a call was waiting when the close began is up to the
        // moment; the wire test of the server sees a waiting call dropped.)
        for (const auto& mine : clients.answers)
        {
            const auto first = std::find (mine.begin(), mine.end(), PlayingClients::closing);
            EXPECT_EQ (std::count (first, mine.end(), PlayingClients::playing), 0) << "played after being told the program closes";
        }
    }
}

namespace
{
    // Opus in the export format box: its list opens, and its last item is
    // clicked (again, should a loaded machine's list miss the click).
    testing::AssertionResult chooseOpus (CloseDesk& c)
    {
        const juce::Point<int> formatBox { 612, 131 };
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (! c.d.openWindow ([&] { c.d.click (formatBox.x, formatBox.y); }, "menu"))
                return testing::AssertionFailure() << "the format list did not open";
            const auto list = c.d.window ("menu");
            const auto geometry = juce::StringArray::fromLines (c.d.desktop.x ({ "xdotool", "getwindowgeometry", "--shell", list }));
            const auto value = [&] (const char* name)
            {
                for (const auto& line : geometry)
                    if (line.startsWith (name))
                        return line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
                return 0;
            };
            const int width = value ("WIDTH="), height = value ("HEIGHT=");
            // A menu takes no click in its first moments: the click is
            // repeated until the list closes.
            for (int click = 0; click < 5; ++click)
            {
                c.d.desktop.x ({ "xdotool", "mousemove", "--window", list, juce::String (width / 2),
                                 juce::String (height - height / 10), "click", "1" });
                if (c.d.waitForWindow ("menu", false, false, 1000))
                    return testing::AssertionSuccess();
            }
            c.d.key ("Escape");
        }
        return testing::AssertionFailure() << "Opus was not chosen";
    }
}

// A long Opus export runs when the window is closed: the export stops, its
// partial file is removed, and no finished file is left.
TEST (CloseAtOnce, ARunningExportStopsAndLeavesNoFile)
{
    if (! CloseDesk::available())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq and unzip";
    for (const bool bySignal : closeWays)
    {
        SCOPED_TRACE (wayName (bySignal));
        CloseDesk c;
        ASSERT_TRUE (c.startWith ({ "Long take" }, 300));

        ASSERT_TRUE (chooseOpus (c));
        const auto opusFiles = [&] { return c.saves.findChildFiles (juce::File::findFiles, false, "*.opus").size(); };
        ASSERT_EQ (c.call ("export_clips", "{\"indexes\": [0]}"), "Saving 1 clip.");
        // The encoder has begun writing (its file beside the target).
        ASSERT_TRUE (waitFor ([&] { return opusFiles() > 0; }, testlimit::remainingMs())) << c.filesIn (c.saves).joinIntoString (", ");

        ASSERT_TRUE (c.close (bySignal));
        EXPECT_TRUE (c.filesIn (c.saves).isEmpty()) << c.filesIn (c.saves).joinIntoString (", ");
        EXPECT_TRUE (c.closeBegan());
    }
}

namespace
{
    juce::String windowTitle (apptest::DesktopApp& d)
    {
        const auto line = d.desktop.x ({ "xprop", "-id", d.mainId, "_NET_WM_NAME" });
        return line.fromFirstOccurrenceOf ("= \"", false, false).upToLastOccurrenceOf ("\"", false, false);
    }

    // The clip names a work file holds, as unzip and jq read them.
    juce::String namesInWork (const juce::File& work, const juce::File& scratch)
    {
        const auto project = scratch.getNonexistentChildFile ("project", ".json");
        project.replaceWithText (apptest::run ({ "unzip", "-p", work.getFullPathName(), "project.json" }));
        return jqRaw (project, "[.clips[].name] | join(\",\")");
    }
}

// Ctrl+S on a work file of a few hundred MB, and the window closed while
// it is being written: the Save runs to its end, so the next start finds
// the file holding every clip and the title without the unsaved mark.
TEST (CloseAtOnce, ASaveTheUserAskedForIsWrittenWhole)
{
    if (! CloseDesk::available())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq and unzip";
    CloseDesk c;
    const auto work = c.d.app.root / "w1.ovx";
    c.storeSettings ("\"workFile\": " + juce::JSON::toString (work.getFullPathName()) + ", \"workUnsaved\": true");
    auto clips = TestTools::listedToneClips ({ "First", "Second" }, 260 * 48000, 2);
    ASSERT_TRUE (c.storeList (clips));
    // The file as last saved: the first clip only.
    const std::vector<Clip> saved { clips.front() };
    auto prepared = WorkFile::prepare (saved);
    ASSERT_EQ (WorkFile::writeArchiveFile (work, prepared.json, prepared.entries, [] { return false; }), "");

    const juce::String base = "Orvex v1.1.21 - w1.ovx";
    ASSERT_TRUE (c.start());
    ASSERT_TRUE (waitFor ([&] { return windowTitle (c.d) == base + " (changes not saved)"; }, testlimit::remainingMs()))
        << windowTitle (c.d);
    // Ctrl+S, until the archive is being written beside the file (a key
    // that a loaded machine's window took before it was ready is pressed
    // again; a write too quick to be seen has already replaced the file).
    const auto writing = [&] { return work.getParentDirectory().findChildFiles (juce::File::findFiles, false, "w1.ovx.*.tmp").size() > 0; };
    const auto before = work.getLastModificationTime();
    const auto begun = [&] { return writing() || work.getLastModificationTime() != before; };
    for (int attempt = 0; attempt < 4 && ! begun(); ++attempt)
    {
        ASSERT_TRUE (c.d.waitForFocus (c.d.mainId));
        c.d.key ("ctrl+s");
        waitFor (begun, 5000);
    }
    ASSERT_TRUE (begun()) << "Ctrl+S wrote nothing";
    ASSERT_TRUE (c.close (false));
    EXPECT_FALSE (writing());

    ASSERT_TRUE (c.start());
    EXPECT_TRUE (waitFor ([&] { return windowTitle (c.d) == base; }, testlimit::remainingMs())) << windowTitle (c.d);
    EXPECT_EQ (namesInWork (work, c.d.app.root.folder), "First,Second");
    ASSERT_TRUE (c.close (false));
}

namespace
{
    // A page of one colour whose sound is played by a click anywhere, served
    // on 127.0.0.1 from a folder of the test's.
    struct SoundPage
    {
        TempFolder site;
        juce::ChildProcess server;
        int port = apptest::DrivenApp::freePort();
        const juce::Colour colour { 0xff2a7f62 };

        SoundPage()
        {
            (site / "page.html").replaceWithText (
                "<!doctype html><html><body style=\"margin:0;background:#2a7f62\">"
                "<button style=\"position:fixed;left:0;top:0;width:100%;height:100%;border:0;background:#2a7f62\""
                " onclick=\"document.getElementById('a').play()\"></button>"
                "<audio id=\"a\" src=\"/take.wav\" preload=\"none\"></audio></body></html>");
            juce::WavAudioFormat wav;
            auto tone = TestTools::sine (1, 44100, 44100, 440);
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (site / "take.wav"),
                                                                                  44100, 1, 16, {}, 0));
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
            writer.reset();
            server.start (juce::StringArray { "/usr/bin/python3", "-m", "http.server", juce::String (port), "--bind", "127.0.0.1",
                                              "--directory", site.folder.getFullPathName() }, 0);
            waitFor ([&] { return served(); }, testlimit::remainingMs());
        }

        ~SoundPage() { server.kill(); }

        bool served() const
        {
            int code = 1;
            TestTools::shell ("curl -sf -o /dev/null " + address(), &code);
            return code == 0;
        }

        juce::String address() const { return "http://127.0.0.1:" + juce::String (port) + "/page.html"; }
    };
}

// A video fetched from a link in Direct mode is between its tools when the
// window closes: yt-dlp has ended, and the program is looking through what
// it left (many files here, so that this takes a moment) before ffmpeg
// rewrites the video as MP4. The close's stop reaches that next stage: the
// program ends, no ffmpeg is left running, and neither a video nor the
// fetch's work folder is left behind.
TEST (CloseAtOnce, ALinkFetchBetweenItsToolsStops)
{
    if (! CloseDesk::available() || ! TestTools::haveTool ("curl") || ! TestTools::haveTool ("chromium"))
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq, unzip, curl and chromium";
    for (const bool bySignal : closeWays)
    {
        SCOPED_TRACE (wayName (bySignal));
        SoundPage page;
        ASSERT_TRUE (page.served());
        CloseDesk c;
        const auto tools = c.d.app.root / "tools";
        const auto temp = c.d.app.root / "tmp";
        const auto events = c.d.app.root / "events.txt";
        tools.createDirectory();
        temp.createDirectory();
        // yt-dlp leaves a WebM video (so ffmpeg must make it MP4) among
        // many small files; ffmpeg writes nothing until it is ended.
        const auto ytDlp = tools.getChildFile ("yt-dlp");
        ytDlp.replaceWithText ("#!/usr/bin/python3\nimport os, sys\n"
                               "folder = os.path.dirname(sys.argv[sys.argv.index('-o') + 1])\n"
                               "open(os.path.join(folder, 'take.webm'), 'wb').write(b'v' * 100000)\n"
                               "for d in range(60):\n"
                               "    os.mkdir(os.path.join(folder, 'parts%d' % d))\n"
                               "    for i in range(1000):\n"
                               "        open(os.path.join(folder, 'parts%d' % d, '%d.bin' % i), 'w').close()\n"
                               "open(os.environ['FAKE_EVENTS'], 'a').write('yt-dlp ended\\n')\n", false, false, "\n");
        const auto ffmpeg = tools.getChildFile ("ffmpeg");
        ffmpeg.replaceWithText ("#!/bin/sh\necho \"ffmpeg $$\" >> \"$FAKE_EVENTS\"\nexec sleep 600\n", false, false, "\n");
        ASSERT_TRUE (ytDlp.setExecutePermission (true) && ffmpeg.setExecutePermission (true));

        ASSERT_TRUE (c.startWith ({}, 0, "\"takeMode\": \"direct\", \"takeKind\": \"video\", \"videoFormat\": \"mp4\"",
                                  { "PATH=" + tools.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}),
                                    "TMPDIR=" + temp.getFullPathName(), "FAKE_EVENTS=" + events.getFullPathName() }));
        ASSERT_EQ (c.call ("open_page", "{\"url\": \"" + page.address() + "\"}"), "Opening " + page.address() + ".");
        const auto shot = c.d.app.root / "shot.png";
        const auto id = (unsigned long) c.d.mainId.getLargeIntValue();
        juce::Point<int> button;
        if (! waitFor ([&]
                       {
                           grabWindowPng (c.d.desktop.display.toRawUTF8(), id, shot.getFullPathName().toRawUTF8());
                           return (button = findColourInPicture (shot, page.colour)).x >= 0;
                       }, testlimit::remainingMs()))
        {
            if (c.d.app.logLines().joinIntoString ("\n").contains ("The page browser did not start."))
                GTEST_SKIP() << "the browser did not start on this machine";
            FAIL() << "the page did not show in the window\n" << c.call ("get_state");
        }
        // The user plays the page's sound: in Direct mode its link is fetched.
        const auto ended = [&] { return events.loadFileAsString().contains ("yt-dlp ended"); };
        for (int attempt = 0; attempt < 4 && ! ended(); ++attempt)
        {
            c.d.click (button.x + 20, button.y + 20);
            waitFor (ended, 8000);
        }
        ASSERT_TRUE (ended()) << c.d.app.logLines().joinIntoString ("\n");

        ASSERT_TRUE (c.close (bySignal));
        for (const auto& line : juce::StringArray::fromLines (events.loadFileAsString()))
            if (line.startsWith ("ffmpeg "))
                EXPECT_NE (::kill (line.fromFirstOccurrenceOf (" ", false, false).getIntValue(), 0), 0) << "ffmpeg still runs";
        EXPECT_TRUE (c.filesIn (c.saves).isEmpty()) << c.filesIn (c.saves).joinIntoString (", ");
        const auto fetchRoot = temp.getChildFile ("Orvex Fetch");
        EXPECT_EQ (fetchRoot.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

namespace
{
    const juce::Point<int> workFileMenu { 13, 15 }, workOpenItem { 49, 48 };

    // The line the close began with, naming what it stopped.
    juce::String closingLine (const apptest::DesktopApp& d)
    {
        for (const auto& line : d.app.logLines())
            if (line.contains ("  INFO   Closing"))
                return line;
        return {};
    }

    // The log's lines from line `from` on that tell of a run that did not
    // end cleanly.
    juce::String uncleanNotices (const apptest::DesktopApp& d, int from)
    {
        juce::StringArray found;
        const auto lines = d.app.logLines();
        for (int i = from; i < lines.size(); ++i)
            if (lines[i].contains ("did not close"))
                found.add (lines[i]);
        return found.joinIntoString ("\n");
    }
}

// An Opus export of a 30-minute clip holds the file pool when File > Open
// is confirmed, so the work file's read waits behind it; the window is
// closed then. The close drops the waiting read with the export: the program ends
// at once and cleanly, the list is as it was before the Open, and the next
// start tells of no session that did not close.
TEST (CloseAtOnce, AnOpenWaitingBehindAnExportEndsWithTheClose)
{
    if (! CloseDesk::available())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq and unzip";
    for (const bool bySignal : closeWays)
    {
        SCOPED_TRACE (wayName (bySignal));
        CloseDesk c;
        const auto work = c.d.app.root / "w1.ovx";
        auto inWork = TestTools::listedToneClips ({ "From work" }, 4800);
        ASSERT_TRUE (c.storeList (inWork, c.d.app.root / "other-data"));
        auto prepared = WorkFile::prepare (inWork);
        ASSERT_EQ (WorkFile::writeArchiveFile (work, prepared.json, prepared.entries, [] { return false; }), "");

        ASSERT_TRUE (c.startWith ({ "Long take" }, 1800));
        ASSERT_TRUE (chooseOpus (c));
        // A busy machine may keep the window past the call's time limit; the
        // export runs all the same.
        const auto answer = c.call ("export_clips", "{\"indexes\": [0]}");
        ASSERT_TRUE (answer == "Saving 1 clip." || answer.endsWith ("The call has begun and will still finish.")) << answer;
        // The encoder has begun writing (its file beside the target).
        ASSERT_TRUE (waitFor ([&] { return c.saves.findChildFiles (juce::File::findFiles, false, "*.opus").size() > 0; },
                              testlimit::remainingMs()));
        // File > Open, the work file's path, then the question whether to
        // replace the list (another window of that title) answered with
        // Return, its Open.
        ASSERT_TRUE (c.d.openWindow ([&] { c.d.menu (workFileMenu, workOpenItem); }, "Open work"));
        const auto chooser = c.d.window ("Open work", false, true);
        ASSERT_TRUE (c.d.typeInto ("Open work", work.getFullPathName()));
        c.d.key ("Return");
        juce::String question;
        ASSERT_TRUE (waitFor ([&] { question = c.d.window ("Open work", false, true); return question.isNotEmpty() && question != chooser; },
                              testlimit::remainingMs()));
        ASSERT_TRUE (waitFor ([&]
        {
            if (c.d.window ("Open work", false, true).isEmpty())
                return true;
            if (c.d.desktop.x ({ "xdotool", "getwindowfocus" }).trim() == question)
                c.d.key ("Return");
            juce::Thread::sleep (300);
            return false;
        }, testlimit::remainingMs()));

        ASSERT_TRUE (c.close (bySignal, 20000));
        // The close came while the export ran and the read waited.
        EXPECT_TRUE (closingLine (c.d).contains ("clip exports") && closingLine (c.d).contains ("opening a work file")) << closingLine (c.d);
        EXPECT_EQ (jqRaw (c.data.getChildFile ("clip-list.json"), "[.clips[].name] | join(\",\")"), "Long take");
        EXPECT_TRUE (c.filesIn (c.saves).isEmpty()) << c.filesIn (c.saves).joinIntoString (", ");

        const int linesBefore = c.d.app.logLines().size();
        ASSERT_TRUE (c.start());
        ASSERT_TRUE (c.waitForAiControl());
        EXPECT_EQ (uncleanNotices (c.d, linesBefore), "");
        EXPECT_EQ (c.call ("list_clips").trim(), "0. Long take (1800.00 s)");
        ASSERT_TRUE (c.close (bySignal));
    }
}

namespace
{
    // A small ext4 file system on a loop device, mounted for one test, that
    // the test can freeze: every write to it then waits until it is thawed,
    // as on a network drive that stopped answering or a stick pulled out.
    struct FreezableDrive
    {
        TempFolder place;
        juce::File image = place / "drive.img", folder = place / "drive";
        bool mounted = false, frozen = false;

        static bool available()
        {
            return ::geteuid() == 0 && TestTools::haveTool ("mkfs.ext4") && TestTools::haveTool ("fsfreeze");
        }

        FreezableDrive()
        {
            folder.createDirectory();
            int code = 1;
            TestTools::shell ("truncate -s 64M '" + image.getFullPathName() + "' && mkfs.ext4 -q '" + image.getFullPathName()
                                  + "' && mount -o loop '" + image.getFullPathName() + "' '" + folder.getFullPathName() + "'",
                              &code);
            mounted = code == 0;
        }

        ~FreezableDrive()
        {
            freeze (false);
            if (mounted)
                TestTools::run ({ "umount", "-l", folder.getFullPathName() });
        }

        bool freeze (bool on)
        {
            if (! mounted || frozen == on)
                return mounted;
            int code = 1;
            TestTools::run ({ "fsfreeze", on ? "-f" : "-u", folder.getFullPathName() }, &code);
            frozen = code == 0 ? on : frozen;
            return code == 0;
        }

        juce::StringArray names() const
        {
            juce::StringArray found;
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
                found.add (f.getFileName());
            return found;
        }
    };
}

// Ctrl+S to a work file on a drive that stops answering (frozen before the
// save, so the write gets nowhere), then the window closed: after a few
// seconds without progress the window asks, and Return quits without
// finishing; a SIGTERM takes that way out by itself. The program closes
// cleanly, the file on the drive is as it was, the autosave holds the
// work, and the next start tells of no unclean close, still marks the
// changes unsaved and sweeps away what the stuck write left on the drive.
TEST (CloseAtOnce, ASaveThatWritesNothingMoreCanBeLeft)
{
    if (! CloseDesk::available() || ! FreezableDrive::available())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq, unzip, and root with mkfs.ext4 and fsfreeze";
    for (const bool bySignal : closeWays)
    {
        SCOPED_TRACE (wayName (bySignal));
        CloseDesk c;
        FreezableDrive drive;   // thawed before the program is ended, should the test fail
        if (! drive.mounted)
            GTEST_SKIP() << "a loop device could not be mounted here";
        const auto work = drive.folder.getChildFile ("w1.ovx");
        c.storeSettings ("\"workFile\": " + juce::JSON::toString (work.getFullPathName()) + ", \"workUnsaved\": true");
        auto clips = TestTools::listedToneClips ({ "First", "Second" }, 48000, 2);
        ASSERT_TRUE (c.storeList (clips));
        const std::vector<Clip> saved { clips.front() };
        auto prepared = WorkFile::prepare (saved);
        ASSERT_EQ (WorkFile::writeArchiveFile (work, prepared.json, prepared.entries, [] { return false; }), "");
        juce::MemoryBlock before;
        ASSERT_TRUE (work.loadFileAsData (before));

        const juce::String base = "Orvex v1.1.21 - w1.ovx", unsaved = base + " (changes not saved)";
        ASSERT_TRUE (c.start());
        ASSERT_TRUE (waitFor ([&] { return windowTitle (c.d) == unsaved; }, testlimit::remainingMs())) << windowTitle (c.d);
        ASSERT_TRUE (drive.freeze (true));
        // Ctrl+S until the write has begun: it takes its own links to the
        // clips' audio in the data folder, then waits on the drive.
        const auto writing = [&] { return c.data.findChildFiles (juce::File::findDirectories, false, "work-snapshot-*").size() > 0; };
        for (int attempt = 0; attempt < 4 && ! writing(); ++attempt)
        {
            ASSERT_TRUE (c.d.waitForFocus (c.d.mainId));
            c.d.key ("ctrl+s");
            waitFor (writing, 5000);
        }
        ASSERT_TRUE (writing()) << "Ctrl+S began no write";

        c.askToClose (bySignal);
        if (! bySignal)
        {
            ASSERT_TRUE (c.d.waitForWindow ("Still saving", true, false, 30000)) << "the window never asked";
            ASSERT_TRUE (c.d.waitForFocus (c.d.window ("Still saving")));
            c.d.key ("Return");
        }
        // Closed: the log's last line and no running marker. (The process
        // itself goes once the drive answers: its stuck thread waits there.)
        ASSERT_TRUE (waitFor ([&] { return c.d.app.endedCleanly(); }, 30000)) << c.d.app.logLines().joinIntoString ("\n");
        ASSERT_TRUE (drive.freeze (false));
        ASSERT_TRUE (c.d.app.process.waitForProcessToFinish (testlimit::remainingMs()));
        juce::MemoryBlock after;
        EXPECT_TRUE (work.loadFileAsData (after) && after == before) << "the work file changed";
        EXPECT_EQ (namesInWork (c.data.getChildFile ("Autosave.ovx"), c.d.app.root.folder), "First,Second");

        const int linesBefore = c.d.app.logLines().size();
        ASSERT_TRUE (c.start());
        EXPECT_TRUE (waitFor ([&] { return windowTitle (c.d) == unsaved; }, testlimit::remainingMs())) << windowTitle (c.d);
        EXPECT_TRUE (waitFor ([&] { return drive.names() == juce::StringArray { "w1.ovx" }; }, testlimit::remainingMs()))
            << drive.names().joinIntoString (", ");
        EXPECT_EQ (uncleanNotices (c.d, linesBefore), "");
        ASSERT_TRUE (c.close (false));
    }
}
