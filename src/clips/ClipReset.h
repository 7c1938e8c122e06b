#pragma once

#include "clips/Clip.h"

// What a clip's Reset gives back: the sound settings, devices, region and
// edits at their defaults, while the audio, identity, texts, tags, tempo,
// key and files stay.
namespace ClipReset
{
    // True when every setting a reset gives back already has its default
    // (levels within a hair of it count).
    bool isAtDefaults (const Clip& c);

    // Every setting a reset covers back at the clip's default.
    void giveDefaults (Clip& c);
}
