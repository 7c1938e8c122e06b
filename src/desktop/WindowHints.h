#pragma once

#include <optional>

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

// Where a window with a title bar goes on a screen.
namespace WindowFit
{
    struct Placement
    {
        juce::Rectangle<int> bounds; // the window's content, without the frame
        int minWidth = 1, minHeight = 1;
    };

    // Fits a window (its content's bounds) with the window manager's frame
    // around it into a screen's work area: the smallest size never exceeds
    // what the area holds, a larger window shrinks to fit, and a window whose
    // frame would leave the area is moved in, centred when it did not fit at
    // all; a window that fits stays where it is.
    Placement fit (juce::Rectangle<int> wanted, juce::BorderSize<int> frame, juce::Rectangle<int> area,
                   int minWidth, int minHeight);

    // The frame the window manager put around a window, as it states it
    // (_NET_FRAME_EXTENTS), in the window's logical pixels, each side
    // rounded up so that a frame of one physical pixel still counts; none
    // before the window manager has stated it.
    std::optional<juce::BorderSize<int>> frameOf (const juce::Component& window);

    // The work area (the screen less the desktop's panels) of the display
    // holding the point, in logical pixels: the window manager's
    // _NET_WORKAREA where it states one, else the display's own area.
    juce::Rectangle<int> workArea (juce::Point<int> near);
}
