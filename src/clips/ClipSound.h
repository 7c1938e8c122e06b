#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace MainHelpers
{
    // A copy that sounds in both ears: one channel is doubled to two; then
    // when the loudest channel peaks at 0.002 or more, every channel under
    // 2 % of that peak takes the loudest channel's samples. Empty buffers
    // come back as plain copies.
    juce::AudioBuffer<float> toBothEars (const juce::AudioBuffer<float>& source);
}
