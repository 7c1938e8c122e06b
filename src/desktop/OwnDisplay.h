#pragma once

#include <X11/Xlib.h>

// The program's own connection to the X display (beside JUCE's), opened on
// first use and kept for the run: the display check at launch, the desktop's
// scale and the window's size hints share it.
// A connection closed before the window shows costs a whole server reset on
// an X server with no other client (a bare Xvfb), which the next connection
// then waits for; kept, it costs one connection.
// Message thread (and `main` before it) only.
namespace OwnDisplay
{
    // The connection, or nullptr when the display can't be opened.
    ::Display* get();
}
