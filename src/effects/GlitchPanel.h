#pragma once

#include "effects/ClipChip.h"
#include "effects/CompKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdint>
#include <functional>

// The 16-step stutter pattern: one column per step of the slice size, one
// row per thing the step does (Hold, x2, x4, x8, Rev, Mute). A press starts
// one edit, every changed cell is reported, the release ends the edit.
class StutterGrid : public juce::Component, public juce::SettableTooltipClient
{
public:
    StutterGrid();

    std::function<void()> onEditStart, onChange, onEditEnd, onClear;
    std::uint64_t pattern = 0;   // step s in bits 4s..4s+3: 0 empty, 1..6 the row + 1
    int dragStyle = -1;          // the row being painted, -1 while no drag
    bool dragErase = false;      // the drag clears cells

    static int stepAt (std::uint64_t pattern, int step) { return (int) ((pattern >> (4 * step)) & 0xf); }
    static std::uint64_t withStep (std::uint64_t pattern, int step, int style);

    // The cell of a local point, or false when the grid has no cells there.
    bool cellAt (juce::Point<float> p, int& column, int& row) const;
    juce::Rectangle<float> cellBounds (int column, int row) const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void setCell (int column, int value);
    bool editOpen = false;
};

// The Glitch device's editor: Stutter, Reverse and Crush of a bus rack or the
// selected clip, the crush choosers, the stutter grid and the target chip.
class GlitchPanel : public juce::Component
{
public:
    GlitchPanel();
    ~GlitchPanel() override;

    std::function<void()> onEditStart, onChange, onEditEnd;
    std::function<void (const juce::String&)> onClipDropped, onTargetChosen;

    juce::TextButton onOffButton { "Off" }, stutterButton { "Stutter" }, reverseButton { "Reverse" }, crushButton { "Crush" };
    bool on = false;
    CompKnob firstKnob, secondKnob, toneKnob, crushMixKnob;
    juce::ComboBox styleBox, filterBox;
    StutterGrid grid;
    juce::TextButton clearButton { "Clear" }, randomButton { "Random" };
    juce::Random random;
    ClipChip chip;
    int kind = 0;            // 1 Stutter, 2 Reverse, 3 Crush; 0 before the first load
    bool loading = false;
    bool busTarget = false;
    bool hasTarget = false;

    // Shows a stored glitch record (kind 0..4 and beyond) without reporting.
    void setState (int storedKind, bool withTarget, bool isOn, float a, float b);
    void updateButtons();
    void refreshKnobs();
    void arm (CompKnob& knob);
    // A new random pattern: about 45 % of the steps get a style.
    void randomise();
    void clearPattern();

    // The record fields the panel edits (glitchC, the gate's attack, is left alone).
    template <typename Record>
    void storeInto (Record& r) const
    {
        r.glitchKind = kind;
        r.glitchOn = kind != 0 && on;
        r.glitchA = firstKnob.getValue();
        r.glitchB = secondKnob.getValue();
        r.glitchStyle = styleBox.getSelectedId() - 1;
        r.glitchFilter = filterBox.getSelectedId() - 1;
        r.glitchTone = toneKnob.getValue();
        r.glitchMix = crushMixKnob.getValue();
        r.glitchSteps = (decltype (r.glitchSteps)) grid.pattern;
    }

    static juce::String sizeName (float v);
    static juce::String toneText (float v);
    static const juce::StringArray& styleNames();
    static const juce::StringArray& filterNames();

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void kindClicked (int newKind);
};
