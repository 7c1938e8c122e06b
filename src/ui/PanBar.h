/*
 * Holds one value that is read as pan or as width depending on a mode flag, and hands drag start,
 * value changes and drag end to its owner through three callbacks.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

// Vertical drag control for a clip's pan (-1..1) or a mono clip's width (1..2).
class PanBar : public juce::Component, public juce::SettableTooltipClient
{
public:
    PanBar();
    ~PanBar() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void setWidthMode (bool isWidth);
    bool isWidthMode() const noexcept { return widthMode; }
    void setValue (float newValue);
    float getValue() const noexcept { return value; }
    bool isDragging() const noexcept { return dragging; }
    // The text shown under the knob while dragging: "C", "L50", "R100" or "150%".
    juce::String valueText() const;

    std::function<void()> onDragStart;
    std::function<void (float)> onChange;
    std::function<void()> onDragEnd;

private:
    // Both limits and the default are worked out from widthMode on each call, while value is a
    // separate field, so a number can fit one mode and not the other: 0 is centre for pan but lies
    // below the width range.
    float lowest() const noexcept { return widthMode ? 1.0f : -1.0f; }
    float highest() const noexcept { return widthMode ? 2.0f : 1.0f; }
    float defaultValue() const noexcept { return widthMode ? 1.0f : 0.0f; }

    // Held by its listener base type, so the concrete class need not appear in this header.
    std::unique_ptr<juce::MouseListener> hand;
    bool widthMode = false;
    float value = 0.0f;
    float dragStartValue = 0.0f;
    bool dragging = false;
};
