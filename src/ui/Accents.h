#pragma once

#include <juce_graphics/juce_graphics.h>

// The six accent colours that painting code reads at each paint, so a
// change shows at the next repaint. Seq hits start at 0xff6e7681, the
// playhead, spectrum and tuner at 0xffff783e, the pen at 0xffe7e9ea and the
// MIDI map at 0xff4aa3ff.
namespace Accents
{
    enum class Slot { Notes, Playhead, Spectrum, Tuner, Pen, MidiMap };
    juce::Colour colour (Slot slot);
    void setColour (Slot slot, juce::uint32 argb);
}
