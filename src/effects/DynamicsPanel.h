#pragma once

#include "effects/ClipChip.h"
#include "effects/CompKnob.h"
#include "ui/TimerRest.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

// The Dynamics device's editors: the compressor page, the limiter page and
// the device panel with its header (chip, Dynamics button, Comp / Limit /
// Gate tabs) and the gate's own knobs and meters. The meters tick at 15 Hz
// while shown. Message thread only.

// A 0..1 meter bar: dark box, grey outline and a green fill from the bottom.
void drawDynamicsMeter (juce::Graphics& g, juce::Rectangle<int> bar, float level);

class CompPanel : public juce::Component, public juce::Timer
{
public:
    CompPanel();
    ~CompPanel() override;

    std::function<void()> onEditStart, onChange, onEditEnd;
    std::function<float()> reductionSource;

    bool enabled = true;
    bool on = false;
    bool loading = false;
    float meterLevel = 0.0f;
    juce::Rectangle<int> meterBar;
    juce::Label readout;
    CompKnob thresh, ratio, attack, release, gain;

    void setValues (bool isEnabled, bool isOn, float threshold, float ratioValue, float attackMs, float releaseMs, float makeup);
    void setOn (bool shouldBeOn);
    void arm (CompKnob& knob);
    // One meter step: the reduction in dB read now, on the bar and the read-out.
    void meterTick (float reductionDb);

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // The meter's tick rests while the bar is down and nothing is reduced.
    TimerRest rest { *this, [this] { return TimerRest::shownInTree (*this) && reductionSource && reductionSource() > 0.0f; },
                     TimerRest::Kind::drawsOnly };
};

class LimitPanel : public juce::Component, public juce::Timer
{
public:
    LimitPanel();
    ~LimitPanel() override;

    std::function<void()> onEditStart, onChange, onEditEnd;
    std::function<float()> reductionSource;

    bool enabled = true;
    bool on = false;
    bool loading = false;
    float meterLevel = 0.0f;
    juce::Rectangle<int> meterBar;
    juce::Label readout;
    CompKnob gain, thresh, release, ceiling;

    void setValues (bool isEnabled, bool isOn, float threshold, float releaseMs, float ceilingDb, float inputGain);
    void setOn (bool shouldBeOn);
    void arm (CompKnob& knob);
    // Shows a reduction in dB on the read-out and the bar.
    void showReduction (float reductionDb);

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    TimerRest rest { *this, [this] { return TimerRest::shownInTree (*this) && reductionSource && reductionSource() > 0.0f; },
                     TimerRest::Kind::drawsOnly };
};

class DynamicsPanel : public juce::Component, public juce::Timer
{
public:
    DynamicsPanel();
    ~DynamicsPanel() override;

    std::function<void (const juce::String&)> onTargetChosen, onClipDropped;
    std::function<void()> onGateEditStart, onGateChange, onGateEditEnd;
    std::function<float()> inLevelSource, gateReductionSource;

    ClipChip chip;
    juce::TextButton dynamicsButton { "Off" };
    juce::TextButton tabButtons[3];
    bool gateEnabled = true;
    bool gateOn = false;
    CompKnob gateThreshold, gateAttack, gateRelease;
    int shownTab = 0;
    // What toggleAll switched off (compressor, limiter, gate) and the
    // target it was on; the owner sets `target` before each load and may
    // hand a target's own memory over (rememberedOn with rememberedTarget).
    bool rememberedOn[3] {};
    juce::String target, rememberedTarget;
    float inLevel = 0.0f, gateReduction = 0.0f;
    juce::Rectangle<int> inBar, grBar;
    CompPanel* compPanel = nullptr;
    LimitPanel* limitPanel = nullptr;
    // The two pages when the panel keeps them itself (see makeWithPages).
    std::unique_ptr<CompPanel> ownedComp;
    std::unique_ptr<LimitPanel> ownedLimit;
    bool loading = false;

    void setGateValues (bool isEnabled, bool isOn, float threshold, float attack, float release);
    void setGateOn (bool shouldBeOn);
    void armGate (CompKnob& knob);
    void setUnits (CompPanel& comp, LimitPanel& limit);
    // A panel that owns its compressor and limiter pages.
    static std::unique_ptr<DynamicsPanel> makeWithPages();
    void showTab (int tab);
    void tabClicked (int tab);
    void refreshButtons();
    void toggleAll();
    bool anyOn() const;
    // One meter step from an input peak (linear) and a reduction share.
    void meterTick (float inPeak, float reductionShare);
    void drawMeter (juce::Graphics& g, juce::Rectangle<int> bar, float level, const juce::String& label) const;

    // Value texts of the gate knobs.
    static juce::String thresholdText (float v);
    static juce::String attackText (float v);
    static juce::String releaseText (float v);
    static juce::String timeText (double ms);

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // The meters' tick rests while both bars are down and nothing comes in.
    TimerRest rest { *this, [this] { return TimerRest::shownInTree (*this)
                                             && ((inLevelSource && inLevelSource() > 1.0e-8f)
                                                 || (gateReductionSource && gateReductionSource() > 0.0f)); },
                     TimerRest::Kind::drawsOnly };

private:
    bool unitOn (int unit) const;
    void setUnitOn (int unit, bool shouldBeOn);
};
