/*
 * Finds and measures MPEG audio frames in memory, streams and files. probeStream skips a leading
 * ID3v2 tag, reads one window after it and lets scanFrames pick the first valid header; the frame
 * size, the frame-count check and the file head all come from that probe. mp3Frames starts at the
 * same header and then steps from frame to frame through readFrameHeader, adding up bytes and
 * samples. The stream functions put the read position back before they return, so callers can go
 * on reading where they were.
 */
#include "audio/MpegProbe.h"
#include "audio/Mp3Frames.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace MainHelpers
{

namespace
{
    constexpr size_t probeWindow = 65536;

    struct MpegHeader
    {
        // The default doubles as the answer when no header is found, so callers can read
        // frameSamples without testing found.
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
        // Only a version 2.4 tag may carry the ten-byte footer; in other versions the same flag
        // bit adds nothing. A declared size of 257 ends at 267, or at 277 with the footer.
        const bool footer = b[3] == 4 && (b[5] & 0x10) != 0;
        return tagSize + (footer ? 20 : 10);
    }

    // The first valid frame header at or after `from` and before `to`.
    MpegHeader scanFrames (const juce::uint8* b, size_t from, size_t to)
    {
        MpegHeader result;

        // A header is four bytes, so the scan stops while i + 3 is still inside. The offset it
        // reports counts from b, not from `from`.
        for (size_t i = from; i + 3 < to; ++i)
        {
            if (b[i] != 0xFF || b[i + 1] < 0xE0)
                continue;

            const int v = (b[i + 1] >> 3) & 3;
            const int layer = (b[i + 1] >> 1) & 3;
            const int t = b[i + 2];

            // Rejects the reserved version, layer and sample rate, and the bit rate indexes 0 and
            // 15, which give no usable frame length. This weeds out many chance FF bytes.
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
        // A negative total means the length is unknown, so the read is tried anyway. A tag that
        // claims to reach the end or beyond leaves the probe empty, with no header found.
        if (total < 0 || start < total)
        {
            probe.bytes.resize (probeWindow);
            int got = 0;
            // A failed read may return a negative count; clamped to 0, it cannot turn into a huge
            // size in the resize below.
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
    // The marker's place depends on version and channel mode, so the 196 bytes after the four-byte
    // header are searched instead of computing one offset. A shorter window just ends the search
    // earlier.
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
    // The declared tag size may exceed the bytes at hand; clamping start to length then leaves an
    // empty scan and the default 1152.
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
    // The block takes its own copy of the bytes, since the probe's vector ends with this function.
    return { probe.bytes.data(), probe.bytes.size() };
}

namespace
{
    struct FrameHeader
    {
        int bytes = 0;
        int samples = 0;
        int rate = 0;
    };

    // The frame a four-byte header starts; bytes 0 when it is none.
    FrameHeader readFrameHeader (const juce::uint8* h)
    {
        static constexpr short kbps[5][16] = {
            { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 },  // MPEG-1 Layer I
            { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },     // MPEG-1 Layer II
            { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 },      // MPEG-1 Layer III
            { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 },     // MPEG-2/2.5 Layer I
            { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },          // MPEG-2/2.5 Layer II, III
        };
        static constexpr int rates[3] = { 44100, 48000, 32000 };
        FrameHeader f;
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
            return f;
        const int version = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        const int layer = (h[1] >> 1) & 3;    // 3 Layer I, 2 Layer II, 1 Layer III
        const int bitIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
        if (version == 1 || layer == 0 || bitIndex == 0 || bitIndex == 15 || rateIndex == 3)
            return f;
        const bool mpeg1 = version == 3;
        const int row = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
        const int bitRate = kbps[row][bitIndex] * 1000;
        // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it: 44100 becomes 22050 or 11025.
        f.rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
        if (layer == 3)
        {
            f.samples = 384;
            f.bytes = (12 * bitRate / f.rate + padding) * 4;
        }
        else
        {
            f.samples = layer == 2 || mpeg1 ? 1152 : 576;
            // MPEG-1 Layer III at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes,
            // or 418 with padding.
            f.bytes = f.samples / 8 * bitRate / f.rate + padding;
        }
        return f;
    }
}

Mp3Frames mp3Frames (juce::InputStream& in)
{
    Mp3Frames result;
    const auto saved = in.getPosition();
    const auto probe = probeStream (in);
    if (probe.header.found)
    {
        juce::uint8 head[10] {};
        juce::int64 pos = 0;
        if (in.setPosition (0) && in.read (head, (int) sizeof (head)) == (int) sizeof (head))
            pos = id3TagEnd (head, sizeof (head));
        // The probe's offset counts from the end of the tag, so the tag's length, read again
        // above, has to be added.
        pos += (juce::int64) probe.header.offset;
        const auto total = in.getTotalLength();
        juce::int64 samples = 0;
        int rate = 0;
        for (bool first = true;; first = false)
        {
            juce::uint8 h[4];
            if (! in.setPosition (pos) || in.read (h, 4) != 4)
                break;
            const auto frame = readFrameHeader (h);
            // No frame gives 0 bytes, which ends the walk here and keeps pos from standing still.
            // A changed sample rate ends it too, because the seconds are worked out from one rate.
            if (frame.bytes < 4 || (rate != 0 && frame.rate != rate))
                break;
            rate = frame.rate;
            // A last frame cut off by the end of the stream adds only the bytes present, though
            // its samples count in full.
            const auto length = total >= 0 ? std::min<juce::int64> (frame.bytes, total - pos) : (juce::int64) frame.bytes;
            bool counts = true;
            if (first)
            {
                // A frame-count header sits in the first frame, after the side information.
                const int within = std::min (frame.bytes, 200);
                std::vector<char> body ((size_t) within);
                in.setPosition (pos);
                const int got = in.read (body.data(), within);
                for (int i = 4; i + 4 <= got && counts; ++i)
                    counts = std::memcmp (body.data() + i, "Xing", 4) != 0 && std::memcmp (body.data() + i, "Info", 4) != 0
                             && std::memcmp (body.data() + i, "VBRI", 4) != 0;
            }
            if (counts)
            {
                result.bytes += length;
                samples += frame.samples;
            }
            // Steps by the full frame length, even for an uncounted first frame. Past the end, the
            // next four-byte read falls short and ends the loop.
            pos += frame.bytes;
        }
        // 1000 frames of 1152 samples at 44100 Hz make about 26.12 seconds. A stream with just a
        // frame-count header has no samples and reports 0 for both values.
        if (rate > 0 && samples > 0)
            result.seconds = (double) samples / rate;
        else
            result.bytes = 0;
    }
    in.setPosition (saved);
    return result;
}

Mp3Frames mp3Frames (const void* bytes, size_t length)
{
    if (bytes == nullptr || length == 0)
        return {};
    // The stream reads the caller's memory without copying it, so the bytes must stay valid until
    // the walk returns.
    juce::MemoryInputStream in (bytes, length, false);
    return mp3Frames (in);
}

Mp3Frames fileMp3Frames (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    // The walk seeks and reads four bytes per frame; the 64 KiB buffer serves many of those from
    // one file read.
    juce::BufferedInputStream buffered (in, 1 << 16);
    return mp3Frames (buffered);
}

juce::int64 correctedMp3Length (juce::int64 readerLength, int frameSamples)
{
    // A reader length of 115200 is 100 frames; at 576 samples each the result is 57600. A length
    // that is no multiple of 1152 was not counted that way and stays as it is.
    if (readerLength >= 1152 && readerLength % 1152 == 0 && frameSamples != 1152 && frameSamples > 0)
        return readerLength / 1152 * frameSamples;
    return readerLength;
}

}
