/*
 * Turns mouse gestures on the tempo box and the metronome knob into callbacks. The tempo box
 * reports each dragged tempo with false and, on release, whatever value then holds with true; its
 * drag does not write value itself. The knob tells clicks, drags and double-clicks apart through
 * flags that its mouse methods share, and changes its own state before it calls out.
 */
#include "transport/TransportWidgets.h"

#include <cmath>

// ---- Tempo box ------------------------------------------------------------------

TempoBox::TempoBox()
{
    setInputRestrictions (5, "0123456789.");
    setTooltip ("Tempo for the sequencer, the piano roll, and the metronome, from 20 to 300. "
                "Drag up or down, or type a number. One decimal, such as 88.5, is fine.");
}

// The text editor's own handling waits until mouseUp() knows that the press was a click, so a drag
// does not select text.
void TempoBox::mouseDown (const juce::MouseEvent&)
{
    dragging = false;
    const auto text = getText().trim();
    const double typed = text.getDoubleValue();
    // A drag starts from the number in the box even if it was not yet entered, and from value when
    // the text is no positive number.
    dragStartValue = (text.isNotEmpty() && std::isfinite (typed) && typed > 0.0) ? typed : value;
}

void TempoBox::mouseDrag (const juce::MouseEvent& e)
{
    const int dy = e.getDistanceFromDragStartY();
    if (std::abs (dy) <= 2)
        return;
    dragging = true;
    // Each pixel is 0.1 bpm and up is negative: 25 pixels up from 120 give 122.5.
    if (onTempo)
        onTempo (std::clamp (std::round ((dragStartValue - 0.1 * dy) * 10.0) / 10.0, 20.0, 300.0), false);
}

void TempoBox::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
    {
        dragging = false;
        if (onTempo)
            onTempo (value, true);
        return;
    }
    // A plain click places the caret.
    juce::TextEditor::mouseDown (e);
    juce::TextEditor::mouseUp (e);
}

// ---- Metronome knob -------------------------------------------------------------

MetronomeKnob::MetronomeKnob()
{
    hand = std::make_unique<KnobHand> (*this);
    setTooltip ("Metronome level. Drag up or down. Click to turn the click on or off. "
                "Double-click returns to the usual level.");
    setRepaintsOnMouseActivity (true);
}

MetronomeKnob::~MetronomeKnob()
{
    // Released while the knob it was built on is still complete.
    hand.reset();
}

void MetronomeKnob::setOn (bool shouldBeOn)
{
    if (on == shouldBeOn)
        return;
    on = shouldBeOn;
    repaint();
}

void MetronomeKnob::setLevel (float newLevel)
{
    if (! std::isfinite (newLevel))
        return;
    newLevel = std::clamp (newLevel, 0.0f, 1.0f);
    if (std::abs (newLevel - level) < 0.0005f)
        return;
    level = newLevel;
    repaint();
}

void MetronomeKnob::handleDoubleClick()
{
    // The first click of the pair has already switched the metronome, so that is undone and
    // reported. A third quick press finds nothing pending and just resets the level.
    if (clickPending)
    {
        clickPending = false;
        on = ! on;
        repaint();
        if (onToggle)
            onToggle (on);
    }
    level = usualLevel;
    repaint();
    lastClickTime = 0;
    if (onLevel)
        onLevel (usualLevel);
    if (onGestureEnd)
        onGestureEnd();
}

void MetronomeKnob::mouseDown (const juce::MouseEvent& e)
{
    if (e.getNumberOfClicks() >= 2)
    {
        // The press has done all the work; the flag makes the drag and release that follow it do
        // nothing.
        doubleClickHandled = true;
        handleDoubleClick();
        return;
    }
    dragging = false;
    doubleClickHandled = false;
    dragStartLevel = level;
}

void MetronomeKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (doubleClickHandled)
        return;
    if (! dragging && std::abs (e.getDistanceFromDragStartX()) <= 2 && std::abs (e.getDistanceFromDragStartY()) <= 2)
        return;
    dragging = true;
    // 140 pixels cover the full range, so 35 pixels up from 0.5 give 0.75.
    const float next = std::clamp (dragStartLevel - (float) e.getDistanceFromDragStartY() / 140.0f, 0.0f, 1.0f);
    if (std::abs (next - level) < 0.0005f)
        return;
    level = next;
    repaint();
    // Dragging the level also turns a silent metronome on.
    if (! on)
    {
        on = true;
        if (onToggle)
            onToggle (true);
    }
    if (onLevel)
        onLevel (level);
}

void MetronomeKnob::mouseUp (const juce::MouseEvent& e)
{
    if (doubleClickHandled)
    {
        doubleClickHandled = false;
        return;
    }
    if (dragging)
    {
        dragging = false;
        // A drag breaks the pair, so a click soon after it counts as a first click.
        lastClickTime = 0;
        clickPending = false;
        if (onGestureEnd)
            onGestureEnd();
        return;
    }
    const juce::uint32 now = juce::Time::getMillisecondCounter();
    // Pairs clicks by release time when the press was not already counted as a double one. The
    // unsigned difference stays right when the millisecond counter wraps.
    if (e.getDistanceFromDragStart() <= 7 && clickPending && lastClickTime != 0
        && now - lastClickTime <= (juce::uint32) juce::MouseEvent::getDoubleClickTimeout())
    {
        handleDoubleClick();
        clickPending = false;
        return;
    }
    on = ! on;
    repaint();
    clickPending = true;
    // 0 means no earlier click, so a counter that reads exactly 0 is stored as 1.
    lastClickTime = now == 0 ? 1 : now;
    if (onToggle)
        onToggle (on);
}

void MetronomeKnob::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().reduced (1);
    const int side = std::min (bounds.getWidth(), bounds.getHeight());
    if (side <= 0)
        return;
    const auto box = bounds.withSizeKeepingCentre (side, side).toFloat();
    ArcKnobState state;
    state.hot = isMouseOverOrDragging();
    // The value arc always shows; it is dim while the click is off.
    state.muted = ! on;
    drawArcKnob (g, state, box.getX(), box.getY(), box.getWidth(), box.getHeight(), level);
    if (! on)
    {
        g.setColour (juce::Colour (0x99000000));
        g.fillEllipse (box.reduced (side * 0.18f));
    }
}

void MetronomeKnob::setNormalisedValue (float x)
{
    if (std::isfinite (x))
    {
        x = std::clamp (x, 0.0f, 1.0f);
        if (std::abs (x - level) >= 0.0005f)
        {
            level = x;
            repaint();
        }
    }
    // Unlike setLevel(), this reports the level even when it did not change or x was not finite.
    if (onLevel)
        onLevel (level);
}

void MetronomeKnob::endGesture()
{
    if (onGestureEnd)
        onGestureEnd();
}
