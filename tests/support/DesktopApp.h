#pragma once

#include <gtest/gtest.h>
#include <csignal>
#include <functional>

#include "support/TestLimit.h"
#include "support/AppProcess.h"
#include "support/PrivateDesktop.h"

namespace apptest
{
    // The real program on a desktop of its own (Xvfb and openbox), driven
    // as a user drives it: clicks in its window and keys, seen by X tools.
    struct DesktopApp
    {
        apptest::PrivateDesktop desktop;
        apptest::RealApp app;
        juce::String mainId; // decimal window id

        bool start (const juce::StringArray& environment = {})
        {
            auto pairs = environment;
            pairs.add ("DISPLAY=" + desktop.display);
            if (! desktop.ok())
            {
                ADD_FAILURE() << desktop.failure;
                return false;
            }
            // A marker an earlier run left (killed) names no process of this run.
            const auto earlier = app.logs.findChildFiles (juce::File::findFiles, false, "running-*.txt");
            if (! app.start ({}, pairs) || ! app.waitForPid (earlier))
                return false;
            // The desktop sees the window once it is mapped; the native
            // window exists, with its title, a moment before that.
            // The title names the work file the list is tied to, when there is one.
            return waitFor ([&]
            {
                mainId = desktop.x ({ "xdotool", "search", "--all", "--onlyvisible", "--pid", app.pid,
                                      "--name", "^Orvex v1\\.1\\.21( - .*)?$" }).trim();
                return mainId.isNotEmpty() && mainId.containsOnly ("0123456789");
            }, testlimit::remainingMs());
        }

        ~DesktopApp()
        {
            if (app.process.isRunning() && app.pid.isNotEmpty())
            {
                ::kill (app.pid.getIntValue(), SIGINT);
                app.process.waitForProcessToFinish (20000);
            }
        }

        // The program's window with exactly this title; "" when there is none.
        // With anyProcess, a window of a program it started counts too.
        juce::String window (const juce::String& title, bool anyProcess = false, bool mapped = false)
        {
            juce::String pattern;
            for (auto c : title)
                pattern << (juce::String ("()[].*+?^$\\|{}").containsChar (c) ? "\\" : "") << juce::String::charToString (c);
            if (anyProcess)
                return desktop.x ({ "xdotool", "search", "--all", "--onlyvisible", "--name", "^" + pattern + "$" }).trim();
            juce::StringArray search { "xdotool", "search", "--all", "--pid", app.pid, "--name", "^" + pattern + "$" };
            if (mapped)
                search.insert (2, "--onlyvisible");
            return desktop.x (search).trim();
        }

        bool waitForWindow (const juce::String& title, bool shown, bool anyProcess = false, int timeoutMs = 10000)
        {
            return waitFor ([&] { return window (title, anyProcess).isNotEmpty() == shown; }, timeoutMs);
        }

        // A click at a point of the main window's content.
        void click (int x, int y)
        {
            desktop.x ({ "xdotool", "mousemove", "--window", mainId, juce::String (x), juce::String (y), "click", "1" });
            juce::Thread::sleep (300);
        }

        void menu (juce::Point<int> title, juce::Point<int> item)
        {
            click (title.x, title.y);
            click (item.x, item.y);
        }

        void key (const juce::String& name) { desktop.x ({ "xdotool", "key", name }); }

        // Opens a window with `open` and waits for it. A menu that a loaded
        // machine draws later than the click on its item gets that click on
        // the main window instead: the menu is closed and opened again.
        bool openWindow (const std::function<void()>& open, const juce::String& title)
        {
            for (int attempt = 0; attempt < 3; ++attempt)
            {
                open();
                if (waitForWindow (title, true))
                    return true;
                key ("Escape");
                juce::Thread::sleep (500);
            }
            return false;
        }

        // True once the window holds the keyboard focus (the window manager
        // gives it on its own; a loaded machine can take a moment).
        bool waitForFocus (const juce::String& id)
        {
            return waitFor ([&] { return desktop.x ({ "xdotool", "getwindowfocus" }).trim() == id; }, testlimit::remainingMs());
        }
        void type (const juce::String& text) { desktop.x ({ "xdotool", "type", "--delay", "30", text }); }

        // Types into the window named once it holds the keyboard focus: keys
        // sent to a dialog that a loaded machine has shown but not yet
        // focused would reach the window behind it.
        bool typeInto (const juce::String& title, const juce::String& text)
        {
            if (! waitForFocus (window (title)))
                return false;
            type (text);
            return true;
        }

        // Closes the main window as its close button does (the window
        // manager's close) and waits for the program to end, cleanly.
        testing::AssertionResult closeMainWindow()
        {
            desktop.x ({ "wmctrl", "-i", "-c", hexId (mainId) });
            return endsCleanly();
        }

        // The program ends within the test's limit, cleanly; what was seen
        // when it does not.
        testing::AssertionResult endsCleanly()
        {
            const bool ended = app.process.waitForProcessToFinish (testlimit::remainingMs());
            if (ended && app.endedCleanly())
                return testing::AssertionSuccess();
            return testing::AssertionFailure() << (ended ? "the program ended, but not cleanly" : "the program still runs")
                   << "\nwindows:\n" << desktop.x ({ "wmctrl", "-l", "-p" })
                   << "\nlog:\n" << app.logLines().joinIntoString ("\n")
                   << "\nstandard error (end):\n" << app.errors.loadFileAsString().getLastCharacters (3000);
        }

        juce::String hexId (const juce::String& decimal) const
        {
            return "0x" + juce::String::toHexString (decimal.getLargeIntValue());
        }

        // The windows from bottom to top, as the window manager stacks them.
        juce::StringArray stacking()
        {
            const auto text = desktop.x ({ "xprop", "-root", "_NET_CLIENT_LIST_STACKING" });
            juce::StringArray ids;
            ids.addTokens (text.fromFirstOccurrenceOf ("#", false, false), ",", {});
            ids.trim();
            return ids;
        }
    };
}
