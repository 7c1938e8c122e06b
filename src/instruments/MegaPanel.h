#pragma once

#include "instruments/MegaSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The editor of the "Mega" settings: a working copy of the record, handed
// whole to the host at every change. Message thread only.
class MegaPanel : public juce::Component
{
public:
    MegaPanel();

    std::function<void()> onBeginChange;
    std::function<void (const Mega::Settings&)> onChange;
    std::function<void()> onEndChange;
    Mega::Settings settings {};

    void refreshControls();
    void resized() override;
    void paint (juce::Graphics&) override;
};
