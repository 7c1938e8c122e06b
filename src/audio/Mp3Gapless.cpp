/*
 * Reads the encoder delay and padding stored near the start of an MP3 and cuts that many samples
 * off its decoded audio. readMp3GaplessInfo parses the raw bytes, mp3GaplessCut turns the result
 * into a start and a kept length, and the two trim functions apply that cut to a new buffer or in
 * place.
 */
#include "audio/Mp3Gapless.h"

#include <algorithm>
#include <cstring>

namespace MainHelpers
{

std::optional<Mp3GaplessInfo> readMp3GaplessInfo (const void* data, size_t size)
{
    const auto* b = static_cast<const juce::uint8*> (data);
    if (b == nullptr || size < 64)
        return std::nullopt;

    size_t start = 0;
    if (b[0] == 'I' && b[1] == 'D' && b[2] == '3')
    {
        // The tag size is four bytes of seven bits each: 00 00 02 01 means 2 * 128 + 1 = 257, so
        // the scan starts at 267, or at 277 with a footer.
        const size_t tag = ((size_t) (b[6] & 0x7f) << 21) | ((size_t) (b[7] & 0x7f) << 14)
                           | ((size_t) (b[8] & 0x7f) << 7) | (size_t) (b[9] & 0x7f);
        start = tag + 10 + ((b[5] & 0x10) != 0 ? 10 : 0);
    }
    if (start >= size)
        return std::nullopt;
    const size_t end = std::min (size, start + (size_t) 65536);

    // The first valid Layer III header settles the result; only bytes that are no such header are
    // skipped. The furthest read ends 36 + 8 + 112 + 24 = 180 bytes after i, inside the 200 kept
    // free.
    for (size_t i = start; i + 200 < end; ++i)
    {
        if (b[i] != 0xff || b[i + 1] < 0xe0)
            continue;
        const int version = (b[i + 1] >> 3) & 3;   // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const int layer = (b[i + 1] >> 1) & 3;     // 1: Layer III
        const int bitrate = b[i + 2] >> 4;
        const int rateIndex = (b[i + 2] >> 2) & 3;
        if (layer != 1 || version == 1 || bitrate == 0 || bitrate == 15 || rateIndex == 3)
            continue;

        const bool mono = (b[i + 3] >> 6) == 3;
        const size_t side = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        size_t p = i + 4 + side;
        if (std::memcmp (b + p, "Xing", 4) != 0 && std::memcmp (b + p, "Info", 4) != 0)
            return std::nullopt;

        const juce::uint32 flags = ((juce::uint32) b[p + 4] << 24) | ((juce::uint32) b[p + 5] << 16)
                                   | ((juce::uint32) b[p + 6] << 8) | (juce::uint32) b[p + 7];
        // Each flag bit announces an optional field, so the encoder name moves with them: all four
        // set skip 112 bytes.
        p += 8;
        if (flags & 1) p += 4;
        if (flags & 2) p += 4;
        if (flags & 4) p += 100;
        if (flags & 8) p += 4;
        // The header sits at least 200 bytes before the end, which covers
        // every field read below.
        const char* encoder = reinterpret_cast<const char*> (b + p);
        if (std::memcmp (encoder, "LAME", 4) != 0 && std::memcmp (encoder, "Lavf", 4) != 0
            && std::memcmp (encoder, "Lavc", 4) != 0 && std::memcmp (encoder, "L3.9", 4) != 0)
            return std::nullopt;

        const auto* g = b + p + 21;
        // Two 12-bit numbers share three bytes: 24 03 E8 gives delay 0x240 = 576 and padding 0x3E8
        // = 1000.
        const int encoderDelay = (g[0] << 4) | (g[1] >> 4);
        const int encoderPadding = ((g[1] & 0x0f) << 8) | g[2];
        if (encoderDelay == 0)
            return std::nullopt;
        // The decoder's own 529 samples of delay push the audio later, so more goes at the start
        // and less at the end: 576 and 1000 become 1105 and 471.
        return Mp3GaplessInfo { encoderDelay + 529, encoderPadding > 528 ? encoderPadding - 529 : 0 };
    }
    return std::nullopt;
}

namespace
{
    // The frames the gapless cut keeps from where, or nothing.
    std::optional<std::pair<int, int>> mp3GaplessCut (int frames, const void* bytes, size_t size)
    {
        const auto info = readMp3GaplessInfo (bytes, size);
        if (! info || info->delay <= 0)
            return {};
        // With 100000 frames, delay 1105 and padding 471, 98424 remain. A result under 64,
        // negative ones included, means no cut.
        const int keep = frames - info->delay - info->padding;
        if (keep < 64)
            return {};
        return std::pair { info->delay, keep };
    }
}

SharedAudio trimMp3Gaps (const SharedAudio& buffer, const void* bytes, size_t size)
{
    if (buffer == nullptr)
        return buffer;
    const auto cutAt = mp3GaplessCut (buffer->getNumSamples(), bytes, size);
    if (! cutAt)
        return buffer;
    const auto [from, keep] = *cutAt;
    auto cut = std::make_shared<juce::AudioBuffer<float>> (buffer->getNumChannels(), keep);
    for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
        cut->copyFrom (ch, 0, *buffer, ch, from, keep);
    return cut;
}

bool trimMp3GapsInPlace (juce::AudioBuffer<float>& buffer, const void* bytes, size_t size)
{
    const auto cutAt = mp3GaplessCut (buffer.getNumSamples(), bytes, size);
    if (! cutAt)
        return false;
    const auto [from, keep] = *cutAt;
    // Shifting within the buffer spares a second buffer of the whole take
    // (and the page faults of filling it); shrinking keeps the memory.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        // The two ranges overlap whenever keep exceeds from, which memcpy does not allow.
        std::memmove (samples, samples + from, sizeof (float) * (size_t) keep);
    }
    buffer.setSize (buffer.getNumChannels(), keep, true, false, true);
    return true;
}

}
