#pragma once

#include "audio/OutputLevel.h"

#include <memory>

// Small helpers of the engine tests. The engine is large: tests keep it on
// the heap.
namespace EngineTest
{
    inline std::unique_ptr<OutputLevel> makeEngine() { return std::make_unique<OutputLevel>(); }

    // A shared one-channel buffer of silence.
    inline SharedAudioBuffer silence (int length)
    {
        auto b = std::make_shared<juce::AudioBuffer<float>> (1, length);
        b->clear();
        return b;
    }
}
