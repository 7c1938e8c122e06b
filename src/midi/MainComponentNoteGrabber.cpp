#include "app/MainComponent.h"
#include "clips/MainHelpersAnalysis.h"

void MainComponent::setupNoteGrabber()
{
    noteGrabberPanel.tempoFn = [] (const juce::AudioBuffer<float>& audio, double rate)
    {
        return MainHelpers::estimateTempo (audio, 0, audio.getNumSamples(), rate, 60.0);
    };
    noteGrabberPanel.onStatus = [this] (const juce::String& text) { setStatus (text); };
}
