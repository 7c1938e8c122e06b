/*
 * Turns mouse drags, clicks and normalised input into one clamped value and draws it as an arc
 * with two lines of text. Input funnels through applyValue, which snaps, clamps, drops changes too
 * small to matter and reports the rest on request. A press opens an edit with onDragStart and the
 * release closes it with onDragEnd, while a double click sends both from its second press. The
 * range should be set before stepped mode, since setStepped copies the step of that moment.
 */
#include "effects/CompKnob.h"

#include <cmath>

namespace
{
    constexpr float sameValue = 5.0e-5f;
}

CompKnob::CompKnob()
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setRepaintsOnMouseActivity (true);
}

CompKnob::~CompKnob() = default;

void CompKnob::setLabel (const juce::String& text)
{
    caption = text;
    repaint();
}

void CompKnob::setRange (float newMinimum, float newMaximum, float newStep, float newDefault)
{
    if (! std::isfinite (newMinimum))
        newMinimum = 0.0f;
    minimum = newMinimum;
    maximum = std::isfinite (newMaximum) ? juce::jmax (newMinimum, newMaximum) : newMinimum;
    step = std::isfinite (newStep) && newStep > 0.0f ? newStep : 0.1f;
    defaultValue = juce::jlimit (minimum, maximum, std::isfinite (newDefault) ? newDefault : minimum);
    // Clamped directly rather than through applyValue, so a narrower range moves the value without
    // snapping it or calling onChange.
    value = juce::jlimit (minimum, maximum, value);
}

void CompKnob::setInterval (float newInterval)
{
    interval = std::isfinite (newInterval) && newInterval > 0.0f ? newInterval : 0.0f;
}

void CompKnob::setStepped (bool shouldStep)
{
    stepped = shouldStep;
    if (stepped && step > 0.0f)
        interval = step;
}

void CompKnob::setValue (float v, bool notify)
{
    applyValue (v, notify);
}

void CompKnob::applyValue (float v, bool notify)
{
    if (! std::isfinite (v))
        return;
    // The grid counts from zero, not from the minimum, and the clamp comes after it, so a limit
    // off the grid can still be reached: with interval 0.6 and maximum 1, an input of 1 snaps to
    // 1.2 and is cut back to 1.
    if (interval > 0.0f)
        v = interval * std::round (v / interval);
    v = juce::jlimit (minimum, maximum, v);
    if (! std::isfinite (v) || std::abs (v - value) <= sameValue)
        return;
    value = v;
    repaint();
    if (notify && onChange)
        onChange (value);
}

bool CompKnob::isSelector() const
{
    const float range = juce::jmax (maximum - minimum, 1.0e-4f);
    return stepped && std::round (range / juce::jmax (step, 1.0e-4f)) <= 126.0f;
}

juce::String CompKnob::getValueText() const
{
    return valueText ? valueText (value) : juce::String (value, 2);
}

void CompKnob::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    if (e.getNumberOfClicks() < 2)
    {
        doubleClicked = false;
        if (onDragStart)
            onDragStart();
        dragStartValue = value;
        moved = false;
        return;
    }
    doubleClicked = true;
    if (onDragStart)
        onDragStart();
    applyValue (defaultValue, true);
    if (onDragEnd)
        onDragEnd();
}

void CompKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || doubleClicked)
        return;
    const float range = juce::jmax (maximum - minimum, 1.0e-4f);
    const int dy = e.getDistanceFromDragStartY();
    float next;
    if (isSelector())
    {
        if (std::abs (dy) > 15)
            moved = true;
        // Integer division drops the remainder, so a step takes a full 16 px: 15 px up gives none,
        // 40 px up gives dy -40 and two steps.
        const int steps = -(dy / 16);
        next = dragStartValue + (float) steps * step;
    }
    else
    {
        if (std::abs (dy) >= 2)
            moved = true;
        next = dragStartValue + range * (float) dy / -150.0f;
    }
    applyValue (next, true);
}

void CompKnob::mouseUp (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    const bool wasMoved = moved;
    moved = false;
    repaint();
    if (doubleClicked || e.getNumberOfClicks() >= 2)
    {
        doubleClicked = false;
        lastClickTime = 0;
        return;
    }

    // Two quick releases near their press points also count as a double click when the event
    // itself reports a single one. The press has already sent onDragStart, so just onDragEnd is
    // due.
    if (std::abs (e.getDistanceFromDragStartX()) <= 7 && std::abs (e.getDistanceFromDragStartY()) <= 7)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (lastClickTime != 0 && now - lastClickTime <= (juce::uint32) juce::MouseEvent::getDoubleClickTimeout())
        {
            lastClickTime = 0;
            applyValue (defaultValue, true);
            if (onDragEnd)
                onDragEnd();
            return;
        }
        // Zero stands for no earlier click, so a counter reading of 0 is stored as 1.
        lastClickTime = now == 0 ? 1 : now;
    }
    else
    {
        lastClickTime = 0;
    }

    if (stepped && ! wasMoved)
    {
        // A selector wraps past its top: with range 0 to 3 and step 1, a click at 3 gives 4 and
        // then 0. The margin keeps rounding error at the maximum from wrapping early.
        float next = value + step;
        if (next > maximum + 1.0e-4f && isSelector())
            next = minimum;
        applyValue (next, true);
    }
    if (onDragEnd)
        onDragEnd();
}

void CompKnob::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The value line takes height first, then the caption, and the arc gets the rest: at 50 px
    // that is 15, 13 and 22.
    const int valueHeight = juce::jmin (h, 15);
    const int captionHeight = juce::jmax (0, juce::jmin (h - 15, 13));
    const int knobHeight = juce::jmax (0, h - valueHeight - captionHeight);

    g.setFont (juce::Font (11.0f));
    g.setColour (juce::Colour (0xff9197a1));
    g.drawFittedText (caption, 0, knobHeight, w, captionHeight, juce::Justification::centred, 1, 0.7f);

    g.setFont (juce::Font (12.0f));
    g.setColour (juce::Colour (isEnabled() ? 0xffe7e9ea : 0xff6e7681));
    g.drawFittedText (getValueText(), 0, h - valueHeight, w, valueHeight, juce::Justification::centred, 1, 0.7f);

    const int d = juce::jmin (knobHeight, w, 32);
    if (d < 8)
        return;
    ArcKnobState state;
    state.active = isEnabled();
    state.hot = isEnabled() && (isMouseOver() || moved);
    state.bipolar = minimum < 0.0f && maximum > 0.0f;
    drawArcKnob (g, state, (float) (w - d) / 2.0f, (float) (knobHeight - d) / 2.0f, (float) d, (float) d,
                 getNormalisedValue());
}

float CompKnob::getNormalisedValue() const
{
    return (value - minimum) / juce::jmax (maximum - minimum, 1.0e-4f);
}

void CompKnob::beginGesture()
{
    if (onDragStart)
        onDragStart();
}

void CompKnob::setNormalisedValue (float x)
{
    if (! std::isfinite (x))
        return;
    x = juce::jlimit (0.0f, 1.0f, x);
    applyValue (minimum + x * (maximum - minimum), true);
}

void CompKnob::endGesture()
{
    if (onDragEnd)
        onDragEnd();
}
