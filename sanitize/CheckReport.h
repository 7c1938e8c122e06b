#pragma once

#include <juce_core/juce_core.h>
#include <cstdio>

// The check programs' report: one "ok" or "FAIL" line per check, flushed at
// once so that a sanitizer's report follows the last check that ran.
namespace sanitizecheck
{
    inline int failures = 0;

    inline void check (bool ok, const juce::String& what)
    {
        std::printf ("%s %s\n", ok ? "ok  " : "FAIL", what.toRawUTF8());
        std::fflush (stdout);
        if (! ok)
            ++failures;
    }
}
