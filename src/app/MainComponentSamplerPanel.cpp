#include "app/MainComponent.h"
#include "clips/WaveStrip.h"
#include "ui/DrawingHelpers.h"

// The Sampler panel's share of the main component: the play-direction
// icons, the tempo for beat slicing, and the wave strip following the
// Sampler and its slices while its section is open and it is on.

void MainComponent::setupSamplerPanel()
{
    auto& sampler = samplePiano;
    sampler.setPlayIcons (MainHelpers::iconImage ("arrow-right-to-line.svg", false),
                          MainHelpers::iconImage ("arrow-left-to-line.svg", false),
                          MainHelpers::iconImage ("arrow-left-right.svg", false));
    sampler.getTempo = [this] { return tempo; };
    sampler.onChanged = [this]
    {
        if (! samplerBusy)
            showSamplerWhenOn();
    };
    // Slices of a Sampler that is on show over its sample on the strip while
    // its section is open; with Slice off the marks go.
    sampler.onSlicesChanged = [this]
    {
        if (samplePiano.slicing && samplePiano.on.load() && isSectionOpen (sectionSampler))
        {
            if (! samplerBusy)
            {
                waveShowsSampler = true;
                showSamplerWave();
            }
        }
        else if (waveSourceKey == "sampler" && waveStrip != nullptr)
        {
            waveStrip->setMarks ({});
        }
    };
    sampler.onPowerChanged = [this] (bool isOn)
    {
        if (isOn)
            showSamplerWhenOn();
        else if (waveShowsSampler)
        {
            waveShowsSampler = false;
            waveSourceKey = {};
            refreshWave();
        }
        resized();
        setStatus (isOn ? "Sampler on." : "Sampler off. The wave shows the clip.");
    };
}

void MainComponent::showSamplerWhenOn()
{
    if (! isSectionOpen (sectionSampler) || ! samplePiano.on.load())
        return;
    waveShowsSampler = true;
    showSamplerWave();
}
