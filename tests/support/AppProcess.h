#pragma once

#include "support/TestLimit.h"
#include <juce_core/juce_core.h>
#include <unistd.h>

#include "support/TempFolder.h"

// The real program, started as a user would start it, and the X tools that
// look at it.
namespace apptest
{
    // Standard output of a short-lived X tool; never waits more than 10 s.
    inline juce::String run (const juce::StringArray& command)
    {
        juce::ChildProcess p;
        if (! p.start (command, juce::ChildProcess::wantStdOut))
            return {};
        if (! p.waitForProcessToFinish (testlimit::remainingMs()))
        {
            p.kill();
            return {};
        }
        return p.readAllProcessOutput();
    }

    template <typename Predicate>
    bool waitFor (Predicate ready, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (ready())
                return true;
            juce::Thread::sleep (50);
        }
        return ready();
    }

    // Children of this test process that ended and were never reaped
    // (their /proc stat lines).
    inline juce::StringArray zombieChildren()
    {
        juce::StringArray zombies;
        const auto self = juce::String ((int) ::getpid());
        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            const auto stat = entry.getChildFile ("stat").loadFileAsString();
            juce::StringArray fields; // after "pid (name)": state, parent, ...
            fields.addTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
            if (fields.size() > 1 && fields[0] == "Z" && fields[1] == self)
                zombies.add (stat.trim());
        }
        return zombies;
    }

    // A copy of the program in a folder of its own, run with a home of its own.
    struct RealApp
    {
        TempFolder root;
        juce::File home = root / "home";
        juce::File logs = home.getChildFile (".config/Orvex/Logs");
        juce::File program = (root / "bin").getChildFile ("Orvex");
        juce::ChildProcess process;
        juce::String pid;

        RealApp()
        {
            install();
            logs.createDirectory();
        }

        // Another run of a program copy made for another RealApp: with a home
        // of its own (another user of the same program), or with a home
        // another RealApp uses too (a second copy the same user starts).
        explicit RealApp (const juce::File& sharedProgram, const juce::File& sharedHome = {})
            : home (sharedHome == juce::File() ? root / "home" : sharedHome),
              logs (home.getChildFile (".config/Orvex/Logs")),
              program (sharedProgram)
        {
            logs.createDirectory();
        }

        bool install()
        {
            return program.getParentDirectory().createDirectory().wasOk()
                && juce::File (ORVEX_BINARY_DIR).getChildFile ("Orvex").copyFileTo (program) && program.setExecutePermission (true);
        }

        // The program's folder deleted and the program put there again, as a
        // clean rebuild does.
        bool reinstall() { return program.getParentDirectory().deleteRecursively() && install(); }

        ~RealApp()
        {
            if (process.isRunning())
                process.kill();
        }

        juce::File errors = root / "stderr.txt"; // the program's standard error

        // Starts the program with these arguments; `environment` holds more
        // NAME=value pairs (DISPLAY of a private desktop, for one).
        bool start (const juce::StringArray& arguments = {}, const juce::StringArray& environment = {})
        {
            pid = {};
            juce::StringArray command { "sh", "-c", "exec \"$@\" 2>>'" + errors.getFullPathName() + "'", "sh",
                                        "env", "-u", "XDG_CONFIG_HOME", "-u", "XDG_CURRENT_DESKTOP",
                                        "HOME=" + home.getFullPathName() };
            command.addArray (environment);
            command.add (program.getFullPathName());
            command.addArray (arguments);
            return process.start (command, 0);
        }

        // The process id, read from the running marker it writes at start;
        // markers in `ignore` are older ones.
        bool waitForPid (const juce::Array<juce::File>& ignore = {})
        {
            return waitFor ([&]
            {
                for (const auto& f : logs.findChildFiles (juce::File::findFiles, false, "running-*.txt"))
                    if (! ignore.contains (f))
                        pid = f.getFileNameWithoutExtension().fromFirstOccurrenceOf ("running-", false, false);
                return pid.isNotEmpty();
            }, testlimit::remainingMs());
        }

        // The ids of the windows of this process with the title.
        juce::String windowIds (const juce::String& titlePattern)
        {
            return run ({ "xdotool", "search", "--all", "--pid", pid, "--name", titlePattern }).trim();
        }

        juce::StringArray logLines() const
        {
            juce::StringArray lines;
            lines.addLines (logs.getChildFile ("Orvex.log").loadFileAsString());
            lines.removeEmptyStrings();
            return lines;
        }

        bool endedCleanly() const
        {
            const auto lines = logLines();
            return ! lines.isEmpty() && lines[lines.size() - 1].endsWith ("  INFO   Closed normally")
                && logs.findChildFiles (juce::File::findFiles, false, "running-*.txt").isEmpty();
        }
    };
}
