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
