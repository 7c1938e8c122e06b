#pragma once

#include "audio/AutoTune.h"
#include "ui/SharedWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The Auto-Tune page: on/off, key, scale, Use MIDI Scale, five knobs, a
// status line and a meter of the note heard and the note tuned to. Every
// edit calls onChange with the whole settings record. Message thread only.
class AutoTunePanel : public juce::Component, public juce::Timer
{
public:
    AutoTunePanel();
    ~AutoTunePanel() override;

    std::function<void (const AutoTuneSettings&)> onChange;
    std::function<float()> heardNote, tunedNote;
    std::function<juce::String()> statusText;

    AutoTuneSettings settings;

    juce::TextButton onButton { "Off" };
    juce::ComboBox keyBox, scaleBox;
    juce::TextButton midiScaleButton { "Use MIDI Scale" };
    ToolKnob speedKnob, amountKnob, humanizeKnob, pitchKnob, inputKnob;
    juce::Label statusLabel;
    juce::Rectangle<int> meterArea;
    float shownHeard = -1.0f, shownTuned = -1.0f;
    bool refreshing = false;

    // Sets every control from settings without calling back.
    void refresh();

    // Value texts of the knobs.
    static juce::String speedText (float v);
    static juce::String pitchText (float v);
    static juce::String inputText (float v);
    // "A4" for 69; "-" below 0; halves round away from zero.
    static juce::String noteName (float note);
    // The cents dot's centre for a heard and tuned note in the meter area;
    // false when either note is missing. green is set for a deviation under 10 cents.
    bool centsDot (float heard, float tuned, juce::Point<float>& centre, bool& green) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void timerCallback() override;

private:
    void setupKnob (ToolKnob& knob, const juce::String& caption, const juce::String& tooltip, float minimum, float maximum,
                    float defaultValue, std::function<juce::String (float)> text, float step);
    void edited();
    void knobsChanged();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoTunePanel)
};
