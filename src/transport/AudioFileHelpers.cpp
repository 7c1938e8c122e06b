/*
 * Loads sound files into memory as float buffers and converts them between sample rates. Reading
 * starts from the length the reader reports, bounds it by what a WAV or AIFF stream really
 * contains, and takes the samples in one read, or piece by piece when that fails. MP3s get extra
 * care at both ends: readMp3WithoutGaps decodes straight into a buffer of the kept length when the
 * head bytes allow it, and otherwise passes the result of readAllSamples to trimMp3Gaps.
 * resampleToRate guards and wraps resampleSinc, which builds a weight table first and then forms
 * each output sample as a dot product of input and weights. Running out of memory while loading or
 * in resampleToRate gives null, so callers have to test the result.
 */
#include "transport/AudioFileHelpers.h"
#include "transport/Mp3Gapless.h"
#include "transport/MpegProbe.h"
#include "audio/LargeSampleBuffer.h"
#include "browser/PageCaptureHelpers.h"
#include "effects/dsp/SimdDispatch.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <vector>

namespace MainHelpers
{

// Judges by the name alone; the file is not opened, so a true result does not promise that it
// decodes.
bool isSoundFile (const juce::File& file)
{
    // The extension comes with its dot, hence the dots in the list below.
    const auto ext = file.getFileExtension().toLowerCase();
    return ext == ".wav" || ext == ".aiff" || ext == ".aif" || ext == ".flac"
        || ext == ".ogg" || ext == ".mp3" || ext == ".opus";
}

namespace
{
    // Each byte is widened to unsigned before the shift, because a byte of 0x80 or more shifted by
    // 24 would not fit a signed int. The bytes 44 AC 00 00 give 0xAC44 = 44100 here.
    juce::uint32 le32 (const juce::uint8* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24); }
    juce::uint32 be32 (const juce::uint8* p) { return (juce::uint32) p[3] | ((juce::uint32) p[2] << 8) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[0] << 24); }

    // The byte offset where the sample data of a WAV or AIFF stream begins,
    // or -1 when the chunk walk does not find it.
    juce::int64 sampleDataStart (juce::InputStream& in, bool aiff)
    {
        // Both formats open with 12 bytes (container id, size, form type), so anything shorter has
        // no chunks to walk.
        const auto total = in.getTotalLength();
        juce::uint8 head[16];

        if (total < 12 || ! in.setPosition (0) || in.read (head, 12) != 12)
            return -1;

        juce::int64 pos = 12;

        // Every step moves on by at least 8 bytes, so the walk ends by itself; the guard limits
        // how many reads a file full of tiny chunks can cause.
        for (int guard = 0; guard < 4096 && pos + 8 <= total; ++guard)
        {
            // Eight bytes are enough for a chunk's id and size. Sixteen are asked for because SSND
            // keeps its offset field right behind them, and a short last chunk may deliver fewer.
            if (! in.setPosition (pos) || in.read (head, 16) < 8)
                return -1;

            // Held in 64 bits so that a size of 2 GiB or more stays positive and pos cannot run
            // backwards.
            const juce::int64 size = aiff ? be32 (head + 4) : le32 (head + 4);

            if (! aiff && std::memcmp (head, "data", 4) == 0)
                return pos + 8;

            // SSND has 8 more bytes (offset and block size) between the chunk header and the
            // samples, and the offset skips further bytes after those.
            if (aiff && std::memcmp (head, "SSND", 4) == 0)
                return pos + 16 + (juce::int64) be32 (head + 8);

            // Chunks are padded to an even length, and the pad byte is not part of the size. A
            // 16-byte "fmt " chunk at 12 leads to 12 + 8 + 16 = 36; a data chunk there makes the
            // result 44.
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

        // A result of -1 means there is no bound to offer, and readAllSamples then keeps the
        // reader's own length.
        if ((! wav && ! aiff) || reader.input == nullptr)
            return -1;

        const int bytesPerFrame = (int) reader.numChannels * (int) (reader.bitsPerSample / 8);

        if (bytesPerFrame <= 0)
            return -1;

        auto& in = *reader.input;
        // The reader shares this stream, so its position is put back after the walk.
        const auto saved = in.getPosition();
        const auto start = sampleDataStart (in, aiff);
        in.setPosition (saved);

        if (start < 0)
            return -1;

        // The division drops an incomplete last frame, and an offset beyond the end counts as 0.
        // With 16-bit stereo (4 bytes a frame), a start of 44 and 1,000,044 bytes in all, this
        // gives 250,000. Chunks after the samples are counted too, so the value is an upper bound
        // and is combined with the header's length by min.
        return std::max<juce::int64> (0, (in.getTotalLength() - start) / bytesPerFrame);
    }
}

// Here d is the length expected and got the length really delivered; the buffer is cut to got at
// the end. A sound that breaks off midway is therefore returned short, while an expected length
// above cap is refused outright.
SharedAudio readAllSamples (juce::AudioFormatReader& reader, int chunk, juce::int64 cap)
{
    const int c = (int) reader.numChannels;

    if (c < 1 || chunk < 1 || ! (reader.sampleRate > 0))
        return {};

    const bool isMp3 = reader.getFormatName().containsIgnoreCase ("mp3");
    juce::int64 d = isMp3 ? correctedMp3Length (reader.lengthInSamples, chunk) : reader.lengthInSamples;

    if (const auto held = framesTheFileHolds (reader); held >= 0)
        d = std::min (d, held);

    // AudioBuffer counts samples in int, so a longer sound cannot be held whatever cap says.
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
            // The read of the whole length failed, perhaps because of one bad spot. Starting again
            // from 0 in pieces overwrites what it left behind and keeps everything before the
            // first piece that fails.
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
            // Pieces are decoded into a scratch buffer so that a failed read leaves the samples
            // already kept untouched.
            juce::AudioBuffer<float> piece (c, chunk);

            // Only whole pieces are taken, so reaching the cap here ends the sound instead of
            // refusing it.
            while (got + chunk <= cap && got + chunk <= std::numeric_limits<int>::max())
            {
                piece.clear();
                if (! reader.read (piece.getArrayOfWritePointers(), c, got, chunk))
                    break;

                if (got + chunk > buffer->getNumSamples())
                {
                    // Growing by half keeps the number of copies small on long files. The loop
                    // condition has already made sure that got + chunk fits under both limits, so
                    // the new size has room for this piece.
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
            // At most 1152 samples go: one piece of 1152, two of 576 or three of 384. At least one
            // piece stays, so a wholly silent file does not end up empty.
            for (juce::int64 dropped = 0; dropped + chunk <= 1152 && got >= 2 * (juce::int64) chunk; dropped += chunk)
            {
                bool silent = true;
                // A silent piece has minimum and maximum both exactly 0, which is what an empty
                // Range compares equal to; the faintest noise keeps the piece.
                for (int ch = 0; ch < c && silent; ++ch)
                    silent = buffer->findMinMax (ch, (int) (got - chunk), chunk) == juce::Range<float>();
                if (! silent)
                    break;
                got -= chunk;
            }
        }

        if (got < 1)
            return {};

        if (got != buffer->getNumSamples())
            buffer->setSize (c, (int) got, true, false, false);

        return buffer;
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

// The three reads follow one another without a gap, so the decoder runs straight through. With d =
// 115200, delay 576 and padding 1000, keep is 113624: the reads start at 0, 576 and 114200 and end
// at 115200.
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
        const auto keep = d - info->delay - info->padding;
        if (d <= cap && d <= std::numeric_limits<int>::max() && keep >= 64)
        {
            try
            {
                auto buffer = makeLargeSampleBuffer (c, (int) keep);
                // One scratch buffer serves both ends, since its contents are thrown away; it has
                // the size of the larger one.
                juce::AudioBuffer<float> edge (c, std::max (info->delay, info->padding));
                if (reader.read (edge.getArrayOfWritePointers(), c, 0, info->delay)
                    && reader.read (buffer->getArrayOfWritePointers(), c, info->delay, (int) keep)
                    && reader.read (edge.getArrayOfWritePointers(), c, info->delay + keep, info->padding))
                    return buffer;
            }
            catch (const std::bad_alloc&)
            {
                // Gives up here, because the general way needs a buffer for the whole length and
                // would ask for more memory still.
                return {};
            }
        }
    }
    // A stream that does not read whole the first time takes the general way.
    return trimMp3Gaps (readAllSamples (reader, chunk, cap), head, headSize);
}

SharedAudio resampleToRate (const juce::AudioBuffer<float>& buffer, double a, double b)
{
    if (buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1 || a < 1000 || b < 1000)
        return {};

    try
    {
        // Rates less than 1 Hz apart count as equal. The caller still gets a buffer of its own,
        // not a reference to the input.
        if (std::abs (a - b) < 1)
            return std::make_shared<juce::AudioBuffer<float>> (buffer);

        return std::make_shared<juce::AudioBuffer<float>> (resampleSinc (buffer, a, b));
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

namespace
{
    // Float samples against double weights, summed in double. Four running
    // sums keep the additions independent of one another.
    double dotBaseline (const float* x, const double* w, int n) noexcept
    {
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            s0 += (double) x[i] * w[i];
            s1 += (double) x[i + 1] * w[i + 1];
            s2 += (double) x[i + 2] * w[i + 2];
            s3 += (double) x[i + 3] * w[i + 3];
        }
        double sum = (s0 + s1) + (s2 + s3);
        for (; i < n; ++i)
            sum += (double) x[i] * w[i];
        return sum;
    }

    // The target attribute allows AVX2 instructions in this function alone, so it may be called
    // only on a processor that has them; resampleSinc chooses it through SimdDispatch. Its
    // additions are grouped differently from dotBaseline's, so the last bits of the two results
    // can differ.
    __attribute__ ((target ("avx2"))) double dotAvx2 (const float* x, const double* w, int n) noexcept
    {
        __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            s0 = _mm256_add_pd (s0, _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (x + i)), _mm256_loadu_pd (w + i)));
            s1 = _mm256_add_pd (s1, _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (x + i + 4)), _mm256_loadu_pd (w + i + 4)));
        }
        // Fewer than eight are left here. A row of 55 weights takes six rounds of eight, this
        // group of four and three single steps.
        if (i + 4 <= n)
        {
            s0 = _mm256_add_pd (s0, _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (x + i)), _mm256_loadu_pd (w + i)));
            i += 4;
        }
        const __m256d s = _mm256_add_pd (s0, s1);
        const __m128d h = _mm_add_pd (_mm256_castpd256_pd128 (s), _mm256_extractf128_pd (s, 1));
        double sum = _mm_cvtsd_f64 (_mm_add_sd (h, _mm_unpackhi_pd (h, h)));
        for (; i < n; ++i)
            sum += (double) x[i] * w[i];
        return sum;
    }
}

juce::AudioBuffer<float> resampleSinc (const juce::AudioBuffer<float>& input, double a, double b)
{
    const int n = input.getNumSamples();
    const int channels = input.getNumChannels();

    if (a < 1000 || b < 1000 || n < 1 || channels < 1 || std::abs (a - b) < 0.5)
        return input;

    // Input samples per output sample: 44100 to 48000 gives 0.91875, so 44100 samples become
    // 48000.
    const double r = a / b;
    const int outLength = std::max (1, (int) std::llround ((double) n / r));
    // Going down in rate, the cutoff follows the output rate, to keep out what the new rate cannot
    // carry, and the window widens to match. From 44100 to 48000, e is 0.92, halfWidth about
    // 26.09, reach 27 and span 55.
    const double e = 0.92 * std::min (1.0 / r, 1.0);
    const double halfWidth = 24.0 / e;
    constexpr int perSample = 512;
    const int g = (int) std::ceil (halfWidth * perSample);
    const int reach = (int) std::ceil (halfWidth);
    const int span = 2 * reach + 1;

    // Two entries beyond g - 1, because weight reads t[q + 1] for q up to g.
    std::vector<float> table ((size_t) g + 2);

    for (int j = 0; j < g + 2; ++j)
    {
        const double x = (double) j / perSample;

        if (x >= halfWidth)
        {
            table[(size_t) j] = 0.0f;
            continue;
        }

        const double px = juce::MathConstants<double>::pi * e * x;
        const double sinc = x < 1e-9 ? 1.0 : std::sin (px) / px;
        // Maps the distance onto the second half of the window: 0 gives pi, where the four terms
        // add up to 1, and halfWidth gives 2 pi, where they leave 0.00006. The table holds one
        // side only, as the kernel is symmetric.
        const double phi = 2.0 * juce::MathConstants<double>::pi * (0.5 * x / halfWidth + 0.5);
        const double w = 0.35875 - 0.48829 * std::cos (phi) + 0.14128 * std::cos (2 * phi) - 0.01168 * std::cos (3 * phi);
        table[(size_t) j] = (float) (e * sinc * w);
    }

    const float* t = table.data();

    // The weight of an input sample `distance` samples from the output
    // position, read from the table between its points.
    auto weight = [t, g] (double distance) noexcept
    {
        const double u = std::abs (distance) * perSample;
        const auto q = (juce::int64) u;
        if (q > g)
            return 0.0;
        const float frac = (float) (u - (double) q);
        return (double) (t[q] + (t[q + 1] - t[q]) * frac);
    };

    // Whole-number rates in a small ratio (44.1 to 48 kHz is 147:160) put
    // the output positions on a few fractions of an input sample, repeating:
    // their weights are computed once, one row per fraction.
    juce::int64 step = 0, phases = 0;
    std::vector<double> rows;
    if (a == std::floor (a) && b == std::floor (b) && a < 1e7 && b < 1e7)
    {
        const auto ia = (juce::int64) a, ib = (juce::int64) b;
        const auto common = std::gcd (ia, ib);
        // Both limits bound the table's memory, to about a million weights. 44100 to 48000 needs
        // 160 x 55 = 8800, while 44100 to 44101 would need 44101 rows and is computed sample by
        // sample.
        if (ib / common <= 4096 && (ib / common) * span <= (1 << 20))
        {
            step = ia / common;
            phases = ib / common;
            rows.resize ((size_t) (phases * span));
            for (juce::int64 j = 0; j < phases; ++j)
            {
                const double fraction = (double) j / (double) phases;
                // Weight i belongs to input sample first + i, which lies fraction + reach - i away
                // from the output position. The main loop's choice of first has to agree with
                // this.
                for (int i = 0; i < span; ++i)
                    rows[(size_t) (j * span + i)] = weight (fraction + reach - i);
            }
        }
    }

    const auto dot = SimdDispatch::avx2() ? dotAvx2 : dotBaseline;
    std::vector<double> scratch ((size_t) span + 1);
    std::vector<const float*> from ((size_t) channels);
    for (int ch = 0; ch < channels; ++ch)
        from[(size_t) ch] = input.getReadPointer (ch);

    juce::AudioBuffer<float> out (channels, outLength);

    for (int k = 0; k < outLength; ++k)
    {
        if (phases > 0)
        {
            // Integer arithmetic, so the position does not drift over a long sound. At 147:160, k
            // = 100 gives 14700 = 91 x 160 + 140: first is 91 - 27 = 64 and the row is 140, for
            // position 91.875.
            const juce::int64 position = step * k;
            const juce::int64 first = position / phases - reach;
            if (first >= 0 && first + span <= n)
            {
                const double* w = rows.data() + (position % phases) * span;
                for (int ch = 0; ch < channels; ++ch)
                    out.setSample (ch, k, (float) dot (from[(size_t) ch] + first, w, span));
                continue;
            }
        }

        // Near the ends (or at any other ratio) the window is cut to the
        // input and its weights are computed here.
        const double p = r * k;
        const auto c0 = (juce::int64) std::floor (p);
        const int first = (int) std::max<juce::int64> (c0 - reach, 0);
        const int last = (int) std::min<juce::int64> (c0 + reach, n - 1);
        const int taps = std::max (0, last - first + 1);

        // The weights are not scaled up for the taps cut off, so the sound beyond either end
        // counts as silence.
        for (int i = 0; i < taps; ++i)
            scratch[(size_t) i] = weight (p - (first + i));

        for (int ch = 0; ch < channels; ++ch)
            out.setSample (ch, k, (float) dot (from[(size_t) ch] + first, scratch.data(), taps));
    }

    return out;
}

// Digits compare as numbers, so "take2.wav" comes before "take10.wav". Equal names give false both
// ways, as a sort predicate must.
bool naturalFileOrder (const juce::File& a, const juce::File& b)
{
    return a.getFileName().compareNatural (b.getFileName(), false) < 0;
}

}
