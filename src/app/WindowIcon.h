#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The program's icon: the maker's mark from the icon set, outlined in the
// shell's text colour on a black disc, so it shows on light and dark bars.
namespace WindowIcon
{
    // The icon in a transparent size x size ARGB image, the disc and mark
    // inside a margin of size / 32; an invalid image when the mark cannot be
    // loaded.
    juce::Image make (int size = 256);

    // The sizes task bars, pagers and window switchers ask for.
    const std::vector<int>& sizes();

    // Gives a top-level window the icon at every one of those sizes.
    void apply (juce::Component& window);
}
