// The drag, double-click and MIDI handling shared by the synth editors'
// knobs and faders.

#include "instruments/DragValueControl.h"

#include <algorithm>
#include <cmath>

float DragValue::rawValue() const
{
    if (! getValue)
        return 0.0f;
    const float v = getValue();
    return std::isfinite (v) ? v : 0.0f;
}

float DragValue::shownValue() const { return std::clamp (rawValue(), 0.0f, 1.0f); }

float DragValue::quantise (float x) const
{
    x = std::isfinite (x) ? std::clamp (x, 0.0f, 1.0f) : 0.0f;
    // The product is exact in double, so a value just below a half step is
    // never rounded up to it first.
    if (steps >= 2)
        x = (float) (std::round ((double) x * (steps - 1)) / (steps - 1));
    return x;
}

void DragValue::press (const juce::MouseEvent& e)
{
    if (! setValue)
        return;
    if (e.getNumberOfClicks() >= 2)
    {
        editOnce (defaultValue);
        return;
    }
    dragging = true;
    dragStartValue = rawValue();
    if (onDragStart)
        onDragStart();
    repaintControl();
}

void DragValue::jumpAlongTrack (const juce::MouseEvent& e, float bottom, float length, float reach)
{
    if (! dragging || ! setValue || e.getNumberOfClicks() >= 2)
        return;
    const float y = e.position.y;
    if (std::abs (y - (bottom - dragStartValue * length)) <= reach)
        return;
    const float v = length > 0.0f ? (bottom - y) / length : (y < bottom ? 1.0f : 0.0f);
    dragStartValue = quantise (v);
    setValue (dragStartValue);
    repaintControl();
}

void DragValue::editOnce (float value)
{
    if (onDragStart)
        onDragStart();
    setValue (value);
    if (onDragEnd)
        onDragEnd();
    repaintControl();
}

void DragValue::drag (const juce::MouseEvent& e)
{
    if (! dragging || ! setValue)
        return;
    // Whole pixels from the press, downwards positive.
    const int dy = e.getDistanceFromDragStartY();
    const float k = e.mods.isShiftDown() ? 4.0f : 1.0f;
    setValue (quantise (dragStartValue - (float) dy / std::max ((float) dragRange() * k, 1.0f)));
    repaintControl();
}

void DragValue::release()
{
    if (! dragging)
        return;
    dragging = false;
    if (onDragEnd)
        onDragEnd();
    repaintControl();
}

float DragValue::getNormalisedValue() const { return getValue ? getValue() : 0.0f; }

void DragValue::beginGesture()
{
    if (onDragStart)
        onDragStart();
}

void DragValue::setNormalisedValue (float x)
{
    // A value that is not a number (a broken controller or script) is
    // dropped rather than clamped into the settings.
    if (! std::isfinite (x))
        return;
    if (setValue)
        setValue (quantise (x));
    repaintControl();
}

void DragValue::endGesture()
{
    if (onDragEnd)
        onDragEnd();
}
