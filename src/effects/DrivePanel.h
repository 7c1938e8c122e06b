#pragma once

#include "app/MainComponent.h"
#include "effects/ClipChip.h"
#include "effects/CompKnob.h"

// The Color device's editor. Only its target chip exists so far: the main
// component does not create it yet, and the device is edited nowhere else.
class MainComponent::DrivePanel : public juce::Component
{
public:
    MainComponent::ClipChip chip;
};
