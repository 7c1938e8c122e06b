// The desktop's scale: which of the desktop's settings wins.
#include "support/TestLimit.h"
#include <gtest/gtest.h>

#include "desktop/DesktopScale.h"

TEST (DesktopScale, FirstSettingThatIsSetWins)
{
    struct Case
    {
        const char *gdk, *dpi, *qt;
        double scale;
    };
    const Case cases[] {
        { "", "", "", 0.0 },            // nothing set: JUCE's own choice stays
        { "2", "", "", 2.0 },
        { "2", "96", "1.5", 2.0 },      // GDK_SCALE first
        { "", "192", "", 2.0 },         // then Xft.dpi / 96
        { "", "144", "3", 1.5 },
        { "", "120", "", 1.25 },
        { "", "110", "", 1.25 },        // quarter steps
        { "", "72", "", 1.0 },          // never below 1
        { "", "", "1.75", 1.75 },       // then QT_SCALE_FACTOR
        { "", "", "12", 4.0 },          // never above 4
        { "x", " 192 ", "", 2.0 },      // words are not set
        { "-2", "0", "2", 2.0 },
        { "", "1e3", "2.", 2.0 },
        { "0", "nan", "inf", 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DesktopScale::fromSources ({ c.gdk, c.dpi, c.qt }), c.scale) << c.gdk << " | " << c.dpi << " | " << c.qt;
}

#include <signal.h>

#include "support/AppProcess.h"

namespace
{
    // The real program on an X server of its own, started with `setUp`
    // (shell words run on that display before the program starts) and `env`.
    struct ScaledApp
    {
        apptest::RealApp app;
        juce::File displayFile = app.root / "display";
        juce::ChildProcess server;
        juce::String display, authority, id;

        // The server's options and where its own output goes can be given.
        bool start (const juce::String& setUp, const juce::String& env,
                    const juce::String& serverOptions = "-noreset -screen 0 3200x2000x24", const juce::File& serverOutput = {})
        {
            const auto script = "echo \"$DISPLAY $XAUTHORITY\" > '" + displayFile.getFullPathName() + "'; " + setUp
                + "; exec env -u XDG_CONFIG_HOME -u GDK_SCALE -u QT_SCALE_FACTOR HOME='" + app.home.getFullPathName()
                + "' " + env + " '" + app.program.getFullPathName() + "'";
            juce::StringArray command { "xvfb-run", "-a", "-s", serverOptions };
            if (serverOutput != juce::File())
                command.addArray ({ "-e", serverOutput.getFullPathName() });
            command.addArray ({ "sh", "-c", script });
            if (! server.start (command, 0))
                return false;
            return apptest::waitFor ([&]
            {
                const auto words = juce::StringArray::fromTokens (displayFile.loadFileAsString().trim(), " ", {});
                display = words[0];
                authority = words[1];
                return display.isNotEmpty();
            }, testlimit::remainingMs())
                && app.waitForPid();
        }

        juce::String x (juce::StringArray command)
        {
            command.insert (0, "XAUTHORITY=" + authority);
            command.insert (0, "DISPLAY=" + display);
            command.insert (0, "env");
            return apptest::run (command);
        }

        // The main window, once it carries its size limits.
        juce::String waitForWindow (const juce::String& limits)
        {
            juce::String info;
            apptest::waitFor ([&]
            {
                id = x ({ "xdotool", "search", "--all", "--pid", app.pid, "--name", "^Orvex v" }).trim()
                         .upToFirstOccurrenceOf ("\n", false, false).trim();
                if (id.isEmpty() || ! id.containsOnly ("0123456789"))
                    return false;
                info = x ({ "xwininfo", "-id", id, "-size" });
                return info.contains (limits);
            }, testlimit::remainingMs());
            return info;
        }

        ~ScaledApp()
        {
            if (app.pid.isNotEmpty())
                ::kill (app.pid.getIntValue(), SIGINT);
            server.waitForProcessToFinish (20000);
        }
    };
}

// A desktop set to 192 dots per inch (and nothing else) shows the window
// exactly as a desktop set to twice the pixels does: twice the size, with
// twice the size limits, and the same picture.
TEST (DesktopScale, XftDpiOf192DrawsTheScaleTwoWindow)
{
    if (! juce::File ("/usr/bin/xvfb-run").existsAsFile() || apptest::run ({ "which", "xdotool", "import", "compare" }).isEmpty())
        GTEST_SKIP() << "needs xvfb-run, xdotool and ImageMagick";

    ScaledApp dpi, gdk;
    ASSERT_TRUE (dpi.start ("xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER 'Xft.dpi:\t192'", {}));
    ASSERT_TRUE (gdk.start ("true", "GDK_SCALE=2"));

    for (auto* a : { &dpi, &gdk })
    {
        const auto info = a->waitForWindow ("minimum size: 1960 by 1360");
        ASSERT_TRUE (info.contains ("minimum size: 1960 by 1360")) << info;
        const auto geometry = a->x ({ "xwininfo", "-id", a->id });
        EXPECT_TRUE (geometry.contains ("Width: 2560") && geometry.contains ("Height: 1600")) << geometry;
    }

    // The work areas of both windows, once drawn, agree: the page (still
    // loading) and the save folder (each home's own) are left out. The two
    // are taken again until they agree, as a busy machine draws late.
    const auto one = dpi.app.root / "window.png", two = gdk.app.root / "window.png";
    juce::String out;
    double rmse = 1.0;
    apptest::waitFor ([&]
    {
        one.deleteFile();
        two.deleteFile();
        dpi.x ({ "import", "-window", dpi.id, "-crop", "1440x1380+1120+220", "+repage", one.getFullPathName() });
        gdk.x ({ "import", "-window", gdk.id, "-crop", "1440x1380+1120+220", "+repage", two.getFullPathName() });
        if (! one.existsAsFile() || ! two.existsAsFile())
            return false;
        // Both drawn: not one colour all over.
        for (const auto& f : { one, two })
            if (apptest::run ({ "convert", f.getFullPathName(), "-format", "%[fx:standard_deviation]", "info:" }).getDoubleValue() < 0.01)
                return false;
        juce::ChildProcess cmp;
        if (! cmp.start (juce::StringArray { "compare", "-metric", "RMSE", one.getFullPathName(), two.getFullPathName(), "null:" },
                         juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut))
            return false;
        out = cmp.readAllProcessOutput();
        cmp.waitForProcessToFinish (testlimit::remainingMs());
        rmse = out.containsChar ('(') ? out.fromFirstOccurrenceOf ("(", false, false).getDoubleValue() : 1.0;
        return rmse < 0.002;
    }, testlimit::remainingMs());
    ASSERT_TRUE (one.existsAsFile() && two.existsAsFile());
    EXPECT_TRUE (out.containsChar ('(')) << out;
    EXPECT_LT (rmse, 0.002) << out;
}

#include "support/PrivateDesktop.h"

namespace
{
    // A window's place on the screen (its content, as xwininfo gives it;
    // wmctrl -lG adds the frame's offset once more) and its frame.
    struct Placed
    {
        int x = 0, y = 0, w = 0, h = 0;
        int left = 0, right = 0, top = 0, bottom = 0;
        juce::String text;

        // The whole window, frame and title bar included, lies on a screen
        // of this size.
        bool onScreen (int width, int height) const
        {
            return w > 0 && x - left >= 0 && y - top >= 0 && x + w + right <= width && y + h + bottom <= height;
        }
    };

    Placed placed (const apptest::PrivateDesktop& desktop, const juce::String& hexId)
    {
        Placed p;
        const auto info = desktop.x ({ "xwininfo", "-id", hexId });
        const auto field = [&info] (const char* name)
        {
            return info.fromFirstOccurrenceOf (name, false, false).upToFirstOccurrenceOf ("\n", false, false).trim().getIntValue();
        };
        p.x = field ("Absolute upper-left X:");
        p.y = field ("Absolute upper-left Y:");
        p.w = field ("Width:");
        p.h = field ("Height:");
        const auto extents = desktop.x ({ "xprop", "-id", hexId, "_NET_FRAME_EXTENTS" });
        const auto numbers = juce::StringArray::fromTokens (extents.fromFirstOccurrenceOf ("=", false, false), ",", {});
        if (numbers.size() == 4)
        {
            p.left = numbers[0].trim().getIntValue();
            p.right = numbers[1].trim().getIntValue();
            p.top = numbers[2].trim().getIntValue();
            p.bottom = numbers[3].trim().getIntValue();
        }
        p.text << p.x << "," << p.y << " " << p.w << "x" << p.h << " | " << extents.trim() << " | "
               << desktop.x ({ "wmctrl", "-lG" }).trim();
        return p;
    }
}

// At twice the pixels on a 1600 x 1000 screen, a window whose usual size
// (1280 x 800, 2560 x 1600 pixels) and smallest size are larger than the
// screen opens whole on it, title bar included, and maximising fits it to
// the screen.
TEST (DesktopScale, ScaleTwoWindowFitsASmallScreen)
{
    if (! apptest::PrivateDesktop::available())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl and xwininfo";
    apptest::PrivateDesktop desktop (1600, 1000);
    ASSERT_TRUE (desktop.ok());
    apptest::RealApp app;
    ASSERT_TRUE (app.start ({}, { "DISPLAY=" + desktop.display, "GDK_SCALE=2" }) && app.waitForPid());
    juce::String id;
    ASSERT_TRUE (apptest::waitFor ([&]
    {
        id = desktop.x ({ "xdotool", "search", "--all", "--pid", app.pid, "--name", "^Orvex v" }).trim()
                 .upToFirstOccurrenceOf ("\n", false, false).trim();
        return id.isNotEmpty() && id.containsOnly ("0123456789");
    }, testlimit::remainingMs()));
    const auto hexId = "0x" + juce::String::toHexString (id.getLargeIntValue());

    // The window manager has framed it, and it stays whole on the screen.
    Placed now;
    EXPECT_TRUE (apptest::waitFor ([&]
    {
        now = placed (desktop, hexId);
        return now.top > 0 && now.onScreen (1600, 1000);
    }, testlimit::remainingMs())) << now.text;
    const auto hints = desktop.x ({ "xprop", "-id", hexId, "WM_NORMAL_HINTS" });
    const auto minimum = hints.fromFirstOccurrenceOf ("minimum size: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_LE (minimum.upToFirstOccurrenceOf (" by ", false, false).getIntValue(), 1600) << hints;
    EXPECT_LE (minimum.fromFirstOccurrenceOf (" by ", false, false).getIntValue(), 1000 - now.top - now.bottom) << hints;

    desktop.x ({ "wmctrl", "-i", "-r", hexId, "-b", "add,maximized_vert,maximized_horz" });
    EXPECT_TRUE (apptest::waitFor ([&]
    {
        now = placed (desktop, hexId);
        return desktop.x ({ "xprop", "-id", hexId, "_NET_WM_STATE" }).contains ("_NET_WM_STATE_MAXIMIZED_VERT")
            && now.onScreen (1600, 1000) && now.w + now.left + now.right >= 1590 && now.y + now.h + now.bottom >= 990;
    }, testlimit::remainingMs())) << now.text;

    ::kill (app.pid.getIntValue(), SIGINT);
    EXPECT_TRUE (app.process.waitForProcessToFinish (testlimit::remainingMs()));
}

// On an X server with no other client (a bare Xvfb resets whenever its last
// client leaves, and the next connection waits for the reset), every
// connection the program opens while it starts stays open until its window
// is on screen.
TEST (XConnections, NoneClosesBeforeTheWindowIsOnScreen)
{
    if (! juce::File ("/usr/bin/xvfb-run").existsAsFile() || apptest::run ({ "which", "xdotool", "xwininfo" }).isEmpty())
        GTEST_SKIP() << "needs xvfb-run, xdotool and xwininfo";

    ScaledApp a;
    const auto audit = a.app.root / "server.txt";
    ASSERT_TRUE (a.start ("true", {}, "-audit 4 -screen 0 1920x1200x24", audit));
    const auto info = a.waitForWindow ("minimum size:");
    ASSERT_TRUE (info.contains ("minimum size:")) << info;

    // "client N connected from local host ( uid=… gid=… pid=P )" and
    // "client N disconnected"; a client's number is given again once free.
    std::map<juce::String, juce::String> owner;
    int opened = 0;
    juce::StringArray closedEarly;
    for (const auto& line : juce::StringArray::fromLines (audit.loadFileAsString()))
    {
        const auto client = line.fromFirstOccurrenceOf ("client ", false, false).upToFirstOccurrenceOf (" ", false, false);
        if (line.contains (" connected from "))
        {
            owner[client] = line.fromFirstOccurrenceOf ("pid=", false, false).upToFirstOccurrenceOf (" ", false, false);
            opened += owner[client] == a.app.pid ? 1 : 0;
        }
        else if (line.contains (" disconnected") && owner[client] == a.app.pid)
            closedEarly.add (line);
    }
    EXPECT_GE (opened, 1) << audit.loadFileAsString();
    EXPECT_TRUE (closedEarly.isEmpty()) << closedEarly.joinIntoString ("\n");
}
