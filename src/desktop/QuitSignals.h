#pragma once

#include <functional>

// A desktop logout or `kill -TERM` (SIGTERM) and a closed terminal (SIGHUP)
// end the program the way the window's close button does. The handler only
// writes one byte to a pipe; the message thread reads it and asks to quit.
// Linux only; elsewhere these do nothing.

// Installs the handlers and watches the pipe from the message loop; `quit`
// runs on the message thread once per signal received. Returns false when
// the pipe or a handler could not be set up.
bool installQuitSignals (std::function<void()> quit);

// Stops watching the pipe and puts the default handlers back.
void removeQuitSignals();

// True once a quit signal has arrived since the handlers were installed.
// Work that holds the message thread for long (waiting on a starting helper
// process) checks it to give up early, so the quit is not held back.
bool quitSignalPending();
