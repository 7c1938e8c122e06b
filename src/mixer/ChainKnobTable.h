#pragma once

#include "mixer/MasterSettings.h"
#include <juce_core/juce_core.h>
#include <span>

// How a chain knob shows its value under the caption.
enum class ChainKnobDisplay
{
    decibels,
    hertz,
    twoDecimals,
    milliseconds,
    percent,
    ratio,
    bits,
    holdRate,
    tone,
    note,
    delayTime,
    flangerRate,
    vibratoRate,
    chorusRate,
    decay,
    preDelay,
    lowCut
};

// One knob of the chain panel's block editor.
struct ChainKnobRow
{
    const char* name;
    int param;           // index into the block's parameters
    float min;
    float max;
    float step;
    float reset;         // what a double-click restores
    ChainKnobDisplay display;
    const char* tooltip;
};

// The knobs a block shows, in knob order; none for a kind above 5.
std::span<const ChainKnobRow> chainKnobRows (const MasterBlock& block) noexcept;

// The value text of a knob.
juce::String chainKnobText (ChainKnobDisplay display, float value);

// The knob's tooltip: its row text and the reset hint.
juce::String chainKnobTooltip (const ChainKnobRow& row);
