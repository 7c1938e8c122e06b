#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Small helpers shared by the effect processors.
namespace EffectDsp
{
    // The rate a processor works at: the given rate when it is a finite
    // number above 1000 Hz, else 48000 Hz.
    inline double workingRate (double rate) noexcept
    {
        return (std::isfinite (rate) && rate > 1000.0) ? rate : 48000.0;
    }

    // Whether every one of n samples is +0 or -0 (a NaN or infinity is not).
    inline bool allZero (const float* x, int n) noexcept
    {
        std::uint32_t bits = 0;
        for (int i = 0; i < n; ++i)
        {
            std::uint32_t u;
            std::memcpy (&u, x + i, sizeof u);
            bits |= u & 0x7fffffffu;
        }
        return bits == 0;
    }

    // Whether each of n samples is smaller than the limit in magnitude (a
    // NaN or infinity is not).
    inline bool allBelow (const float* x, int n, float limit) noexcept
    {
        int over = 0;
        for (int i = 0; i < n; ++i)
            over += ! (std::abs (x[i]) < limit) ? 1 : 0;
        return over == 0;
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

    // Whether the units skip work over silence that cannot change their
    // output (on unless a test compares with the full computation).
    inline std::atomic<bool> silenceShortcuts { true };

    // The value is +0 (all bits clear; -0 is not).
    inline bool isPlusZero (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits == 0;
    }

    // Every value holds +0.
    inline bool allPlusZero (const float* values, int count) noexcept
    {
        std::uint32_t any = 0;
        for (int i = 0; i < count; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, values + i, sizeof (bits));
            any |= bits;
        }
        return any == 0;
    }

    // Every sample of channels 0 .. channels - 1 over the region holds +0.
    inline bool allPlusZero (const juce::AudioBuffer<float>& buffer, int start, int count, int channels) noexcept
    {
        for (int c = 0; c < channels; ++c)
            if (! allPlusZero (buffer.getReadPointer (c, start), count))
                return false;
        return true;
    }

    // Runs a unit over samples start .. start + count - 1 (run (first, n)
    // processes n samples from first). Its output and next state depend only
    // on its state and the input, and `snapshot` copies all of that state
    // as one plain value. Over input that is +0 throughout, the first sample
    // runs; when it gave +0 and left the state as it was, bit for bit, every
    // later sample would do exactly the same, so they are left as they are
    // (+0). Otherwise, and over any other input, every sample runs.
    template <typename Snapshot, typename Run>
    inline void runOverSilence (juce::AudioBuffer<float>& buffer, int start, int count, int channels,
                                Snapshot&& snapshot, Run&& run) noexcept
    {
        if (count < 2 || ! silenceShortcuts.load (std::memory_order_relaxed) || ! allPlusZero (buffer, start, count, channels))
        {
            run (start, count);
            return;
        }
        const auto before = snapshot();
        run (start, 1);
        const auto after = snapshot();
        static_assert (std::is_trivially_copyable_v<std::decay_t<decltype (before)>>);
        if (std::memcmp (&before, &after, sizeof (before)) == 0 && allPlusZero (buffer, start, 1, channels))
            return;
        run (start + 1, count - 1);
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

    // x - floor (x), with the floor's work skipped where it is 0 or 1 (the
    // same bits: +0 and everything else take the full form).
    inline double wrapCycles (double x) noexcept
    {
        if (x > 0.0 && x < 1.0)
            return x;
        if (x >= 1.0 && x < 2.0)
            return x - 1.0;
        return x - std::floor (x);
    }

    inline double sinCycles (double x) noexcept
    {
        x = wrapCycles (x);
        const double pos = x * SineTable::size;
        int i = (int) pos;
        if (i >= SineTable::size)
            i = SineTable::size - 1;
        const double frac = pos - i;
        return sineTable.values[i] + frac * (sineTable.values[i + 1] - sineTable.values[i]);
    }
}
