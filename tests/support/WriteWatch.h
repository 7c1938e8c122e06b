#pragma once

#include "support/TempFolder.h"

#include <juce_core/juce_core.h>

// Counts the times a file in a folder is written or moved into place,
// as inotifywait sees them (its events go to a log outside the folder).
struct WriteWatch
{
    TempFolder logFolder;
    juce::File log = logFolder / "events.txt";
    juce::ChildProcess process;

    explicit WriteWatch (const juce::File& folder)
    {
        process.start (juce::StringArray { "inotifywait", "-m", "-q", "-e", "close_write", "-e", "moved_to", "--format", "%f",
                                           "-o", log.getFullPathName(), folder.getFullPathName() },
                       0);
        juce::Thread::sleep (800);   // the watch is set up
    }

    int count (const juce::String& name)
    {
        juce::Thread::sleep (300);
        process.kill();
        int n = 0;
        for (auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            n += line.trim() == name ? 1 : 0;
        return n;
    }
};
