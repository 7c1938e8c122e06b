#pragma once

#include <juce_core/juce_core.h>

// What a start found and mended in the saved data (a damaged settings file
// or clip list, and what came back), kept until the window is built and
// says it in the status line.
namespace StartNotices
{
    // Any thread.
    void add (const juce::String& text);
    // The notices so far, in order; they are then forgotten.
    juce::StringArray take();

    // The settings were reset while they held the AI control key: the
    // window makes a new key as it shows the notices.
    void noteAiKeyLost();
    bool takeAiKeyLost();
}
