#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's single content component: owns every panel and part of the
// program and wires them together.
class MainComponent : public juce::Component
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Shows a message in the status line; messages that read like failures
    // are also written to the log as errors.
    void setStatus (const juce::String& text);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
