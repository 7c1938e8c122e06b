#pragma once

#include <juce_core/juce_core.h>
#include <optional>

// Typed lengths: "12", "1.5 minutes", "45s", "1:30". Every parser here is
// independent of the C locale.

namespace MainHelpers
{
    // Trimmed, an optional leading "+", then ASCII digits with at most one
    // "."; at least one digit. Anything else (signs, exponents, other
    // digits, absurdly long texts) fails.
    std::optional<double> parsePlainNumber (const juce::String& text);
}

// Seconds from "m:ss" (seconds below 60) or a number with an optional unit
// ("min", "minutes", "m", "s", "sec", "seconds" ...; none means seconds).
std::optional<double> parseTimeText (const juce::String& text);

// To the nearest 0.01: "90", "12.5", "1.25".
juce::String formatSeconds (double seconds);

// A fixed number of decimals with a "." whatever the locale ("0.5000").
juce::String fixedDecimals (double value, int places);
