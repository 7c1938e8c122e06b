#include "app/MainComponent.h"
#include "app/MainHelpers.h"

#include <algorithm>

void MainComponent::setupSampler()
{
    auto& sampler = samplePiano;
    sampler.setFolder (MainHelpers::dataFolder().getChildFile ("sampler"));
    sampler.setFormatManager (&formatManager);
    sampler.mapper.store (&samplerMapper);

    // "rollRecordsArp" reads as true when it was never stored.
    const auto session = MainHelpers::loadSession();
    sampler.rollRecordsArp.store (! session.hasProperty ("rollRecordsArp") || MainHelpers::sessionBool ("rollRecordsArp"));

    sampler.onNote = [this] (int note, float, bool isOn)
    {
        if (isOn)
            markLearnNote (note);
        // A take of the piano roll records what the Sampler plays.
        keyboardSynth.recordNoteEvent (note, isOn);
    };
    sampler.onStatus = [this] (const juce::String& text) { setStatus (text); };
    sampler.onClipDropped = [this] (const juce::String& id)
    {
        const int row = clipIndexById (id);
        if (row < 0)
            return;
        const auto& clip = clips[(size_t) row];
        if (! clip.hasAudio() || ! (clip.sampleRate >= 1000.0))
            return;
        // The clip's crop region, as a view of its audio.
        const int frames = clip.numSamples();
        const int first = std::clamp (clip.cropStart, 0, frames - 1);
        const int last = clip.cropEnd < 0 ? frames : std::clamp (clip.cropEnd, first + 1, frames);
        const juce::AudioBuffer<float> region (clip.audio->getArrayOfWritePointers(), clip.audio->getNumChannels(),
                                               first, last - first);
        samplePiano.loadFromBuffer (region, clip.name, clip.sampleRate);
    };

    setupSamplerPanel();
    sampler.loadState();
    sampler.setLevel (MainHelpers::sessionLevel ("samplerVolume", 1.0f, 1.9953f));
    // The racks were read before: hand the Sampler its arpeggiator.
    applyArpSettings (false);
}

void MainComponent::setSamplerLevel (float level)
{
    samplePiano.setLevel (level);
    MainHelpers::setSessionLevel ("samplerVolume", samplePiano.level.load(), 1.9953f);
}
