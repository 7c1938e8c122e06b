/*
 * Reads and writes Opus files as a JUCE audio format, with opusfile decoding and libopusenc
 * encoding. Small C callbacks carry the libraries' reads, seeks and writes to the JUCE streams.
 * Reader and writer do their opening in the constructor and report it through isOpen, which the
 * create methods check before handing the object out. Both pass samples as interleaved floats
 * through a buffer of their own. The JUCE base classes delete the stream they hold, so a failed
 * open must first detach a stream the caller is to keep.
 */
#include "export/OpusAudioFormat.h"

#include <opusenc.h>
#include <opusfile.h>

#include <vector>

namespace juce
{

namespace
{
    // Quality option i above 0 is bitRates[i - 1] kbit/s; option 0 lets the
    // encoder choose.
    const int bitRates[] = { 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 510 };

    // Returns the number of bytes read, with 0 meaning the end of the stream to opusfile.
    int readCallback (void* stream, unsigned char* ptr, int bytes)
    {
        return static_cast<InputStream*> (stream)->read (ptr, bytes);
    }

    // Turns the offset into an absolute position: with a length of 1000, -100 from the end becomes
    // 900. A target below zero, an unknown length or a refused move gives -1, the library's sign
    // of failure.
    int seekCallback (void* stream, opus_int64 offset, int whence)
    {
        auto* in = static_cast<InputStream*> (stream);
        int64 target = offset;
        if (whence == SEEK_CUR)
            target += in->getPosition();
        else if (whence == SEEK_END)
        {
            const auto total = in->getTotalLength();
            if (total < 0)
                return -1;
            target += total;
        }
        return target >= 0 && in->setPosition (target) ? 0 : -1;
    }

    opus_int64 tellCallback (void* stream)
    {
        return static_cast<InputStream*> (stream)->getPosition();
    }

    // Keeps position equal to the sample the decoder gives next, so that reads in sequence need no
    // seek. Whatever moves the decoder has to update it.
    class OpusReader : public AudioFormatReader
    {
    public:
        OpusReader (InputStream* in) : AudioFormatReader (in, "Opus file")
        {
            // There is no close callback, so op_free leaves the stream alone and the base class
            // deletes it.
            const OpusFileCallbacks callbacks { readCallback, seekCallback, tellCallback, nullptr };
            int error = 0;
            file = op_open_callbacks (in, &callbacks, nullptr, 0, &error);
            if (file == nullptr)
                return;

            const int channels = op_channel_count (file, -1);
            const auto total = op_pcm_total (file, -1);
            if (channels < 1 || channels > 255)
                return;

            // Opus decodes at 48 kHz whatever the rate of the source was, so lengths and positions
            // count 48 kHz samples per channel.
            sampleRate = 48000;
            numChannels = (unsigned int) channels;
            // op_pcm_total is negative on failure, as with a stream that cannot seek; the length
            // is then 0.
            lengthInSamples = total > 0 ? total : 0;
            bitsPerSample = 32;
            usesFloatingPointData = true;

            if (auto* tags = op_tags (file, -1))
                for (int i = 0; i < tags->comments; ++i)
                {
                    // Comment bytes come from the file: checked before they become text.
                    const auto entry = String::createStringFromData (tags->user_comments[i], jmax (0, tags->comment_lengths[i]));
                    // Splits at the first '=', so "artist=A=B" gives the key artist and the value
                    // "A=B". Entries without a name or without '=' are skipped, and a repeated
                    // name keeps its last value.
                    if (entry.containsChar ('=') && ! entry.startsWithChar ('='))
                        metadataValues.set (entry.upToFirstOccurrenceOf ("=", false, false).toLowerCase(),
                                            entry.fromFirstOccurrenceOf ("=", false, false));
                }
            // Set last, so each early return above leaves isOpen false while the destructor still
            // frees a file that was opened.
            opened = true;
        }

        ~OpusReader() override
        {
            if (file != nullptr)
                op_free (file);
        }

        bool isOpen() const { return opened; }

        bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                          int64 startSampleInFile, int numSamples) override
        {
            if (! opened)
                return false;

            if (startSampleInFile != position)
            {
                if (op_pcm_seek (file, startSampleInFile) != 0)
                    return false;
                position = startSampleInFile;
            }

            const int channels = (int) numChannels;
            while (numSamples > 0)
            {
                // 5760 samples are 120 ms at 48 kHz, the longest Opus packet, so one fits whole.
                // Stereo needs 11520 floats.
                if (buffered.size() < (size_t) (5760 * channels))
                    buffered.resize ((size_t) (5760 * channels));
                const int got = op_read_float (file, buffered.data(), (int) buffered.size(), nullptr);
                // Zero is the end and a negative value an error. Either way the part not yet
                // filled becomes silence and the read reports failure.
                if (got <= 0)
                {
                    for (int ch = 0; ch < numDestChannels; ++ch)
                        if (destSamples[ch] != nullptr)
                            zeromem (destSamples[ch] + startOffsetInDestBuffer, sizeof (float) * (size_t) numSamples);
                    return false;
                }

                const int used = jmin (got, numSamples);
                for (int ch = 0; ch < numDestChannels; ++ch)
                {
                    if (destSamples[ch] == nullptr)
                        continue;
                    // The int pointers carry floats, as usesFloatingPointData announces.
                    auto* dest = reinterpret_cast<float*> (destSamples[ch]) + startOffsetInDestBuffer;
                    // Destinations beyond the file's channels repeat its last one, so a mono file
                    // fills both sides of a stereo buffer.
                    const int source = jmin (ch, channels - 1);
                    for (int i = 0; i < used; ++i)
                        dest[i] = buffered[(size_t) (i * channels + source)];
                }
                position += got;
                startOffsetInDestBuffer += used;
                numSamples -= used;

                // A decoded packet longer than asked for: step back so the
                // next read starts where this one ended.
                if (got > used)
                {
                    // With 500 samples wanted from position 0 and 960 decoded, position goes to
                    // 960 and back by 460 to 500, where the decoder is then sent.
                    position -= got - used;
                    if (op_pcm_seek (file, position) != 0)
                        return false;
                }
            }
            return true;
        }

    private:
        OggOpusFile* file = nullptr;
        bool opened = false;
        int64 position = 0;
        std::vector<float> buffered;
    };

    // libopusenc takes 0 as success, the reverse of the stream's bool.
    int writeCallback (void* user, const unsigned char* ptr, opus_int32 len)
    {
        return static_cast<OutputStream*> (user)->write (ptr, (size_t) len) ? 0 : 1;
    }

    // Nothing to close: the writer's base class owns the stream, and the destructor still flushes
    // it after the encoder is done.
    int closeCallback (void*) { return 0; }

    class OpusWriter : public AudioFormatWriter
    {
    public:
        OpusWriter (OutputStream* out, double rate, unsigned int channels, int kbps, const StringPairArray& metadata)
            : AudioFormatWriter (out, "Opus file", rate, channels, 32)
        {
            usesFloatingPointData = true;
            comments = ope_comments_create();
            if (comments == nullptr)
                return;

            const std::pair<const char*, const char*> keys[] = { { "encoder", "ENCODER" }, { "title", "TITLE" }, { "artist", "ARTIST" },
                                                                 { "album", "ALBUM" }, { "genre", "GENRE" }, { "date", "DATE" },
                                                                 { "comment", "COMMENT" } };
            // Only these seven keys are carried over, and only with a value; other metadata is
            // dropped.
            for (auto [key, tag] : keys)
                if (metadata.containsKey (key) && metadata[key].isNotEmpty())
                    ope_comments_add (comments, tag, metadata[key].toRawUTF8());

            const OpusEncCallbacks callbacks { writeCallback, closeCallback };
            int error = 0;
            // Mapping family 0 covers mono and stereo; family 1 is the surround layout for up to 8
            // channels, the limit createWriterFor sets.
            encoder = ope_encoder_create_callbacks (&callbacks, out, comments, (opus_int32) rate, (int) channels,
                                                    channels > 2 ? 1 : 0, &error);
            // The rate is per stereo pair: a mono or multichannel file gets its share.
            // Complexity 10 is the encoder's best (the library's default is 9).
            if (encoder != nullptr)
            {
                // At 128 kbps mono gets 64000 bit/s, stereo 128000 and six channels 384000.
                ope_encoder_ctl (encoder, OPUS_SET_BITRATE (kbps > 0 ? (opus_int32) kbps * 1000 * (opus_int32) jmax (1u, channels) / 2
                                                                     : (opus_int32) OPUS_AUTO));
                ope_encoder_ctl (encoder, OPUS_SET_COMPLEXITY (10));
            }
        }

        ~OpusWriter() override
        {
            if (encoder != nullptr)
            {
                // Draining writes out the audio still held in the encoder through the callback, so
                // it must come before the encoder is destroyed and while the base class still
                // holds the stream.
                ope_encoder_drain (encoder);
                ope_encoder_destroy (encoder);
            }
            if (comments != nullptr)
                ope_comments_destroy (comments);
            if (output != nullptr)
                output->flush();
        }

        bool isOpen() const { return encoder != nullptr; }

        // Hands the stream back when no encoder could be made.
        void releaseStream() { output = nullptr; }

        bool write (const int** samples, int numSamples) override
        {
            if (encoder == nullptr)
                return false;
            const int channels = (int) numChannels;
            interleaved.resize ((size_t) (numSamples * channels));
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto* source = reinterpret_cast<const float*> (samples[ch]);
                // Interleaves the channels, with silence for a null one. The samples are read as
                // floats, and the encoder is given the count per channel, not the total.
                for (int i = 0; i < numSamples; ++i)
                    interleaved[(size_t) (i * channels + ch)] = source != nullptr ? source[i] : 0.0f;
            }
            return ope_encoder_write_float (encoder, interleaved.data(), numSamples) == OPE_OK;
        }

    private:
        OggOpusComments* comments = nullptr;
        OggOpusEnc* encoder = nullptr;
        std::vector<float> interleaved;
    };
}

OpusAudioFormat::OpusAudioFormat() : AudioFormat ("Opus file", ".opus") {}
OpusAudioFormat::~OpusAudioFormat() = default;

Array<int> OpusAudioFormat::getPossibleSampleRates() { return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 96000 }; }
// Just 32 is offered, though createWriterFor also accepts 16 and 24; the writer works in floats in
// each case.
Array<int> OpusAudioFormat::getPossibleBitDepths() { return { 32 }; }

// The position in this list is the quality number createWriterFor takes, so the order must follow
// bitRates: option 5 is 128 kbps.
StringArray OpusAudioFormat::getQualityOptions()
{
    StringArray options { "Auto" };
    for (auto rate : bitRates)
        options.add (String (rate) + " kbps");
    return options;
}

AudioFormatReader* OpusAudioFormat::createReaderFor (InputStream* in, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<OpusReader> (in);
    if (reader->isOpen())
        return reader.release();
    // The reader's destructor would delete the stream, so it is detached when the caller wants it
    // back.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

AudioFormatWriter* OpusAudioFormat::createWriterFor (OutputStream* out, double rate, unsigned int channels,
                                                     int bitsPerSample, const StringPairArray& metadata, int quality)
{
    // Refused before a writer exists, so the stream stays with the caller.
    if (out == nullptr || channels < 1 || channels > 8 || rate < 8000 || rate > 192000 || (bitsPerSample != 32 && bitsPerSample != 16 && bitsPerSample != 24))
        return nullptr;
    // Out of range values are pulled in: -1 becomes 0 for Auto, and 20 becomes 11 for 510 kbps.
    const int option = jlimit (0, (int) std::size (bitRates), quality);
    const int kbps = option > 0 ? bitRates[option - 1] : 0;
    auto writer = std::make_unique<OpusWriter> (out, rate, channels, kbps, metadata);
    if (! writer->isOpen())
    {
        writer->releaseStream();   // the caller keeps the stream when no writer is made
        return nullptr;
    }
    return writer.release();
}

}
