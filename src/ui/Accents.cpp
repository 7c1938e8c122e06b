#include "ui/Accents.h"

#include <array>
#include <atomic>

namespace Accents
{
namespace
{
    std::array<std::atomic<juce::uint32>, 6>& table()
    {
        static std::array<std::atomic<juce::uint32>, 6> colours { 0xffff783eu, 0xffff783eu, 0xffff783eu,
                                                                  0xffff783eu, 0xffff783eu, 0xffff783eu };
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
