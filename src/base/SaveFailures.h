#pragma once

#include <juce_core/juce_core.h>
#include <functional>

// Saves that fail are never silent: each one is said in the status line as
// "Could not save <what>: <reason>." and written to the log as one ERROR
// line, once per run of failures of the same thing (a later successful save
// of it ends the run). What failed last is remembered, so the close can say
// what was not saved.
namespace SaveFailures
{
    // "Could not save <what>: <reason>." (the reason without its own final stop).
    juce::String message (const juce::String& what, const juce::String& reason);

    // A save of `what` ("the clip list", "the settings") failed. Any thread.
    void failed (const juce::String& what, const juce::String& reason);
    // A save of `what` worked: the next failure is said again.
    void succeeded (const juce::String& what);

    // True while the last save of `what` failed.
    bool isFailing (const juce::String& what);
    // The message of that failure (empty when the last save worked).
    juce::String currentMessage (const juce::String& what);
    // Everything whose last save failed, in the order the failures came.
    juce::StringArray failingNow();

    // Shows a failure's message in the status line (the message is already
    // logged). Set by the main window's content while it exists; without
    // one the message is only logged. Called on the thread that failed.
    void setShower (std::function<void (const juce::String&)> show);

    // Forgets every failure (a new session in the same process).
    void reset();

    constexpr const char* clipList = "the clip list";
    constexpr const char* settings = "the settings";
}
