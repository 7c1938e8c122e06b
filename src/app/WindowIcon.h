#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The main window's icon: the maker's mark drawn into a 256 x 256 image.
namespace WindowIcon
{
    // The mark outlined in the shell's text colour, centred with its
    // proportions in (8, 8, 240, 240) of a transparent 256 x 256 ARGB image;
    // an invalid image when the mark cannot be loaded.
    juce::Image make();

    // One message later, gives the native window of component the icon;
    // nothing when the component is gone by then or has no window.
    void post (juce::Component& component);
}
