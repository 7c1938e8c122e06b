#pragma once

#include "effects/ClipChip.h"
#include "effects/CompKnob.h"
#include "effects/RackSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <vector>

// The EQ device's editor: eight numbered points on a response graph with the
// sound's spectrum behind the curve, the selected point's shape, slope,
// Freq, Gain and Q, the EQ button and the target chip. It carries the clip's
// cut filters from the load to the apply unchanged. Message thread only.
class EqPanel : public juce::Component
{
public:
    EqPanel();
    ~EqPanel() override;

    std::function<void()> onEditStart, onChange, onEditEnd;
    std::function<void (const juce::String&)> onTargetChosen, onClipDropped;

    EqPointArray points;
    int selected = 0;
    int dragIndex = -1;
    bool enabled = false;
    bool loading = true;
    std::array<bool, 8> rememberedOn {};
    std::vector<float> spectrum;
    bool spectrumLive = false;
    // The clip's cut filters as loaded.
    float clipLowCut = 0.0f, clipHighCut = 0.0f;
    int clipRolloff = 1;
    bool eqOnFlag = false;

    juce::TextButton pointButtons[8];
    juce::TextButton eqButton { "Off" };
    juce::ComboBox shapeBox, slopeBox;
    CompKnob freqKnob, gainKnob, qKnob;
    ClipChip chip;

    // The default points when there is no target: all off.
    static EqPointArray defaultPanelPoints();

    void setClipCuts (int rolloff, bool isEnabled, bool eqOn, float lowCutHz, float highCutHz);
    // Loads a target's points. An EQ that is off while some of its points
    // keep their flags shows every point off and remembers those for its On.
    void setPoints (bool eqOn, const EqPointArray& newPoints, bool isEnabled);
    // The points to store in the target: while the EQ is off, each keeps the
    // flag its On brings back.
    EqPointArray keptPoints() const;
    void setSpectrum (const std::vector<float>& levels, bool live);
    bool anyPointOn() const;
    int pointsOn() const;
    void toggleAll();
    void pointButtonClicked (int index);
    void refresh();
    void showPointOnKnobs();
    void armKnob (CompKnob& knob);

    // Graph geometry in panel coordinates.
    juce::Rectangle<float> graphArea() const;
    juce::Point<float> pointPosition (int index) const;
    int pointAt (float x, float y) const;
    void movePoint (int index, float x, float y);

    // A frequency as the panel and its reports write it: "-" for none,
    // 44.0 Hz, 440 Hz, 4.40 kHz, 12.5 kHz.
    static juce::String formatHz (float hz);

    // Knob positions 0..1 from values and back.
    static float freqToKnob (float hz);
    static float gainToKnob (float db);
    static float qToKnob (float q);
    static float knobToFreq (float x);
    static float knobToGain (float x);
    static float knobToQ (float x);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    // Runs one whole gesture around a change of the points.
    void gesture (const std::function<void()>& change, bool selectionChanged);
    void shapeChosen();
    void slopeChosen();
};
