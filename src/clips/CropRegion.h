#pragma once

#include "clips/Clip.h"

#include <algorithm>

namespace MainHelpers
{
    // The clip's crop region resolved against its audio: a start inside it,
    // at least one sample and one channel. The clip must have an audio buffer.
    struct CropRegion
    {
        int start, length, channels;
    };

    inline CropRegion resolveCropRegion (const Clip& clip)
    {
        const int n = clip.audio->getNumSamples();
        const int start = clip.cropStart < 0 ? 0 : std::min (clip.cropStart, std::max (n - 1, 0));
        const int end = clip.cropEnd < 0 ? n : std::clamp (clip.cropEnd, std::min (start + 1, n), n);
        return { start, std::max (1, end - start), std::max (1, clip.audio->getNumChannels()) };
    }

    // The crop region is less than the whole sound: it starts after the
    // first sample or ends before the last. False for a clip without audio.
    inline bool cropsSomething (const Clip& clip)
    {
        const int n = clip.numSamples();
        if (n <= 0)
            return false;
        const auto region = resolveCropRegion (clip);
        return region.start > 0 || region.start + region.length < n;
    }
}
