#include "base/ProcessExists.h"

#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <string>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    void* waitForPipe (void* fd)
    {
        char c;
        while (::read (*static_cast<int*> (fd), &c, 1) < 0 && errno == EINTR) {}
        return nullptr;
    }
}

// A process whose main thread has ended while another thread still runs
// shows "Z" in /proc; it still runs, and ends when that thread does.
TEST (ProcessExists, MainThreadEndedWhileAnotherRuns)
{
    int fds[2];
    ASSERT_EQ (::pipe (fds), 0);
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close (fds[1]);
        static int readEnd = fds[0];
        pthread_t thread;
        if (::pthread_create (&thread, nullptr, waitForPipe, &readEnd) != 0)
            ::_exit (1);
        // The main thread alone ends, with no unwinding through the test.
        ::syscall (SYS_exit, 0);
    }
    ASSERT_GT (child, 0);
    ::close (fds[0]);
    // Wait for the main thread to end: the state turns to "Z".
    char path[32];
    std::snprintf (path, sizeof (path), "/proc/%d/stat", (int) child);
    bool zombieLeader = false;
    for (int i = 0; i < 20000 && ! zombieLeader; ++i)
    {
        std::ifstream in (path);
        const std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        const auto close = text.rfind (')');
        zombieLeader = close != std::string::npos && text.compare (close, 3, ") Z") == 0;
        if (! zombieLeader)
            ::usleep (500);
    }
    ASSERT_TRUE (zombieLeader);
    EXPECT_TRUE (processExists (child));

    ::close (fds[1]);   // the other thread ends, and the process with it
    ASSERT_EQ (::waitpid (child, nullptr, 0), child);
    EXPECT_FALSE (processExists (child));
}

// Under /proc mounted with hidepid=2 another user's process is invisible
// and refuses the signal test: it still runs.
TEST (ProcessExists, ProcessOfAnotherUserHiddenByProc)
{
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0)
    {
        // A /proc of its own, in a mount namespace of its own.
        if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount ("proc", "/proc", "proc", 0, "hidepid=2") != 0 || ::setgid (65534) != 0 || ::setuid (65534) != 0)
            ::_exit (77);
        char path[32];
        std::snprintf (path, sizeof (path), "/proc/%d/stat", (int) parent);
        if (::access (path, F_OK) == 0 || ::kill (parent, 0) == 0)
            ::_exit (77);   // not hidden after all
        ::_exit (processExists (parent) ? 0 : 1);
    }
    ASSERT_GT (child, 0);
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    if (WEXITSTATUS (status) == 77)
        GTEST_SKIP() << "needs root to mount a /proc with hidepid=2";
    EXPECT_EQ (WEXITSTATUS (status), 0);
}
