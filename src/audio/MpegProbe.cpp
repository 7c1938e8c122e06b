#include "audio/MpegProbe.h"

#include <algorithm>
#include <cstring>

namespace MainHelpers
{

namespace
{
    constexpr size_t probeWindow = 65536;

    struct MpegHeader
    {
        int frameSamples = 1152;
        size_t offset = 0;
        bool found = false;
    };

    // Where the audio starts after an ID3v2 tag at the start of the bytes
    // (its declared size, plus the footer a version 2.4 tag may carry); 0
    // when there is no tag.
    juce::int64 id3TagEnd (const juce::uint8* b, size_t length)
    {
        if (b == nullptr || length <= 9 || b[0] != 'I' || b[1] != 'D' || b[2] != '3' || b[3] == 0xFF)
            return 0;
        const juce::int64 tagSize = ((juce::int64) (b[6] & 0x7F) << 21) | ((juce::int64) (b[7] & 0x7F) << 14)
                                  | ((juce::int64) (b[8] & 0x7F) << 7) | (juce::int64) (b[9] & 0x7F);
        const bool footer = b[3] == 4 && (b[5] & 0x10) != 0;
        return tagSize + (footer ? 20 : 10);
    }

    // The first valid frame header at or after `from` and before `to`.
    MpegHeader scanFrames (const juce::uint8* b, size_t from, size_t to)
    {
        MpegHeader result;

        for (size_t i = from; i + 3 < to; ++i)
        {
            if (b[i] != 0xFF || b[i + 1] < 0xE0)
                continue;

            const int v = (b[i + 1] >> 3) & 3;
            const int layer = (b[i + 1] >> 1) & 3;
            const int t = b[i + 2];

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

    // The window after the leading tag, read from a stream: its first frame
    // header and the bytes to look for a frame-count header in.
    struct StreamProbe
    {
        MpegHeader header;
        std::vector<juce::uint8> bytes;
    };

    StreamProbe probeStream (juce::InputStream& in)
    {
        StreamProbe probe;
        const auto saved = in.getPosition();
        juce::uint8 head[10] {};
        juce::int64 start = 0;
        if (in.setPosition (0) && in.read (head, (int) sizeof (head)) == (int) sizeof (head))
            start = id3TagEnd (head, sizeof (head));

        const auto total = in.getTotalLength();
        if (total < 0 || start < total)
        {
            probe.bytes.resize (probeWindow);
            int got = 0;
            if (in.setPosition (start))
                got = std::max (0, in.read (probe.bytes.data(), (int) probeWindow));
            probe.bytes.resize ((size_t) got);
            probe.header = scanFrames (probe.bytes.data(), 0, probe.bytes.size());
        }
        in.setPosition (saved);
        return probe;
    }
}

bool mp3HasFrameCount (juce::InputStream* in)
{
    if (in == nullptr)
        return false;
    const auto probe = probeStream (*in);
    if (! probe.header.found)
        return false;
    const auto* bytes = probe.bytes.data();
    const size_t end = std::min<size_t> (probe.bytes.size(), probe.header.offset + 200);
    for (size_t i = probe.header.offset + 4; i + 4 <= end; ++i)
        if (std::memcmp (bytes + i, "Xing", 4) == 0 || std::memcmp (bytes + i, "Info", 4) == 0
            || std::memcmp (bytes + i, "VBRI", 4) == 0)
            return true;
    return false;
}

int mp3FrameSamples (const void* data, size_t length)
{
    const auto* b = static_cast<const juce::uint8*> (data);
    if (b == nullptr || length <= 3)
        return 1152;
    const auto start = (size_t) std::min<juce::int64> (id3TagEnd (b, length), (juce::int64) length);
    return scanFrames (b, start, std::min (start + probeWindow, length)).frameSamples;
}

int mp3FrameSamples (juce::InputStream& in)
{
    return probeStream (in).header.frameSamples;
}

int fileMp3FrameSamples (const juce::File& file)
{
    if (! file.existsAsFile())
        return 1152;

    juce::FileInputStream in (file);
    return in.openedOk() ? mp3FrameSamples (in) : 1152;
}

juce::MemoryBlock fileMp3Head (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    const auto probe = probeStream (in);
    return { probe.bytes.data(), probe.bytes.size() };
}

juce::int64 correctedMp3Length (juce::int64 readerLength, int frameSamples)
{
    if (readerLength >= 1152 && readerLength % 1152 == 0 && frameSamples != 1152 && frameSamples > 0)
        return readerLength / 1152 * frameSamples;
    return readerLength;
}

}
