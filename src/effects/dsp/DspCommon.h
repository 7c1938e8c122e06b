#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>
#include <cmath>

// Small helpers shared by the effect processors.
namespace EffectDsp
{
    // The rate a processor works at: the given rate when it is a finite
    // number above 1000 Hz, else 48000 Hz.
    inline double workingRate (double rate) noexcept
    {
        return (std::isfinite (rate) && rate > 1000.0) ? rate : 48000.0;
    }

    // A setting that is not a finite number takes its default value.
    inline float finiteOr (float value, float fallback) noexcept
    {
        return std::isfinite (value) ? value : fallback;
    }

    inline double clampTo (float value, float fallback, double lo, double hi) noexcept
    {
        return std::clamp ((double) finiteOr (value, fallback), lo, hi);
    }

    // The part of [start, start + count) that lies inside the buffer. A range
    // reaching outside the buffer is a caller's mistake, clipped here.
    struct SampleRange
    {
        int start = 0;
        int count = 0;
    };

    inline SampleRange clipRange (const juce::AudioBuffer<float>& buffer, int start, int count) noexcept
    {
        const int n = buffer.getNumSamples();
        if (count < 1)
            return {};
        jassert (start >= 0 && start <= n && count <= n - start);
        const long long begin = std::clamp<long long> (start, 0, n);
        const long long end = std::clamp<long long> ((long long) start + count, 0, n);
        if (end <= begin)
            return {};
        return { (int) begin, (int) (end - begin) };
    }

    template <typename T>
    inline bool allFinite (const T* values, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            if (! std::isfinite (values[i]))
                return false;
        return true;
    }
}

namespace EffectDsp
{
    // sin (2 pi x) for x in cycles, from a table with linear interpolation
    // (error below 5e-7): cheap enough for per-sample modulation. The table
    // is filled during static initialisation, never on the audio thread.
    struct SineTable
    {
        static constexpr int size = 4096;
        double values[size + 1];

        SineTable() noexcept
        {
            for (int i = 0; i <= size; ++i)
                values[i] = std::sin (6.283185307179586476925 * i / size);
        }
    };

    inline const SineTable sineTable;

    inline double sinCycles (double x) noexcept
    {
        x -= std::floor (x);
        const double pos = x * SineTable::size;
        int i = (int) pos;
        if (i >= SineTable::size)
            i = SineTable::size - 1;
        const double frac = pos - i;
        return sineTable.values[i] + frac * (sineTable.values[i + 1] - sineTable.values[i]);
    }
}
