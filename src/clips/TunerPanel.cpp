#include "clips/TunerPanel.h"

MainComponent::TunerPanel::TunerPanel()
{
    onButton.setClickingTogglesState (true);
    onButton.setToggleState (true, juce::dontSendNotification);
    onButton.onClick = [this]
    {
        const bool on = onButton.getToggleState();
        onButton.setButtonText (on ? "On" : "Off");
        if (onToggle)
            onToggle (on);
    };
    addAndMakeVisible (onButton);
}

MainComponent::TunerPanel::~TunerPanel() = default;

void MainComponent::TunerPanel::setOn (bool on)
{
    onButton.setToggleState (on, juce::dontSendNotification);
    onButton.setButtonText (on ? "On" : "Off");
}

void MainComponent::TunerPanel::setReading (const juce::String& note, const juce::String& key, double midi)
{
    noteText = note;
    keyText = key;
    midiNote = midi;
    repaint();
}

void MainComponent::TunerPanel::reset()
{
    setReading ({}, {}, -1.0);
}
