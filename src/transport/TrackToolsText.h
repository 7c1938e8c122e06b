#pragma once

#include <juce_core/juce_core.h>

// The value texts of the track tools editor's knobs. Every form takes any
// float (values out of range or not finite read as their nearest end).
namespace TrackToolsText
{
    // "28%": the clamped 0..1 value in whole percent.
    juce::String percent (float v);
    // "1.0k", "20k", "440": the knob's 0..1 position on the 20 Hz .. 20 kHz scale.
    juce::String frequency (float v);
    // "-3.50 dB": two decimals with a sign only below zero.
    juce::String signedDb (float v);
    // "12.00 ms".
    juce::String signedMs (float v);
    // "0.70".
    juce::String twoDecimals (float v);
    // "3.00 dB".
    juce::String plainDb (float v);
    // "4.00:1".
    juce::String ratio (float v);
    // "-40 dB": 0..1 as -80..0 dB.
    juce::String gateLevel (float v);
    // "100 ms", "2.00 s": 0..1 as 5 ms .. 2 s.
    juce::String time (float v);
    // "1/4": 0..1 over the twelve note values.
    juce::String noteValue (float v);
    // "Down Up": the arp pattern 0..7.
    juce::String patternName (float v);
    // "1/16T": the arp rate 0..5.
    juce::String rateName (float v);
    // "3".
    juce::String integer (float v);

    // The EQ point shape names, 0 "Bell" .. 5 "High shelf" (clamped).
    juce::String eqTypeName (int type);
}
