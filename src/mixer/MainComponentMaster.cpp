/*
 * Joins the master section's panels to the engine's chain. A change reported by the chain panel
 * goes to masterSettings, the engine and the session together, and from there to the target and
 * imager shown by the other two panels. Those panels hand their own changes to the chain panel,
 * which keeps one set of settings in charge.
 */
#include "app/MainComponent.h"
#include "app/MainHelpers.h"
#include "mixer/ChainPanel.h"
#include "mixer/LufsPanel.h"
#include "mixer/MasterPanel.h"
#include "mixer/ScopePanel.h"

void MainComponent::applyMasterSettings (const MasterSettings& settings)
{
    masterSettings = settings;
    engine.masterChain.setSettings (settings);
    MainHelpers::setSessionString ("masterChain", masterSettingsToString (settings));
}

void MainComponent::restoreMasterChain()
{
    chainPanel = std::make_unique<ChainPanel>();
    lufsPanel = std::make_unique<LufsPanel>();
    if (scopePanel == nullptr)
        setupScopePanel();
    masterPanel = std::make_unique<MasterPanel> (*chainPanel, *lufsPanel, *scopePanel);

    masterSettings = masterSettingsFromString (MainHelpers::sessionString ("masterChain"));
    chainPanel->setSettings (masterSettings);
    lufsPanel->setTarget (chainPanel->settings.lufsTarget);
    // Taken from the panel and not from masterSettings, so the engine runs exactly what the panel
    // holds.
    engine.masterChain.setSettings (chainPanel->settings);
    scopePanel->setImager (chainPanel->settings.imager);
    chainPanel->meterSource = &engine.masterChain;
    lufsPanel->meterSource = &engine.masterChain;
    scopePanel->meterSource = &engine.masterChain;

    // Set only after the restore above, so loading the settings cannot write the session back
    // through this callback.
    chainPanel->onChange = [this] (const MasterSettings& settings) {
        applyMasterSettings (settings);
        lufsPanel->setTarget (settings.lufsTarget);
        scopePanel->setImager (settings.imager);
    };
    scopePanel->onChange = [this] (const ImagerSettings& imager) { chainPanel->setImager (imager); };
    lufsPanel->onTargetChange = [this] (float target) { chainPanel->setLufsTarget (target); };
    lufsPanel->onMatch = [this] (float dB) { matchLoudness (dB); };
}

void MainComponent::matchLoudness (float dB)
{
    if (chainPanel == nullptr)
        return;
    // The status shows the change pushLimiterGain returns, which need not be the dB asked for.
    if (const auto change = chainPanel->pushLimiterGain (dB))
        setStatus ("Match: the Chain's Limiter pushed " + juce::String (*change == 0.0f ? 0.0f : *change, 1) + " dB toward the target.");
    else
        setStatus ("Match: the Chain is full, so no Limiter could be added.");
}
