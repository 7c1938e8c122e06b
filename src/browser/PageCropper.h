#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The bar above the page: dragging it down hides the top of the site's
// pages; a double-click shows the whole page again.
class PageCropper : public juce::Component
{
public:
    PageCropper();

    // What the bar reads and drives, set by its owner before it is shown:
    // the pixels hidden now and the most that may be, a crop shown while
    // dragging, the crop kept (applied to the page and stored for its site),
    // and the hover hint shown (true) or cleared (false).
    std::function<int()> currentCrop, maxCrop;
    std::function<void (int)> showCrop;
    std::function<void()> keepCrop;
    std::function<void (bool)> showHint;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    static constexpr int barHeight = 6;

private:
    int dragStartCrop = 0;
    bool dragMoved = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageCropper)
};
