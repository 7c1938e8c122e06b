#pragma once

#include <juce_graphics/juce_graphics.h>

// The six accent colours that painting code reads at each paint, so a
// change shows at the next repaint. Every slot starts at 0xffff783e.
namespace Accents
{
    enum class Slot { Notes, Playhead, Spectrum, Tuner, Pen, MidiMap };
    juce::Colour colour (Slot slot);
    void setColour (Slot slot, juce::uint32 argb);
}
