#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// A window caption button drawn as a thin glyph: 0 minimise (a bar),
// 1 maximise (a box), 2 close (a cross). Close calls onClose, which asks the
// application to quit.
class CaptionButton : public juce::Button
{
public:
    explicit CaptionButton (int kind);
    void paintButton (juce::Graphics&, bool mouseOver, bool buttonDown) override;
    void clicked() override;

    const int kind;
    std::function<void()> onClose;
};
