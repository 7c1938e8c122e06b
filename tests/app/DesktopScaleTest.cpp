// The desktop's scale: which setting wins, and the real program on an X
// server of its own whose resources say Xft.dpi 192 (read back with
// xwininfo and ImageMagick).
#include <gtest/gtest.h>
#include <signal.h>

#include "app/DesktopScale.h"
#include "support/AppProcess.h"
#include "support/AudioTestTools.h"

using apptest::waitFor;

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

namespace
{
    // An X server of the test's own, so that its resources touch no other test.
    struct OwnXServer
    {
        OwnXServer()
        {
            if (! server.start (juce::StringArray { "Xvfb", "-displayfd", "1", "-screen", "0", "2800x1800x24", "-nolisten", "tcp" },
                                juce::ChildProcess::wantStdOut))
                return;
            // The server writes its display number once it takes clients.
            juce::String number;
            char c = 0;
            while (server.readProcessOutput (&c, 1) == 1 && c != '\n')
                number << c;
            if (number.trim().containsOnly ("0123456789") && number.trim().isNotEmpty())
                display = ":" + number.trim();
        }

        ~OwnXServer()
        {
            if (server.isRunning())
                server.kill();
        }

        juce::String run (const juce::StringArray& command) const
        {
            juce::StringArray full { "env", "DISPLAY=" + display };
            full.addArray (command);
            return apptest::run (full);
        }

        juce::ChildProcess server;
        juce::String display;
    };

    // The real program on the server with the given environment; its window's
    // picture, or an invalid image.
    juce::Image windowPicture (const OwnXServer& x, const juce::StringArray& environment, juce::File pictureFile)
    {
        apptest::RealApp app;
        juce::StringArray command { "env", "-u", "XDG_CONFIG_HOME", "-u", "GDK_SCALE", "-u", "QT_SCALE_FACTOR",
                                    "DISPLAY=" + x.display, "HOME=" + app.home.getFullPathName() };
        command.addArray (environment);
        command.add (app.program.getFullPathName());
        if (! app.process.start (command, 0) || ! app.waitForPid())
            return {};
        juce::String id;
        waitFor ([&]
        {
            id = x.run ({ "xdotool", "search", "--all", "--pid", app.pid, "--name", "^Orvex v" }).trim()
                     .upToFirstOccurrenceOf ("\n", false, false).trim();
            return id.isNotEmpty() && id.containsOnly ("0123456789")
                && x.run ({ "xwininfo", "-id", id }).contains ("IsViewable");
        }, 20000);
        // The window paints its first pictures.
        juce::Thread::sleep (2500);
        if (id.isNotEmpty())
            x.run ({ "import", "-window", id, pictureFile.getFullPathName() });
        ::kill (app.pid.getIntValue(), SIGINT);
        app.process.waitForProcessToFinish (20000);
        return juce::ImageFileFormat::loadFrom (pictureFile);
    }
}

// At Xft.dpi 192 the window is the 1280 x 800 window drawn at twice the
// pixels: the picture GDK_SCALE=2 gives, twice the size of the plain one.
TEST (DesktopScale, XftDpi192GivesTheScaleTwoPicture)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty() || ! TestTools::haveTool ("Xvfb"))
        GTEST_SKIP() << "needs an X display and Xvfb";
    OwnXServer x;
    ASSERT_TRUE (x.display.isNotEmpty());
    TempFolder shots;

    const auto plain = windowPicture (x, {}, shots / "plain.png");
    ASSERT_TRUE (plain.isValid());
    EXPECT_EQ (plain.getBounds(), juce::Rectangle<int> (1280, 800));

    x.run ({ "xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", "Xft.dpi:\t192\n" });
    ASSERT_TRUE (x.run ({ "xprop", "-root", "RESOURCE_MANAGER" }).contains ("192"));
    const auto byDpi = windowPicture (x, {}, shots / "dpi.png");
    ASSERT_TRUE (byDpi.isValid());
    EXPECT_EQ (byDpi.getBounds(), juce::Rectangle<int> (2560, 1600));

    x.run ({ "xprop", "-root", "-remove", "RESOURCE_MANAGER" });
    const auto byGdk = windowPicture (x, { "GDK_SCALE=2" }, shots / "gdk.png");
    ASSERT_TRUE (byGdk.isValid());
    EXPECT_EQ (byGdk.getBounds(), juce::Rectangle<int> (2560, 1600));

    // The menu row (the menu names and the view ticks) is the same picture.
    const auto menuRow = [&] (const juce::String& name)
    {
        return TestTools::run ({ "convert", (shots / name).getFullPathName(), "-crop", "2560x64+0+0", "+repage",
                                 (shots / ("row-" + name)).getFullPathName() });
    };
    menuRow ("dpi.png");
    menuRow ("gdk.png");
    const auto difference = TestTools::shell ("compare -metric AE -fuzz 3% '" + (shots / "row-dpi.png").getFullPathName() + "' '"
                                              + (shots / "row-gdk.png").getFullPathName() + "' null: 2>&1");
    EXPECT_LT (difference.trim().getDoubleValue(), 50.0) << difference;

    // And it is the plain row at twice the size: the text is twice as tall.
    const auto inkHeight = [&] (const juce::String& name, int height)
    {
        const auto out = TestTools::run ({ "convert", (shots / name).getFullPathName(), "-crop", "400x" + juce::String (height) + "+0+0",
                                           "+repage", "-colorspace", "gray", "-threshold", "50%", "-trim", "-format", "%h", "info:" });
        return out.trim().getIntValue();
    };
    const int plainText = inkHeight ("plain.png", 32), scaledText = inkHeight ("dpi.png", 64);
    EXPECT_GT (plainText, 4);
    EXPECT_NEAR (scaledText, 2 * plainText, 2);
}
