#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// The "info" icon left of the status text.
class StatusMark : public juce::Component
{
public:
    StatusMark();
    ~StatusMark() override;
    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<juce::Drawable> drawable;
};
