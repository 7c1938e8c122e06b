#include "ui/Accents.h"

#include <array>
#include <atomic>

namespace Accents
{
namespace
{
    std::array<std::atomic<juce::uint32>, 6>& table()
    {
        // Notes, Playhead, Spectrum, Tuner, Pen (fixed), MidiMap.
        static std::array<std::atomic<juce::uint32>, 6> colours { 0xff6e7681u, 0xffff783eu, 0xffff783eu,
                                                                  0xffff783eu, 0xffe7e9eau, 0xff4aa3ffu };
        return colours;
    }
}

juce::Colour colour (Slot slot)
{
    return juce::Colour (table()[(size_t) slot].load (std::memory_order_relaxed));
}

void setColour (Slot slot, juce::uint32 argb)
{
    table()[(size_t) slot].store (argb, std::memory_order_relaxed);
}
}
