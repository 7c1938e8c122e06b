/*
 * Draws a vertical wheel and turns mouse drags into new values for its owner. Reads go through
 * currentValue and writes through send, and both pass wheelUnit, so paint and the owner's setter
 * get finite numbers from 0 to 1. A drag is measured from the value stored at mouse-down, and the
 * dragging flag ties the three mouse methods together.
 */
#include "instruments/PerformanceWheel.h"
#include "ui/ArcKnob.h"

#include <algorithm>
#include <cmath>

namespace
{
    float wheelUnit (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; }
}

PerformanceWheel::PerformanceWheel (const juce::String& captionText) : caption (captionText)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

PerformanceWheel::~PerformanceWheel()
{
    getValue = nullptr;
    setValue = nullptr;
}

float PerformanceWheel::currentValue() const
{
    return getValue ? wheelUnit (getValue()) : 0.0f;
}

void PerformanceWheel::send (float v)
{
    if (setValue)
        setValue (wheelUnit (v));
}

void PerformanceWheel::mouseDown (const juce::MouseEvent& e)
{
    if (e.getNumberOfClicks() >= 2)
    {
        // Clearing the flag makes mouseDrag ignore movement after the second click, which would
        // otherwise undo the reset.
        dragging = false;
        send (springsBack ? 0.5f : 0.0f);
        repaint();
        return;
    }
    dragging = true;
    dragStartValue = currentValue();
}

void PerformanceWheel::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || ! setValue)
        return;
    // A wheel 126 high needs 100 pixels for the full range, so dragging up 25 adds 0.25. The floor
    // of 20 avoids a zero or negative range.
    const float range = (float) std::max (getHeight() - 26, 20);
    send (dragStartValue - (float) e.getDistanceFromDragStartY() / range);
    repaint();
}

void PerformanceWheel::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    if (springsBack)
        send (0.5f);
    repaint();
}

const juce::MouseCursor& closedHandCursor()
{
    static const juce::MouseCursor cursor = makeHandCursor (true);
    return cursor;
}

void PerformanceWheel::setNormalisedValue (float x)
{
    // Values that are not numbers are dropped, not clamped into the owner.
    if (std::isfinite (x))
        send (x);
    repaint();
}

void PerformanceWheel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float c = std::min (h, 14.0f);
    const float value = currentValue();
    // movedSincePaint compares against this to tell whether a repaint is due.
    lastPaintedValue = value;

    const float B = std::max (w - 4.0f, 0.0f);
    const float V = std::max (h - c - 4.0f, 0.0f);
    const juce::Rectangle<float> body (2.0f, 2.0f, B, V);
    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillRoundedRectangle (body, 4.0f);
    g.setColour (juce::Colour (isMouseOverOrDragging() || dragging ? 0xff3a4046 : 0xff22282a));
    g.drawRoundedRectangle (body, 4.0f, 1.0f);

    const float S = std::max (B - 8.0f, 0.0f);
    const float T = std::max (V - 12.0f, 0.0f);
    const float slotTop = 8.0f, slotBottom = slotTop + T;
    g.setColour (juce::Colour (0xff1c2126));
    g.fillRoundedRectangle (6.0f, slotTop, S, T, 3.0f);

    if (T > 0.0f)
    {
        g.setColour (juce::Colour (0xff2c3238));
        // The ridges lie 6 pixels apart and shift with the value, so the wheel seems to turn:
        // value 0.5 with T = 100 starts them at 75 mod 6 = 3.
        for (float offset = std::fmod (value * T * 1.5f, 6.0f); offset < T; offset += 6.0f)
            g.fillRect (8.0f, slotTop + offset, std::max (S - 4.0f, 0.0f), 1.0f);
    }

    // Keeps the 2 pixel marker inside the slot. The inner max matters because std::clamp needs its
    // upper bound to be no lower than its lower one.
    const float p = std::clamp (slotBottom - value * T - 1.0f, slotTop, std::max (slotBottom - 2.0f, slotTop));
    g.setColour (juce::Colour (0xffe7e9ea));
    g.fillRect (6.0f, p, S, 2.0f);

    if (springsBack)
    {
        // Small marks on both edges show the centre a springing wheel returns to.
        const float markY = 8.0f + T / 2.0f - 0.5f;
        g.setColour (juce::Colour (0xff6e7681));
        g.fillRect (2.0f, markY, 3.0f, 1.0f);
        g.fillRect (2.0f + B - 3.0f, markY, 3.0f, 1.0f);
    }

    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (juce::Font (10.0f));
    g.drawFittedText (caption, juce::Rectangle<float> (0.0f, h - c, w, c).toNearestInt(), juce::Justification::centred, 1, 0.7f);
}
