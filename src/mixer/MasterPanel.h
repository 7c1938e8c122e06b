#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ChainPanel;
class LufsPanel;

// The master section: three tab buttons over the chain, loudness and imager
// panels, one shown at a time. The panels belong to the main component; this
// only shows them. Always starts on "Chain". Message thread only.
class MasterPanel : public juce::Component
{
public:
    MasterPanel (ChainPanel& chain, LufsPanel& lufs, juce::Component& imager);
    ~MasterPanel() override;

    juce::TextButton chainTab { "Chain" }, lufsTab { "LUFS" }, imagerTab { "Imager" };
    int shownTab = 0;

    void selectTab (int index);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Component::SafePointer<juce::Component> panels[3];
};
