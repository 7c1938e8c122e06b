#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The desktop's scale, so that a 4K screen set to twice the pixels shows the
// window at twice its size: the window's pixel sizes stay logical pixels.
namespace DesktopScale
{
    // What the desktop says, as text: the environment's GDK_SCALE and
    // QT_SCALE_FACTOR and the X resource Xft.dpi (empty when unset).
    struct Sources
    {
        juce::String gdkScale, xftDpi, qtScaleFactor;
    };

    // The first of GDK_SCALE, Xft.dpi / 96 and QT_SCALE_FACTOR that is set
    // and a number above 0, in quarter steps from 1 to 4; 0 when none is.
    double fromSources (const Sources& sources);

    // The environment and the display's X resources.
    Sources read();

    // At start: the desktop's scale becomes JUCE's global scale (less what
    // JUCE already takes from the display itself). Returns the scale the
    // window now has, or 0 when the desktop sets none and nothing changed.
    double apply();
}
