/*
 * Shows a value as an arc knob that a vertical drag changes and a double click resets. Both report
 * onDragStart, onChange and onDragEnd in that order, so an owner can treat a reset as a short
 * drag. setValue stores and repaints without calling back.
 */
#include "ui/PanBar.h"
#include "ui/ArcKnob.h"

#include <cmath>

PanBar::PanBar()
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setRepaintsOnMouseActivity (true);
    hand = std::make_unique<KnobHand> (*this);
}

PanBar::~PanBar() { hand.reset(); }

void PanBar::setWidthMode (bool isWidth)
{
    if (widthMode == isWidth)
        return;
    widthMode = isWidth;
    repaint();
}

void PanBar::setValue (float newValue)
{
    if (newValue != value)
    {
        value = newValue;
        repaint();
    }
}

void PanBar::mouseDown (const juce::MouseEvent& e)
{
    // The second press of a double click starts no drag, because mouseDoubleClick sends its own
    // start and end.
    if (! isEnabled() || e.getNumberOfClicks() > 1)
        return;
    dragging = true;
    dragStartValue = value;
    repaint();
    if (onDragStart)
        onDragStart();
}

void PanBar::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    const float k = widthMode ? 1.0f : 2.0f;
    const float dy = (float) e.getDistanceFromDragStartY();
    // Upward movement has a negative distance and raises the value: 30 px up adds 0.4 in pan mode
    // and 0.2 in width mode.
    float v = dragStartValue + k * dy / -150.0f;
    v = juce::jlimit (lowest(), highest(), v);
    // Makes the centre easy to hit: starting from 0, 2 px (about 0.027) still gives 0, while 3 px
    // gives 0.04.
    if (! widthMode && std::abs (v) < 0.03f)
        v = 0.0f;
    v = juce::jlimit (lowest(), highest(), v);
    if (std::abs (v - value) >= 0.0005f)
    {
        value = v;
        repaint();
    }
    if (onChange)
        onChange (value);
}

void PanBar::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    repaint();
    if (onDragEnd)
        onDragEnd();
}

void PanBar::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;
    if (onDragStart)
        onDragStart();
    const float def = defaultValue();
    if (std::abs (def - value) >= 0.0005f)
    {
        value = def;
        repaint();
    }
    else
        value = def;
    if (onChange)
        onChange (def);
    if (onDragEnd)
        onDragEnd();
}

// A pan of -0.25 reads L25, and 0.004 rounds to 0 and reads C.
juce::String PanBar::valueText() const
{
    const int n = juce::roundToInt (std::abs (value) * 100.0f);
    if (widthMode)
        return juce::String (n) + "%";
    if (n == 0)
        return "C";
    return (value < 0.0f ? "L" : "R") + juce::String (n);
}

void PanBar::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    const int x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    // This strip stays reserved when no text is drawn, so the arc keeps its size as a drag starts.
    const int s = juce::jmin (h, 12);
    ArcKnobState state;
    state.hot = isMouseOver (true) || dragging;
    state.active = isEnabled();
    state.bipolar = ! widthMode;
    drawArcKnob (g, state, (float) (x + 1), (float) (y + 1), (float) juce::jmax (w - 2, 0), (float) juce::jmax (h - s - 2, 0),
                 (value - lowest()) / (highest() - lowest()));
    if (dragging)
    {
        g.setColour (juce::Colour (0xff9197a1));
        g.setFont (juce::Font (11.0f));
        g.drawText (valueText(), x, y + h - s, w, s, juce::Justification::centred, false);
    }
}
