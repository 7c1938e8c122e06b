#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Flags of drawArcKnob.
enum ArcKnobFlags
{
    arcKnobHovered = 1,
    arcKnobEnabled = 2, // the value arc is drawn only when enabled
    arcKnobBipolar = 4  // the value arc starts at the top
};

// The shared arc knob, fitted into the given box; fraction is 0..1.
void drawArcKnob (juce::Graphics& g, int flags, float x, float y, float w, float h, float fraction);

// Gives a component the open-hand cursor and the grabbing hand while dragging.
class KnobHand : public juce::MouseListener
{
public:
    explicit KnobHand (juce::Component& target);
    ~KnobHand() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::Component::SafePointer<juce::Component> component;
};
