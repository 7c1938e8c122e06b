#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>

namespace MainHelpers
{
    // A channels x samples buffer whose samples are NOT cleared: the caller
    // writes every one of them. Buffers of a megabyte or more per channel sit
    // in one block asked to be on large pages, which spares a page fault per
    // 4 KiB when the buffer is first written. The block lives as long as the
    // returned pointer; resizing the buffer larger moves it to JUCE's own heap
    // block as usual.
    std::shared_ptr<juce::AudioBuffer<float>> makeLargeSampleBuffer (int channels, int samples);

    // A new buffer holding `length` samples of `source` from `start` on, with
    // at least `channels` channels; whatever the source does not cover (or all
    // of it, when the source is marked silent) is zero.
    std::shared_ptr<juce::AudioBuffer<float>> copyIntoLargeSampleBuffer (const juce::AudioBuffer<float>& source,
                                                                        int start, int length, int channels);
}
