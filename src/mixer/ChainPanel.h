#pragma once

#include "effects/CompKnob.h"
#include "mixer/ChainPresets.h"
#include "mixer/MasterChain.h"
#include "ui/SharedWidgets.h"
#include "ui/TimerRest.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <optional>
#include <vector>

// The master chain's editor: the blocks as a row of tiles (click, drag,
// right-click), the selected block's type boxes and knobs, the presets and
// the Limiter's gain-reduction meter. Every edit ends in notifyChanged,
// which hands the whole settings to onChange. Message thread only.
class ChainPanel : public juce::Component, public juce::Timer
{
public:
    ChainPanel();
    ~ChainPanel() override;

    std::function<void (const MasterSettings&)> onChange;
    // The engine's chain whose gain reduction the Limiter meter shows; may be null.
    MasterChain* meterSource = nullptr;

    MasterSettings settings;
    int selectedBlock = -1;
    int dragFrom = -1, dragTo = -1;
    bool dragging = false;
    bool rebuilding = false;
    juce::Rectangle<int> stripArea, editorArea, meterArea, knobArea;
    float shownReduction = 0.0f;
    // The meter's tick rests while the limiter's reduction stays as shown.
    TimerRest rest { *this, [this] { return TimerRest::shownInTree (*this) && reductionMoved(); }, TimerRest::Kind::drawsOnly };
    bool reductionMoved() const;

    juce::TextButton onOffButton { "Off" }, addButton { "+ Add" };
    juce::ComboBox presetBox;
    ::IconButton saveButton;
    bool suppressSaveClick = false;

    juce::ComboBox dynamicsBox, colorBox, cabinetBox, crushModeBox, crushFilterBox, fxKindBox, fxTypeBox;
    juce::TextButton monoBassButton { "Mono bass" }, noteButton { "Note" };
    std::array<CompKnob, 7> knobs;
    std::array<int, 7> knobParam {};

    // ---- Called by the owner ----
    // Takes the settings and rebuilds the editor; reports nothing.
    void setSettings (const MasterSettings& newSettings);
    void setImager (const ImagerSettings& imager);
    void setLufsTarget (float target);
    // Raises the last Limiter's Gain by dB (held to 0..18), adding a Limiter
    // when there is none and room for one; turns the block and the chain on.
    // Returns the change of Gain it made, or nothing when the chain is full
    // and has no Limiter.
    std::optional<float> pushLimiterGain (float dB);
    void turnOff();

    // ---- Editing ----
    void notifyChanged();
    void rebuildEditor();
    // The add menu: every item enabled only while there is room for a block.
    juce::PopupMenu addMenu() const;
    void showAddMenu();
    void addBlock (int menuId);
    void showBlockMenu (int index);
    void blockMenuResult (int index, int result);
    // The tile under a point of the panel, or -1.
    int tileAt (juce::Point<int> p) const;
    juce::Rectangle<int> tileBounds (int index) const;

    // ---- Presets ----
    std::vector<SavedChainPreset> loadPresets() const;
    void storePresets (const std::vector<SavedChainPreset>& presets);
    void fillPresetBox();
    void applyPresetChoice();
    void savePreset();
    // The Save dialog's answer (also the tests' way in).
    void savePresetNamed (const juce::String& typedName);
    // The saved-preset menu: one submenu per preset.
    juce::PopupMenu presetMenu() const;
    void showPresetMenu();
    void presetMenuResult (int id);
    void renamePreset (int index, const juce::String& typedName);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // The label a tile shows after its position.
    static juce::String blockName (const MasterBlock& block);

private:
    MasterBlock* selected();
    void typeBoxChanged (juce::ComboBox& box);
    void knobChanged (int k, float v);
};
