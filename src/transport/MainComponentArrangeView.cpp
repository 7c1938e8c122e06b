#include "app/MainComponent.h"
#include "transport/ArrangeView.h"

// The main component's share of the arranger's panel: building it, the
// "Arrange" button that shows its section, and the refresh after tool commands.

void MainComponent::setupArrangeView()
{
    arrangeView = std::make_unique<ArrangeView> (*this);
    arrangeView->syncEditor();

    arrangeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
    arrangeButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff22282a));
    arrangeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9197a1));
    arrangeButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
    arrangeButton.setWantsKeyboardFocus (false);
    arrangeButton.setMouseClickGrabsKeyboardFocus (false);
    hintOnHover (arrangeButton, "Arrange. Eight tracks. Drop a clip on a track, then play. The levels are the track faders in Mixer.");
    // wire: the "Arrange" module button's place in the top bar (the device rows keep it hidden).
    arrangeButton.onClick = [this]
    {
        arrangeSectionShown = ! arrangeSectionShown;
        refreshArrangeButton();
        resized();
    };
}

void MainComponent::refreshArrangeView()
{
    if (arrangeView == nullptr)
        return;
    arrangeView->syncEditor();
    arrangeView->resized();
    arrangeView->repaint();
}
