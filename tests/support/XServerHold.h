#pragma once

#include <juce_core/juce_core.h>

// Holds an X server for a moment, as a busy desktop does (another client
// holds it, and no request of any other client is answered meanwhile), so
// that what happens in that moment reaches a program while its main thread
// waits for the server's answer to a request. Xlib then reads it into its
// own queue as it reads the answer: a program must still handle it, though
// nothing is left on its connection to wake it.
//
// The server is held from construction until release() or destruction.
// Keys and window manager messages given meanwhile go out on the holding
// connection, which alone is served.
class XServerHold
{
public:
    XServerHold (const juce::String& display, int pid);
    ~XServerHold();

    bool ok() const noexcept { return display != nullptr; }

    // True once the program's main thread waits for the server's answer to
    // a request (a poll of its one X connection without a time limit);
    // false when it did not within the time.
    bool programWaits (int timeoutMs);

    // A key pressed and released as the keyboard does (XTest), by its
    // keysym name ("Escape").
    void pressKey (const char* keysymName);

    // The window manager's close of a top-level window (WM_DELETE_WINDOW).
    void askToClose (unsigned long windowId);

    // Lets the server go: the program gets its answer.
    void release();

    // What the program's main thread is doing, as /proc tells (for messages).
    juce::String programState() const;

private:
    void* display = nullptr;
    int pid = 0;
    bool holding = false;
};
