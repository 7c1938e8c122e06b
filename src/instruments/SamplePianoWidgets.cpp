/*
 * Draws three small controls and turns mouse gestures into value changes. User edits on a knob go
 * through changeTo, which stores through setValue and then calls onChange if the value moved;
 * setValue alone repaints but notifies nobody. The envelope graph holds no envelope values of its
 * own: geometry() derives the dots from four of the owner's knobs each time, and a drag writes
 * back through changeTo, so it reports like a knob turn. Drag state is set in mouseDown, used in
 * mouseDrag and cleared or replaced on the next press or release.
 */
#include "instruments/SamplePiano.h"

#include <algorithm>
#include <cmath>

// The Sampler panel's own widgets: the knob, the play-direction toggle and
// the envelope graph. Message thread only.

//==============================================================================
SamplePiano::Knob::~Knob()
{
    // The body runs before members and base class are destroyed, so a late changeTo or getText
    // finds empty callbacks and takes its fallback path.
    onChange = nullptr;
    format = nullptr;
}

void SamplePiano::Knob::setValue (double v)
{
    // Without this test an infinity would clamp to an end of the range instead of being ignored.
    if (! std::isfinite (v))
        return;
    // std::clamp needs its low bound not above its high one. With maximum below minimum the inner
    // max makes both equal, and the value pins to minimum.
    v = std::clamp (v, minimum, std::max (minimum, maximum));
    // Smaller differences are dropped and the old value stays bit for bit, which lets changeTo use
    // an exact comparison.
    if (std::abs (v - value) >= 1e-5)
    {
        value = v;
        repaint();
    }
}

juce::String SamplePiano::Knob::getText() const
{
    return format ? format (value) : juce::String (value, 2);
}

float SamplePiano::Knob::getNormalisedValue() const
{
    // The floor under the range avoids a division by zero when minimum equals maximum. A value of
    // 0 in a range of -1 to 1 gives 0.5.
    return (float) ((value - minimum) / std::max (maximum - minimum, 0.0001));
}

// Compares the stored value rather than the requested one, so a drag pushed past the end of the
// range does not keep firing onChange.
void SamplePiano::Knob::changeTo (double v)
{
    const double before = value;
    setValue (v);
    if (value != before && onChange)
        onChange();
}

void SamplePiano::Knob::setNormalisedValue (float x)
{
    // On a range of 0 to 2, an x of 0.25 gives 0.5. Values outside 0 to 1 stop at the ends; NaN
    // and infinities change nothing.
    if (std::isfinite (x))
        changeTo (minimum + (double) std::clamp (x, 0.0f, 1.0f) * (maximum - minimum));
}

void SamplePiano::Knob::resetToDefault()
{
    changeTo (defaultValue);
    // The drag anchor moves too, so a later drag is measured from the default and not from the
    // value before the reset.
    dragStartValue = defaultValue;
}

void SamplePiano::Knob::mouseDown (const juce::MouseEvent& e)
{
    // The reset happens on the second press. resetDone then makes mouseDrag ignore movement until
    // the next press or release, so an unsteady hand cannot pull the knob off its default.
    if (resettable && e.getNumberOfClicks() >= 2)
    {
        resetDone = true;
        resetToDefault();
        return;
    }
    resetDone = false;
    dragStartValue = value;
}

void SamplePiano::Knob::mouseDrag (const juce::MouseEvent& e)
{
    if (resetDone)
        return;
    // 120 pixels cover the whole range, and y grows downwards, hence the negative divisor. On a
    // range of 0 to 2, moving up 30 pixels gives 2 * -30 / -120 = +0.5. Working from the anchor
    // and not the last value keeps rounding from adding up.
    changeTo (dragStartValue + (maximum - minimum) * (double) e.getDistanceFromDragStartY() / -120.0);
}

void SamplePiano::Knob::mouseUp (const juce::MouseEvent& e)
{
    const int moved = std::max (std::abs (e.getDistanceFromDragStartX()), std::abs (e.getDistanceFromDragStartY()));
    const auto now = juce::Time::getMillisecondCounter();
    // This press already counted as a multiple click, so the pending click is forgotten; otherwise
    // the next single click could pair with it and reset again.
    if (resetDone || e.getNumberOfClicks() >= 2)
    {
        resetDone = false;
        lastClickTime = 0;
        return;
    }
    // Catches two short clicks that were each reported as single, timed from release to release.
    // Zero in lastClickTime means no click is pending. The unsigned subtraction stays right when
    // the millisecond counter wraps.
    if (resettable && moved <= 7 && lastClickTime != 0
        && now - lastClickTime <= (juce::uint32) juce::MouseEvent::getDoubleClickTimeout())
    {
        lastClickTime = 0;
        resetToDefault();
        return;
    }
    // A press that travelled 8 pixels or more was a drag and must not count as the first half of a
    // double click.
    lastClickTime = moved < 8 ? now : 0;
}

void SamplePiano::Knob::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int b = std::max (w - 2, 0);
    // Height goes to the caption first (13 pixels), then the value (14), and the dial gets the
    // rest. At a height of 60 that leaves 33, and the dial is capped at 28; at 20 the value gets 7
    // and the dial nothing.
    const int captionBand = std::max (std::min (h, 13), 0);
    const int valueBand = std::max (std::min (h - 13, 14), 0);
    const int dialBand = std::max (h - captionBand - valueBand, 0);
    const int f = std::min ({ dialBand, b, 28 });

    g.setFont (juce::Font (11.0f));
    g.setColour (juce::Colour (0xff9197a1));
    g.drawFittedText (caption, 1, 0, b, captionBand, juce::Justification::centred, 1, 0.7f);

    // Below 8 pixels the dial is left out and only the two texts are drawn.
    if (f >= 8)
    {
        ArcKnobState state;
        state.hot = isMouseOverOrDragging();
        state.active = true;
        // Only a range with zero strictly inside it counts as bipolar; 0 to 1 does not.
        state.bipolar = minimum < 0.0 && 0.0 < maximum;
        const float fx = 1.0f + (float) (b - f) / 2.0f;
        const float fy = (float) captionBand + (float) (dialBand - f) / 2.0f;
        drawArcKnob (g, state, fx, fy, (float) f, (float) f,
                     (float) ((value - minimum) / std::max (maximum - minimum, 0.0001)));
    }

    g.setColour (juce::Colour (0xffe7e9ea));
    g.drawFittedText (getText(), 1, h - valueBand, b, valueBand, juce::Justification::centred, 1, 0.6f);
}

//==============================================================================
SamplePiano::IconToggle::IconToggle() : juce::Button ({})
{
    // Neither the keyboard nor a click moves focus here, so key presses keep going to the
    // component that had it.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void SamplePiano::IconToggle::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The half-pixel inset puts the one-pixel outline fully inside the bounds.
    const juce::Rectangle<float> r (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f));
    const bool lit = getToggleState();
    g.setColour (juce::Colour (lit ? 0xff22282a : 0xff0c0c0c));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (juce::Colour (lit ? 0xffe7e9ea : (highlighted || down ? 0xff9197a1 : 0xff6e7681)));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    if (icon.isValid())
    {
        g.setOpacity (lit ? 1.0f : (highlighted ? 0.8f : 0.55f));
        // The margins are 5 pixels at the left and top and 6 at the right and bottom, so a 32 by
        // 32 button gives the icon 21 by 21.
        const juce::Rectangle<float> area (5.0f, 5.0f, std::max (w - 11.0f, 0.0f), std::max (h - 11.0f, 0.0f));
        g.drawImage (icon, area, juce::RectanglePlacement::centred, false);
    }
}

//==============================================================================
SamplePiano::EnvGraph::EnvGraph (SamplePiano& owner) : piano (owner)
{
    setTooltip ("The envelope. Drag the dots: attack, decay and sustain, the sustain level, and release. "
                "Double-click a dot to put it back.");
}

SamplePiano::EnvGraph::~EnvGraph() = default;

SamplePiano::EnvGraph::Geometry SamplePiano::EnvGraph::geometry() const
{
    // The width is split into four equal columns: attack moves within the first, decay within the
    // second, the sustain dot sits at the end of the third, and release moves within the fourth.
    // At a width of 220 a column is 50, so an attack of 0.25 lands at 10 + 0.5 * 50 = 35.
    Geometry geo;
    const float w = (float) getWidth(), h = (float) getHeight();
    // The lowest 16 pixels belong to the labels; paint() uses the same figure, so change both
    // together.
    const float plot = std::max (h - 16.0f, 0.0f);
    geo.left = 10.0f;
    geo.top = 8.0f;
    geo.height = std::max (plot - 16.0f, 0.0f);
    geo.bottom = geo.top + geo.height;
    geo.segment = std::max (w - 20.0f, 0.0f) / 4.0f;

    // The square root gives short times more room, and mouseDrag squares the position to undo it.
    // Decay and release are halved first because their full scale is 2, while attack's is 1.
    const auto unitRoot = [] (double v) { return (float) std::sqrt (std::isfinite (v) ? std::clamp (v, 0.0, 1.0) : 0.0); };
    const float a = unitRoot (piano.knob (attackKnob).value);
    const float d = unitRoot (piano.knob (decayKnob).value / 2.0);
    const float r = unitRoot (piano.knob (releaseKnob).value / 2.0);
    const float S = (float) piano.knob (sustainKnob).value;
    const float s = geo.segment, H = geo.height;
    geo.dots[attackDot] = { geo.left + a * s, geo.top };
    geo.dots[decayDot] = { geo.left + s + d * s, geo.bottom - S * H };
    geo.dots[sustainDot] = { geo.left + 3.0f * s, geo.bottom - S * H };
    geo.dots[releaseDot] = { geo.left + 3.0f * s + r * s, geo.bottom };
    return geo;
}

int SamplePiano::EnvGraph::hitDot (juce::Point<float> at) const
{
    const auto geo = geometry();
    int best = -1;
    // Starts at the reach of a dot, so a pointer 14 pixels or more from each of them returns -1.
    // The nearest dot wins, and on a tie the lower index.
    float bestDistance = 14.0f;
    for (int i = 0; i < numDots; ++i)
    {
        const float distance = geo.dots[i].getDistanceFrom (at);
        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

juce::String SamplePiano::EnvGraph::formatTime (double seconds)
{
    // Below one second the text is whole milliseconds: 0.25 gives "250 ms", while 1.5 gives "1.50
    // s".
    if (seconds < 1.0)
        return juce::String (juce::roundToInt (seconds * 1000.0)) + " ms";
    return juce::String (seconds, 2) + " s";
}

juce::String SamplePiano::EnvGraph::labelText (int dot) const
{
    switch (dot)
    {
        case attackDot: return "Attack " + formatTime (piano.knob (attackKnob).value);
        case decayDot: return "Decay " + formatTime (piano.knob (decayKnob).value);
        case sustainDot: return "Sustain " + juce::String (juce::roundToInt (piano.knob (sustainKnob).value * 100.0)) + "%";
        case releaseDot: return "Release " + formatTime (piano.knob (releaseKnob).value);
        default: return {};
    }
}

void SamplePiano::EnvGraph::setKnob (int index, double v)
{
    // Going through changeTo and not setValue makes the knob redraw and its onChange run.
    piano.knob (index).changeTo (v);
}

void SamplePiano::EnvGraph::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (hitDot (e.position) >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

void SamplePiano::EnvGraph::mouseDown (const juce::MouseEvent& e)
{
    const int dot = hitDot (e.position);
    // Stays -1 after a double click, so moving during that second press does not drag the dot away
    // from its default.
    dragged = -1;
    if (dot >= 0 && e.getNumberOfClicks() >= 2)
    {
        const auto restore = [this] (int k) { setKnob (k, piano.knob (k).defaultValue); };
        if (dot == attackDot)
            restore (attackKnob);
        else if (dot == decayDot)
        {
            // This dot carries two values, decay across and sustain up, so both go back.
            restore (decayKnob);
            restore (sustainKnob);
        }
        else if (dot == sustainDot)
            restore (sustainKnob);
        else
            restore (releaseKnob);
    }
    else
        dragged = dot;
    repaint();
}

void SamplePiano::EnvGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (dragged < 0)
        return;
    const auto geo = geometry();
    const float mx = e.position.x, my = e.position.y;
    // 0 at the bottom of the plot and 1 at the top. The divisor is at least 1, so a graph with no
    // height does not divide by zero.
    const double level = std::clamp ((geo.top + geo.height - my) / std::max (geo.height, 1.0f), 0.0f, 1.0f);
    // Each origin must match the column start used in geometry(), or the dot would jump away from
    // the pointer.
    const float origin = dragged == attackDot ? geo.left
                       : dragged == decayDot ? geo.left + geo.segment
                                             : geo.left + 3.0f * geo.segment;
    // Halfway across a column u is 0.5, which gives an attack of 0.25 and a decay or release of
    // 0.5.
    const double u = std::clamp ((mx - origin) / std::max (geo.segment, 1.0f), 0.0f, 1.0f);
    switch (dragged)
    {
        case attackDot: setKnob (attackKnob, u * u); break;
        case decayDot:
            setKnob (decayKnob, 2.0 * u * u);
            setKnob (sustainKnob, level);
            break;
        case sustainDot: setKnob (sustainKnob, level); break;
        default: setKnob (releaseKnob, 2.0 * u * u); break;
    }
    // Changing a knob repaints that knob only; the graph has to ask for itself.
    repaint();
}

void SamplePiano::EnvGraph::mouseUp (const juce::MouseEvent&)
{
    dragged = -1;
    repaint();
}

void SamplePiano::EnvGraph::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float plotHeight = std::max (h - 16.0f, 0.0f);
    const juce::Rectangle<float> plot (0.0f, 0.0f, w, plotHeight);
    g.setColour (juce::Colour (0xff000000));
    g.fillRoundedRectangle (plot, 4.0f);
    g.setColour (juce::Colour (isMouseOverOrDragging() || dragged >= 0 ? 0xff2c3238 : 0xff22282a));
    g.drawRoundedRectangle (plot.reduced (0.5f), 4.0f, 1.0f);

    const auto geo = geometry();
    juce::Path curve;
    curve.startNewSubPath (geo.left, geo.bottom);
    // Joins the dots in index order, so the indices must run from left to right.
    for (const auto& dot : geo.dots)
        curve.lineTo (dot);
    // The fill uses a closed copy; the stroked curve stays open, so no line is drawn along the
    // baseline.
    juce::Path area (curve);
    area.closeSubPath();
    const juce::Colour light (0xffe7e9ea);
    g.setColour (light.withAlpha (0.12f));
    g.fillPath (area);
    g.setColour (light);
    g.strokePath (curve, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    for (int i = 0; i < numDots; ++i)
    {
        const float outer = i == dragged ? 5.5f : 4.5f;
        g.setColour (juce::Colour (0xff0c0c0c));
        g.fillEllipse (juce::Rectangle<float> (outer * 2.0f, outer * 2.0f).withCentre (geo.dots[i]));
        g.setColour (light);
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (geo.dots[i]));
    }

    const float labelHeight = std::min (h, 16.0f);
    const int inner = (int) std::max (w - 20.0f, 0.0f);
    const int column = inner / 4;
    g.setFont (juce::Font (10.5f));
    for (int i = 0; i < numDots; ++i)
    {
        const int x = 10 + column * i;
        // The last column takes the remainder of the integer division: an inner width of 203 gives
        // 50, 50, 50 and 53.
        const int width = i == numDots - 1 ? inner - column * 3 : column;
        g.setColour (juce::Colour (i == dragged ? 0xffe7e9ea : 0xff9197a1));
        g.drawText (labelText (i), juce::Rectangle<float> ((float) x, h - labelHeight, (float) width, labelHeight),
                    juce::Justification::centred, true);
    }
}
