// The desktop's scale: which of the desktop's settings wins.
#include <gtest/gtest.h>

#include "app/DesktopScale.h"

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

        bool start (const juce::String& setUp, const juce::String& env)
        {
            const auto script = "echo \"$DISPLAY $XAUTHORITY\" > '" + displayFile.getFullPathName() + "'; " + setUp
                + "; exec env -u XDG_CONFIG_HOME -u GDK_SCALE -u QT_SCALE_FACTOR HOME='" + app.home.getFullPathName()
                + "' " + env + " '" + app.program.getFullPathName() + "'";
            if (! server.start (juce::StringArray { "xvfb-run", "-a", "-s", "-noreset -screen 0 3200x2000x24", "sh", "-c", script }, 0))
                return false;
            return apptest::waitFor ([&]
            {
                const auto words = juce::StringArray::fromTokens (displayFile.loadFileAsString().trim(), " ", {});
                display = words[0];
                authority = words[1];
                return display.isNotEmpty();
            }, 20000)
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
            }, 30000);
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

    // Give both windows time to draw and settle, then compare the work
    // area: the page (still loading) and the save folder (each home's own)
    // are left out.
    juce::Thread::sleep (4000);
    const auto one = dpi.app.root / "window.png", two = gdk.app.root / "window.png";
    dpi.x ({ "import", "-window", dpi.id, "-crop", "1440x1380+1120+220", "+repage", one.getFullPathName() });
    gdk.x ({ "import", "-window", gdk.id, "-crop", "1440x1380+1120+220", "+repage", two.getFullPathName() });
    ASSERT_TRUE (one.existsAsFile() && two.existsAsFile());
    juce::ChildProcess cmp;
    ASSERT_TRUE (cmp.start (juce::StringArray { "compare", "-metric", "RMSE", one.getFullPathName(), two.getFullPathName(), "null:" },
                            juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut));
    const auto out = cmp.readAllProcessOutput();
    cmp.waitForProcessToFinish (20000);
    EXPECT_TRUE (out.containsChar ('(')) << out;
    const double rmse = out.fromFirstOccurrenceOf ("(", false, false).getDoubleValue();
    EXPECT_LT (rmse, 0.002) << out;
}
