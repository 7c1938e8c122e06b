#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What a knob painter needs to know besides the value.
struct ArcKnobState
{
    bool hot = false;     // under the mouse or being dragged
    bool active = true;   // draw the value arc and the pointer
    bool muted = false;   // value arc and pointer in the dim colour
    bool bipolar = false; // the value arc starts at the top
};

// The circular knob shared by every knob of the program: a 300 degree track
// open at the bottom, the value arc and a pointer, fitted into the given box.
// proportion is 0..1; a value that is not a number points at the track start.
void drawArcKnob (juce::Graphics& g, ArcKnobState state, float x, float y, float w, float h, float proportion);

// The 48 x 48 picture of the open or closed hand (drawn at scale 2).
juce::Image makeHandImage (bool closed);

// The open hand, or the closed (grabbing) hand; each is made once.
juce::MouseCursor makeHandCursor (bool closed);

// Gives a component the open-hand cursor, and the closed hand while a mouse
// button is down on it. Lives no longer than that component.
class KnobHand : public juce::MouseListener
{
public:
    explicit KnobHand (juce::Component& target);
    ~KnobHand() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::Component& component;
};
