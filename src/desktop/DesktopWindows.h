#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// What the X window manager and task bars learn about the program's windows:
// the main window's name and icon, and which window each dialog belongs to.
// Everything here does nothing without an X display or a native window.
namespace DesktopWindows
{
    // The window dialogs belong to when they name no owner of their own.
    void setMainWindow (juce::Component* window);
    juce::Component* mainWindow();

    // Writes the window's title as _NET_WM_NAME (UTF-8), which task bars,
    // pagers and wmctrl read.
    void setName (juce::Component& window, const juce::String& title);

    // Writes _NET_WM_ICON: each image (square, any size) in the order given.
    void setIcons (juce::Component& window, const std::vector<juce::Image>& images);

    // Makes the dialog's native window transient for the top-level window of
    // `owner` (the main window when `owner` is null): the window manager then
    // keeps it in front of that window and treats it as its dialog. Also
    // gives it its _NET_WM_NAME from the component's name.
    void adoptDialog (juce::Component& dialog, juce::Component* owner = nullptr);

    // Shows a dialog window adopted as above, in front, with the keyboard
    // focus (so that its Escape key works at once).
    void showDialog (juce::TopLevelWindow& dialog, juce::Component* owner = nullptr);

    // The native handle of the window holding the component; 0 when none.
    unsigned long nativeWindowOf (juce::Component& component);

    // Adopts the dialog (as adoptDialog) each time it is shown, for windows
    // that JUCE puts on the screen itself (alerts); the watch ends with it.
    void adoptWhenShown (juce::Component& dialog, juce::Component* owner = nullptr);

    // Hands the window system's events that have already come in to the
    // windows now. JUCE reads events when their connection has bytes
    // waiting; a request that waits for its reply (made by anything on the
    // message thread) takes the events that came before the reply off the
    // connection, where they wait, unread, until more bytes come. Work that
    // keeps the message thread busy calls this between its pieces, so a
    // close or a click that came meanwhile is not held back.
    void readWaitingEvents();

    // Makes the windows another program (process `pid`, a desktop dialog
    // that cannot attach itself) shows transient for `owner`'s window, as
    // they appear, while `running` says the program still runs.
    void adoptWindowsOf (int pid, juce::Component* owner, std::function<bool()> running);
}
