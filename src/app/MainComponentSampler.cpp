#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "base/DataFolders.h"

void MainComponent::setupSampler()
{
    auto& sampler = samplePiano;
    sampler.setFolder (DataFolders::dataFolder().getChildFile ("sampler"));
    sampler.setFormatManager (&formatManager);
    sampler.mapper.store (&samplerMapper);

    // "rollRecordsArp" reads as true when it was never stored.
    const auto session = SettingsStore::loadSession();
    sampler.rollRecordsArp.store (! session.hasProperty ("rollRecordsArp") || SettingsStore::sessionBool ("rollRecordsArp"));

    sampler.onNote = [this] (int note, float, bool isOn)
    {
        if (isOn)
            markLearnNote (note);
        // A take of the piano roll records what the Sampler plays.
        keyboardSynth.recordNoteEvent (note, isOn);
    };
    sampler.onStatus = [this] (const juce::String& text) { setStatus (text); };
    // The piano roll's drop loads clips into the Sampler for both.
    sampler.onClipDropped = [this] (const juce::String& id)
    {
        if (keyboardSynth.onClipDrop)
            keyboardSynth.onClipDrop (id);
    };

    setupSamplerPanel();
    sampler.loadState();
    sampler.setLevel (SettingsStore::sessionLevel ("samplerVolume", 1.0f, 1.9953f));
    // The racks were read before: hand the Sampler its arpeggiator.
    applyArpSettings (false);
}

void MainComponent::setSamplerLevel (float level)
{
    samplePiano.setLevel (level);
    SettingsStore::setSessionLevel ("samplerVolume", samplePiano.level.load(), 1.9953f);
}
