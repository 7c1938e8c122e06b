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
        juce::String failure; // what went wrong when it is not running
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
            // The server takes a free display number itself and writes it
            // once it accepts clients (-displayfd), so tests starting side by
            // side never pick the same display or talk to another's server.
            // On a busy machine the server, and the window manager below,
            // can take many seconds to answer: each wait ends as soon as it
            // does.
            const auto numberFile = juce::File::createTempFile (".display");
            auto xvfb = std::make_unique<juce::ChildProcess>();
            const auto screen = juce::String (width) + "x" + juce::String (height) + "x24";
            if (! xvfb->start (juce::StringArray { "sh", "-c", "exec Xvfb -displayfd 3 -screen 0 " + screen + " -nolisten tcp 3>\"$0\"",
                                                numberFile.getFullPathName() }, 0))
                failure = "Xvfb did not start";
            else if (! waitFor ([&] { return ! xvfb->isRunning() || numberFile.loadFileAsString().trim().isNotEmpty(); }, 60000))
                failure = "Xvfb named no display in 60 s";
            else if (! xvfb->isRunning())
                failure = "Xvfb ended at start";
            else
            {
                const auto number = numberFile.loadFileAsString().trim();
                if (number.containsOnly ("0123456789") && number.isNotEmpty())
                {
                    server = std::move (xvfb);
                    display = ":" + number;
                }
            }
            numberFile.deleteFile();
            if (xvfb != nullptr && xvfb->isRunning())
            {
                xvfb->kill();
                xvfb->waitForProcessToFinish (5000);
            }
            if (display.isEmpty())
                return;
            windowManager = std::make_unique<juce::ChildProcess>();
            if (! windowManager->start (juce::StringArray { "env", "DISPLAY=" + display, "openbox", "--sm-disable" }, 0))
                failure = "openbox did not start";
            else if (! waitFor ([&] { return x ({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }).contains ("window id"); }, 60000))
                failure = "openbox did not manage " + display + " in 60 s" + (windowManager->isRunning() ? "" : " (it ended)");
            if (failure.isNotEmpty())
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
