#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The main window's three export choices: format, bit depth and rate. They
// are never stored; every start shows "WAV", "24-bit" and "Original".
struct ExportBoxes
{
    // `formatChanged` runs whenever the user picks another format.
    explicit ExportBoxes (std::function<void()> formatChanged = {});

    juce::ComboBox format, bitDepth, rate;

    // The ExportFormat of the format box: ids 2..6 give id - 1, anything else WAV.
    static int formatForId (int id) noexcept;
    // 16 or 32 as selected; anything else 24.
    static int bitDepthForId (int id) noexcept;
    // Target rate in Hz of a rate-box id; "Original" (and anything below 2) gives 0.
    static double rateForId (int id) noexcept;

    // Enables the bit-depth box for the chosen format; returns the status
    // text to show, empty when the status line stays as it is.
    juce::String refreshBitDepth();
};
