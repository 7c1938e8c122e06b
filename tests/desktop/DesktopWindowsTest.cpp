#include "support/TestLimit.h"
#include <gtest/gtest.h>
#include <csignal>

#include "support/AppProcess.h"
#include "support/PrivateDesktop.h"
#include "support/DesktopApp.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <functional>

using apptest::waitFor;
using apptest::DesktopApp;

namespace
{
    const juce::Point<int> fileMenu { 13, 15 }, optionsMenu { 147, 15 }, helpMenu { 201, 15 };
}

// Task bars, pagers and wmctrl know the main window by its name, class and
// icon; `wmctrl -c` closes it as its close button does.
TEST (DesktopWindows, MainWindowNameClassIconAndWmctrlClose)
{
    if (! apptest::PrivateDesktop::available())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl and xwininfo";
    DesktopApp d;
    ASSERT_TRUE (d.start());
    // The first window the desktop sees is the one that stays, named and
    // with its icon from the start: no empty window shows while it builds.
    const auto props = d.desktop.x ({ "xprop", "-id", d.mainId, "_NET_WM_NAME", "WM_CLASS" });
    EXPECT_TRUE (props.contains ("_NET_WM_NAME(UTF8_STRING) = \"Orvex v1.1.21\"")) << props;
    EXPECT_TRUE (props.contains ("WM_CLASS(STRING) = \"Orvex\", \"Orvex\"")) << props;
    const auto icon = d.desktop.x ({ "xprop", "-id", d.mainId, "_NET_WM_ICON" });
    for (int size : { 16, 24, 32, 48, 64, 128 })
        EXPECT_TRUE (icon.contains ("Icon (" + juce::String (size) + " x " + juce::String (size) + ")")) << size;
    juce::Thread::sleep (2000);
    EXPECT_EQ (d.window ("Orvex v1.1.21"), d.mainId);
    EXPECT_TRUE (d.desktop.x ({ "wmctrl", "-l" }).contains ("Orvex v1.1.21"));

    EXPECT_TRUE (d.closeMainWindow());
}

// Every dialog belongs to the main window (the window manager keeps it in
// front, even after a click on the main window) and closes on Escape, at
// once after it opened and again once it has the focus back.
TEST (DesktopWindows, DialogsStayInFrontAndCloseOnEscape)
{
    if (! apptest::PrivateDesktop::available())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl and xwininfo";
    DesktopApp d;
    ASSERT_TRUE (d.start());

    // A clip for the Metadata window, imported by typing its path.
    const auto sound = d.app.root / "tone.wav";
    {
        juce::AudioBuffer<float> buffer (1, 4410);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.5f * std::sin ((float) i * 0.0627f));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (sound), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    ASSERT_TRUE (d.openWindow ([&] { d.menu (fileMenu, { 49, 153 }); }, "Import sounds"));
    ASSERT_TRUE (d.typeInto ("Import sounds", sound.getFullPathName()));
    d.key ("Return");
    ASSERT_TRUE (d.waitForWindow ("Import sounds", false, false, testlimit::remainingMs()));
    // The clip is in the list once the list is saved with it.
    const auto list = d.app.home.getChildFile (".config/Orvex/clip-list.json");
    ASSERT_TRUE (waitFor ([&] { return list.loadFileAsString().contains ("tone"); }, testlimit::remainingMs())) << "the imported clip in the list";

    struct Case { std::function<void()> open; const char* title; };
    const auto fromMenu = [&d] (juce::Point<int> menu, juce::Point<int> item) { return [&d, menu, item] { d.menu (menu, item); }; };
    const Case cases[] = {
        { fromMenu (optionsMenu, { 189, 48 }), "Audio settings" },
        { fromMenu (optionsMenu, { 189, 80 }), "Hotkeys" },
        { fromMenu (optionsMenu, { 189, 112 }), "MIDI" },
        { fromMenu (optionsMenu, { 189, 144 }), "Colors" },
        { fromMenu (optionsMenu, { 189, 176 }), "AI control (MCP)" },
        { fromMenu (helpMenu, { 225, 112 }), "About" },
        // The clip's menu, Metadata > View.
        { [&d]
          {
              d.desktop.x ({ "xdotool", "mousemove", "--window", d.mainId, "624", "513", "click", "3" });
              for (auto point : { "679 246", "760 246", "809 246" })
              {
                  juce::Thread::sleep (500);
                  auto args = juce::StringArray { "xdotool", "mousemove", "--window", d.mainId };
                  args.addTokens (point, " ", {});
                  d.desktop.x (args);
              }
              juce::Thread::sleep (300);
              d.desktop.x ({ "xdotool", "click", "1" });
          }, "Metadata" },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (d.openWindow (c.open, c.title)) << c.title;
        const auto id = d.window (c.title);
        EXPECT_TRUE (d.desktop.x ({ "xprop", "-id", id, "WM_TRANSIENT_FOR" }).contains ("window id # " + d.hexId (d.mainId)))
            << c.title;
        EXPECT_TRUE (d.waitForFocus (id)) << c.title << " did not take the focus";
        d.key ("Escape");
        EXPECT_TRUE (d.waitForWindow (c.title, false, false, testlimit::remainingMs())) << c.title << " stayed open after Escape";

        ASSERT_TRUE (d.openWindow (c.open, c.title)) << c.title;
        const auto again = d.window (c.title);
        d.click (900, 620); // the clip list below its one clip
        const auto order = d.stacking();
        EXPECT_GT (order.indexOf (d.hexId (again)), order.indexOf (d.hexId (d.mainId))) << c.title << ": "
                                                                                        << order.joinIntoString (" ");
        d.desktop.x ({ "xdotool", "windowactivate", "--sync", again });
        EXPECT_TRUE (d.waitForFocus (again)) << c.title << " did not take the focus back";
        d.key ("Escape");
        EXPECT_TRUE (d.waitForWindow (c.title, false, false, testlimit::remainingMs())) << c.title << " stayed open after Escape";
    }
}

// JUCE's own file dialog (no desktop session here) takes typing at once: a
// name typed into Save As is written in the chooser's folder, a whole path
// where it says, and the next Save As starts in that folder. Escape cancels.
TEST (DesktopWindows, SaveAsTakesTypedNamesAndPaths)
{
    if (! apptest::PrivateDesktop::available())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl and xwininfo";
    DesktopApp d;
    ASSERT_TRUE (d.start());
    const auto elsewhere = d.app.root / "elsewhere";
    elsewhere.createDirectory();
    const auto written = [&] (const juce::String& name)
    {
        return d.app.root.folder.findChildFiles (juce::File::findFiles, true, name);
    };
    const juce::Point<int> saveAs { 59, 112 };

    ASSERT_TRUE (d.openWindow ([&] { d.menu (fileMenu, saveAs); }, "Save work"));
    ASSERT_TRUE (d.typeInto ("Save work", "typed-name"));
    d.key ("Return");
    // A loaded machine can take many seconds to write the work archive.
    ASSERT_TRUE (waitFor ([&] { return written ("typed-name.ovx").size() == 1; }, testlimit::remainingMs()));
    EXPECT_TRUE (d.waitForWindow ("Save work", false, false, testlimit::remainingMs()));

    ASSERT_TRUE (d.openWindow ([&] { d.menu (fileMenu, saveAs); }, "Save work"));
    ASSERT_TRUE (d.typeInto ("Save work", elsewhere.getChildFile ("second").getFullPathName()));
    d.key ("Return");
    EXPECT_TRUE (waitFor ([&] { return elsewhere.getChildFile ("second.ovx").existsAsFile(); }, testlimit::remainingMs()))
        << "written: " << written ("second.ovx").size();

    ASSERT_TRUE (d.openWindow ([&] { d.menu (fileMenu, saveAs); }, "Save work"));
    d.key ("Escape");
    EXPECT_TRUE (d.waitForWindow ("Save work", false, false, testlimit::remainingMs()));

    ASSERT_TRUE (d.openWindow ([&] { d.menu (fileMenu, saveAs); }, "Save work"));
    ASSERT_TRUE (d.typeInto ("Save work", "third"));
    d.key ("Return");
    EXPECT_TRUE (waitFor ([&] { return elsewhere.getChildFile ("third.ovx").existsAsFile(); }, testlimit::remainingMs()))
        << "written elsewhere: " << (written ("third.ovx").isEmpty() ? juce::String ("nowhere") : written ("third.ovx")[0].getFullPathName());
}

// On a desktop session the desktop's own dialog (zenity) shows instead,
// attached to the main window; a name typed into it is saved there too.
TEST (DesktopWindows, SaveAsThroughTheDesktopsDialog)
{
    if (! apptest::PrivateDesktop::available() || apptest::run ({ "which", "zenity" }).trim().isEmpty())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo and zenity";
    DesktopApp d;
    ASSERT_TRUE (d.start ({ "XDG_CURRENT_DESKTOP=GNOME" }));
    // Save As starts the desktop's dialog program; a menu that a loaded
    // machine draws later than the click on its item lost that click, and
    // is opened again.
    bool started = false;
    for (int attempt = 0; attempt < 3 && ! started; ++attempt)
    {
        d.menu (fileMenu, { 59, 112 });
        started = waitFor ([&] { return apptest::run ({ "pgrep", "-P", d.app.pid, "zenity" }).trim().isNotEmpty(); }, 10000);
        if (! started)
            d.key ("Escape");
    }
    ASSERT_TRUE (started) << "Save As never started the desktop's dialog";
    // The desktop's dialog is another program, slow to show on a loaded machine.
    ASSERT_TRUE (d.waitForWindow ("Save work", true, true, testlimit::remainingMs()));
    const auto id = d.window ("Save work", true);
    // The program attaches the dialog to its window once the dialog shows.
    EXPECT_TRUE (waitFor ([&] { return d.desktop.x ({ "xprop", "-id", id, "WM_TRANSIENT_FOR" }).contains ("window id # " + d.hexId (d.mainId)); }, testlimit::remainingMs()));
    juce::Thread::sleep (1000); // GTK fills its folder view
    d.type ("from-desktop");
    d.key ("Return");
    EXPECT_TRUE (waitFor ([&] { return d.app.root.folder.findChildFiles (juce::File::findFiles, true, "from-desktop.ovx").size() == 1; }, testlimit::remainingMs()));
}

// File > Quit and Ctrl+Q close the program as the window's close button
// does: the list is written, the marker goes and the log ends cleanly.
TEST (DesktopWindows, QuitFromTheMenuAndCtrlQCloseCleanly)
{
    if (! apptest::PrivateDesktop::available())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl and xwininfo";
    const juce::Point<int> quit { 49, 226 };
    for (const bool fromMenu : { true, false })
    {
        SCOPED_TRACE (fromMenu ? "File > Quit" : "Ctrl+Q");
        DesktopApp d;
        ASSERT_TRUE (d.start());
        const auto list = d.app.home.getChildFile (".config/Orvex/clip-list.json");
        const auto before = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (1);
        if (fromMenu)
        {
            // A menu that a loaded machine draws later than the click on its
            // item gets that click on the window instead: open it again.
            for (int attempt = 0; attempt < 3 && d.app.process.isRunning(); ++attempt)
            {
                d.menu (fileMenu, quit);
                if (d.app.process.waitForProcessToFinish (15000))
                    break;
                d.key ("Escape");
            }
        }
        else
        {
            ASSERT_TRUE (d.waitForFocus (d.mainId));
            d.key ("ctrl+q");
        }
        ASSERT_TRUE (d.app.process.waitForProcessToFinish (testlimit::remainingMs())) << "still running";
        EXPECT_TRUE (d.app.endedCleanly()) << d.app.logLines().joinIntoString ("\n");
        EXPECT_GE (list.getLastModificationTime(), before);
        EXPECT_TRUE (d.app.root.folder.findChildFiles (juce::File::findFiles, true, ".session-open").isEmpty());
    }
}
