/*
 * Reads a leading integer in one pass that ends at the first character other than an ASCII digit.
 * The int version clamps the 64-bit result, so both share one parser.
 */
#include "base/TextNumbers.h"

#include <algorithm>
#include <limits>

namespace TextNumbers
{
    juce::int64 leadingInt64 (const juce::String& text) noexcept
    {
        auto t = text.getCharPointer();
        while (t.isWhitespace())
            ++t;
        bool negative = false;
        if (*t == '-' || *t == '+')
        {
            negative = *t == '-';
            ++t;
        }
        // The magnitude saturates one past the largest value, which only the
        // negative side can hold.
        constexpr auto top = (juce::uint64) std::numeric_limits<juce::int64>::max() + 1u;
        juce::uint64 magnitude = 0;
        while (*t >= '0' && *t <= '9')
        {
            const auto digit = (juce::uint64) (*t - '0');
            // Tests before multiplying, so the sum cannot wrap. After 922337203685477580 a 7 gives
            // the largest value and an 8 gives exactly top; a 9 would pass it and is held at top,
            // where further digits leave it.
            magnitude = magnitude > (top - digit) / 10u ? top : magnitude * 10u + digit;
            ++t;
        }
        // Top has no positive 64-bit form, so it is answered before the cast and the negation.
        if (negative)
            return magnitude == top ? std::numeric_limits<juce::int64>::min() : -(juce::int64) magnitude;
        return magnitude == top ? std::numeric_limits<juce::int64>::max() : (juce::int64) magnitude;
    }

    int leadingInt (const juce::String& text) noexcept
    {
        return (int) std::clamp (leadingInt64 (text), (juce::int64) std::numeric_limits<int>::min(),
                                 (juce::int64) std::numeric_limits<int>::max());
    }
}
