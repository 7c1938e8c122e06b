#pragma once

#include <juce_core/juce_core.h>
#include <vector>

// The tempo, meter and grid rules shared by the transport row, the players
// and the looper beat. Plain functions without state.

// 120 unless positive and finite; else rounded to 0.1 and held to 20..300.
double normaliseTempo (double bpm) noexcept;

// "120" within 0.05 of a whole number, else one decimal ("88.5").
juce::String tempoText (double bpm);

// A typed tempo: the trimmed text as a number, 120 when empty or not a
// positive finite number (before normalising).
double typedTempo (const juce::String& text);

// The nearest beat unit of 2, 4, 8, 16; ties go to the larger one.
int snapMeterUnit (int n) noexcept;

// Whole seconds as minutes, a colon and two-digit seconds ("1:15").
juce::String formatMinutesSeconds (double seconds);

namespace MainHelpers
{
    // The grid (steps per whole note: 1, 4, 8, 16, 32; 128 none) to use for
    // a meter: the requested grid when it fits, else the next larger one
    // that fits, else the next smaller one; 0 when none fits.
    int fitGridDivision (int beats, int unit, int grid) noexcept;

    // One of the grids offered (1, 4, 8, 16, 32, or 128 for none).
    constexpr bool isGridChoice (int grid) noexcept
    {
        return grid == 1 || grid == 4 || grid == 8 || grid == 16 || grid == 32 || grid == 128;
    }
}

// Tap tempo: the times of the last taps in milliseconds.
struct TapSeries
{
    enum class Result { ignored, needMore, tempo, none };

    std::vector<double> times;

    // A tap at nowMs. Taps closer than 150 ms to the last are ignored; a gap
    // over 2000 ms starts a new series; at most six taps are kept. With two
    // or more taps `bpm` receives the normalised tempo of their mean interval.
    Result tap (double nowMs, double& bpm);
};
