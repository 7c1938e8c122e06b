#pragma once

// A fixed-length run of samples (a delay line, a ring, a capture buffer)
// that starts as zeros without anything writing them.
//
// Its memory comes from calloc: a large block arrives from the system as
// zero pages that are only backed by memory once they are first written, so
// sizing a state for the rate costs a system call, not a pass over every
// sample (the effect racks' lines are tens of megabytes together, most of
// it never played through). The buffer also remembers whether it can hold
// anything but zeros: clear() after a fresh allocation, or twice in a row,
// writes nothing.
//
// Any non-const access to the samples (data(), begin(), operator[]) counts
// as a write; keep no pointer into it across a clear(). allocateZeroed()
// allocates (never on the audio thread); clear() and every accessor are
// safe there.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace Dsp
{
    template <typename Sample>
    class ZeroedBuffer
    {
        static_assert (std::is_trivially_copyable_v<Sample>, "zero bytes must be a zero sample");

    public:
        ZeroedBuffer() = default;
        explicit ZeroedBuffer (std::size_t count) { allocateZeroed (count); }
        ~ZeroedBuffer() { std::free (samples); }

        ZeroedBuffer (const ZeroedBuffer& other) : ZeroedBuffer (other.count)
        {
            if (count > 0 && ! other.onlyZeros)
            {
                std::memcpy (samples, other.samples, count * sizeof (Sample));
                onlyZeros = false;
            }
        }
        ZeroedBuffer& operator= (const ZeroedBuffer& other)
        {
            if (this != &other)
            {
                ZeroedBuffer copy (other);
                swap (copy);
            }
            return *this;
        }
        ZeroedBuffer (ZeroedBuffer&& other) noexcept { swap (other); }
        ZeroedBuffer& operator= (ZeroedBuffer&& other) noexcept
        {
            ZeroedBuffer moved (std::move (other));
            swap (moved);
            return *this;
        }
        void swap (ZeroedBuffer& other) noexcept
        {
            std::swap (samples, other.samples);
            std::swap (count, other.count);
            std::swap (onlyZeros, other.onlyZeros);
        }

        // count zeros in fresh memory; the former samples are let go first.
        // Throws std::bad_alloc when the memory cannot be had.
        void allocateZeroed (std::size_t newCount)
        {
            std::free (samples);
            samples = nullptr;
            count = 0;
            onlyZeros = true;
            if (newCount == 0)
                return;
            samples = static_cast<Sample*> (std::calloc (newCount, sizeof (Sample)));
            if (samples == nullptr)
                throw std::bad_alloc();
            count = newCount;
        }

        // Every sample zero; writes only when something may have been written.
        void clear() noexcept
        {
            if (! onlyZeros && count > 0)
                std::memset (static_cast<void*> (samples), 0, count * sizeof (Sample));
            onlyZeros = true;
        }

        // Nothing has been able to write since the allocation or the last clear().
        bool holdsOnlyZeros() const noexcept { return onlyZeros; }

        std::size_t size() const noexcept { return count; }
        bool empty() const noexcept { return count == 0; }

        Sample* data() noexcept { onlyZeros = false; return samples; }
        const Sample* data() const noexcept { return samples; }
        Sample* begin() noexcept { onlyZeros = false; return samples; }
        Sample* end() noexcept { return samples + count; }
        const Sample* begin() const noexcept { return samples; }
        const Sample* end() const noexcept { return samples + count; }
        Sample& operator[] (std::size_t i) noexcept { onlyZeros = false; return samples[i]; }
        const Sample& operator[] (std::size_t i) const noexcept { return samples[i]; }

    private:
        Sample* samples = nullptr;
        std::size_t count = 0;
        bool onlyZeros = true;
    };
}
