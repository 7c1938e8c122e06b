#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// A thin rounded progress bar for background work: a filled share for
// known progress, a sliding chunk while the amount is unknown.
class WorkBar : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    WorkBar() = default;
    ~WorkBar() override;

    // progress 0..1 is the share done (0: the track only); below 0, above 1
    // or not a number animates.
    void setProgress (juce::uint32 argb, double newProgress);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    double getProgress() const noexcept { return progress; }
    float getPhase() const noexcept { return phase; }

    std::function<void (bool)> onHover;

private:
    static bool animates (double p) noexcept { return ! (p >= 0.0 && p <= 1.0); }

    double progress = -1.0;
    juce::uint32 fillColour = 0;
    float phase = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkBar)
};
