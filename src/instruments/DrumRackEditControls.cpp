/*
 * Two mouse-driven controls that edit numbers: a box changed by vertical drags, and an envelope
 * graph with four draggable dots. Both keep their own copy of what they show, clamp it to its
 * range and hand user changes out through callbacks, in the order drag start, change, drag end.
 * Values set from outside only repaint and raise no change callback, so a listener can push values
 * back in without a loop. A double click resets a value.
 */
#include "instruments/DrumRack.h"
#include "instruments/DrumRackPanels.h"

#include <cmath>

// The edit panel's number field and envelope graph.

namespace
{
    void paintBox (juce::Graphics& g, juce::Component& c, bool hot)
    {
        const auto box = c.getLocalBounds().toFloat().reduced (1.0f);
        g.setColour (juce::Colour (0xff0c0c0c));
        g.fillRoundedRectangle (box, 6.0f);
        g.setColour (juce::Colour (hot ? 0xff9197a1 : 0xff6e7681));
        g.drawRoundedRectangle (box, 6.0f, 1.0f);
    }

    // Where a time of 0..2 s sits along its travel, and back.
    float timeFraction (float seconds) { return std::sqrt (juce::jlimit (0.0f, 1.0f, seconds / 2.0f)); }
    // Squares where timeFraction takes the root, so short times get more travel: half the travel
    // is 0.5 s, a quarter only 0.125 s.
    float fractionTime (float u) { return 2.0f * u * u; }
}

// ---- EditNumber -----------------------------------------------------------------------

EditNumber::EditNumber()
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    // paint picks its border colour from the hover and drag state, so those changes have to
    // trigger a repaint.
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

EditNumber::~EditNumber() = default;

void EditNumber::setup (const juce::String& text, float max, float def)
{
    label = text;
    minimum = 0.0f;
    // A non-finite or negative maximum collapses the range to 0..0, which keeps the bounds in
    // order for the jlimit calls.
    maximum = std::isfinite (max) ? juce::jmax (max, 0.0f) : 0.0f;
    defaultValue = std::isfinite (def) ? juce::jlimit (minimum, maximum, def) : minimum;
    repaint();
}

void EditNumber::setShownValue (float v)
{
    // NaN would slip through both jlimit and the tolerance test below and be stored.
    if (! std::isfinite (v))
        return;
    v = juce::jlimit (minimum, maximum, v);
    if (std::abs (v - value) <= 0.00001f)
        return;
    value = v;
    repaint();
}

void EditNumber::mouseDown (const juce::MouseEvent&)
{
    // Runs before the start value is read, so a value the handler sets here becomes the one the
    // drag works from.
    if (onDragStart)
        onDragStart();
    dragStartValue = value;
    movedFar = false;
}

void EditNumber::mouseDrag (const juce::MouseEvent& e)
{
    // Latches, so a drag that returns to its starting point still does not count as a click.
    movedFar = movedFar || ClickTiming::movedFar (e);
    // 110 pixels upwards cover the whole range; the divisor is negative because y grows downwards.
    // With a range of 0..1 and a start of 0.5, moving up 55 pixels gives 0.5 + 55/110 = 1.0.
    // Working from the press value keeps rounding from building up over the drag.
    const float v = juce::jlimit (minimum, maximum, dragStartValue + (maximum - minimum) * (float) e.getDistanceFromDragStartY() / -110.0f);
    if (std::abs (v - value) <= 0.00001f)
        return;
    value = v;
    repaint();
    if (onChange)
        onChange();
}

void EditNumber::mouseUp (const juce::MouseEvent& e)
{
    if (ClickTiming::takeDoubleClick (lastClickTime, ! movedFar && ! ClickTiming::movedFar (e)))
    {
        const float d = juce::jlimit (minimum, maximum, defaultValue);
        if (std::abs (d - value) > 0.00001f)
        {
            value = d;
            repaint();
            if (onChange)
                onChange();
        }
        dragStartValue = defaultValue;
    }
    // Also runs after a plain click, pairing with the onDragStart of mouseDown.
    if (onDragEnd)
        onDragEnd();
}

void EditNumber::paint (juce::Graphics& g)
{
    paintBox (g, *this, isMouseOverOrDragging());
    auto area = getLocalBounds().toFloat().reduced (1.0f).withTrimmedLeft (4.0f).withTrimmedRight (4.0f).reduced (0.0f, 1.0f)
                    .getSmallestIntegerContainer();
    const juce::Font font (12.0f);
    g.setFont (font);
    // The label gets at most 16 pixels; cutting its slot off the area leaves the rest for the
    // value.
    const int slot = juce::jmin ((int) std::ceil (measureText (font, label).getWidth()), 16);
    g.setColour (juce::Colour (0xff9197a1));
    g.drawText (label, area.removeFromLeft (slot), juce::Justification::centredLeft, false);
    g.setColour (juce::Colour (0xffe7e9ea));
    g.drawText (format ? format (value) : juce::String (value, 2), area, juce::Justification::centredRight, false);
}

// ---- EditEnvelope -----------------------------------------------------------------------

EditEnvelope::EditEnvelope()
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setRepaintsOnMouseActivity (true);
}

EditEnvelope::~EditEnvelope() = default;

// A non-finite argument leaves its stage as it was, while the others still apply.
void EditEnvelope::setValues (float a, float d, float s, float r)
{
    if (std::isfinite (a)) attack = juce::jlimit (0.0f, 2.0f, a);
    if (std::isfinite (d)) decay = juce::jlimit (0.0f, 2.0f, d);
    if (std::isfinite (s)) sustain = juce::jlimit (0.0f, 1.0f, s);
    if (std::isfinite (r)) release = juce::jlimit (0.0f, 2.0f, r);
    repaint();
}

// The width is split into four columns of c pixels. At 200 x 100, c is 50: an attack of 0.5 s puts
// dot 1 at x = 10 + 0.5 * 40 = 30, and a sustain of 0.5 puts dots 2 and 3 at y = 88 - 38 = 50.
// mouseDrag inverts this geometry, so the two must change together.
juce::Point<float> EditEnvelope::dotPosition (int dot) const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float top = 12.0f, bottom = h - 12.0f, span = juce::jmax (bottom - top, 1.0f), c = juce::jmax (w / 4.0f, 1.0f);
    const float ys = bottom - sustain * span;
    switch (dot)
    {
        case 1: return { 10.0f + timeFraction (attack) * (c - 10.0f), top };
        case 2: return { c + timeFraction (decay) * c, ys };
        case 3: return { 3.0f * c, ys };
        case 4: return { 3.0f * c + timeFraction (release) * (c - 10.0f), bottom };
        default: return {};
    }
}

// Gives the nearest dot closer than 16 pixels, or 0. The strict comparisons give ties to the lower
// number, as when dots 1 and 2 coincide at full attack, no decay and full sustain.
int EditEnvelope::dotAt (juce::Point<float> p) const
{
    float d[5] {};
    for (int i = 1; i <= 4; ++i)
        d[i] = p.getDistanceFrom (dotPosition (i));
    if (d[4] < d[1] && d[4] < d[2] && d[4] < d[3] && d[4] < 16.0f)
        return 4;
    if (d[3] < d[2] && d[3] < d[1] && d[3] < 16.0f)
        return 3;
    if (d[2] < d[1] && d[2] < 16.0f)
        return 2;
    return d[1] < 16.0f ? 1 : 0;
}

void EditEnvelope::notify()
{
    repaint();
    if (onChange)
        onChange (attack, decay, sustain, release);
}

void EditEnvelope::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (dotAt (e.position) > 0 ? makeHandCursor (false) : juce::MouseCursor::NormalCursor);
}

void EditEnvelope::mouseDown (const juce::MouseEvent& e)
{
    dragDot = dotAt (e.position);
    movedFar = false;
    // A press away from the dots leaves dragDot at 0, which also makes mouseDrag and mouseUp
    // return early, so no drag end is sent without a start.
    if (dragDot == 0)
        return;
    setMouseCursor (makeHandCursor (true));
    if (onDragStart)
        onDragStart();
}

void EditEnvelope::mouseDrag (const juce::MouseEvent& e)
{
    if (dragDot == 0)
        return;
    movedFar = movedFar || ClickTiming::movedFar (e);
    const float w = (float) getWidth(), h = (float) getHeight();
    const float top = 12.0f, bottom = h - 12.0f, span = juce::jmax (bottom - top, 1.0f), c = juce::jmax (w / 4.0f, 1.0f);
    const float mx = e.position.x, my = e.position.y;
    const auto level = [&] { return juce::jlimit (0.0f, 1.0f, (bottom - my) / span); };
    switch (dragDot)
    {
        // The inner jmax avoids dividing by zero or a negative width when the control is 44 pixels
        // wide or less.
        case 1: attack = fractionTime (juce::jlimit (0.0f, 1.0f, (mx - 10.0f) / juce::jmax (c - 10.0f, 1.0f))); break;
        // Dot 2 carries two values: sideways sets the decay, up and down the sustain it shares
        // with dot 3.
        case 2:
            decay = fractionTime (juce::jlimit (0.0f, 1.0f, (mx - c) / juce::jmax (c, 1.0f)));
            sustain = level();
            break;
        case 3: sustain = level(); break;
        case 4: release = fractionTime (juce::jlimit (0.0f, 1.0f, (mx - 3.0f * c) / juce::jmax (c - 10.0f, 1.0f))); break;
        default: break;
    }
    notify();
}

void EditEnvelope::mouseUp (const juce::MouseEvent& e)
{
    if (dragDot == 0)
        return;
    const int dot = dragDot;
    // Cleared before the callbacks run, so the drag already counts as over for them; the local
    // copy still says which dot to reset.
    dragDot = 0;
    if (dot != lastClickedDot)
        lastClickTime = 0; // a click on another dot is a first click
    lastClickedDot = dot;
    if (ClickTiming::takeDoubleClick (lastClickTime, ! movedFar && ! ClickTiming::movedFar (e)))
    {
        switch (dot)
        {
            case 1: attack = 0.0f; break;
            case 2: decay = 0.0f; break;
            case 3: sustain = 1.0f; break;
            default: release = 0.0f; break;
        }
        notify();
    }
    if (onDragEnd)
        onDragEnd();
}

void EditEnvelope::paint (juce::Graphics& g)
{
    paintBox (g, *this, isMouseOverOrDragging() || dragDot > 0);
    const float bottom = (float) getHeight() - 12.0f;
    juce::Path path;
    path.startNewSubPath (10.0f, bottom);
    for (int i = 1; i <= 4; ++i)
        path.lineTo (dotPosition (i));
    // Only this copy is closed, for the fill; the stroked outline stays open and draws no line
    // along the bottom.
    juce::Path area (path);
    area.closeSubPath();
    g.setColour (juce::Colour (0xffe7e9ea).withAlpha (0.14f));
    g.fillPath (area);
    g.setColour (juce::Colour (0xffe7e9ea));
    g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    for (int i = 1; i <= 4; ++i)
    {
        const auto p = dotPosition (i);
        g.setColour (juce::Colour (0xff0c0c0c));
        // The larger dark disc leaves a 1.5 pixel ring that sets the dot off from the curve.
        g.fillEllipse (p.x - 4.5f, p.y - 4.5f, 9.0f, 9.0f);
        g.setColour (juce::Colour (0xffe7e9ea));
        g.fillEllipse (p.x - 3.0f, p.y - 3.0f, 6.0f, 6.0f);
    }
}
