#pragma once

#include <cmath>

#include "ui/MidiMappable.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The vertical pitch or modulation wheel of the keyboard panels. It shows a
// normalised value 0..1 that its owner keeps (getValue and setValue), so a
// value changed on another thread shows at the owner's next repaint. A
// springing wheel returns to the centre when the mouse lets it go.
// Message thread only.
class PerformanceWheel : public juce::Component, public juce::SettableTooltipClient, public MidiMappable
{
public:
    explicit PerformanceWheel (const juce::String& captionText);
    ~PerformanceWheel() override;

    std::function<float()> getValue;
    std::function<void (float)> setValue;
    bool springsBack = false;
    juce::String caption;
    bool dragging = false;
    float dragStartValue = 0.0f;
    float lastPaintedValue = -1.0f;   // the value the last paint drew

    // The owner's value limited to 0..1; 0 without a getter.
    float currentValue() const;
    // The value moved since the last paint drew it.
    bool movedSincePaint() const { return std::abs (currentValue() - lastPaintedValue) > 0.001f; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void paint (juce::Graphics&) override;

    float getNormalisedValue() const override { return currentValue(); }
    void beginGesture() override {}
    void setNormalisedValue (float x) override;
    void endGesture() override {}

private:
    void send (float v);

    JUCE_DECLARE_NON_COPYABLE (PerformanceWheel)
};

// The program's grabbing-hand cursor, made on first use and kept until the
// program ends.
const juce::MouseCursor& closedHandCursor();
