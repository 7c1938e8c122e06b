#pragma once

#include "app/MainComponent.h"

// A window caption button drawn as a thin glyph: 0 minimise (a bar),
// 1 maximise (a box), 2 close (a cross). Close asks the application to quit.
class MainComponent::CaptionButton : public juce::Button
{
public:
    CaptionButton (MainComponent& owner, int kind);
    void paintButton (juce::Graphics&, bool mouseOver, bool buttonDown) override;
    void clicked() override;

    const int kind;
    MainComponent& owner;
};
