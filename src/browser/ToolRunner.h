#pragma once

#include "browser/CancelGeneration.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <sys/types.h>

// The external media tools (yt-dlp and ffmpeg from the system's packages, found
// on PATH) and the child-process runner that turns a tool's output into lines
// under a time limit and the process-wide cancel counter. Runs on work-pool
// threads, never on the message thread.

// A child process started into a process group of its own, its standard
// output and standard error on one pipe, standard input from /dev/null and
// every other descriptor closed.
class ToolProcess
{
public:
    ToolProcess() = default;
    ~ToolProcess();
    ToolProcess (const ToolProcess&) = delete;
    ToolProcess& operator= (const ToolProcess&) = delete;

    // Starts the executable args[0] (a full path; no shell, no PATH search)
    // with the whole list as its arguments. False when it could not start.
    // With outputOnly, the pipe carries standard output alone and standard
    // error goes to /dev/null (for tools writing data to standard output).
    bool start (const juce::StringArray& args, bool outputOnly = false);

    bool isStarted() const noexcept { return pid > 0; }
    // The exit code once the runner has reaped the process; -1 when it was
    // killed by a signal, never started or is not reaped yet.
    int exitCode() const noexcept { return code; }

    // Kills the whole process group and reaps the leader (blocking).
    void killGroup();

private:
    friend bool runToolProcessBytes (ToolProcess&, juce::int64, const std::function<bool (const char*, size_t)>&, int);
    bool reapIfEnded();   // non-blocking; true once the leader has ended
    void reapBlocking();

    pid_t pid = -1;
    int readFd = -1;
    int code = -1;
    bool reaped = false;
};

// Reads the process's output until it ends or is stopped. Every non-empty
// line (CR or LF ends one; at most 8,000 bytes, colour codes removed, trimmed)
// goes to the callback and is added to `output` while that holds fewer than
// 1,500,000 characters. Stops the process group when more than the time
// limit (at least 1 ms) has passed or `cancelGeneration` differs from
// `generation`; returns false then, true when the process ended by itself.
// A job of several runs passes the value it noted when it was asked for, so
// a stop that came between two runs stops the next one at once.
bool runToolProcess (ToolProcess& process, juce::int64 timeLimitMs,
                     const std::function<void (const juce::String&)>& onLine, juce::String& output,
                     int generation = cancelGeneration.load());

// The same run with the raw output handed over as it arrives; the sink
// returning false stops the process group (the run then returns false).
bool runToolProcessBytes (ToolProcess& process, juce::int64 timeLimitMs,
                          const std::function<bool (const char*, size_t)>& onBytes,
                          int generation = cancelGeneration.load());

// True once `cancelGeneration` moved on from the value a job noted: the job
// starts no further run.
inline bool toolJobStopped (int generation) { return cancelGeneration.load() != generation; }

// ---- Tool output parsers ----
// Removes ESC ... "m" sequences; an ESC without a later "m" drops the rest.
juce::String stripAnsiCodes (juce::String text);
// The tool's last "ERROR:" line, else its last non-empty trimmed line not
// starting with "[", without a closing plea to report the issue, cut to 180
// characters.
juce::String lastToolMessage (const juce::String& output);
// The percentage of a yt-dlp "[download]" line (0..100) or -1; the total
// size it names in bytes, else -1.
double parseDownloadPercent (const juce::String& line, double& totalBytes);
// "3.5MiB" and the like in bytes; -1 when unreadable or not above 0.
double parseByteSize (const juce::String& text);

// The line rules of the runner on their own: feed bytes, take lines.
class ToolLineSplitter
{
public:
    static constexpr int maxLineBytes = 8000;
    explicit ToolLineSplitter (std::function<void (const juce::String&)> onLineIn) : onLine (std::move (onLineIn)) {}
    void feed (const char* data, size_t size);
    void finish();

private:
    void endLine();
    std::function<void (const juce::String&)> onLine;
    std::string buffer;
};

// ---- The tools ----
namespace FetchTools
{
    // The first executable regular file of that name on PATH; empty when none.
    juce::String findOnPath (const juce::String& name);
    juce::String ytDlpPath();
    juce::String ffmpegPath();
    // "" when both tools are there, else the text naming the missing package.
    juce::String ensureFetchTools();
    // The same for ffmpeg alone (all that reading a video's sound needs).
    juce::String ensureAudioTool();

    // The shared "Orvex Fetch" folder in the temporary folder, created.
    juce::File fetchRoot();
    // A new private (0700) folder inside fetchRoot(), made with mkdtemp; a
    // non-existent file when it could not be made.
    juce::File makeWorkFolder();
    // True for a regular file whose resolved path (links followed) lies
    // inside the resolved folder.
    bool isFileInside (const juce::File& file, const juce::File& folder);
}
