/*
 * Draws the ring-shaped knob and supplies the hand cursors shown over it. drawArcKnob keeps
 * nothing between calls: it fits the ring to the box, strokes the track, then lays the value arc
 * and the pointer over it. The cursors start from KnobHand, whose mouse events ask makeHandCursor
 * for one of two cursors, built from makeHandImage on first use and kept in a singleton.
 */
#include "ui/ArcKnob.h"

#include <cmath>

void drawArcKnob (juce::Graphics& g, ArcKnobState state, float x, float y, float w, float h, float p)
{
    const float s = juce::jmin (w, h);
    // Written as a negated test so that a NaN size is turned away along with one under 8.
    if (! (s >= 8.0f))
        return;
    const float cx = x + w / 2.0f, cy = y + h / 2.0f;
    const float t = juce::jlimit (1.6f, 3.0f, 0.085f * s);
    // Half the stroke and another half pixel come off the radius, so the ring stays inside the
    // box: s = 32 gives t = 2.72 and r = 16 - 1.36 - 0.5 = 14.14.
    const float r = s / 2.0f - t / 2.0f - 0.5f;
    if (r <= 1.0f)
        return;

    // Radians clockwise from twelve o'clock: the track starts at 210 degrees and sweeps 300. top
    // is 360 degrees, half way along (210 + 150), so a bipolar arc is empty at p = 0.5.
    constexpr float start = 3.6651914f, sweep = 5.2359878f, top = juce::MathConstants<float>::twoPi;
    const juce::PathStrokeType arcStroke (t, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, start, start + sweep, true);
    g.setColour (juce::Colour (state.hot ? 0xff545d63 : 0xff3a4046));
    g.strokePath (track, arcStroke);

    if (! state.active)
        return;
    float q = std::isfinite (p) ? juce::jmin (p, 1.0f) : 0.0f;
    const float a = q < 0.0f ? start : start + q * sweep;
    g.setColour (juce::Colour (state.muted ? 0xff6e7681 : 0xffe7e9ea));
    const float from = state.bipolar ? top : start;
    if (std::abs (a - from) > 0.001f)
    {
        juce::Path value;
        // A bipolar value below the middle has a < from, so the two ends are sorted to keep the
        // arc running clockwise between them.
        value.addCentredArc (cx, cy, r, r, 0.0f, juce::jmin (from, a), juce::jmax (from, a), true);
        g.strokePath (value, arcStroke);
    }
    const auto along = [&] (float d) { return juce::Point<float> (cx + d * std::sin (a), cy - d * std::cos (a)); };
    g.drawLine ({ along (0.12f * r), along (r) }, juce::jmax (0.75f * t, 1.4f));
}

juce::Image makeHandImage (bool closed)
{
    juce::Image image (juce::Image::ARGB, 48, 48, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));
    juce::Path hand;
    const auto add = [&hand] (float x, float y, float w, float h, float corner) { hand.addRoundedRectangle (x, y, w, h, corner); };
    if (closed)
    {
        add (6.0f, 9.5f, 12.5f, 10.5f, 3.5f);
        for (const float fx : { 6.3f, 9.35f, 12.4f, 15.45f })
            add (fx, 7.5f, 2.7f, 5.0f, 1.35f);
        add (3.6f, 12.0f, 7.0f, 2.8f, 1.4f);
    }
    else
    {
        add (6.0f, 11.0f, 12.5f, 10.0f, 3.5f);
        add (6.3f, 5.0f, 2.7f, 9.0f, 1.35f);
        add (9.35f, 3.2f, 2.7f, 10.8f, 1.35f);
        add (12.4f, 3.8f, 2.7f, 10.2f, 1.35f);
        add (15.45f, 5.8f, 2.7f, 8.2f, 1.35f);
        juce::Path thumb;
        thumb.addRoundedRectangle (4.6f, 9.5f, 2.8f, 8.0f, 1.4f);
        thumb.applyTransform (juce::AffineTransform::rotation (-0.6f, 6.0f, 17.0f));
        hand.addPath (thumb);
    }
    hand.setUsingNonZeroWinding (true);
    g.setColour (juce::Colours::black);
    // Outline first, fill second: the fill hides the inner half of the stroke and the seams where
    // the shapes overlap, leaving a black edge one unit wide.
    g.strokePath (hand, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (juce::Colours::white);
    g.fillPath (hand);
    return image;
}

namespace
{
    // The hand cursors go with the window system's other objects at shutdown,
    // before the display closes: a cursor released after that would open a
    // fresh display connection during exit just to free itself.
    struct HandCursors final : juce::DeletedAtShutdown
    {
        // Resets the static instance pointer, which would otherwise go on pointing at the deleted
        // object.
        ~HandCursors() override { clearSingletonInstance(); }

        const juce::MouseCursor open { juce::ScaledImage (makeHandImage (false), 2.0), { 12, 12 } };
        const juce::MouseCursor grabbing { juce::ScaledImage (makeHandImage (true), 2.0), { 12, 12 } };

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (HandCursors)
    };

    JUCE_IMPLEMENT_SINGLETON (HandCursors)
}

juce::MouseCursor makeHandCursor (bool closed)
{
    auto* cursors = HandCursors::getInstance();
    return closed ? cursors->grabbing : cursors->open;
}

KnobHand::KnobHand (juce::Component& target) : component (target)
{
    target.setMouseCursor (makeHandCursor (false));
    target.addMouseListener (this, false);
}

KnobHand::~KnobHand()
{
    component.removeMouseListener (this);
}

void KnobHand::mouseDown (const juce::MouseEvent&)
{
    component.setMouseCursor (makeHandCursor (true));
}

void KnobHand::mouseUp (const juce::MouseEvent&)
{
    component.setMouseCursor (makeHandCursor (false));
}
