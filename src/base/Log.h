#pragma once

#include <juce_core/juce_core.h>

// One line of "Orvex.log": "YYYY-MM-DD HH:MM:SS  LEVEL  message", the level
// padded to five characters ("INFO " or "ERROR"). Safe to call before the
// log is open (the line then goes to the standard error stream). Never call
// it on the audio thread.
void writeLogLine (const juce::String& level, const juce::String& message);

// A message as one line: CR, LF and the other control characters below
// 0x20 are written as \r, \n and \xNN.
juce::String escapeLogText (const juce::String& text);

// The line writeLogLine hands to the logger, for a given time (the message
// escaped, so every entry is one line).
juce::String formatLogLine (const juce::String& level, const juce::String& message, juce::Time when);

// "Orvex 1.1.21  |  <system>  |  <n> CPUs  |  <m> MB RAM"
juce::String welcomeLine();

// Start-up, in this order: creates the logs folder (owner-only, as are the
// log and the marker), deletes the running
// markers of processes that are gone (returns true when there was one),
// opens "Orvex.log" (cut to its last 1 MiB) with the welcome line, notes an
// unclean last end, writes this process's marker and installs the crash
// and terminate handlers.
bool startLogging (const juce::File& logsFolder);

// The marker scan on its own: deletes "running-<pid>.txt" files whose
// process is gone; true when this scan removed at least one (or found one it
// could not delete). A marker another copy's scan removed first is that
// copy's to report.
bool removeDeadRunningMarkers (const juce::File& logsFolder);

// True when start-up found that the last run did not end cleanly.
bool lastRunEndedUncleanly();

// This process's running marker (empty before start-up).
juce::File runningMarkerFile();

// The log's last line: "Closed normally", or what was not saved because
// its last save failed ("Closed without saving the clip list: ...").
juce::String closingLine (const juce::StringArray& unsaved);

// Shutdown: the closing line, logger removed, marker deleted.
void finishLogging();

// Writes a crash entry with the calling thread's stack straight into the
// log file. Uses only async-signal-safe calls, so it works inside a signal
// handler and while other threads hold the logger's lock.
void writeCrashEntry (const char* message) noexcept;

// The handlers installed by startLogging.
void onCrashSignal (void* signalNumber);
[[noreturn]] void onTerminate();
