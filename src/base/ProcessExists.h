#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

// Whether a process with this id still runs (one of another user counts).
// Ids read from files and names (lock owners, running markers, temporary
// files) go through here: anything outside the range of process ids is none.
// A process that has ended but that its parent has not yet collected still
// answers a signal test; its state in /proc ("Z", or "X" while it goes)
// says it has ended, unless threads of it still run (its main thread
// ended first). A process the signal test may not touch runs: /proc may
// hide it from this user.
inline bool processExists (long long pid)
{
    if (pid <= 0 || pid > 0x7fffffff)
        return false;
    if (::kill ((pid_t) pid, 0) != 0)
        return errno == EPERM;

    char path[32];
    std::snprintf (path, sizeof (path), "/proc/%lld/stat", pid);
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    // Gone since the signal test, unless there is no /proc to ask (then
    // the signal test stands).
    if (fd < 0)
        return errno != ENOENT || ::access ("/proc/self/stat", F_OK) != 0;
    // "pid (name) state ...": the name may hold ")" itself, and is at most
    // 16 bytes, so the state follows the last ")" of the first bytes.
    char text[512];
    ssize_t n;
    while ((n = ::read (fd, text, sizeof (text) - 1)) < 0 && errno == EINTR) {}
    ::close (fd);
    if (n <= 0)
        return true;
    text[n] = '\0';
    const char* end = std::strrchr (text, ')');
    if (end == nullptr || end[1] != ' ')
        return true;
    const char state = end[2];
    if (state != 'Z' && state != 'X')
        return true;
    // The thread count follows the state: "ppid pgrp session tty_nr tpgid
    // flags minflt cminflt majflt cmajflt utime stime cutime cstime priority
    // nice num_threads"; an ended process counts its one, gone thread.
    const char* field = end + 4;
    for (int skip = 0; skip < 16 && field != nullptr; ++skip)
        if ((field = std::strchr (field, ' ')) != nullptr)
            ++field;
    return field != nullptr && std::strtol (field, nullptr, 10) > 1;
}
