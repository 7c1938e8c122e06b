#pragma once

#include "mixer/MasterChain.h"
#include "ui/TimerRest.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

// The loudness meter of the master section: integrated, short-term and
// momentary loudness of the output after the chain, the distance to the
// target, the peak, and a 60 s graph of the short-term loudness. Reads the
// engine's chain ten times a second while showing and on. Message thread only.
class LufsPanel : public juce::Component, public juce::Timer
{
public:
    LufsPanel();
    ~LufsPanel() override;

    std::function<void (float)> onTargetChange;
    std::function<void (float)> onMatch;
    // Match was pressed before the meter had read any loudness.
    std::function<void()> onNothingToMatch;
    MasterChain* meterSource = nullptr;
    float target = -14.0f;
    bool meterOn = true;

    juce::TextButton onButton { "On" }, matchButton { "Match" }, resetButton { "Reset" };
    juce::ComboBox targetBox;
    juce::Rectangle<int> readoutArea, graphArea;
    float shownMomentary = -120.0f, shownShortTerm = -120.0f, shownIntegrated = -120.0f, shownPeak = -120.0f;
    std::vector<float> graphValues;
    // The readings' tick rests while they show nothing and the graph is
    // flat, until the chain has a peak again (ui/TimerRest.h).
    TimerRest rest { *this, [this] { return TimerRest::shownInTree (*this) && meterSource != nullptr
                                            && meterSource->peak.load (std::memory_order_relaxed) > 0.0f; },
                     TimerRest::Kind::drawsOnly };

    static constexpr int graphLength = 600;

    void setTarget (float newTarget);
    void setMeterOn (bool on);
    void matchClicked();
    void resetClicked();

    // The peak as shown: "+" above 0, one decimal and " dB"; "-" with no reading.
    static juce::String peakText (float peakDb);
    // A loudness as shown: one decimal, "-" at -70 or below.
    static juce::String loudnessText (float lufs);
    // "To target" as shown.
    juce::String toTargetText() const;
    // The graph's y of a loudness: -40 LUFS at the bottom, 0 at the top.
    float graphY (float lufs) const;

    void drawReadoutRow (juce::Graphics& g, juce::Rectangle<int>& area, const juce::String& label,
                         const juce::String& value, bool first) const;

    void visibilityChanged() override;
    void timerCallback() override;
    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void requestReset();
    void startIfShowing();
};
