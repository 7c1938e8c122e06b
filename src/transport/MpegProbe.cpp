/*
 * Finds the first plausible MPEG audio frame header in a file's opening bytes and derives the
 * samples per frame from it. The same scan tells where to look for a frame-count tag, and the
 * frame size feeds the correction of a stream length. Without a header the frame size stays at
 * 1152.
 */
#include "transport/MpegProbe.h"

#include <algorithm>
#include <cstring>

namespace MainHelpers
{

namespace
{
    struct MpegHeader
    {
        int frameSamples = 1152;
        size_t offset = 0;
        bool found = false;
    };

    MpegHeader firstMpegHeader (const juce::uint8* b, size_t length)
    {
        MpegHeader result;

        if (b == nullptr || length <= 3)
            return result;

        size_t i = 0;
        size_t n = std::min<size_t> (length, 65536);

        if (length > 9 && b[0] == 'I' && b[1] == 'D' && b[2] == '3' && b[3] != 0xFF)
        {
            // The tag size holds seven bits per byte: 0, 0, 2, 1 gives 2 * 128 + 1 = 257, so with
            // the ten header bytes the scan starts at 267.
            const size_t tagSize = ((size_t) (b[6] & 0x7F) << 21) | ((size_t) (b[7] & 0x7F) << 14)
                                 | ((size_t) (b[8] & 0x7F) << 7) | (size_t) (b[9] & 0x7F);
            i = std::min (tagSize + 10, length);
            n = std::min (i + 65536, length);
        }

        if (i + 3 >= length)
            return result;

        for (; i + 3 < n; ++i)
        {
            if (b[i] != 0xFF || b[i + 1] < 0xE0)
                continue;

            const int v = (b[i + 1] >> 3) & 3;
            const int layer = (b[i + 1] >> 1) & 3;
            const int t = b[i + 2];

            // The sync bits also turn up in other data, so reserved version, layer and sample-rate
            // values, and bitrate indexes 0 and 15, reject the candidate.
            if (v == 1 || layer == 0 || (t >> 4) == 0 || (t >> 4) == 15 || ((t >> 2) & 3) == 3)
                continue;

            result.found = true;
            result.offset = i;
            if (layer == 3)
                result.frameSamples = 384;
            else if (layer == 1)
                result.frameSamples = v == 3 ? 1152 : 576;
            else
                result.frameSamples = 1152; // Layer II
            return result;
        }

        return result;
    }
}

bool mp3HasFrameCount (juce::InputStream* in)
{
    if (in == nullptr)
        return false;
    // The position is put back after the read, so the probe does not move the caller's stream.
    const auto saved = in->getPosition();
    juce::HeapBlock<juce::uint8> bytes (65536 + 16);
    in->setPosition (0);
    const int got = std::max (0, in->read (bytes.get(), 65536));
    in->setPosition (saved);

    const auto header = firstMpegHeader (bytes.get(), (size_t) got);
    if (! header.found)
        return false;
    const size_t end = std::min<size_t> ((size_t) got, header.offset + 200);
    for (size_t i = header.offset + 4; i + 4 <= end; ++i)
        if (std::memcmp (bytes.get() + i, "Xing", 4) == 0 || std::memcmp (bytes.get() + i, "Info", 4) == 0
            || std::memcmp (bytes.get() + i, "VBRI", 4) == 0)
            return true;
    return false;
}

int mp3FrameSamples (const void* data, size_t length)
{
    return firstMpegHeader (static_cast<const juce::uint8*> (data), length).frameSamples;
}

int fileMp3FrameSamples (const juce::File& file)
{
    if (! file.existsAsFile())
        return 1152;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return 1152;

    juce::HeapBlock<juce::uint8> bytes (65536);
    const auto got = in.read (bytes.get(), 65536);
    return got > 0 ? mp3FrameSamples (bytes.get(), (size_t) got) : 1152;
}

juce::int64 correctedMp3Length (juce::int64 readerLength, int frameSamples)
{
    // A length counted in 1152-sample frames is rescaled: 115200 is 100 frames, which at 576
    // samples each gives 57600.
    if (readerLength >= 1152 && readerLength % 1152 == 0 && frameSamples != 1152 && frameSamples > 0)
        return readerLength / 1152 * frameSamples;
    return readerLength;
}

}
