#include "app/MainComponent.h"
#include "mixer/MixerPanel.h"
#include "mixer/ScopePanel.h"

void MainComponent::setupScopePanel()
{
    if (scopePanel == nullptr)
        scopePanel = std::make_unique<ScopePanel>();
    scopePanel->meterSource = &engine.masterChain;
    scopePanel->setImager (masterSettings.imager);
    // The master section (restoreMasterChain) joins it to the chain panel.
}

void MainComponent::setupMixerPanel()
{
    mixerPanel = std::make_unique<MixerPanel> (*this);
    mixerPanel->refreshFaders();
}
