#include "ui/ArcKnob.h"

#include <cmath>

void drawArcKnob (juce::Graphics& g, int flags, float x, float y, float w, float h, float fraction)
{
    const float size = juce::jmin (w, h);
    if (size <= 2.0f)
        return;
    const auto box = juce::Rectangle<float> (x, y, w, h).withSizeKeepingCentre (size, size).reduced (1.5f);
    const auto centre = box.getCentre();
    const float radius = box.getWidth() * 0.5f;
    const float start = -juce::MathConstants<float>::pi * 0.75f;
    const float end = juce::MathConstants<float>::pi * 0.75f;
    const float stroke = juce::jmax (1.5f, radius * 0.18f);
    const float arcRadius = radius - stroke * 0.5f;
    fraction = juce::jlimit (0.0f, 1.0f, fraction);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, start, end, true);
    g.setColour (juce::Colour ((flags & arcKnobHovered) != 0 ? 0xff3a4045 : 0xff2a2f33));
    g.strokePath (track, juce::PathStrokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const float angle = start + fraction * (end - start);
    if ((flags & arcKnobEnabled) != 0)
    {
        const float from = (flags & arcKnobBipolar) != 0 ? 0.0f : start;
        if (std::abs (angle - from) > 1.0e-4f)
        {
            juce::Path value;
            value.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, juce::jmin (from, angle), juce::jmax (from, angle), true);
            g.setColour (juce::Colour ((flags & arcKnobHovered) != 0 ? 0xffffffff : 0xffe7e9ea));
            g.strokePath (value, juce::PathStrokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    const float inner = arcRadius - stroke * 1.5f;
    if (inner > 1.0f)
    {
        const auto tip = centre + juce::Point<float> (std::sin (angle), -std::cos (angle)) * inner;
        g.setColour (juce::Colour (0xff9197a1));
        g.drawLine ({ centre + (tip - centre) * 0.35f, tip }, juce::jmax (1.0f, stroke * 0.6f));
    }
}

KnobHand::KnobHand (juce::Component& target) : component (&target)
{
    target.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    target.addMouseListener (this, false);
}

KnobHand::~KnobHand()
{
    if (auto* c = component.getComponent())
        c->removeMouseListener (this);
}

void KnobHand::mouseDown (const juce::MouseEvent&)
{
    if (auto* c = component.getComponent())
        c->setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void KnobHand::mouseUp (const juce::MouseEvent&)
{
    if (auto* c = component.getComponent())
        c->setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}
