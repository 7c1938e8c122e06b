#pragma once

#include "ui/MidiMappable.h"
#include "ui/ArcKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

// The tempo box of the transport row: type a tempo, or drag up and down
// (one pixel is 0.1 BPM, up raises it).
class TempoBox : public juce::TextEditor
{
public:
    TempoBox();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    std::function<void (double bpm, bool final)> onTempo;
    double value = 120.0;
    double dragStartValue = 120.0;
    bool dragging = false;
};

// The metronome knob: drag for the level, click to switch the click on or
// off, double-click for the usual level.
class MetronomeKnob : public juce::Component, public MidiMappable, public juce::SettableTooltipClient
{
public:
    static constexpr float usualLevel = 0.46f;

    MetronomeKnob();
    ~MetronomeKnob() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    float getNormalisedValue() const override { return level; }
    void beginGesture() override {}
    void setNormalisedValue (float value) override;
    void endGesture() override;

    // Stores and repaints without calling back.
    void setOn (bool shouldBeOn);
    void setLevel (float newLevel);

    std::function<void (bool)> onToggle;
    std::function<void (float)> onLevel;
    std::function<void()> onGestureEnd;
    bool on = false;
    float level = usualLevel;
    float dragStartLevel = usualLevel;
    bool dragging = false;
    bool doubleClickHandled = false;
    bool clickPending = false;
    juce::uint32 lastClickTime = 0;

private:
    // The second click of a double click: undoes the first click's toggle
    // and returns to the usual level.
    void handleDoubleClick();

    std::unique_ptr<KnobHand> hand;
};
