#pragma once

#include "effects/ClipChip.h"
#include "effects/CompKnob.h"
#include "effects/HarmonyEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>

// The FX device's editor: the reverb, delay and chorus blocks, each with its
// own on switch, type and values, and the harmonizer on a page of its own.
// It edits a working copy of one target's FX settings and reports every
// edit through the three hand-over callbacks. Message thread only.
class FxPanel : public juce::Component
{
public:
    FxPanel();
    ~FxPanel() override;

    std::function<void()> onLayoutChange;
    std::function<void()> onEditStart, onChange, onEditEnd;
    std::function<void (const juce::String&)> onClipDropped, onTargetChosen;
    juce::TextButton reverbButton { "Reverb" }, delayButton { "Delay" }, chorusButton { "Chorus" };
    std::array<juce::TextButton, 4> typeButtons;
    juce::TextButton onButton { "Off" };
    juce::TextButton harmonizerButton { "Harmonizer" };
    HarmonyEditor harmonyEditor;
    HarmonySettings harmony;
    bool harmonyPage = false;
    ClipChip chip;
    CompKnob mixKnob, knobA, knobB;
    std::array<CompKnob, 5> extraKnobs;
    juce::TextButton noteButton { "Note" };
    std::array<FxBlock, 3> blocks;
    int shownKind = 1;          // 1 reverb, 2 delay, 3 chorus
    bool expanded = false;      // the panel asks for its tall layout (250 px or more)
    double tempo = 120.0;
    bool loading = false;
    bool targetEnabled = false; // a target is loaded; without one the panel is greyed
    // Which target the panel edits (set by its owner before each load), and
    // what turnAllOff switched off there: reverb, delay, chorus, harmonizer.
    // The On button brings those back together while nothing is on.
    juce::String target, rememberedTarget;
    std::array<bool, 4> rememberedOn {};

    void load (const FxSettings& settings, int kindToShow, bool enabled);
    void setTempo (double bpm);
    void refreshControls();
    void refreshValues();
    void refreshKnobs();
    void arm (CompKnob& knob);

    FxBlock& shownBlock() { return blocks[(size_t) juce::jlimit (1, 3, shownKind) - 1]; }
    const FxBlock& shownBlock() const { return blocks[(size_t) juce::jlimit (1, 3, shownKind) - 1]; }
    // Whether the shown block's time or rate follows the tempo.
    bool followsTempo() const;
    // The panel's settings as the device stores them.
    FxSettings settings() const;

    // Whether a block or the harmonizer is on.
    bool anyOn() const;
    // Switches the three blocks and the harmonizer off as one edit and
    // remembers which were on.
    void turnAllOff();

    // The button actions.
    void kindClicked (int kind);
    void typeClicked (int type);
    void onOffClicked();
    void harmonizerClicked();
    void noteClicked();

    // Value texts of the knobs.
    static juce::String noteText (float v);
    static juce::String millisecondsText (float v);
    static juce::String hertzText (int chorusType, float v);
    static juce::String preDelayText (float v);
    // The Decay readout: how long the reverb block rings with the Decay
    // value v and its other settings (type, size, tone, modulation).
    static juce::String decayText (const FxBlock& reverb, float v);
    static juce::String lowCutText (float v);
    // The type names and tooltips per kind (1..3) and type (0..3).
    static juce::String typeName (int kind, int type);
    static juce::String typeTip (int kind, int type);

    void paint (juce::Graphics&) override;
    void resized() override;
};
