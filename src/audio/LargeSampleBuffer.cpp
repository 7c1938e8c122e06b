/*
 * Gives long sample buffers one block of memory aligned to 2 MiB and short ones an ordinary
 * juce::AudioBuffer, both behind the same shared pointer type. The copy function builds on the
 * allocator and, since new memory is not cleared, writes each sample of the result either from the
 * source or as zero.
 */
#include "audio/LargeSampleBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <sys/mman.h>

namespace MainHelpers
{
    namespace
    {
        constexpr size_t largePage = (size_t) 2 << 20;

        struct FreeBlock
        {
            void operator() (void* p) const noexcept { std::free (p); }
        };

        // The block is declared first so that it outlives the buffer referring to it.
        struct LargeBlockBuffer
        {
            std::unique_ptr<void, FreeBlock> block;
            juce::AudioBuffer<float> buffer;
        };
    }

    std::shared_ptr<juce::AudioBuffer<float>> makeLargeSampleBuffer (int channels, int samples)
    {
        channels = std::max (0, channels);
        samples = std::max (0, samples);
        if (channels < 1 || samples < (1 << 18))
            return std::make_shared<juce::AudioBuffer<float>> (channels, samples);

        // Each channel starts on a 64-byte line; the whole block is whole large pages.
        const size_t stride = ((size_t) samples + 15) & ~(size_t) 15;
        // aligned_alloc wants a size that is a multiple of the alignment. Two channels of 300000
        // samples need 2400000 bytes and get 4194304, two large pages.
        const size_t bytes = ((size_t) channels * stride * sizeof (float) + largePage - 1) & ~(largePage - 1);
        void* memory = std::aligned_alloc (largePage, bytes);
        if (memory == nullptr)
            throw std::bad_alloc();
        ::madvise (memory, bytes, MADV_HUGEPAGE);

        auto owner = std::make_shared<LargeBlockBuffer>();
        owner->block.reset (memory);
        std::vector<float*> starts ((size_t) channels);
        for (int c = 0; c < channels; ++c)
            starts[(size_t) c] = static_cast<float*> (memory) + (size_t) c * stride;
        owner->buffer.setDataToReferTo (starts.data(), channels, samples);
        // The returned pointer addresses the buffer but shares ownership of the whole
        // LargeBlockBuffer, so the memory is freed with the last copy of it.
        return { owner, &owner->buffer };
    }

    std::shared_ptr<juce::AudioBuffer<float>> copyIntoLargeSampleBuffer (const juce::AudioBuffer<float>& source,
                                                                        int start, int length, int channels)
    {
        const int n = source.getNumSamples();
        channels = std::max (channels, source.getNumChannels());
        auto out = makeLargeSampleBuffer (channels, length);
        start = std::clamp (start, 0, n);
        // Taking 300 samples from 900 on out of 1000 copies 100 and leaves 200 to be zeroed. A
        // start past the end copies nothing.
        const int copied = source.hasBeenCleared() ? 0 : std::clamp (n - start, 0, length);
        for (int c = 0; c < channels; ++c)
        {
            float* to = out->getWritePointer (c);
            if (c < source.getNumChannels() && copied > 0)
                juce::FloatVectorOperations::copy (to, source.getReadPointer (c, start), copied);
            // Channels the source lacks are zeroed from their first sample.
            const int from = c < source.getNumChannels() ? copied : 0;
            if (from < length)
                juce::FloatVectorOperations::clear (to + from, length - from);
        }
        return out;
    }
}
