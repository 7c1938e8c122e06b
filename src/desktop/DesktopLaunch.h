#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sys/types.h>

// Programs the desktop runs on the program's behalf: xdg-open, the file
// manager's D-Bus call, the desktop's file dialog. Each runs in a session of
// its own (so it outlives the program and is not stopped with it), with
// standard input and error on /dev/null and no other inherited descriptor,
// and is always reaped by a thread of its own, so none is left a zombie.
namespace DesktopLaunch
{
    struct Outcome
    {
        bool ended = false;   // false: still running when the settle time was up
        int exitCode = -1;    // once ended: its exit code; -1 when a signal ended it
        juce::String output;  // its standard output, when it was asked for

        bool succeeded() const noexcept { return ! ended || exitCode == 0; }
    };

    class Child
    {
    public:
        // Stops the program (SIGTERM to its session) and drops its outcome.
        void stop();
        pid_t processId() const noexcept { return pid; }

        // Internal to the launcher.
        pid_t pid = -1;
        std::atomic<bool> wanted { true };
    };

    // Starts args[0], looked up on PATH. `done` runs once on the message
    // thread: when the program ended, or, with settleMs >= 0, when it still
    // runs settleMs after the start (an opener that handed the file to a
    // program that stays open). With captureOutput its standard output is
    // collected (up to 1 MB). `environment` pairs are added to the program's
    // environment. Returns null when the program could not be started; `done`
    // then never runs.
    std::shared_ptr<Child> start (const juce::StringArray& args, int settleMs, bool captureOutput,
                                  std::function<void (const Outcome&)> done,
                                  const juce::StringPairArray& environment = {});

    // The file's "file://" URI for the file manager's D-Bus call: its path
    // with every byte outside the unreserved set (letters, digits, "/", "-",
    // "_", ".", "~") escaped as %XX in upper case.
    juce::String fileUri (const juce::File& file);
}
