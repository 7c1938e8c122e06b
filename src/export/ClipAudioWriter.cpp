#include "export/ClipAudioWriter.h"

#include "app/FileReplace.h"

#include <algorithm>
#include <cmath>
#include <memory>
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
                      || dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr
                      || dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr;
        const int bits = writer.getBitsPerSample();
        return pcm && ! writer.isFloatingPoint() && bits >= 8 && bits <= 32;
    }

    // Round to nearest (ties to even) with clipping at the width's ends,
    // left-aligned in 32 bits. NaN writes silence.
    void quantise (const float* in, int* out, int count, int bits) noexcept
    {
        const double scale = std::ldexp (1.0, bits - 1);
        const double lo = -scale, hi = scale - 1.0;
        const int shift = 32 - bits;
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

    bool writeRounded (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& buffer)
    {
        constexpr int block = 8192;
        const int channels = buffer.getNumChannels();
        std::vector<int> samples ((size_t) channels * block);
        std::vector<const int*> pointers ((size_t) channels + 1, nullptr);
        for (int c = 0; c < channels; ++c)
            pointers[(size_t) c] = samples.data() + (size_t) c * block;

        for (int start = 0; start < buffer.getNumSamples(); start += block)
        {
            const int count = std::min (block, buffer.getNumSamples() - start);
            for (int c = 0; c < channels; ++c)
                quantise (buffer.getReadPointer (c, start), samples.data() + (size_t) c * block, count, writer.getBitsPerSample());
            if (! writer.write (pointers.data(), count))
                return false;
        }
        return true;
    }
}

namespace
{
    // Float samples in blocks: a writer packs each call's samples into a
    // block of its own, which for a whole long take would be a second copy
    // of it; the bytes written are the same.
    bool writeFloats (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& buffer)
    {
        constexpr int block = 65536;
        for (int start = 0; start < buffer.getNumSamples(); start += block)
            if (! writer.writeFromAudioSampleBuffer (buffer, start, std::min (block, buffer.getNumSamples() - start)))
                return false;
        return true;
    }
}

bool writeClipWav (const juce::File& target, const juce::AudioBuffer<float>& buffer, int bitDepth,
                   const juce::StringPairArray& metadata, juce::String& error, double sampleRate)
{
    if (buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1 || ! (sampleRate > 0))
    {
        error = "Clip has no audio";
        return false;
    }

    juce::WavAudioFormat wav;
    return writeAudioFile (wav, target, buffer, bitDepth, bitDepth == 32, 0, metadata, error, sampleRate);
}

bool writeAudioFile (juce::AudioFormat& format, const juce::File& target, const juce::AudioBuffer<float>& buffer,
                     int bitDepth, bool floatSamples, int qualityIndex, const juce::StringPairArray& metadata,
                     juce::String& error, double sampleRate)
{
    // The temporary file lies beside the target so the final rename stays on
    // one file system; it is deleted when this function leaves without
    // moving it into place.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    const auto tempFile = temp.getFile();

    auto stream = std::make_unique<juce::FileOutputStream> (tempFile, 32768);

    if (! stream->openedOk() || target.isDirectory())
    {
        stream.reset();
        tempFile.deleteFile();
        error = "Could not open " + target.getFullPathName();
        return false;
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
    {
        stream.reset(); // still ours when no writer took it
        tempFile.deleteFile();
        error = "Could not write " + target.getFileName();
        return false;
    }

    auto* rawStream = stream.release(); // the writer owns it now

    bool ok = writesIntegerPcm (format, *writer) ? writeRounded (*writer, buffer)
              : writer->isFloatingPoint()         ? writeFloats (*writer, buffer)
                                                  : writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());

    if (ok)
    {
        writer->flush();
        ok = rawStream->getStatus().wasOk();
    }

    writer.reset(); // finishes the header, flushes (fsync) and closes the file

    if (! ok || tempFile.getSize() <= 0)
    {
        tempFile.deleteFile();
        error = "Could not write the audio samples";
        return false;
    }

    if (! FileReplace::moveIntoPlace (tempFile, target))
    {
        tempFile.deleteFile();
        error = "Could not open " + target.getFullPathName();
        return false;
    }

    return true;
}
