#pragma once

#include "ui/MidiMappable.h"
#include "ui/ArcKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// A rotary knob dragged up and down (8 px per step when stepped, the whole
// range in 120 px otherwise), with its caption underneath; a MIDI link can
// drive it. A double-click restores the default. Message thread only.
class ArcKnob : public juce::Component, public juce::SettableTooltipClient, public MidiMappable
{
public:
    ArcKnob();
    ~ArcKnob() override;

    KnobHand hand { *this };
    std::function<void (float)> onChange;
    std::function<void()> onDragStart, onDragEnd;
    std::function<juce::String (float)> format;
    bool resetOnDoubleClick = true;
    juce::String caption;
    float minimum = 0.0f, maximum = 1.0f, step = 0.0f, defaultValue = 0.0f;
    float value = 0.0f, dragStartValue = 0.0f;
    bool showingValue = false;
    bool movedFar = false; // the press moved more than 3 px: not a click
    juce::uint32 lastClickTime = 0;

    void setCaption (const juce::String& text);
    void setRange (float minimum, float maximum, float step, float defaultValue);
    // Clamps and snaps; stores and repaints when it differs, calling onChange
    // when asked. A value that is not finite changes nothing.
    void setValue (float v, bool notify);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    float getNormalisedValue() const override;
    void beginGesture() override;
    void setNormalisedValue (float x) override;
    void endGesture() override;

private:
    float fit (float v) const;
};

// The release-time rule the edit controls share: a press that moved at most
// 3 px is a click; a click within the double-click time of the previous
// click's release is a double-click.
namespace ClickTiming
{
    // Whether the event lies more than 3 px from the press in x or y.
    bool movedFar (const juce::MouseEvent& e);
    // Whether the release at `now` after a click at `last` is a double-click.
    bool isDoubleClick (juce::uint32 last, juce::uint32 now);
    // Takes a release: true for a double-click (the remembered click time is
    // then cleared); otherwise remembers the time of a click, or 0 after a drag.
    bool takeDoubleClick (juce::uint32& lastClickTime, bool click);
}
