#pragma once

#include "ui/MidiMappable.h"
#include "ui/ArcKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>

// The vocoder's editor: on/off, the carrier (always the Sampler), the
// modulator input (Mic, Seq, Piano Roll) and five level bars. It keeps the
// input and the bar values; the main component stores and hands them on.
class VocoderPanel : public juce::Component
{
public:
    // A horizontal level bar with its name and value; drag or click to set,
    // double-click for the default. Also a MIDI-learn target.
    class Bar : public juce::Component, public juce::SettableTooltipClient, public MidiMappable
    {
    public:
        Bar (const juce::String& name, double defaultValue);

        std::function<void()> onChange;
        std::function<juce::String (double)> valueText;
        juce::String name;
        double value = 0.0;
        double defaultValue = 0.0;
        bool doubleClicked = false;
        juce::uint32 lastClickTime = 0;

        // Stores a value (clamped 0..1) that differs by 1e-5 or more; with
        // report, onChange hears it. Not-finite values are ignored.
        bool setValue (double v, bool report);
        juce::String shownValue() const;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }

        float getNormalisedValue() const override { return (float) value; }
        void beginGesture() override {}
        void setNormalisedValue (float x) override;
        void endGesture() override {}

    private:
        double valueAtX (float x) const;
        KnobHand hand { *this };
    };

    VocoderPanel();
    ~VocoderPanel() override;

    std::function<void()> onChange;
    juce::TextButton onOffButton { "Off" };
    int lastInput = 1;
    juce::Label carrierLabel { {}, "Carrier" }, inputLabel { {}, "Input" };
    juce::TextButton samplerButton { "Sampler" }, micButton { "Mic" }, seqButton { "Seq" }, rollButton { "Piano Roll" };
    Bar mixBar { "Dry/Wet", 0.8 }, sharpBar { "Sharp", 0.35 }, sustainBar { "Sustain", 0.8 }, fillBar { "Fill", 0.25 },
        formantBar { "Formant", 0.5 };
    int input = -1;     // -1 off, 1 microphone, 3 piano roll, 4 drum sequencer
    int carrier = 1;
    bool loading = false;

    void setRoute (int newInput, double mix, double sharp);
    void setBars (double sustain, double fill, double formant);
    void refreshButtons();
    // The input buttons' action: 1 Mic, 3 Piano Roll, 4 Seq.
    void chooseInput (int which);
    void toggleOnOff();

    static juce::String sharpText (double v);
    static juce::String formantText (double v);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changed();
};
