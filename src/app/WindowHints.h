#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Tells the X window manager the smallest and largest size of a top-level
// window. JUCE's own size hints for a native window are replaced by plain
// position hints whenever the program sets the window's bounds, so they are
// stated again after each such change. Does nothing without an X display.
void applyWindowSizeLimits (juce::Component& window, int minWidth, int minHeight, int maxWidth, int maxHeight);
