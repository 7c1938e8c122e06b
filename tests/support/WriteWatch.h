#pragma once

#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "support/TestLimit.h"

#include <juce_core/juce_core.h>

// Counts the times a file in a folder is written or moved into place,
// as inotifywait sees them (its events go to a log outside the folder).
// The watch is known to be set up once it reports a probe file written into
// the folder, and to have reported everything before a second probe once it
// reports that one (inotify reports in order).
struct WriteWatch
{
    TempFolder logFolder;
    juce::File log = logFolder / "events.txt";
    juce::File folder;
    juce::ChildProcess process;

    explicit WriteWatch (const juce::File& watched) : folder (watched)
    {
        process.start (juce::StringArray { "inotifywait", "-m", "-q", "-e", "close_write", "-e", "moved_to", "--format", "%f",
                                           "-o", log.getFullPathName(), folder.getFullPathName() },
                       0);
        probe (".watch-start");
    }

    int count (const juce::String& name)
    {
        probe (".watch-end");
        process.kill();
        int n = 0;
        for (auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            n += line.trim() == name ? 1 : 0;
        return n;
    }

private:
    // Writes the probe until the watch reports it (within the test's limit).
    void probe (const juce::String& probeName)
    {
        const auto file = folder.getChildFile (probeName);
        while (process.isRunning() && ! juce::StringArray::fromLines (log.loadFileAsString()).contains (probeName)
               && testlimit::remainingMs() > 0)
        {
            file.replaceWithText ("x");
            juce::Thread::sleep (20);
        }
        file.deleteFile();
    }
};

// Every write, move into place and deletion in a folder, in order, as
// inotifywait reports them: one "<EVENTS> <name>" line each, in a log
// outside the folder. Ready once the watch has seen a probe file.
struct FolderEvents
{
    TempFolder logFolder;
    juce::File log = logFolder / "events.txt";
    juce::ChildProcess process;
    bool ready = false;

    explicit FolderEvents (const juce::File& folder)
    {
        if (! process.start (juce::StringArray { "inotifywait", "-m", "-q", "-o", log.getFullPathName(), "--format", "%e %f",
                                                 "-e", "close_write", "-e", "moved_to", "-e", "delete",
                                                 folder.getFullPathName() },
                             0))
            return;
        const auto probe = folder.getChildFile (".watch-probe");
        while (! (ready = text().contains (probe.getFileName())) && testlimit::remainingMs() > 0)
        {
            probe.replaceWithText ("x");
            juce::Thread::sleep (50);
        }
        probe.deleteFile();
    }

    ~FolderEvents() { process.kill(); }

    juce::String text() const { return log.loadFileAsString(); }

    // Waits (at most timeoutMs) until the line is reported.
    bool waitFor (const juce::String& line, int timeoutMs)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! text().contains (line) && juce::Time::getMillisecondCounter() < until)
            juce::Thread::sleep (20);
        return text().contains (line);
    }

    // Where the file was last put in place (written, or renamed over); -1 when never.
    int placed (const juce::String& name) const
    {
        const auto t = text();
        return juce::jmax (t.lastIndexOf ("MOVED_TO " + name + "\n"), t.lastIndexOf ("CLOSE_WRITE,CLOSE " + name + "\n"));
    }
};

// jq's raw output of a filter over a JSON file, without the final newline.
inline juce::String jqRaw (const juce::File& file, const juce::String& filter)
{
    return TestTools::run ({ "jq", "-r", filter, file.getFullPathName() }).trimEnd();
}
