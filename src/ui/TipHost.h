#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the hint poll shows its hints on: the window's status line.
class TipHost
{
public:
    virtual ~TipHost() = default;
    // The window whose components' tooltips become hints.
    virtual juce::Component& tipWindow() = 0;
    virtual bool areTooltipsOn() const noexcept = 0;
    virtual bool isHintShowing() const noexcept = 0;
    virtual void clearHint() = 0;
    // The component (or an ancestor passed in turn) shows a hover hint of its own.
    virtual bool hasOwnHint (const juce::Component* component) const = 0;
    // Shows a tooltip as the hint; ends it, bringing the status back when the
    // hint still shows that tooltip.
    virtual void showTip (const juce::String& tip) = 0;
    virtual void endTip (const juce::String& tip) = 0;
};
