#pragma once

#include "ui/TimerRest.h"
#include "ui/TipHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Polls the mouse every 80 ms and puts JUCE tooltips on the status line.
// The poll rests while the hint stays the same; the mouse moving over the
// window (its listener on the main component) wakes it.
class TipBar : public juce::Timer, public juce::MouseListener
{
public:
    explicit TipBar (TipHost& owner) : main (owner) {}
    ~TipBar() override { rest.stop(); }
    void timerCallback() override;
    // One poll step with the given component under the mouse (null: none).
    // True when the hint changed.
    bool poll (juce::Component* underMouse);

    void mouseMove (const juce::MouseEvent&) override { rest.wake(); }
    void mouseEnter (const juce::MouseEvent&) override { rest.wake(); }
    void mouseExit (const juce::MouseEvent&) override { rest.wake(); }
    void mouseDrag (const juce::MouseEvent&) override { rest.wake(); }
    bool isResting() const noexcept { return rest.isResting(); }

private:
    TipHost& main;
    juce::String remembered;
    TimerRest rest { *this, nullptr, TimerRest::Kind::drawsOnly };
};
