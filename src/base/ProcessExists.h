#pragma once

#include <cerrno>
#include <csignal>
#include <sys/types.h>

// Whether a process with this id exists now (one of another user counts).
// Ids read from files and names (lock owners, running markers, temporary
// files) go through here: anything outside the range of process ids is none.
inline bool processExists (long long pid)
{
    if (pid <= 0 || pid > 0x7fffffff)
        return false;
    return ::kill ((pid_t) pid, 0) == 0 || errno == EPERM;
}
