#include "app/MainComponent.h"
#include "app/Log.h"

MainComponent::MainComponent()
{
    setSize (1280, 800);
    formatManager.registerBasicFormats();
    loadClipList();
}

MainComponent::~MainComponent()
{
    shuttingDown = true;
    saveClipList();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff101114));
}

void MainComponent::resized() {}

void MainComponent::setStatus (const juce::String& text)
{
    writeLogLine ("INFO", text);
}
