#pragma once

#include "audio/XyFilter.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The playing surface of the XY filter: a dark field with a logarithmic
// frequency grid, the filter's response curve and a dot dragged across
// (cutoff, 20 Hz .. 20 kHz) and up (resonance). It changes only the two
// coordinates of its own copy of the settings and reports moves. Message
// thread only.
class XyFilterPad : public juce::Component, public juce::SettableTooltipClient
{
public:
    XyFilterPad() = default;

    std::function<void (float, float)> onMove;
    std::function<void()> onDragStart, onDragEnd;
    XyFilterSettings settings;

    // Moves the dot to a point in pad coordinates (pinned to the dot area).
    void moveTo (juce::Point<float> position);
    // The filter's gain in dB at a frequency, with the engine's stages.
    static double responseDb (const XyFilterSettings& settings, double frequency);
    // The dot's centre for the current settings.
    juce::Point<float> dotPosition() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};

// The small "Rec" button: its owner lights it while the recording it
// started runs; a click never toggles it.
class RecordDot : public juce::TextButton
{
public:
    explicit RecordDot (const juce::String& name);
};
