#pragma once

#include "clips/Clip.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

// The bits of a clip's fxWasOn and dynWasOn: the devices "All effects off"
// switched off there.
namespace ClipDevicesOff
{
    constexpr int reverb = 1, delay = 2, chorus = 4, harmonizer = 8;
    constexpr int compressor = 1, limiter = 2, gate = 4, deEsser = 8;

    // The FX blocks and harmonizer, and the Dynamics units, on now.
    int fxOn (const Clip& clip);
    int dynamicsOn (const Clip& clip);
}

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
    // crush, the glitch and gate, compressor, de-esser and limiter. The FX
    // and Dynamics units that were on are kept in fxWasOn and dynWasOn, for
    // those devices' On. True when any of them was on.
    bool switchClipDevicesOff (Clip& clip);
}
