#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Tells the X window manager the smallest and largest size of a top-level
// window. JUCE's own size hints for a native window are replaced by plain
// position hints whenever the program sets the window's bounds, so they are
// stated again after each such change. Does nothing without an X display.
void applyWindowSizeLimits (juce::Component& window, int minWidth, int minHeight, int maxWidth, int maxHeight);

// The window's own size limits. JUCE states them to the window manager in
// screen pixels without the desktop's scale, on every move: the limits are
// stored with that scale so the window keeps its logical smallest and
// largest size at any scale. A native title bar hides JUCE's resizer, so
// nothing else measures the window against them.
void setWindowSizeLimits (juce::ResizableWindow& window, juce::ComponentBoundsConstrainer& limits,
                          int minWidth, int minHeight, int maxWidth, int maxHeight);
