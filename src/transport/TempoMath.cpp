/*
 * Holds small rules for tempo, meter, grid and time texts, of which only the tap series keeps
 * state between calls. A tap adds its time, and the mean gap of the kept taps becomes a tempo
 * through normaliseTempo().
 */
#include "transport/TempoMath.h"
#include "audio/OutputLevel.h"

#include <algorithm>
#include <cmath>

double normaliseTempo (double bpm) noexcept
{
    // The engine's setters apply the same rule.
    return OutputLevel::tempoRule (bpm);
}

juce::String tempoText (double bpm)
{
    const double whole = std::round (bpm);
    if (std::abs (bpm - whole) < 0.05)
        return juce::String ((juce::int64) whole);
    return juce::String (bpm, 1);
}

double typedTempo (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return 120.0;
    // Text that does not begin with a number reads as 0 and so gives 120.
    const double value = trimmed.getDoubleValue();
    return (std::isfinite (value) && value > 0.0) ? value : 120.0;
}

int snapMeterUnit (int n) noexcept
{
    int unit = 4;
    long long best = 99;
    for (int candidate : { 2, 4, 8, 16 })
    {
        const long long d = std::llabs ((long long) n - candidate);
        // On a tie the larger unit wins: 6 is 2 away from both 4 and 8 and becomes 8.
        if (d < best || (d == best && candidate > unit))
        {
            unit = candidate;
            best = d;
        }
    }
    return unit;
}

juce::String formatMinutesSeconds (double seconds)
{
    const long long s = (std::isfinite (seconds) && seconds > 0.0) ? (long long) std::floor (seconds) : 0;
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

namespace MainHelpers
{
    int fitGridDivision (int beats, int unit, int grid) noexcept
    {
        if (grid == 128)
            return 128;
        static constexpr int grids[] = { 1, 4, 8, 16, 32 };
        if (std::find (std::begin (grids), std::end (grids), grid) == std::end (grids))
            grid = 16;

        // A grid fits when a bar is a whole number of steps, at most 32. 5/4 in 32nds would need 5
        // * 8 = 40 steps, so it falls back to 16 with 20 steps.
        const auto fits = [beats, unit] (int g)
        {
            if (unit <= 0)
                return false;
            if (g == 1)
                return beats % unit == 0 && beats / unit >= 1 && beats / unit <= 32;
            return g % unit == 0 && (long long) beats * (g / unit) <= 32;
        };

        if (fits (grid))
            return grid;
        for (int g : grids)
            if (g > grid && fits (g))
                return g;
        for (int i = 4; i >= 0; --i)
            if (fits (grids[i]))
                return grids[i];
        return 0;
    }
}

TapSeries::Result TapSeries::tap (double nowMs, double& bpm)
{
    if (! times.empty())
    {
        const double gap = nowMs - times.back();
        // An ignored tap is not stored, so the next gap still counts from the last kept one.
        if (gap < 150.0)
            return Result::ignored;
        if (gap > 2000.0)
            times.clear();
    }
    times.push_back (nowMs);
    while (times.size() > 6)
        times.erase (times.begin());

    if (times.size() < 2)
        return Result::needMore;
    // n taps span n - 1 gaps: six taps over 2500 ms give 500 ms, which is 120 bpm.
    const double interval = (times.back() - times.front()) / (double) (times.size() - 1);
    if (! (interval > 0.0))
        return Result::none;
    bpm = normaliseTempo (60000.0 / interval);
    return Result::tempo;
}
