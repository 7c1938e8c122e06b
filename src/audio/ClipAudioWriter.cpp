#include "audio/ClipAudioWriter.h"

#include "base/FileReplace.h"

#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
    // JUCE's writers take float audio through a 32-bit integer that their
    // integer formats then shift down to the file's width, which floors
    // every sample. The samples are rounded to the file's width here
    // instead and handed over as 32-bit integers whose low bits are zero,
    // so the writer's shift is exact.
    bool writesIntegerPcm (juce::AudioFormat& format, const juce::AudioFormatWriter& writer)
    {
        const bool pcm = dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr
                      || dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr;
        const int bits = writer.getBitsPerSample();
        return pcm && ! writer.isFloatingPoint() && bits >= 8 && bits <= 32;
    }

    // Round to nearest (ties to even) with clipping at the width's ends,
    // shifted left by `shift` bits (32 - bits puts the sample at the top of
    // a 32-bit integer, 0 leaves it at its own width). NaN writes silence.
    void quantise (const float* in, int* out, int count, int bits, int shift) noexcept
    {
        const double scale = std::ldexp (1.0, bits - 1);
        const double lo = -scale, hi = scale - 1.0;
        int i = 0;
       #if defined (__SSE2__)
        // Four samples a step; the conversion rounds in the current
        // (nearest) rounding mode, as the scalar steps below do.
        const __m128d scale2 = _mm_set1_pd (scale), lo2 = _mm_set1_pd (lo), hi2 = _mm_set1_pd (hi);
        const __m128i shiftBy = _mm_cvtsi32_si128 (shift);
        for (; i + 4 <= count; i += 4)
        {
            __m128 x = _mm_loadu_ps (in + i);
            x = _mm_and_ps (x, _mm_cmpord_ps (x, x));
            auto a = _mm_mul_pd (_mm_cvtps_pd (x), scale2);
            auto b = _mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (x, x)), scale2);
            a = _mm_min_pd (_mm_max_pd (a, lo2), hi2);
            b = _mm_min_pd (_mm_max_pd (b, lo2), hi2);
            const auto q = _mm_unpacklo_epi64 (_mm_cvtpd_epi32 (a), _mm_cvtpd_epi32 (b));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i), _mm_sll_epi32 (q, shiftBy));
        }
       #endif
        // Adding 1.5 * 2^52 leaves a double no fraction bits: the sum
        // rounds to a whole number.
        constexpr double roundingBias = 6755399441055744.0;
        for (; i < count; ++i)
        {
            const float x = in[i];
            double v = x == x ? (double) x * scale : 0.0;
            v = v < lo ? lo : (v > hi ? hi : v);
            v = (v + roundingBias) - roundingBias;
            out[i] = (int) ((juce::uint32) (int) v << shift);
        }
    }

    // Writers ask it between blocks: true stops the write.
    using StopCheck = std::function<bool()>;
    bool stopNow (const StopCheck& stop) { return stop && stop(); }

    bool writeRounded (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& buffer, const StopCheck& stop)
    {
        constexpr int block = 8192;
        const int channels = buffer.getNumChannels();
        std::vector<int> samples ((size_t) channels * block);
        std::vector<const int*> pointers ((size_t) channels + 1, nullptr);
        for (int c = 0; c < channels; ++c)
            pointers[(size_t) c] = samples.data() + (size_t) c * block;

        for (int start = 0; start < buffer.getNumSamples(); start += block)
        {
            if (stopNow (stop))
                return false;
            const int count = std::min (block, buffer.getNumSamples() - start);
            for (int c = 0; c < channels; ++c)
                quantise (buffer.getReadPointer (c, start), samples.data() + (size_t) c * block, count,
                          writer.getBitsPerSample(), 32 - writer.getBitsPerSample());
            if (! writer.write (pointers.data(), count))
                return false;
        }
        return true;
    }
}

namespace
{
    // A file stream that asks the kernel to start writing the bytes out every
    // few megabytes while the encoder goes on, so the sync before the file
    // is renamed into place finds little left to write.
    class WritebackStream : public juce::OutputStream
    {
    public:
        explicit WritebackStream (const juce::File& file)
            : inner (file, 65536),
              descriptor (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC))
        {
        }

        ~WritebackStream() override
        {
            inner.flush();
            if (descriptor >= 0)
                ::close (descriptor);
        }

        bool openedOk() const { return inner.openedOk(); }
        juce::Result getStatus() const { return inner.getStatus(); }

        void flush() override { inner.flush(); }
        juce::int64 getPosition() override { return inner.getPosition(); }
        bool setPosition (juce::int64 position) override { return inner.setPosition (position); }

        bool write (const void* data, size_t bytes) override
        {
            if (! inner.write (data, bytes))
                return false;
            unsynced += bytes;
            if (unsynced >= step && descriptor >= 0)
            {
                unsynced = 0;   // the bytes still in the stream's own buffer go with the next step
                ::sync_file_range (descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
            }
            return true;
        }

    private:
        static constexpr size_t step = (size_t) 8 << 20;
        juce::FileOutputStream inner;
        int descriptor = -1;
        size_t unsynced = 0;
    };

    // FLAC goes straight to libFLAC's stream encoder: the samples are rounded
    // once into blocks at their own width (the compression level is the
    // quality option), and the encoder seeks back over the stream at the end
    // to fill in the header's length and checksum.
    enum class FlacOutcome { notStarted, failed, written };

    FLAC__StreamEncoderWriteStatus flacWrite (const FLAC__StreamEncoder*, const FLAC__byte data[], size_t bytes,
                                              uint32_t, uint32_t, void* stream)
    {
        return static_cast<juce::OutputStream*> (stream)->write (data, bytes) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                                               : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }

    FLAC__StreamEncoderSeekStatus flacSeek (const FLAC__StreamEncoder*, FLAC__uint64 offset, void* stream)
    {
        return static_cast<juce::OutputStream*> (stream)->setPosition ((juce::int64) offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                                                              : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }

    FLAC__StreamEncoderTellStatus flacTell (const FLAC__StreamEncoder*, FLAC__uint64* offset, void* stream)
    {
        *offset = (FLAC__uint64) static_cast<juce::OutputStream*> (stream)->getPosition();
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    FlacOutcome writeFlac (juce::OutputStream& out, const juce::AudioBuffer<float>& buffer, int bits,
                           double sampleRate, int qualityIndex, const StopCheck& stop)
    {
        const int channels = buffer.getNumChannels();
        const auto rate = (unsigned) juce::roundToInt (sampleRate);
        if ((bits != 16 && bits != 24) || channels < 1 || channels > 8 || ! FLAC__format_sample_rate_is_valid (rate))
            return FlacOutcome::notStarted;

        const std::unique_ptr<FLAC__StreamEncoder, void (*) (FLAC__StreamEncoder*)> encoder (FLAC__stream_encoder_new(),
                                                                                             FLAC__stream_encoder_delete);
        if (encoder == nullptr)
            throw std::bad_alloc();
        auto* e = encoder.get();
        FLAC__stream_encoder_set_channels (e, (uint32_t) channels);
        FLAC__stream_encoder_set_bits_per_sample (e, (uint32_t) bits);
        FLAC__stream_encoder_set_sample_rate (e, rate);
        FLAC__stream_encoder_set_compression_level (e, (uint32_t) juce::jlimit (0, 8, qualityIndex));
        FLAC__stream_encoder_set_total_samples_estimate (e, (FLAC__uint64) buffer.getNumSamples());
        if (FLAC__stream_encoder_init_stream (e, flacWrite, flacSeek, flacTell, nullptr, &out) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
            return FlacOutcome::notStarted;

        constexpr int block = 65536;
        std::vector<FLAC__int32> samples ((size_t) channels * block);
        std::vector<const FLAC__int32*> pointers ((size_t) channels);
        for (int c = 0; c < channels; ++c)
            pointers[(size_t) c] = samples.data() + (size_t) c * block;

        bool ok = true;
        for (int start = 0; ok && start < buffer.getNumSamples(); start += block)
        {
            if (stopNow (stop))
            {
                ok = false;
                break;
            }
            const int count = std::min (block, buffer.getNumSamples() - start);
            for (int c = 0; c < channels; ++c)
                quantise (buffer.getReadPointer (c, start), samples.data() + (size_t) c * block, count, bits, 0);
            ok = FLAC__stream_encoder_process (e, pointers.data(), (uint32_t) count) != 0;
        }
        ok = FLAC__stream_encoder_finish (e) != 0 && ok;
        return ok ? FlacOutcome::written : FlacOutcome::failed;
    }

    // The 80-bit extended float of an AIFF "COMM" chunk's sample rate.
    void extendedRate (double rate, juce::uint8 out[10])
    {
        std::fill (out, out + 10, (juce::uint8) 0);
        if (! (rate >= 1.0))
            return;
        int exponent = 0;
        const double mantissa = std::frexp (rate, &exponent);   // rate = mantissa * 2^exponent, 0.5 <= mantissa < 1
        const auto biased = (unsigned) (exponent - 1 + 16383);
        out[0] = (juce::uint8) (biased >> 8);
        out[1] = (juce::uint8) biased;
        const auto bits = (juce::uint64) std::ldexp (mantissa, 64);
        for (int i = 0; i < 8; ++i)
            out[2 + i] = (juce::uint8) (bits >> (56 - 8 * i));
    }

    // 32-bit float AIFF is AIFF-C with the "fl32" sample type: big-endian
    // IEEE floats after a "COMM" chunk that names the type.
    bool writeAiffFloat (juce::OutputStream& out, const juce::AudioBuffer<float>& buffer, double sampleRate,
                         const StopCheck& stop)
    {
        const int channels = buffer.getNumChannels();
        const auto frames = (juce::uint64) buffer.getNumSamples();
        const auto audioBytes = frames * (juce::uint64) channels * 4;
        static const char typeName[] = "32-bit floating point";
        const auto nameBytes = (juce::uint32) (1 + sizeof (typeName) - 1);
        const auto namePadded = nameBytes + (nameBytes & 1);
        const juce::uint64 commSize = 18 + 4 + namePadded;
        const juce::uint64 formSize = 4 + (8 + 4) + (8 + commSize) + (8 + 8 + audioBytes);
        if (channels < 1 || channels > 32767 || frames > 0xffffffffu || formSize > 0xfffffff0u)
            return false;

        juce::uint8 rateBytes[10];
        extendedRate (sampleRate, rateBytes);
        bool ok = out.write ("FORM", 4) && out.writeIntBigEndian ((int) formSize) && out.write ("AIFC", 4)
               && out.write ("FVER", 4) && out.writeIntBigEndian (4) && out.writeIntBigEndian ((int) 0xA2805140u)
               && out.write ("COMM", 4) && out.writeIntBigEndian ((int) commSize)
               && out.writeShortBigEndian ((short) channels) && out.writeIntBigEndian ((int) (juce::uint32) frames)
               && out.writeShortBigEndian (32) && out.write (rateBytes, 10) && out.write ("fl32", 4)
               && out.writeByte ((char) (nameBytes - 1)) && out.write (typeName, sizeof (typeName) - 1)
               && ((nameBytes & 1) == 0 || out.writeByte (0))
               && out.write ("SSND", 4) && out.writeIntBigEndian ((int) (juce::uint32) (8 + audioBytes))
               && out.writeIntBigEndian (0) && out.writeIntBigEndian (0);

        constexpr int block = 16384;
        std::vector<juce::uint32> words ((size_t) block * (size_t) channels);
        for (int start = 0; ok && start < buffer.getNumSamples(); start += block)
        {
            if (stopNow (stop))
                return false;
            const int count = std::min (block, buffer.getNumSamples() - start);
            for (int c = 0; c < channels; ++c)
            {
                const float* in = buffer.getReadPointer (c, start);
                for (int i = 0; i < count; ++i)
                {
                    const float x = in[i] == in[i] ? in[i] : 0.0f;
                    juce::uint32 w;
                    std::memcpy (&w, &x, 4);
                    words[(size_t) i * (size_t) channels + (size_t) c] = juce::ByteOrder::swapIfLittleEndian (w);
                }
            }
            ok = out.write (words.data(), (size_t) count * (size_t) channels * 4);
        }
        // The sound data chunk has an even length already: four bytes a sample.
        return ok;
    }

    // Samples in blocks: a writer packs each call's samples into a block of
    // its own, which for a whole long take would be a second copy of it;
    // the bytes written are the same (an encoder takes them as a stream).
    bool writeInBlocks (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& buffer, const StopCheck& stop)
    {
        constexpr int block = 65536;
        for (int start = 0; start < buffer.getNumSamples(); start += block)
            if (stopNow (stop) || ! writer.writeFromAudioSampleBuffer (buffer, start, std::min (block, buffer.getNumSamples() - start)))
                return false;
        return true;
    }
}

namespace
{
    void putLe32 (juce::uint8* p, juce::uint32 v) noexcept
    {
        for (int i = 0; i < 4; ++i)
            p[i] = (juce::uint8) (v >> (8 * i));
    }

    bool readAt (int fd, juce::uint8* into, size_t bytes, juce::int64 at)
    {
        return ::pread (fd, into, bytes, (off_t) at) == (ssize_t) bytes;
    }
}

bool completeFloatWavHeader (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto closeWith = [fd] (bool result) { ::close (fd); return result; };

    juce::uint8 head[12];
    if (! readAt (fd, head, sizeof (head), 0))
        return closeWith (false);
    if (std::memcmp (head, "RIFF", 4) != 0 || std::memcmp (head + 8, "WAVE", 4) != 0)
        return closeWith (true);   // RF64 carries its sizes elsewhere and has no padding to use

    // The chunks: a padding chunk right before "fmt ", no "fact" yet, and the data's size.
    const juce::int64 total = (juce::int64) ::lseek (fd, 0, SEEK_END);
    juce::int64 junkAt = -1, fmtAt = -1, dataBytes = -1;
    juce::uint32 junkSize = 0, fmtSize = 0;
    juce::uint8 fmt[40] {};
    for (juce::int64 pos = 12; pos + 8 <= total && dataBytes < 0;)
    {
        juce::uint8 chunk[8];
        if (! readAt (fd, chunk, sizeof (chunk), pos))
            return closeWith (false);
        const auto size = juce::ByteOrder::littleEndianInt (chunk + 4);
        if (std::memcmp (chunk, "fact", 4) == 0)
            return closeWith (true);
        if (std::memcmp (chunk, "JUNK", 4) == 0 && fmtAt < 0)
            junkAt = pos, junkSize = size;
        else if (std::memcmp (chunk, "fmt ", 4) == 0)
        {
            if (size > sizeof (fmt) || size < 16 || ! readAt (fd, fmt, size, pos + 8))
                return closeWith (true);
            fmtAt = pos, fmtSize = size;
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
            dataBytes = size;
        pos += 8 + (juce::int64) size + (size & 1);
    }

    const unsigned tag = juce::ByteOrder::littleEndianShort (fmt);
    const bool plainFloat = tag == 3 && fmtSize == 16;
    const bool extensibleFloat = tag == 0xfffe && fmtSize == 40 && fmt[24] == 3 && fmt[25] == 0;
    const unsigned blockAlign = juce::ByteOrder::littleEndianShort (fmt + 12);
    const juce::uint32 newFmtSize = plainFloat ? 18 : fmtSize;
    if ((! plainFloat && ! extensibleFloat) || junkAt < 0 || fmtAt != junkAt + 8 + (juce::int64) junkSize
        || dataBytes < 0 || blockAlign == 0 || (juce::int64) junkSize + fmtSize < (juce::int64) newFmtSize + 12)
        return closeWith (true);

    // "fmt " then "fact" then what is left of the padding, over the same bytes.
    const auto restSize = junkSize + fmtSize - newFmtSize - 12;
    std::vector<juce::uint8> region (16 + (size_t) junkSize + fmtSize, 0);
    auto* p = region.data();
    std::memcpy (p, "fmt ", 4);
    putLe32 (p + 4, newFmtSize);
    std::memcpy (p + 8, fmt, fmtSize);   // an 18-byte chunk ends in an extension size of 0
    p += 8 + newFmtSize;
    std::memcpy (p, "fact", 4);
    putLe32 (p + 4, 4);
    putLe32 (p + 8, (juce::uint32) ((juce::uint64) dataBytes / blockAlign));
    p += 12;
    std::memcpy (p, "JUNK", 4);
    putLe32 (p + 4, restSize);
    const bool written = ::pwrite (fd, region.data(), region.size(), (off_t) junkAt) == (ssize_t) region.size();
    return closeWith (written);
}

bool writeClipWav (const juce::File& target, const juce::AudioBuffer<float>& buffer, int bitDepth,
                   const juce::StringPairArray& metadata, juce::String& error, double sampleRate,
                   const std::function<bool()>& shouldStop)
{
    if (buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1 || ! (sampleRate > 0))
    {
        error = "Clip has no audio";
        return false;
    }

    juce::WavAudioFormat wav;
    return writeAudioFile (wav, target, buffer, bitDepth, bitDepth == 32, 0, metadata, error, sampleRate, shouldStop);
}

bool writeAudioFile (juce::AudioFormat& format, const juce::File& target, const juce::AudioBuffer<float>& buffer,
                     int bitDepth, bool floatSamples, int qualityIndex, const juce::StringPairArray& metadata,
                     juce::String& error, double sampleRate, const std::function<bool()>& shouldStop)
{
    // The temporary file lies beside the target so the final rename stays on
    // one file system; it is deleted when this function leaves without
    // moving it into place.
    juce::TemporaryFile temp (target, FileReplace::hiddenTemporaryFor (target));
    const auto tempFile = temp.getFile();

    auto stream = std::make_unique<WritebackStream> (tempFile);

    const auto fail = [&] (const juce::String& text)
    {
        if (stream != nullptr && stream->getStatus().failed())
            FileReplace::noteError (stream->getStatus().getErrorMessage());
        stream.reset();
        tempFile.deleteFile();
        error = text;
        return false;
    };

    if (target.isDirectory())
        FileReplace::noteError (::strerror (EISDIR));
    if (! stream->openedOk() && FileReplace::refusesNewFiles (target.getParentDirectory()))
        return fail ("Could not save " + target.getFullPathName() + ": " + FileReplace::notWritableText);
    if (! stream->openedOk() || target.isDirectory())
        return fail ("Could not open " + target.getFullPathName());

    // Moves the complete temporary file over the target.
    const auto finish = [&] (bool ok)
    {
        if (stopNow (shouldStop))
            return fail ("Stopped before " + target.getFileName() + " was written");
        if (! ok || tempFile.getSize() <= 0)
            return fail ("Could not write the audio samples");
        if (! FileReplace::moveIntoPlace (tempFile, target))
            return fail ("Could not open " + target.getFullPathName());
        return true;
    };

    if (dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr)
    {
        const auto outcome = floatSamples ? FlacOutcome::notStarted
                                          : writeFlac (*stream, buffer, bitDepth, sampleRate, qualityIndex, shouldStop);
        if (outcome == FlacOutcome::notStarted)
            return fail ("Could not write " + target.getFileName());
        stream->flush();
        const bool ok = outcome == FlacOutcome::written && stream->getStatus().wasOk();
        stream.reset();
        return finish (ok);
    }

    if (dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr && floatSamples)
    {
        if (bitDepth != 32 || buffer.getNumChannels() < 1 || ! (sampleRate > 0))
            return fail ("Could not write " + target.getFileName());
        bool ok = writeAiffFloat (*stream, buffer, sampleRate, shouldStop);
        stream->flush();
        ok = ok && stream->getStatus().wasOk();
        stream.reset();
        return finish (ok);
    }

    // JUCE's WAV writer stores 32-bit samples as float and nothing else as
    // float; reject combinations it would silently write differently.
    const bool isWav = dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr;
    const bool depthMismatch = isWav && (floatSamples != (bitDepth == 32));

    std::unique_ptr<juce::AudioFormatWriter> writer;

    if (! depthMismatch && buffer.getNumChannels() > 0 && sampleRate > 0)
        writer.reset (format.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(),
                                              bitDepth, metadata, qualityIndex));

    if (writer == nullptr)
        return fail ("Could not write " + target.getFileName()); // the stream is still ours

    auto* rawStream = stream.release(); // the writer owns it now

    bool ok = writesIntegerPcm (format, *writer) ? writeRounded (*writer, buffer, shouldStop)
                                                  : writeInBlocks (*writer, buffer, shouldStop);

    if (ok)
    {
        writer->flush();
        ok = rawStream->getStatus().wasOk();
        if (! ok)
            FileReplace::noteError (rawStream->getStatus().getErrorMessage());
    }

    writer.reset(); // finishes the header and closes the file
    if (ok && isWav && floatSamples)
        ok = completeFloatWavHeader (tempFile);
    return finish (ok);
}
