#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The Tempo section's holder: a plain black container that the layout fills.
class TempoPanel : public juce::Component
{
public:
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff000000)); }
};
