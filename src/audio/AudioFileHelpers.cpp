/*
 * Decodes whole sound files into shared float buffers and converts buffers between sample rates.
 * readAllSamples takes its starting length from readableLength, which bounds a WAV or AIFF length
 * by walking the file's chunks. readMp3WithoutGaps first tries to decode straight into a buffer of
 * the final size, and otherwise trims what readAllSamples returns. resampleToRate wraps
 * resampleSinc and turns an empty result into null, so callers test a SharedAudio for null to
 * learn of failure.
 */
#include "audio/AudioFileHelpers.h"
#include "audio/Mp3Gapless.h"
#include "audio/MpegProbe.h"
#include "audio/LargeSampleBuffer.h"
#include "audio/SincResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <vector>

namespace MainHelpers
{

bool isSoundFile (const juce::File& file)
{
    const auto ext = file.getFileExtension().toLowerCase();
    return ext == ".wav" || ext == ".aiff" || ext == ".aif" || ext == ".flac"
        || ext == ".ogg" || ext == ".mp3" || ext == ".opus";
}

namespace
{
    // The casts come before the shifts so that a top byte of 0x80 or more does not land in the
    // sign bit of an int. The bytes 10 00 00 00 (hex) read as 16 here and as 0x10000000 in be32.
    juce::uint32 le32 (const juce::uint8* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24); }
    juce::uint32 be32 (const juce::uint8* p) { return (juce::uint32) p[3] | ((juce::uint32) p[2] << 8) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[0] << 24); }

    // The byte offset where the sample data of a WAV or AIFF stream begins,
    // or -1 when the chunk walk does not find it.
    juce::int64 sampleDataStart (juce::InputStream& in, bool aiff)
    {
        const auto total = in.getTotalLength();
        juce::uint8 head[16];

        if (total < 12 || ! in.setPosition (0) || in.read (head, 12) != 12)
            return -1;

        juce::int64 pos = 12;

        // The count bounds the work on a file made of countless tiny chunks. The position moves on
        // by at least 8 each time, as the size is never negative.
        for (int guard = 0; guard < 4096 && pos + 8 <= total; ++guard)
        {
            if (! in.setPosition (pos) || in.read (head, 16) < 8)
                return -1;

            const juce::int64 size = aiff ? be32 (head + 4) : le32 (head + 4);

            if (! aiff && std::memcmp (head, "data", 4) == 0)
                return pos + 8;

            // SSND puts an offset and a block size, four bytes each, between its header and the
            // samples: a chunk at 12 with offset 0 has its samples at 28.
            if (aiff && std::memcmp (head, "SSND", 4) == 0)
                return pos + 16 + (juce::int64) be32 (head + 8);

            // Chunks are padded to an even length that the size does not count: one of 5 bytes at
            // 12 puts the next at 12 + 8 + 5 + 1 = 26.
            pos += 8 + size + (size & 1);
        }

        return -1;
    }

    // WAV and AIFF readers trust the header's data size and fill a short
    // file with silence: bound the length by what the stream holds.
    juce::int64 framesTheFileHolds (juce::AudioFormatReader& reader)
    {
        const auto name = reader.getFormatName().toLowerCase();
        const bool wav = name.contains ("wav");
        const bool aiff = name.contains ("aiff");

        // -1 means that no bound is known, whereas 0 means a file without a single whole frame.
        if ((! wav && ! aiff) || reader.input == nullptr)
            return -1;

        const int bytesPerFrame = (int) reader.numChannels * (int) (reader.bitsPerSample / 8);

        if (bytesPerFrame <= 0)
            return -1;

        auto& in = *reader.input;
        // The chunk walk moves the reader's own stream, so its position is put back afterwards.
        const auto saved = in.getPosition();
        const auto start = sampleDataStart (in, aiff);
        in.setPosition (saved);

        if (start < 0)
            return -1;

        // The division drops a partial last frame: 1046 bytes with data at 44 and 4 bytes per
        // frame give 250. An SSND offset past the end would make the result negative, hence the 0.
        return std::max<juce::int64> (0, (in.getTotalLength() - start) / bytesPerFrame);
    }
}

juce::int64 readableLength (juce::AudioFormatReader& reader, int chunk)
{
    // Written as a negation, the rate test also turns away NaN.
    if (reader.numChannels < 1 || chunk < 1 || ! (reader.sampleRate > 0))
        return 0;

    const bool isMp3 = reader.getFormatName().containsIgnoreCase ("mp3");
    juce::int64 d = isMp3 ? correctedMp3Length (reader.lengthInSamples, chunk) : reader.lengthInSamples;

    if (const auto held = framesTheFileHolds (reader); held >= 0)
        d = std::min (d, held);
    return d;
}

// Reads everything in one go if the reader allows it, else piece by piece, keeping what came
// before the first failure.
SharedAudio readAllSamples (juce::AudioFormatReader& reader, int chunk, juce::int64 cap, bool* outOfMemory)
{
    const int c = (int) reader.numChannels;

    if (c < 1 || chunk < 1 || ! (reader.sampleRate > 0))
        return {};

    const bool isMp3 = reader.getFormatName().containsIgnoreCase ("mp3");
    const juce::int64 d = readableLength (reader, chunk);

    if (d < 1 || d > cap || d > std::numeric_limits<int>::max())
        return {};

    try
    {
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (c, (int) d);
        juce::int64 got = 0;
        bool readInPieces = false;

        if (reader.read (buffer->getArrayOfWritePointers(), c, 0, (int) d))
        {
            got = d;
        }
        else
        {
            readInPieces = true;
            while (got < d)
            {
                const int n = (int) std::min<juce::int64> (chunk, d - got);
                float* ptrs[64];
                for (int ch = 0; ch < c && ch < 64; ++ch)
                    ptrs[ch] = buffer->getWritePointer (ch, (int) got);
                if (! reader.read (ptrs, std::min (c, 64), got, n))
                    break;
                got += n;
            }
        }

        // An MP3 without a frame-count header has a length guessed from its
        // size: go on in frame-size pieces for as long as the decoder delivers.
        if (isMp3 && got == d && ! mp3HasFrameCount (reader.input))
        {
            juce::AudioBuffer<float> piece (c, chunk);

            while (got + chunk <= cap && got + chunk <= std::numeric_limits<int>::max())
            {
                piece.clear();
                if (! reader.read (piece.getArrayOfWritePointers(), c, got, chunk))
                    break;

                if (got + chunk > buffer->getNumSamples())
                {
                    // Growing by half keeps the number of reallocations low over a long file, and
                    // the loop condition guarantees that the limited size still holds this piece.
                    const auto grown = std::min<juce::int64> ({ cap, (juce::int64) std::numeric_limits<int>::max(),
                                                                std::max<juce::int64> (got + chunk, buffer->getNumSamples() * 3 / 2) });
                    buffer->setSize (c, (int) grown, true, false, false);
                }

                for (int ch = 0; ch < c; ++ch)
                    buffer->copyFrom (ch, (int) got, piece, ch, 0, chunk);
                got += chunk;
                readInPieces = true;
            }
        }

        // Read to its end piece by piece, the MP3 decoder delivers 1152
        // samples of pure silence after the last real frame: they are not kept.
        if (isMp3 && readInPieces)
        {
            // A chunk of 1152 allows one drop and a chunk of 576 two; at least one chunk is left
            // in place.
            for (juce::int64 dropped = 0; dropped + chunk <= 1152 && got >= 2 * (juce::int64) chunk; dropped += chunk)
            {
                bool silent = true;
                // An empty Range is 0 to 0, so a single sample other than zero keeps the piece.
                for (int ch = 0; ch < c && silent; ++ch)
                    silent = buffer->findMinMax (ch, (int) (got - chunk), chunk) == juce::Range<float>();
                if (! silent)
                    break;
                got -= chunk;
            }
        }

        if (got < 1)
            return {};

        // The buffer can be longer than got after a failed read, growth or dropped silence.
        if (got != buffer->getNumSamples())
            buffer->setSize (c, (int) got, true, false, false);

        return buffer;
    }
    catch (const std::bad_alloc&)
    {
        // Only ever set to true here, so the caller must clear it beforehand.
        if (outOfMemory != nullptr)
            *outOfMemory = true;
        return {};
    }
}

SharedAudio readMp3WithoutGaps (juce::AudioFormatReader& reader, int chunk, juce::int64 cap, const void* head, size_t headSize)
{
    // With a frame count the length is known before decoding: the samples
    // the gapless tag keeps go straight into a buffer of their own size, and
    // the encoder delay and padding around them into a small scratch one.
    const int c = (int) reader.numChannels;
    const auto info = readMp3GaplessInfo (head, headSize);
    if (info && info->delay > 0 && c >= 1 && c <= 64 && chunk >= 1 && reader.sampleRate > 0
        && mp3HasFrameCount (reader.input))
    {
        const auto d = correctedMp3Length (reader.lengthInSamples, chunk);
        // 115200 samples with a delay of 1105 and a padding of 500 keep 113595.
        const auto keep = d - info->delay - info->padding;
        if (d <= cap && d <= std::numeric_limits<int>::max() && keep >= 64)
        {
            try
            {
                auto buffer = makeLargeSampleBuffer (c, (int) keep);
                juce::AudioBuffer<float> edge (c, std::max (info->delay, info->padding));
                // The three reads run front to back, each starting where the last one ended, so
                // the order must stay. What lands in the edge buffer is thrown away, so both ends
                // can share it.
                if (reader.read (edge.getArrayOfWritePointers(), c, 0, info->delay)
                    && reader.read (buffer->getArrayOfWritePointers(), c, info->delay, (int) keep)
                    && reader.read (edge.getArrayOfWritePointers(), c, info->delay + keep, info->padding))
                    return buffer;
            }
            catch (const std::bad_alloc&)
            {
                // No second try: the general way would start by asking for a buffer of all d
                // samples.
                return {};
            }
        }
    }
    // A stream that does not read whole the first time takes the general way.
    return trimMp3Gaps (readAllSamples (reader, chunk, cap), head, headSize);
}

SharedAudio resampleToRate (const juce::AudioBuffer<float>& buffer, double a, double b, const std::function<bool()>& shouldStop)
{
    if (buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1 || a < 1000 || b < 1000)
        return {};

    try
    {
        if (std::abs (a - b) < 1)
            return std::make_shared<juce::AudioBuffer<float>> (buffer);

        auto converted = std::make_shared<juce::AudioBuffer<float>> (resampleSinc (buffer, a, b, shouldStop));
        return converted->getNumSamples() > 0 ? converted : SharedAudio();
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

juce::AudioBuffer<float> resampleSinc (const juce::AudioBuffer<float>& input, double a, double b)
{
    return resampleSinc (input, a, b, {});
}

juce::AudioBuffer<float> resampleSinc (const juce::AudioBuffer<float>& input, double a, double b,
                                       const std::function<bool()>& shouldStop)
{
    const int channels = input.getNumChannels();
    const SincResampler resampler (input.getNumSamples(), a, b);
    if (! resampler.converts() || channels < 1)
        return input;
    const int length = resampler.outputLength();
    juce::AudioBuffer<float> out (channels, length);
    if (! shouldStop)
    {
        resampler.render (input.getArrayOfReadPointers(), 0, channels, out.getArrayOfWritePointers(), 0, length);
        return out;
    }
    // 65536 output samples, about 1.4 s at 48000 Hz. A length of 150000 asks shouldStop three
    // times, before samples 0, 65536 and 131072.
    constexpr int stretch = 1 << 16;
    std::vector<float*> into ((size_t) channels);
    for (int k0 = 0; k0 < length; k0 += stretch)
    {
        if (shouldStop())
            return {};
        const int k1 = std::min (length, k0 + stretch);
        // Each stretch hands render pointers moved to k0 along with the range k0 to k1, so it
        // continues where the last one ended.
        for (int c = 0; c < channels; ++c)
            into[(size_t) c] = out.getWritePointer (c, k0);
        resampler.render (input.getArrayOfReadPointers(), 0, channels, into.data(), k0, k1);
    }
    return out;
}

bool naturalFileOrder (const juce::File& a, const juce::File& b)
{
    // Strictly less, as a sort needs: equal names give false both ways. Only the name counts, not
    // the folder, and kick2 comes before kick10.
    return a.getFileName().compareNatural (b.getFileName(), false) < 0;
}

}
