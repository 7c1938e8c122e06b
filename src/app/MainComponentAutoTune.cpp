/*
 * Keeps one applied copy of the voice tuning settings and hands each change of it to the engine
 * together with a scale. The stored text is parsed once at set-up; after that the panel's edits
 * come back through setAutoTune, which stores them and opens or releases the microphone when the
 * on switch flips. The status text reads the same applied copy.
 */
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "clips/TunerPanel.h"
#include "midi/AutoTunePanel.h"
#include "midi/PitchToolTexts.h"

// The Auto-Tune page's share of the main component: start-up, applying its
// settings to the engine with the microphone and the tuning scale, and the
// page's status line.

void MainComponent::setupAutoTune()
{
    AutoTuneSettings stored;
    autoTuneFromString (stored, SettingsStore::sessionString ("autoTune"));
    stored.on = false;   // never on at start, whatever was stored
    autoTuneApplied = stored;
    autoTunePanel = std::make_unique<AutoTunePanel>();
    autoTunePanel->settings = stored;
    autoTunePanel->refresh();

    autoTunePanel->onChange = [this] (const AutoTuneSettings& s) { setAutoTune (s, true); };
    autoTunePanel->heardNote = [this] { return engine.autoTuneState.detectedPitch.load(); };
    autoTunePanel->tunedNote = [this] { return engine.autoTuneState.targetPitch.load(); };
    autoTunePanel->statusText = [this] { return autoTuneStatusText(); };
    if (tunerPanel != nullptr)
        tunerPanel->showAutoTune (autoTunePanel.get(), tunerPanel->autoTuneShown);

    // Pushes the start values without storing them again. autoTuneApplied is already off here, so
    // neither the microphone nor the status line is touched.
    setAutoTune (autoTuneApplied, false);
}

// Gives either a copy of midiFxSettings or a plain scale with the chord, rule and octave fields
// zeroed. scaleOn is forced on in both cases, so a scale switched off in midiFxSettings still
// applies here.
MidiFxSettings MainComponent::autoTuneScale (const AutoTuneSettings& settings) const
{
    MidiFxSettings scale;
    if (settings.useMidiScale)
        scale = midiFxSettings;
    else
    {
        scale.rule = 0;
        scale.chordOn = false;
        scale.chordType = 0;
        scale.inversion = 0;
        scale.voicing = 0;
        scale.octave = 0;
        scale.key = settings.key;
        scale.scale = settings.scale;
        scale.customMask = settings.customMask;
    }
    scale.scaleOn = true;
    return scale;
}

void MainComponent::setAutoTune (const AutoTuneSettings& settings, bool save)
{
    const bool wasOn = autoTuneApplied.on;
    autoTuneApplied = settings;
    autoTuneApplied.concertA = (float) concertA;
    engine.setAutoTune (autoTuneApplied, autoTuneScale (autoTuneApplied));

    if (save)
        SettingsStore::setSessionString ("autoTune", autoTuneToString (autoTuneApplied));

    // Acts only when the switch flips: a new key while it stays on reaches the engine without
    // opening the microphone again.
    if (! wasOn && autoTuneApplied.on)
    {
        openMicInput (true);
        if (! micInputActive())
            setStatus ("Auto-Tune is on. Pick a microphone as the input to sing into, and use headphones.");
    }
    else if (wasOn && ! autoTuneApplied.on)
    {
        releaseMicIfUnused();
        setStatus ("Auto-Tune off.");
    }
}

juce::String MainComponent::autoTuneStatusText() const
{
    if (! autoTuneApplied.on)
        return "Turn it on to listen to the microphone.";
    if (! micInputActive())
        return "Pick a microphone as the input to sing into.";
    return "Listening to " + deviceChoice.inputChoice + ".";
}
