#pragma once

// Marks of the program's start-up steps, for the start-up bench: when the
// environment variable ORVEX_STARTUP_TRACE names a file, each mark appends
// one line, the step's name and the wall-clock time in microseconds since
// the epoch ("first_frame 1765893722123456"), so that the launcher can set
// them against its own clock. Without the variable a mark costs one check.
// Message thread (or `main` before it) only.
namespace StartupTrace
{
    void mark (const char* step);
}
