/*
 * Turns knob values into short display texts. Each float first passes through finite(), and is
 * clamped where it is then rounded to an integer or used as an index, so that neither the
 * conversion nor the table lookup leaves its range. The helpers above the namespace hold the
 * shared rounding, which takes halves to the even neighbour.
 */
#include "transport/TrackToolsText.h"
#include "effects/dsp/FxProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace
{
    // Not finite reads as 0.
    double finite (float v) noexcept { return std::isfinite (v) ? (double) v : 0.0; }

    // Nearest integer, halves to even.
    long long nearest (double v) noexcept { return (long long) std::nearbyint (v); }

    juce::String fixed (double v, int places)
    {
        // The largest float has 39 digits before the point; with sign, point, two decimals and the
        // end mark that makes 44 characters.
        char text[64];
        std::snprintf (text, sizeof (text), "%.*f", places, v);
        return text;
    }

    juce::String hundredths (float v, const char* unit)
    {
        const double scaled = std::clamp (finite (v) * 100.0, -1.0e15, 1.0e15);
        const long long r = nearest (scaled);
        // The sign is taken from the rounded number and written apart: -0.5 keeps its minus
        // although 50 / 100 is 0, and -0.001 rounds to 0 and shows none.
        const long long a = r < 0 ? -r : r;
        juce::String text = r < 0 ? "-" : "";
        text << juce::String (a / 100) << "." << juce::String (a % 100).paddedLeft ('0', 2) << unit;
        return text;
    }

    int indexIn (float v, int last) noexcept
    {
        // The inner clamp keeps the conversion to an integer in range, the outer one the index.
        return (int) std::clamp (nearest (std::clamp (finite (v), -1.0e9, 1.0e9)), 0LL, (long long) last);
    }
}

namespace TrackToolsText
{
    juce::String percent (float v)
    {
        return juce::String (nearest (std::clamp (finite (v), 0.0, 1.0) * 100.0)) + "%";
    }

    juce::String frequency (float v)
    {
        // The factor is ln 1000, so 0 gives 20 Hz, 0.5 about 632 Hz and 1 gives 20 kHz.
        const double f = 20.0 * std::exp (6.907755278982137 * std::clamp (finite (v), 0.0, 1.0));
        // The unit changes where the shown number does, so 999.9997 Hz reads 1.0k, not 1000.
        if (nearest (f) < 1000)
            return juce::String (nearest (f));
        const double k = f / 1000.0;
        // The choice of decimals looks at the rounded tenths, so 9.96 reads 10k and not 10.0k.
        return (nearest (k * 10.0) < 100 ? fixed (k, 1) : fixed (k, 0)) + "k";
    }

    juce::String signedDb (float v) { return hundredths (v, " dB"); }
    juce::String signedMs (float v) { return hundredths (v, " ms"); }
    juce::String twoDecimals (float v) { return fixed (finite (v), 2); }
    juce::String plainDb (float v) { return fixed (finite (v), 2) + " dB"; }
    juce::String ratio (float v) { return fixed (finite (v), 2) + ":1"; }

    juce::String gateLevel (float v)
    {
        const double x = finite (v);
        return juce::String (nearest (x < 0.0 ? -80.0 : std::min (x, 1.0) * 80.0 - 80.0)) + " dB";
    }

    juce::String time (float v)
    {
        const double x = finite (v);
        // An exponential scale: 0.5 gives 5 * 20 = 100 ms and 1 gives 5 * 400 = 2000 ms, shown as
        // 2.00 s.
        const double ms = x < 0.0 ? 5.0 : 5.0 * std::pow (400.0, std::min (x, 1.0));
        if (ms >= 1000.0)
            return fixed (ms / 1000.0, 2) + " s";
        return fixed (ms, ms < 10.0 ? 1 : 0) + " ms";
    }

    juce::String noteValue (float v)
    {
        return noteValueTable()[(size_t) nearest (std::clamp (finite (v), 0.0, 1.0) * 11.0)].label;
    }

    juce::String patternName (float v)
    {
        static const char* const names[] { "Up", "Down", "Up Down", "Down Up", "Octave", "Fifths", "Random", "Custom" };
        return names[indexIn (v, 7)];
    }

    juce::String rateName (float v)
    {
        static const char* const names[] { "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T" };
        return names[indexIn (v, 5)];
    }

    juce::String integer (float v) { return juce::String (nearest (std::clamp (finite (v), -1.0e9, 1.0e9))); }

    juce::String eqTypeName (int type)
    {
        // The order is that of the point's shape number, which cycleEqType() steps through.
        static const char* const names[] { "Bell", "Notch", "Low cut", "High cut", "Low shelf", "High shelf" };
        return names[std::clamp (type, 0, 5)];
    }
}
