#include "app/MainComponent.h"

MainComponent::MainComponent()
{
    setSize (1280, 800);
}

MainComponent::~MainComponent() = default;

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff101114));
}

void MainComponent::resized() {}
