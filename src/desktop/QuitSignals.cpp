/*
 * Turns SIGTERM and SIGHUP into a call of the quit function from JUCE's event loop. The signal
 * handler just sets a flag and writes a byte to a pipe; the loop sees the pipe's read end become
 * readable, empties it and calls onQuit. Installing again first removes the earlier setup.
 */
#include "desktop/QuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX
 #include <fcntl.h>
 #include <signal.h>
 #include <unistd.h>
 #include <atomic>
 #include <cerrno>

namespace
{
    std::atomic<int> writeEnd { -1 };
    std::atomic<bool> pending { false };
    // A signal handler may not wait on a lock, which the interrupted thread might hold.
    static_assert (std::atomic<bool>::is_always_lock_free);
    int readEnd = -1;
    std::function<void()> onQuit;

    void onQuitSignal (int)
    {
        // write can change errno, which the interrupted code may be about to read.
        const int savedErrno = errno;
        pending.store (true);
        const int fd = writeEnd.load();
        if (fd >= 0)
        {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
        }
        errno = savedErrno;
    }

    // Needs the non-blocking read end, or the last read would wait. Signals that piled up give one
    // quit call.
    void drain (int fd)
    {
        char bytes[64];
        while (::read (fd, bytes, sizeof (bytes)) > 0) {}
    }
}

bool installQuitSignals (std::function<void()> quit)
{
    removeQuitSignals();
    int fds[2];
    if (::pipe2 (fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    readEnd = fds[0];
    pending.store (false);
    writeEnd.store (fds[1]);
    onQuit = std::move (quit);
    juce::LinuxEventLoop::registerFdCallback (readEnd, [] (int fd)
    {
        drain (fd);
        if (onQuit)
            onQuit();
    });

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction (SIGTERM, &action, nullptr) == 0 && ::sigaction (SIGHUP, &action, nullptr) == 0;
}

// The handlers go first, so that later signals don't use the closing pipe.
void removeQuitSignals()
{
    if (readEnd < 0)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset (&action.sa_mask);
    ::sigaction (SIGTERM, &action, nullptr);
    ::sigaction (SIGHUP, &action, nullptr);
    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    const int fd = writeEnd.exchange (-1);
    ::close (fd);
    ::close (readEnd);
    readEnd = -1;
    onQuit = nullptr;
}

bool quitSignalPending() { return pending.load(); }

#else
bool installQuitSignals (std::function<void()>) { return false; }
void removeQuitSignals() {}
bool quitSignalPending() { return false; }
#endif
