#pragma once

#include "clips/Clip.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace MainHelpers
{
    // A copy that sounds in both ears: one channel is doubled to two; then
    // when the loudest channel peaks at 0.002 or more, every channel under
    // 2 % of that peak takes the loudest channel's samples. Empty buffers
    // come back as plain copies.
    juce::AudioBuffer<float> toBothEars (const juce::AudioBuffer<float>& source);

    // Writes FX device settings into the clip's FX fields: the slots, the
    // extras text (empty while every extra is at its default) and the shown
    // slot (1..3) with its mix and knobs.
    void storeClipFxSettings (Clip& clip, const FxSettings& fx, int shownSlot);

    // Switches every effect device of the clip off, each keeping its
    // settings for its own On: the EQ (its points keep their flags), the
    // reverb, delay, chorus and harmonizer, drive, amp, tape, exciter and
    // crush, the glitch and gate, compressor, de-esser and limiter. True
    // when any of them was on.
    bool switchClipDevicesOff (Clip& clip);
}
