#pragma once

#include "support/TestLimit.h"
#include <juce_core/juce_core.h>

#include <cerrno>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>

// Holds the main (message) thread of a program this test started, as a long
// piece of work on it would, while its other threads run on: the thread is
// stopped under ptrace from construction until release() or destruction.
// It is taken while it waits in its message loop's poll, so it holds none of
// the locks the other threads use. While held, do not ask the program's
// ChildProcess whether it runs (that would take the stop's notice).
class MainThreadHold
{
public:
    explicit MainThreadHold (int programPid) : pid (programPid)
    {
        if (pid <= 0 || ::ptrace (PTRACE_SEIZE, pid, nullptr, nullptr) != 0)
            return;
        attached = true;
        for (int attempt = 0; attempt < 200 && ! held; ++attempt)
        {
            waitUntilItPolls();
            int status = 0;
            if (::ptrace (PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0 || ::waitpid (pid, &status, __WALL) != pid)
                return;
            held = ! WIFEXITED (status) && ! WIFSIGNALED (status) && waitsInPoll();
            if (! held)
            {
                // Caught between two waits: let it go on and try again.
                ::ptrace (PTRACE_CONT, pid, nullptr, nullptr);
            }
        }
    }

    ~MainThreadHold() { release(); }

    bool ok() const noexcept { return held; }

    // Lets the thread go on where it stopped.
    void release()
    {
        if (attached)
            ::ptrace (PTRACE_DETACH, pid, nullptr, nullptr);
        attached = held = false;
    }

    MainThreadHold (const MainThreadHold&) = delete;
    MainThreadHold& operator= (const MainThreadHold&) = delete;

private:
    // The thread's system call, as /proc tells: its number first.
    long long systemCall() const
    {
        const auto line = juce::File ("/proc/" + juce::String (pid) + "/syscall").loadFileAsString().trim();
        return line.isNotEmpty() && line.containsOnly ("0123456789 abcdefx") ? line.upToFirstOccurrenceOf (" ", false, false).getLargeIntValue() : -1;
    }

    bool waitsInPoll() const
    {
        const auto call = systemCall();
       #ifdef SYS_poll
        if (call == SYS_poll)
            return true;
       #endif
        return call == SYS_ppoll;
    }

    void waitUntilItPolls() const
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) testlimit::remainingMs();
        while (! waitsInPoll() && juce::Time::getMillisecondCounter() < until)
            juce::Thread::sleep (1);
    }

    int pid = 0;
    bool attached = false, held = false;
};
