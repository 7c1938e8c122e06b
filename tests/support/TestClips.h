#pragma once

#include "clips/Clip.h"
#include "support/AudioTestTools.h"

#include <memory>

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
}
