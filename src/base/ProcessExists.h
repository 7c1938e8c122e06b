#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

// Whether a process with this id still runs (one of another user counts).
// Ids read from files and names (lock owners, running markers, temporary
// files) go through here: anything outside the range of process ids is none.
// A process that has ended but that its parent has not yet collected still
// answers a signal test; its state in /proc ("Z", or "X" while it goes)
// says it has ended.
inline bool processExists (long long pid)
{
    if (pid <= 0 || pid > 0x7fffffff)
        return false;
    if (::kill ((pid_t) pid, 0) != 0 && errno != EPERM)
        return false;

    char path[32];
    std::snprintf (path, sizeof (path), "/proc/%lld/stat", pid);
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    // Gone since the signal test, unless there is no /proc to ask (then
    // the signal test stands).
    if (fd < 0)
        return errno != ENOENT || ::access ("/proc/self/stat", F_OK) != 0;
    // "pid (name) state ...": the name may hold ")" itself, and is at most
    // 16 bytes, so the state follows the last ")" of the first bytes.
    char text[256];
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
    return state != 'Z' && state != 'X';
}
