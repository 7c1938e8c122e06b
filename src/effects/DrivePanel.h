#pragma once

#include "effects/ClipChip.h"
#include "effects/CompKnob.h"
#include "effects/RackSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The Color device's editor: five part buttons (Drive, Amp, Tape, Exciter,
// Crush), the Drive part's switch, knobs, filter chooser and wave chooser, and
// the colour parts' switch, choosers and table-built knobs. Message thread only.
class DrivePanel : public juce::Component
{
public:
    class WaveMenu;

    DrivePanel();
    ~DrivePanel() override;

    std::function<void()> onEditStart, onChange, onEditEnd;
    std::function<void (const juce::String&)> onClipDropped, onTargetChosen;

    juce::TextButton driveSwitch { "Off" };
    juce::Label filterCaption, waveCaption;
    juce::ComboBox filterChooser;
    ClipChip chip;
    std::unique_ptr<WaveMenu> waveMenu;
    CompKnob driveKnob, cutoffKnob, mixKnob;
    int mode = 0;
    int wave = 0;
    bool loading = false;
    bool enabled = true;
    juce::TextButton partButtons[5];
    int part = 0;
    ColorSettings color;
    juce::TextButton partSwitch { "Off" };
    juce::ComboBox cabinetChooser, styleChooser, crushFilterChooser;
    CompKnob partKnobs[6];
    int knobCount = 0;

    void setDrive (int newMode, int newWave, bool isEnabled, bool on, float drive, float cutoff, float mix);
    void setColor (const ColorSettings& settings);
    void showPart (int p);
    void refreshParts();
    void turnAllOff();
    void arm (CompKnob& knob);
    float getDrive() const noexcept { return driveKnob.getValue(); }
    float getCutoff() const noexcept { return cutoffKnob.getValue(); }
    float getMix() const noexcept { return mixKnob.getValue(); }
    bool driveIsOn() const { return driveSwitch.getToggleState(); }

    // One point of a wave curve for drawing (the saturator's own shape).
    static float waveShape (int type, float x, float gain);
    static void drawWaveIcon (juce::Graphics& g, int type, float x, float y, float w, float h);
    static const juce::StringArray& waveNames();
    static const juce::StringArray& filterNames();

    // Value texts of the part knobs.
    static juce::String percentText (float v);
    static juce::String toneDbText (float v);
    static juce::String levelDbText (float v);
    static juce::String kHzText (float v);
    static juce::String bitsText (float v);
    static juce::String rateText (float v);
    static juce::String toneHzText (float v);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void runEdit (const std::function<void()>& change);
    void waveChosen();
    void filterChosen();
    void crushChoosersChanged();
};

// The wave chooser: a button drawing the current curve that opens a menu of
// the eleven curves.
class DrivePanel::WaveMenu : public juce::Button
{
public:
    WaveMenu();

    int wave = 0;
    std::function<void()> onChange;

    // What a chosen menu item does (also when answered after a close).
    static void itemChosen (juce::Component::SafePointer<WaveMenu> menu, int id);

    void clicked() override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};
