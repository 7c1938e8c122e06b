/*
 * Keeps the master chain's settings in step between the engine, the session store and the panels
 * that edit them, and moves the Limiter's gain when a loudness match is asked for. Start-up builds
 * the panels, loads the stored settings into them and the engine, and connects the callbacks last.
 * After that, edits in the scope and LUFS panels are handed to the chain panel, and its change
 * callback applies and stores the settings and updates the other two panels. A match works on
 * captured audio, so it needs the mix to have been played.
 */
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "mixer/ChainPanel.h"
#include "mixer/LoudnessMatch.h"
#include "mixer/LufsPanel.h"
#include "mixer/MasterPanel.h"
#include "mixer/ScopePanel.h"

#include <cmath>
#include <new>
#include <optional>

// The engine and the stored text get the same value; matchLoudness later tries the captured audio
// with masterSettings.
void MainComponent::applyMasterSettings (const MasterSettings& settings)
{
    masterSettings = settings;
    engine.masterChain.setSettings (settings);
    SettingsStore::setSessionString ("masterChain", masterSettingsToString (settings));
}

void MainComponent::restoreMasterChain()
{
    chainPanel = std::make_unique<ChainPanel>();
    lufsPanel = std::make_unique<LufsPanel>();
    // The scope may have been set up earlier, so it is made only when missing. MasterPanel is
    // handed all three panels by reference, so they must exist before it.
    if (scopePanel == nullptr)
        setupScopePanel();
    masterPanel = std::make_unique<MasterPanel> (*chainPanel, *lufsPanel, *scopePanel);

    masterSettings = masterSettingsFromString (SettingsStore::sessionString ("masterChain"));
    chainPanel->setSettings (masterSettings);
    lufsPanel->setTarget (chainPanel->settings.lufsTarget);
    // The engine gets the panel's own settings, so it runs what the panel holds. The callbacks are
    // connected further down, so this loading does not write the session again.
    engine.masterChain.setSettings (chainPanel->settings);
    scopePanel->setImager (chainPanel->settings.imager);
    // Up to 30 s (at 48 kHz) of what the meter hears, for Match.
    engine.masterChain.enableMatchCapture (48000 * 30);
    chainPanel->meterSource = &engine.masterChain;
    lufsPanel->meterSource = &engine.masterChain;
    scopePanel->meterSource = &engine.masterChain;

    chainPanel->onChange = [this] (const MasterSettings& settings) {
        applyMasterSettings (settings);
        lufsPanel->setTarget (settings.lufsTarget);
        scopePanel->setImager (settings.imager);
    };
    scopePanel->onChange = [this] (const ImagerSettings& imager) { chainPanel->setImager (imager); };
    lufsPanel->onTargetChange = [this] (float target) { chainPanel->setLufsTarget (target); };
    lufsPanel->onMatch = [this] (float dB) { matchLoudness (dB); };
    lufsPanel->onNothingToMatch = [this] { setStatus ("Play the mix, then press Match."); };
}

void MainComponent::matchLoudness (float dB)
{
    if (chainPanel == nullptr)
        return;
    // A copy is probed, so the panel's chain is untouched when no Limiter fits.
    auto room = chainPanel->settings;
    if (LoudnessMatch::limiterFor (room) < 0)
    {
        setStatus ("Match: the Chain is full, so no Limiter could be added.");
        return;
    }
    // The match is tried on what the meter heard: the gain the chain's
    // blocks add once it is on, and what the Limiter's ceiling takes back,
    // count as well as the meter's distance to the target. Without that
    // there is nothing to aim with, so nothing changes.
    std::optional<LoudnessMatch::Result> match;
    bool outOfMemory = false;
    // Trying settings on half a minute of a heavy chain takes a moment.
    juce::MouseCursor::showWaitCursor();
    try
    {
        juce::AudioBuffer<float> heard;
        engine.masterChain.copyMatchCapture (heard);
        if (heard.getNumSamples() > 0)
            match = LoudnessMatch::solve (heard, engine.sharedSampleRate.load(), masterSettings, dB, tempo);
    }
    catch (const std::bad_alloc&)
    {
        match.reset();
        outOfMemory = true;
    }
    juce::MouseCursor::hideWaitCursor();
    if (! match)
    {
        setStatus (outOfMemory ? "Match: there is not enough memory to try the Chain, so nothing changed."
                               : "Play the mix, then press Match.");
        return;
    }
    auto current = chainPanel->settings;
    const int index = LoudnessMatch::limiterFor (current);
    // The solved gain is a level, while pushLimiterGain takes a step: a solved 6 dB with the
    // Limiter already at 2 dB gives a push of 4 dB. A gain that is not finite counts as 0.
    const float push = match->gain - (index >= 0 && std::isfinite (current.blocks[(size_t) index].params[0])
                                          ? current.blocks[(size_t) index].params[0] : 0.0f);
    const auto change = chainPanel->pushLimiterGain (push);
    if (! change)
    {
        setStatus ("Match: the Chain is full, so no Limiter could be added.");
        return;
    }
    // Negative zero compares equal to zero, so it is swapped for plain zero and shows no minus
    // sign.
    const auto dbText = juce::String (*change == 0.0f ? 0.0f : *change, 1);
    if (! match->reached)
        setStatus ("Match: the target could not be reached. The Chain's Limiter pushed " + dbText
                   + " dB; the mix will read about " + juce::String (chainPanel->settings.lufsTarget + match->offBy, 1)
                   + " LUFS.");
    else
        setStatus ("Match: the Chain's Limiter pushed " + dbText + " dB toward the target.");
}
