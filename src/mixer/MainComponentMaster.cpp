#include "app/MainComponent.h"
#include "app/MainHelpers.h"

void MainComponent::applyMasterSettings (const MasterSettings& settings)
{
    masterSettings = settings;
    engine.masterChain.setSettings (settings);
    MainHelpers::setSessionString ("masterChain", masterSettingsToString (settings));
}

void MainComponent::restoreMasterChain()
{
    masterSettings = masterSettingsFromString (MainHelpers::sessionString ("masterChain"));
    engine.masterChain.setSettings (masterSettings);
}
