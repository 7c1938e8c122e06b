#pragma once

#include "effects/ClipChip.h"
#include "effects/CompKnob.h"
#include "effects/dsp/AudioArp.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>

// The Arp device's editor: on/off, target chip, the stepped Pattern, Rate,
// Octaves and Gate knobs, and the drawn pattern that "Custom" plays with its
// four variations A to D. It stores nothing itself: settings go out through
// onChange/onEditEnd, pattern edits through onPatternChanged. Message thread
// only; the pattern's steps are atomics the players read meanwhile.
class ArpPanel : public juce::Component
{
public:
    // The drawn pattern: each column a step, each row semitones above the
    // lowest held note (0..12), the bottom strip each step's octave jump.
    class PatternGrid : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit PatternGrid (ArpCustomPattern& pattern);

        std::function<void()> onChange, onClear;
        bool dragging = false;
        bool dragErase = false;
        bool changed = false;

        void setStep (int column, int note);
        // Column and note of a local point in the note rows; false when the
        // grid is too small to have cells.
        bool cellAt (juce::Point<float> p, int& column, int& note) const;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        ArpCustomPattern& pattern;
    };

    explicit ArpPanel (ArpCustomPattern& pattern = sharedArpPattern());
    ~ArpPanel() override;

    std::function<void()> onChange, onEditEnd;
    std::function<void (const juce::String&)> onClipDropped, onTargetChosen;
    std::function<void()> onLayoutChanged, onPatternChanged;

    juce::TextButton onOffButton { "Off" };
    ClipChip chip;
    CompKnob patternKnob, rateKnob, octavesKnob, gateKnob;
    PatternGrid grid;
    juce::TextButton shorterButton, longerButton;
    juce::Label stepLabel;
    juce::TextButton clearButton { "Clear" }, earlierButton, laterButton, randomButton { "Random" };
    std::array<juce::TextButton, 4> slotButtons;
    std::array<juce::String, 4> slots;
    int currentSlot = 0;
    juce::Random random;
    bool patternShown = false;
    bool loading = false;

    void setSettings (const ArpSettings& settings);
    ArpSettings getSettings() const;
    void showPatternArea();
    void refreshStepCount();
    void patternEdited();
    void selectSlot (int index);
    void updateSlotButtons();
    juce::String slotsToString() const;
    void slotsFromString (const juce::String& text);
    void arm (CompKnob& knob);

    // The pattern buttons.
    void shorter();
    void longer();
    void clearSteps();
    void shiftSteps (int direction);   // -1 earlier, +1 later
    void randomise();

    ArpCustomPattern& getPattern() noexcept { return pattern; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    ArpCustomPattern& pattern;
};
