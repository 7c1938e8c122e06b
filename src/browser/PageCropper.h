#pragma once

#include "app/MainComponent.h"

// The bar above the page: dragging it down hides the top of the site's
// pages; a double-click shows the whole page again.
class MainComponent::PageCropper : public juce::Component
{
public:
    explicit PageCropper (MainComponent& owner);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    static constexpr int barHeight = 6;

private:
    MainComponent& owner;
    int dragStartCrop = 0;
    bool dragMoved = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageCropper)
};
