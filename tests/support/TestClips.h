#pragma once

#include "clips/Clip.h"
#include "support/AudioTestTools.h"

#include <memory>
#include <vector>

namespace TestTools
{
    // A mono clip of a sine tone named "Clip <id>", ready to play: the tests'
    // usual clip in the list.
    inline Clip toneClip (const juce::String& id, int samples = 800, double rate = 8000.0, double hz = 300.0,
                          float level = 0.5f)
    {
        Clip c;
        c.id = id;
        c.name = "Clip " + id;
        c.sampleRate = rate;
        c.channels = 1;
        c.status = "ready";
        c.audio = std::make_shared<juce::AudioBuffer<float>> (sine (1, samples, rate, hz, level));
        return c;
    }

    // Clips of a 330 Hz tone at 48 kHz, one per name (id "id-" and the
    // name), as a take leaves them before the list is stored: their audio
    // not yet on disk, their readings done (a start reads nothing again).
    inline std::vector<Clip> listedToneClips (const juce::StringArray& names, int samples, int channels = 1)
    {
        std::vector<Clip> clips;
        for (const auto& name : names)
        {
            Clip c;
            c.id = "id-" + name;
            c.name = name;
            c.sampleRate = 48000;
            c.channels = channels;
            c.audio = std::make_shared<juce::AudioBuffer<float>> (sine (channels, samples, 48000, 330));
            c.cropEnd = samples;
            c.audioDirty = true;
            c.analysisDetailed = true;
            clips.push_back (std::move (c));
        }
        return clips;
    }
}
