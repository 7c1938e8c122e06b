/*
 * Turns vertical drags and normalised values from outside into one clamped, snapped knob value.
 * Both routes end in setValue, which stores, repaints and calls onChange only for a real
 * difference, while onDragStart and onDragEnd bracket the gesture. A press fixes dragStartValue,
 * each drag event computes from it, and the release decides through ClickTiming whether it
 * completed a double-click.
 */
#include "ui/ArcKnobComponent.h"

#include <cmath>

namespace ClickTiming
{
    bool movedFar (const juce::MouseEvent& e)
    {
        const auto d = e.getOffsetFromDragStart();
        return std::abs (d.x) > 3 || std::abs (d.y) > 3;
    }

    bool isDoubleClick (juce::uint32 last, juce::uint32 now)
    {
        // 0 stands for no earlier click. The unsigned subtraction survives the millisecond counter
        // wrapping: last = 4294967290 and now = 100 give 106.
        return last != 0 && now - last <= (juce::uint32) juce::MouseEvent::getDoubleClickTimeout();
    }

    bool takeDoubleClick (juce::uint32& lastClickTime, bool click)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (click && isDoubleClick (lastClickTime, now))
        {
            lastClickTime = 0;
            return true;
        }
        // A counter reading of 0 is stored as 1, since 0 would mean that there was no click.
        lastClickTime = click ? juce::jmax (now, (juce::uint32) 1) : 0;
        return false;
    }
}

ArcKnob::ArcKnob()
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setRepaintsOnMouseActivity (true);
}

ArcKnob::~ArcKnob() = default;

void ArcKnob::setCaption (const juce::String& text)
{
    caption = text;
    repaint();
}

float ArcKnob::fit (float v) const
{
    v = juce::jlimit (minimum, maximum, v);
    if (step > 0.0f)
        v = juce::jlimit (minimum, maximum, minimum + std::round ((v - minimum) / step) * step);
    return v;
}

void ArcKnob::setRange (float lo, float hi, float s, float def)
{
    if (! std::isfinite (lo) || ! std::isfinite (hi) || ! std::isfinite (s) || ! std::isfinite (def))
        return;
    minimum = lo;
    maximum = juce::jmax (lo, hi);
    step = juce::jmax (s, 0.0f);
    // Needs the new limits and step in place, because fit reads them.
    defaultValue = fit (def);
}

void ArcKnob::setValue (float v, bool notify)
{
    if (! std::isfinite (v))
        return;
    v = fit (v);
    const bool differs = step > 0.0f ? v != value : std::abs (v - value) > 0.00005f;
    if (! differs)
        return;
    // Stored before onChange runs, so a callback that sets the same value again stops at the
    // comparison above.
    value = v;
    repaint();
    if (notify && onChange)
        onChange (value);
}

void ArcKnob::mouseDown (const juce::MouseEvent&)
{
    if (onDragStart)
        onDragStart();
    dragStartValue = value;
    showingValue = false;
    movedFar = false;
}

void ArcKnob::mouseDrag (const juce::MouseEvent& e)
{
    const float range = maximum - minimum;
    const float pixels = step > 0.0f ? range / step * 8.0f : 120.0f;
    const int dy = e.getDistanceFromDragStartY();
    movedFar = movedFar || ClickTiming::movedFar (e);
    if (std::abs (dy) >= 2)
        showingValue = true;
    // Up is a negative dy, hence the minus. With range 10 and step 1, pixels is 80, so 16 px up
    // adds 2. Working from the start value keeps snapping errors from adding up over the drag.
    setValue (dragStartValue - range * (float) dy / juce::jmax (pixels, 1.0f), true);
}

void ArcKnob::mouseUp (const juce::MouseEvent& e)
{
    showingValue = false;
    repaint();
    // movedFar remembers the whole drag, so a press that wandered off and came back is no click.
    // The call runs even with resetOnDoubleClick off, to keep the click time current.
    const bool doubleClick = ClickTiming::takeDoubleClick (lastClickTime, ! movedFar && ! ClickTiming::movedFar (e));
    if (doubleClick && resetOnDoubleClick)
    {
        // Reset before onDragEnd, so the change falls inside the gesture.
        setValue (defaultValue, true);
        dragStartValue = defaultValue;
    }
    if (onDragEnd)
        onDragEnd();
}

void ArcKnob::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int strip = caption.isNotEmpty() ? 13 : 0;
    const int a = juce::jmax (h - strip, 0);
    // The smallest of w, a and 32: a captioned 40 x 50 component has a = 37 and d = 32, placed at
    // x = 4, y = 2.5.
    const int d = w < 32 ? juce::jmin (a, w) : juce::jmin (a, 32);
    if (d < 8)
        return;
    const bool hot = isMouseOverOrDragging() || showingValue;
    ArcKnobState state;
    state.hot = hot;
    state.bipolar = minimum < 0.0f && 0.0f < maximum;
    drawArcKnob (g, state, (float) (w - d) / 2.0f, (float) (a - d) / 2.0f, (float) d, (float) d, (value - minimum) / juce::jmax (maximum - minimum, 0.0001f));
    if (strip == 0)
        return;
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (juce::Font (11.0f));
    g.drawFittedText (hot && format ? format (value) : caption, 0, h - strip, w, strip, juce::Justification::centred, 1, 0.7f);
}

float ArcKnob::getNormalisedValue() const
{
    return (value - minimum) / juce::jmax (maximum - minimum, 0.0001f);
}

void ArcKnob::beginGesture()
{
    if (onDragStart)
        onDragStart();
}

void ArcKnob::setNormalisedValue (float x)
{
    if (! std::isfinite (x))
        return;
    setValue (minimum + juce::jlimit (0.0f, 1.0f, x) * (maximum - minimum), true);
}

void ArcKnob::endGesture()
{
    if (onDragEnd)
        onDragEnd();
}
