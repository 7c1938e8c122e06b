#pragma once

#include <juce_graphics/juce_graphics.h>

// Asks a top-level X window to close the way a window manager's close
// button does (a WM_DELETE_WINDOW client message). True when it was sent.
bool requestWindowClose (unsigned long windowId);

// The same message sent on an X connection the caller holds (an Xlib
// Display*), flushed.
bool sendWindowClose (void* display, unsigned long windowId);

// A bare X server has no window manager, so the close protocol's atoms may
// not exist when a program starts (it then offers no close protocol). While
// this lives they exist, as on a desktop.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

private:
    void* display = nullptr;
};

// Pictures a window's contents into a PNG file, as `import -window` does,
// within this process: starting a program for it takes seconds on a loaded
// machine. `display` is the X display's name. True when the file was written.
bool grabWindowPng (const char* display, unsigned long windowId, const char* pngPath);

// Where a mapped window lies on the screen (its own area, without a window
// manager's frame); empty when it is not mapped.
juce::Rectangle<int> screenAreaOf (const char* display, unsigned long windowId);

// A picture of an area of the screen as it shows now: the root window's
// pixels, so the windows over the area are in it as the user sees them.
juce::Image grabScreenArea (const char* display, juce::Rectangle<int> area);

// Where a picture (a PNG file) shows the colour, each channel within 8,
// looking at every fourth pixel of every fourth row; (-1, -1) when nowhere.
juce::Point<int> findColourInPicture (const juce::File& png, juce::Colour colour);
