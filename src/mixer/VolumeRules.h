#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

// The rules of the volume dials and their speakers (page, preview, input,
// desktop, master): what counts as silence, the gain a dial hands the
// audio, and what a mute click remembers and brings back.
namespace VolumeRules
{
    constexpr double silent = 0.0005;      // at or below: silence
    constexpr float mostLevel = 1.9953f;   // +6 dB

    // The level an unmute brings back: the remembered one, else full.
    inline double restoredLevel (double remembered) { return remembered > silent ? remembered : 1.0; }

    // 0 when muted or silent (NaN too), else the volume (at most 1).
    inline float gainOf (double volume, bool muted)
    {
        return (muted || ! (volume > silent)) ? 0.0f : (float) std::min (volume, 1.0);
    }

    // A value a dial hands over: 0..1; anything else (NaN, infinities) keeps
    // the current one.
    inline double dialValue (double value, double current)
    {
        return std::isfinite (value) ? juce::jlimit (0.0, 1.0, value) : current;
    }

    // A speaker click: mutes, remembering the level, or unmutes. True when
    // the level is 0, so the caller brings back the remembered level instead.
    inline bool flipMute (double volume, bool& muted, double& last)
    {
        if (muted || volume <= silent)
        {
            muted = false;
            return volume <= silent;
        }
        last = volume;
        muted = true;
        return false;
    }
}
