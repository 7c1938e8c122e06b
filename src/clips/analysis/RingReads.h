#pragma once

#include "audio/OutputLevelTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Lock-free reads of an analysis ring on the message thread: the count is
// taken with acquire order and the newest samples ending at it are copied;
// samples the audio thread overwrites during the copy are accepted.
namespace RingReads
{
    inline std::uint32_t count (const AnalysisRing& ring) noexcept
    {
        return ring.writeCount.load (std::memory_order_acquire);
    }

    // Copies the newest min(wanted, written, ring size) samples ending at
    // `written` into dest; returns how many.
    inline int copyNewest (const AnalysisRing& ring, std::uint32_t written, int wanted, float* dest) noexcept
    {
        const int n = (int) std::min<std::uint64_t> ({ (std::uint64_t) std::max (wanted, 0), (std::uint64_t) written,
                                                       (std::uint64_t) AnalysisRing::size });
        const std::uint32_t first = written - (std::uint32_t) n;
        for (int i = 0; i < n; ++i)
            dest[i] = ring.samples[(first + (std::uint32_t) i) & AnalysisRing::mask];
        return n;
    }

    // Root mean square of the last `n` values ending at data + count.
    inline float tailRms (const float* data, int count, int n) noexcept
    {
        n = std::min (n, count);
        if (n <= 0)
            return 0.0f;
        double sum = 0.0;
        for (int i = count - n; i < count; ++i)
            sum += (double) data[i] * data[i];
        return (float) std::sqrt (sum / n);
    }
}
