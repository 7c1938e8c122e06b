#pragma once

#include "ui/MidiMappable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A normalised value 0..1 edited with the mouse and by MIDI links, through
// function objects its owner installs: a vertical drag (Shift drags a
// quarter as far), a double-click back to the default, or a MIDI gesture is
// one edit, bracketed by onDragStart and onDragEnd. From two steps up every
// value the mouse or MIDI writes lands on a step. Values that are not
// finite are never written. Message thread only.
class DragValue : public MidiMappable
{
public:
    using Format = std::function<juce::String (float)>;

    std::function<float()> getValue;
    std::function<void (float)> setValue;
    Format format;
    std::function<void()> onDragStart;
    std::function<void()> onDragEnd;
    float defaultValue = 0.0f;
    int steps = 0;
    bool dragging = false;
    float dragStartValue = 0.0f;

    float getNormalisedValue() const override;
    void beginGesture() override;
    void setNormalisedValue (float x) override;
    void endGesture() override;

    // Pixels of vertical travel spanning the whole range.
    virtual int dragRange() const = 0;

    // x limited to 0..1 (0 when not finite) and, with steps, moved to the
    // nearest step, halves away from zero.
    float quantise (float x) const;
    // The value limited to 0..1 (0 without a getter or for a value that is
    // not finite).
    float shownValue() const;

protected:
    // The mouse: without a setter the control ignores it. A press of two
    // clicks or more writes the default (unquantised) as one edit; a single
    // press starts a drag from the current value.
    void press (const juce::MouseEvent& e);
    void drag (const juce::MouseEvent& e);
    void release();
    // After a press that started a drag on a vertical track whose bottom is
    // at the given y and which is length pixels long: a press more than
    // reach pixels from the thumb jumps the value to the pressed height, and
    // the drag goes on from there.
    void jumpAlongTrack (const juce::MouseEvent& e, float bottom, float length, float reach);
    // One whole edit of one value, as a double-click or a wheel notch makes:
    // onDragStart, the value as given, onDragEnd.
    void editOnce (float value);

    // The getter's value, 0 without a getter or when not finite.
    float rawValue() const;
    virtual void repaintControl() = 0;
};

// A DragValue on a component of the given bases (the first of them derives
// from juce::Component): it takes the mouse, never the keyboard focus, and
// repaints as the mouse comes and goes.
template <class... Bases>
class DragValueControl : public Bases..., public DragValue
{
public:
    DragValueControl()
    {
        this->setMouseClickGrabsKeyboardFocus (false);
        this->setRepaintsOnMouseActivity (true);
    }

    void mouseDown (const juce::MouseEvent& e) override { press (e); }
    void mouseDrag (const juce::MouseEvent& e) override { drag (e); }
    void mouseUp (const juce::MouseEvent&) override { release(); }

    // Drawn lit while dragged or under the mouse (children not counted).
    bool highlighted() const { return dragging || this->isMouseOver (false); }

protected:
    void repaintControl() override { this->repaint(); }
};
