#pragma once

#include "audio/AudioFileHelpers.h"

#include <optional>

namespace MainHelpers
{
    // Encoder delay and padding of an MP3 from its LAME/Info tag, in frames
    // to drop at the start and at the end.
    struct Mp3GaplessInfo
    {
        int delay = 0;
        int padding = 0;
    };
    std::optional<Mp3GaplessInfo> readMp3GaplessInfo (const void* bytes, size_t size);

    // The decoded MP3 without its encoder delay and padding: a new buffer,
    // or the same pointer when nothing is to be dropped.
    SharedAudio trimMp3Gaps (const SharedAudio& buffer, const void* bytes, size_t size);
    // The same cut made in the buffer itself (for a buffer no one else
    // holds yet); false when nothing was dropped.
    bool trimMp3GapsInPlace (juce::AudioBuffer<float>& buffer, const void* bytes, size_t size);

    // An MP3 reader's samples without the encoder delay and padding its
    // LAME/Info tag names (`head` holds the file's first bytes): the same
    // samples as trimMp3Gaps (readAllSamples (...)), decoded straight into
    // a buffer of the kept length when the stream states its frame count.
    SharedAudio readMp3WithoutGaps (juce::AudioFormatReader& reader, int chunk, juce::int64 cap,
                                    const void* head, size_t headSize);
}
