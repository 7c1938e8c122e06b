#pragma once

#include "support/TestLimit.h"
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
            // A window manager that ends as it starts (seen once in a few
            // thousand starts on a machine loaded far past its cores) gets
            // a new desktop; what went wrong each time is kept in failure.
            for (int attempt = 0; attempt < 3 && display.isEmpty(); ++attempt)
                start (width, height);
        }

        ~PrivateDesktop() { stop(); }

        bool ok() const { return display.isNotEmpty(); }

        // Runs an X tool on this display; its standard output.
        juce::String x (const juce::StringArray& command) const
        {
            juce::StringArray full { "env", "DISPLAY=" + display };
            full.addArray (command);
            return run (full);
        }

    private:
        void start (int width, int height)
        {
            // The server takes a free display number itself and writes it
            // once it accepts clients (-displayfd), so tests starting side by
            // side never pick the same display or talk to another's server.
            // On a busy machine the server, and the window manager below,
            // can take many seconds to answer: each wait ends as soon as it
            // does.
            const auto numberFile = juce::File::createTempFile (".display");
            const auto managerErrors = juce::File::createTempFile (".openbox");
            server = std::make_unique<juce::ChildProcess>();
            const auto screen = juce::String (width) + "x" + juce::String (height) + "x24";
            if (! server->start (juce::StringArray { "sh", "-c", "exec Xvfb -displayfd 3 -screen 0 " + screen + " -nolisten tcp 3>\"$0\"",
                                                  numberFile.getFullPathName() }, 0))
                failure << "Xvfb did not start. ";
            else if (! waitFor ([&] { return ! server->isRunning() || numberFile.loadFileAsString().trim().isNotEmpty(); }, testlimit::remainingMs()))
                failure << "Xvfb named no display. ";
            else if (! server->isRunning())
                failure << "Xvfb ended at start. ";
            else if (const auto number = numberFile.loadFileAsString().trim(); number.isNotEmpty() && number.containsOnly ("0123456789"))
            {
                const auto name = ":" + number;
                windowManager = std::make_unique<juce::ChildProcess>();
                const bool started = windowManager->start (juce::StringArray { "sh", "-c", "DISPLAY=\"$0\" exec openbox --sm-disable 2>\"$1\"",
                                                                               name, managerErrors.getFullPathName() }, 0);
                const auto managed = [&]
                {
                    return run ({ "env", "DISPLAY=" + name, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }).contains ("window id");
                };
                if (! started)
                    failure << "openbox did not start. ";
                else if (! waitFor ([&] { return ! windowManager->isRunning() || managed(); }, testlimit::remainingMs()) || ! windowManager->isRunning())
                    failure << "openbox did not manage " << name << (windowManager->isRunning() ? "" : ", it ended")
                            << ": " << managerErrors.loadFileAsString().trim() << ". ";
                else
                    display = name;
            }
            numberFile.deleteFile();
            managerErrors.deleteFile();
            if (display.isEmpty())
                stop();
        }

        void stop()
        {
            for (auto* process : { windowManager.get(), server.get() })
                if (process != nullptr && process->isRunning())
                {
                    process->kill();
                    process->waitForProcessToFinish (5000);
                }
            windowManager.reset();
            server.reset();
        }
    };
}
