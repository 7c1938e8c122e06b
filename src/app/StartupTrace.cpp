/*
 * Appends a start-up mark to a trace file, closed after each line so that written marks outlive a
 * crash.
 */
#include "app/StartupTrace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

void StartupTrace::mark (const char* step)
{
    // Read once, at the first mark.
    static const char* const path = std::getenv ("ORVEX_STARTUP_TRACE");
    if (path == nullptr || *path == '\0')
        return;
    const auto now = std::chrono::duration_cast<std::chrono::microseconds> (
                         std::chrono::system_clock::now().time_since_epoch()).count();
    if (auto* file = std::fopen (path, "a"))
    {
        std::fprintf (file, "%s %lld\n", step, (long long) now);
        std::fclose (file);
    }
}
