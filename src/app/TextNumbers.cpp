/*
 * Reads the integer at the start of a text and ignores what follows, so "12ab" gives 12 and "ab"
 * gives 0.
 */
#include "app/MainHelpers.h"

#include <algorithm>
#include <limits>

namespace MainHelpers
{
    int leadingInt (const juce::String& text) noexcept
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
        long long value = 0;
        constexpr long long cap = 1LL << 40;
        while (*t >= '0' && *t <= '9')
        {
            // The cap stops long digit runs from overflowing value, yet lies beyond int's range,
            // so the last clamp still sees them as too large.
            value = std::min (value * 10 + (long long) (*t - '0'), cap);
            ++t;
        }
        if (negative)
            value = -value;
        return (int) std::clamp (value, (long long) std::numeric_limits<int>::min(), (long long) std::numeric_limits<int>::max());
    }
}
