/*
 * Turns a rendered buffer into a ready clip: it checks the input, finds a free name, moves the
 * samples into the clip, then saves the list and refreshes the views. The result is the new clip's
 * id, or empty when nothing was added.
 */
#include "app/MainComponent.h"

#include <algorithm>

// A rendered buffer becomes a new clip at the end of the clip list.

juce::String MainComponent::addBouncedClip (const juce::String& name, juce::AudioBuffer<float> buffer, bool report,
                                            double rate)
{
    // Written as a negation so that a NaN rate is refused too.
    if (! (rate >= 1000.0) || buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1)
    {
        if (report)
            setStatus ("Nothing to bounce.");
        return {};
    }

    const auto taken = [this] (const juce::String& candidate)
    {
        for (const auto& c : clips)
            if (c.name == candidate)
                return true;
        return false;
    };
    // With "Mix" and "Mix 2" listed, a new "Mix" becomes "Mix 3"; past 99 the name stays as given.
    auto unique = name;
    if (taken (name))
        for (int n = 2; n <= 99; ++n)
            if (! taken (name + " " + juce::String (n)))
            {
                unique = name + " " + juce::String (n);
                break;
            }

    Clip clip;
    clip.id = "bounce-" + juce::Uuid().toString();
    clip.name = unique;
    clip.description = unique;
    clip.status = "ready";
    clip.sampleRate = rate;
    clip.bitDepth = 32;
    clip.bitFloat = true;
    clip.channels = std::max (1, buffer.getNumChannels());
    clip.seconds = buffer.getNumSamples() / rate;
    clip.kind = clip.seconds < 5.0 ? "short" : (clip.seconds < 30.0 ? "medium" : "long");
    clip.cropStart = 0;
    clip.cropEnd = buffer.getNumSamples();
    // Takes over the samples, so the buffer's size must be read before this.
    clip.audio = std::make_shared<juce::AudioBuffer<float>> (std::move (buffer));
    quickAnalyzeClip (clip);
    const auto id = clip.id;
    clips.push_back (std::move (clip));
    saveClipList();
    refreshClipViews();
    if (report)
        setStatus ("Bounced " + unique + " to the clip list.");
    return id;
}
