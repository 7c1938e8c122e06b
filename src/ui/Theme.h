#pragma once

#include "app/MainComponent.h"

// The program-wide look, set on the main component and as JUCE's default.
class MainComponent::Theme : public juce::LookAndFeel_V4
{
public:
    Theme();
};
