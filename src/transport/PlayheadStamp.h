#pragma once

#include "audio/OutputLevel.h"

#include <atomic>
#include <cmath>

// Reading the preview's play position that the audio thread stamps once per
// block, and the easing that smooths the shown playhead towards it.
namespace MainHelpers
{
    // 1 - e^(-dt / 300): the share of a position error taken over dt ms.
    inline double playheadEase (double dtMs)
    {
        return 1.0 - std::exp (-std::max (dtMs, 0.0) / 300.0);
    }
}

// Lock-free read of the engine's stamp: up to four tries; false when the
// sequence stays odd or keeps changing, or no block has been stamped yet.
inline bool readPlayheadStamp (const OutputLevel& engine, double& position, double& timeMs)
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto before = engine.playheadSequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        const double p = engine.playheadSeconds.load (std::memory_order_relaxed);
        const double t = engine.playheadStampMs.load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        if (engine.playheadSequence.load (std::memory_order_relaxed) != before)
            continue;
        if (! (t > 0.0))
            return false;
        position = p;
        timeMs = t;
        return true;
    }
    return false;
}
