#pragma once

#include <juce_core/juce_core.h>

#include "support/AppProcess.h"

// An X server of the test's own (Xvfb) with a real window manager (openbox)
// on it, so that window tests see what a desktop user sees and never share
// a display with other tests running at the same time.
namespace apptest
{
    struct PrivateDesktop
    {
        juce::String display; // ":<n>" once running
        std::unique_ptr<juce::ChildProcess> server, windowManager;

        static bool available()
        {
            for (auto* tool : { "Xvfb", "openbox", "xdotool", "xprop", "wmctrl", "xwininfo" })
                if (run ({ "which", tool }).trim().isEmpty())
                    return false;
            return true;
        }

        explicit PrivateDesktop (int width = 1920, int height = 1200)
        {
            for (int attempt = 0; attempt < 20 && display.isEmpty(); ++attempt)
            {
                const int number = 300 + (int) ((::getpid() * 7 + attempt * 13) % 600);
                if (juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
                    continue;
                const auto name = ":" + juce::String (number);
                auto x = std::make_unique<juce::ChildProcess>();
                if (! x->start (juce::StringArray { "Xvfb", name, "-screen", "0",
                                                    juce::String (width) + "x" + juce::String (height) + "x24",
                                                    "-nolisten", "tcp" }, 0))
                    continue;
                // On a busy machine the server, and the window manager
                // below, can take many seconds to answer: each wait ends as
                // soon as it does.
                const bool up = waitFor ([&]
                {
                    return ! x->isRunning()
                        || run ({ "env", "DISPLAY=" + name, "xprop", "-root", "_NET_SUPPORTED" }).isNotEmpty();
                }, 60000) && x->isRunning();
                if (! up)
                {
                    x->kill();
                    x->waitForProcessToFinish (5000);
                    continue;
                }
                server = std::move (x);
                display = name;
            }
            if (display.isEmpty())
                return;
            windowManager = std::make_unique<juce::ChildProcess>();
            if (! windowManager->start (juce::StringArray { "env", "DISPLAY=" + display, "openbox", "--sm-disable" }, 0)
                || ! waitFor ([&] { return x ({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }).contains ("window id"); }, 60000))
                display = {};
        }

        ~PrivateDesktop()
        {
            for (auto* process : { windowManager.get(), server.get() })
                if (process != nullptr && process->isRunning())
                {
                    process->kill();
                    process->waitForProcessToFinish (5000);
                }
        }

        bool ok() const { return display.isNotEmpty(); }

        // Runs an X tool on this display; its standard output.
        juce::String x (const juce::StringArray& command) const
        {
            juce::StringArray full { "env", "DISPLAY=" + display };
            full.addArray (command);
            return run (full);
        }
    };
}
