#pragma once

#include "transport/AudioFileHelpers.h"

namespace MainHelpers
{
    // An MP3 reader's samples without the encoder delay and padding its
    // LAME/Info tag names (`head` holds the file's first bytes): the same
    // samples as trimMp3Gaps (readAllSamples (...)), decoded straight into
    // a buffer of the kept length when the stream states its frame count.
    SharedAudio readMp3WithoutGaps (juce::AudioFormatReader& reader, int chunk, juce::int64 cap,
                                    const void* head, size_t headSize);
}
