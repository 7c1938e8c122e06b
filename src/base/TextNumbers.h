#pragma once

#include <juce_core/juce_core.h>

// Numbers read from the start of a text.
namespace TextNumbers
{
    // The leading integer of a text: white space, an optional sign, then
    // digits; 0 when there is no number. Saturates to the int range.
    int leadingInt (const juce::String& text) noexcept;
    // The same, saturated to the 64-bit range.
    juce::int64 leadingInt64 (const juce::String& text) noexcept;
}
