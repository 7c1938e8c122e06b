#pragma once

#include "effects/RackSettings.h"
#include "ui/SharedWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>

// The harmonizer voice grid: each of the four voices is a circle placed
// across by its pan and up and down by its interval, sized by its level.
// Message thread only.
class HarmonyMatrix : public juce::Component, public juce::SettableTooltipClient
{
public:
    HarmonyMatrix();

    std::function<void()> onEditStart, onChange, onEditEnd;
    HarmonySettings settings;
    int dragIndex = -1;

    // The plot area in local coordinates (left label column and bottom
    // "L"/"R" row left out).
    juce::Rectangle<float> plotArea() const;
    juce::Point<float> voiceCentre (int voice) const;
    static float voiceRadius (const HarmonyVoice& v) { return 7.0f + 11.0f * v.level; }
    static juce::Colour voiceColour (int voice);

    // The voice under a local point, -1 for none.
    int voiceAt (float x, float y) const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    bool pressedVoice = false;  // the current press landed on a voice
};

// The harmonizer page of the FX panel: on and in-key switches, one switch per
// voice, four knobs and the voice grid. It edits its own copy of the
// settings and reports every edit through the three callbacks.
class HarmonyEditor : public juce::Component
{
public:
    HarmonyEditor();

    std::function<void()> onEditStart, onChange, onEditEnd;
    HarmonySettings settings;
    juce::TextButton onOffButton { "Off" }, inKeyButton { "In key" };
    std::array<juce::TextButton, 4> voiceButtons;
    ToolKnob mixKnob, toneKnob, detuneKnob, glideKnob;
    HarmonyMatrix matrix;
    bool refreshing = false;

    // Shows settings in every control without calling back.
    void refresh();

    void resized() override;

    static juce::String toneText (float v);
    static juce::String glideText (float v);
    static juce::String detuneText (float v);

private:
    void buttonClicked (juce::TextButton& button, bool& field);
    void setKnob (ToolKnob& knob, float v);
};
