#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>
#include <functional>

// The six accent colours that painting code reads at each paint, so a
// change shows at the next repaint. Seq hits start at 0xff6e7681, the
// playhead, spectrum and tuner at 0xffff783e, the pen at 0xffe7e9ea (always)
// and the MIDI map at 0xff4aa3ff. Message thread only.
namespace Accents
{
    enum class Slot { Notes, Playhead, Spectrum, Tuner, Pen, MidiMap };
    constexpr int count = 6;

    // The live colours by slot, and the colours they start from.
    extern std::array<juce::Colour, count> current;
    extern const std::array<juce::Colour, count> defaults;

    juce::Colour colour (Slot slot);
    void setColour (Slot slot, juce::uint32 argb);

    // "accentNotes" ... "accentMidiMap".
    juce::String settingsKey (Slot slot);
    // The Colors window's row label ("Seq Hits", "Playhead", "EQ / Spectrum",
    // "Tuner", "MIDI Map"); empty for the pen, which has no row.
    juce::String rowLabel (Slot slot);

    // A stored colour: at least six hexadecimal digits, nothing else (white
    // space around is trimmed); the last eight digits are ARGB, made opaque.
    // False for any other text.
    bool parseStored (const juce::String& text, juce::Colour& result);
    // Eight lower-case hexadecimal digits, ARGB.
    juce::String storedText (juce::Colour colour);
    // Every slot from texts read by key: unreadable texts keep the slot's
    // colour, the pen stays 0xffe7e9ea, and the old purple 0xff6a3d8f
    // becomes 0xff9566d6.
    void load (const std::function<juce::String (const juce::String& key)>& read);
}
