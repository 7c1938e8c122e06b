/*
 * Installs itself as JUCE's current logger while it lives and leaves none installed afterwards,
 * keeping the messages for tests to search.
 */
#pragma once

#include <juce_core/juce_core.h>

// Collects every log line while it is alive.
struct CapturingLogger : juce::Logger
{
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }

    // A line holding the fragment twice counts once.
    int count (const juce::String& fragment) const
    {
        int n = 0;
        for (const auto& l : lines)
            n += l.contains (fragment) ? 1 : 0;
        return n;
    }

    juce::StringArray lines;
};
