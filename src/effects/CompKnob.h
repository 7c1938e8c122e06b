#pragma once

#include "ui/MidiMappable.h"
#include "ui/ArcKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The rotary knob of the effect panels: caption, value line and arc knob.
// Vertical drag (150 px crosses the range), optional snapping, a stepped mode
// for selectors that also steps on a click, double-click to the default, and
// drag start / change / drag end callbacks for the edit hand-over. Also a
// MIDI-learn target. Message thread only.
class CompKnob : public juce::Component, public juce::SettableTooltipClient, public MidiMappable
{
public:
    CompKnob();
    ~CompKnob() override;

    std::function<void (float)> onChange;
    std::function<void()> onDragStart;
    std::function<void()> onDragEnd;
    std::function<juce::String (float)> valueText;

    void setLabel (const juce::String& text);
    // Minimum, maximum (never below the minimum), step (0 or below: 0.1) and
    // the double-click default; the default and the value are clamped into
    // the range. Reports nothing.
    void setRange (float minimum, float maximum, float step, float defaultValue);
    // Snapping interval; 0 is continuous.
    void setInterval (float interval);
    // Stepped mode; turning it on also snaps to the step.
    void setStepped (bool stepped);
    // Snaps, clamps and stores a value that differs by more than 5e-5; with
    // notify, onChange hears it. A value that is not finite is ignored.
    void setValue (float value, bool notify);

    float getValue() const noexcept { return value; }
    float getMinimum() const noexcept { return minimum; }
    float getMaximum() const noexcept { return maximum; }
    float getDefault() const noexcept { return defaultValue; }
    float getStep() const noexcept { return step; }
    float getInterval() const noexcept { return interval; }
    bool isStepped() const noexcept { return stepped; }
    const juce::String& getLabel() const noexcept { return caption; }
    // The value line as painted.
    juce::String getValueText() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    float getNormalisedValue() const override;
    void beginGesture() override;
    void setNormalisedValue (float x) override;
    void endGesture() override;

private:
    // Snaps and clamps v; stores and reports it when it is a change.
    void applyValue (float v, bool notify);
    // A stepped knob with at most 126 steps in its range.
    bool isSelector() const;

    juce::String caption;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float step = 0.1f;
    float interval = 0.0f;
    float defaultValue = 0.0f;
    float value = 0.0f;
    float dragStartValue = 0.0f;
    bool moved = false;
    bool doubleClicked = false;
    bool stepped = false;
    juce::uint32 lastClickTime = 0;
    KnobHand hand { *this };
};
