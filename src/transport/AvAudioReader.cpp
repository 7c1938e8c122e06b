/*
 * Decodes the sound track of MP4, AAC and Matroska or WebM data with ffmpeg, all at once when the
 * reader is opened. The source stream is copied into memory, MemorySource feeds those bytes to the
 * demuxer, and the packets of one audio stream go through the decoder and a sample format
 * converter into one growing vector per channel. The finished samples move into a DecodedReader,
 * which answers later reads by copying and needs no ffmpeg object any more. Demuxer owns the
 * ffmpeg objects during the opening, so each early return frees whatever exists by then.
 */
#include "transport/AvAudioReader.h"

#include "transport/AvLibrary.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{
    // The bytes the demuxer reads from, with a position.
    struct MemorySource
    {
        // Borrowed: the bytes have to outlive the AVIOContext that reads through this struct.
        const juce::uint8* data = nullptr;
        int64_t size = 0;
        int64_t position = 0;

        // AVIO callback: gives fewer bytes than wanted near the end, and reports the end as
        // AVERROR_EOF, since ffmpeg does not take 0 to mean end of file.
        static int read (void* opaque, uint8_t* buffer, int wanted)
        {
            auto& s = *static_cast<MemorySource*> (opaque);
            const int64_t n = std::min<int64_t> (wanted, s.size - s.position);
            if (n <= 0)
                return AVERROR_EOF;
            std::memcpy (buffer, s.data + s.position, (size_t) n);
            s.position += n;
            return (int) n;
        }

        static int64_t seek (void* opaque, int64_t offset, int whence)
        {
            auto& s = *static_cast<MemorySource*> (opaque);
            // A question about the size, not a move; the position stays as it is.
            if ((whence & AVSEEK_SIZE) != 0)
                return s.size;
            int64_t base = 0;
            // AVSEEK_FORCE is a hint that may be combined with the origin, so it is masked off
            // before the comparison.
            switch (whence & ~AVSEEK_FORCE)
            {
                case SEEK_SET: base = 0; break;
                case SEEK_CUR: base = s.position; break;
                case SEEK_END: base = s.size; break;
                default: return -1;
            }
            const int64_t target = base + offset;
            // Exactly the end is a valid target, where the next read reports the end. With 1000
            // bytes, SEEK_END and -100 lead to 900.
            if (target < 0 || target > s.size)
                return -1;
            s.position = target;
            return target;
        }
    };

    // Owner of the ffmpeg objects of one opening. The pointers start null and are filled in step
    // by step; the free functions accept those still null.
    struct Demuxer
    {
        explicit Demuxer (const AvFunctions& functions) : av (functions) {}

        const AvFunctions& av;
        AVFormatContext* format = nullptr;
        AVIOContext* io = nullptr;
        AVCodecContext* codec = nullptr;
        SwrContext* resampler = nullptr;
        AVPacket* packet = nullptr;
        AVFrame* frame = nullptr;

        // The format context goes before io because it reads through it. With AVFMT_FLAG_CUSTOM_IO
        // set, closing the format leaves io alone, so it is freed here.
        ~Demuxer()
        {
            av.av_frame_free (&frame);
            av.av_packet_free (&packet);
            av.swr_free (&resampler);
            av.avcodec_free_context (&codec);
            if (format != nullptr)
                av.avformat_close_input (&format);
            if (io != nullptr)
            {
                // Freed through io->buffer, not the pointer first allocated, because ffmpeg may
                // have replaced the buffer; avio_context_free does not free it.
                av.av_freep (&io->buffer);
                av.avio_context_free (&io);
            }
        }
    };

    // Looks for parts of the name, because ffmpeg gives one demuxer a list of names, such as
    // "matroska,webm".
    bool isHandledContainer (const char* name)
    {
        const juce::String n (name != nullptr ? name : "");
        for (auto part : { "mov", "mp4", "m4a", "aac", "matroska", "webm" })
            if (n.contains (part))
                return true;
        return false;
    }

    // Codecs without a case of their own show the decoder's name in capitals, so "flac" becomes
    // "FLAC".
    juce::String codecLabel (AVCodecID id, const char* decoderName)
    {
        switch (id)
        {
            case AV_CODEC_ID_AAC:
            case AV_CODEC_ID_AAC_LATM: return "AAC";
            case AV_CODEC_ID_OPUS: return "Opus";
            case AV_CODEC_ID_VORBIS: return "Vorbis";
            default: return juce::String (decoderName != nullptr ? decoderName : "audio").toUpperCase();
        }
    }

    // Serves samples that are already decoded. The base class takes ownership of the source
    // stream, though nothing is read from it here.
    class DecodedReader : public juce::AudioFormatReader
    {
    public:
        DecodedReader (juce::InputStream* source, const juce::String& name, juce::AudioBuffer<float>&& decoded, double rate,
                       juce::int64 packetBytes)
            : juce::AudioFormatReader (source, name), streamBytes (packetBytes), samples (std::move (decoded))
        {
            sampleRate = rate;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            // Taken from the member, since the constructor's argument has been moved from by now.
            numChannels = (unsigned int) samples.getNumChannels();
            lengthInSamples = samples.getNumSamples();
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            // Fills the part beyond the end with silence and shortens numSamples to what exists.
            // With 1000 samples, a request for 200 from 900 copies 100 and clears 100.
            clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                               startSampleInFile, numSamples, lengthInSamples);
            if (numSamples <= 0)
                return true;
            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (destChannels[ch] == nullptr)
                    continue;
                // The samples are declared as float above, so the int pointers of the JUCE
                // interface really point to float storage.
                auto* dest = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer;
                if (ch < samples.getNumChannels())
                    std::memcpy (dest, samples.getReadPointer (ch, (int) startSampleInFile), sizeof (float) * (size_t) numSamples);
                else
                    std::memset (dest, 0, sizeof (float) * (size_t) numSamples);
            }
            return true;
        }

        // Size of the audio stream's packets without the container or other tracks;
        // soundStreamBytes hands it out.
        const juce::int64 streamBytes;

    private:
        juce::AudioBuffer<float> samples;
    };

    // Appends converted frames to the growing per-channel vectors; false
    // when the length passes the cap.
    bool appendFrames (Demuxer& d, const AVFrame* frame, std::vector<std::vector<float>>& channels)
    {
        // A null frame asks the converter for what it still holds. A conversion error also gives
        // false, and createReaderFor treats that like a sound over the cap.
        const int outChannels = (int) channels.size();
        // An upper bound that includes samples held back earlier, so the converter may deliver
        // fewer than room.
        const int room = d.av.swr_get_out_samples (d.resampler, frame != nullptr ? frame->nb_samples : 0);
        if (room <= 0)
            return true;
        std::vector<float> planes ((size_t) room * (size_t) outChannels);
        std::vector<uint8_t*> pointers ((size_t) outChannels);
        // The channels lie one after another in a single block, room samples apart: with room
        // 1024, the second starts at 1024.
        for (int ch = 0; ch < outChannels; ++ch)
            pointers[(size_t) ch] = reinterpret_cast<uint8_t*> (planes.data() + (size_t) ch * (size_t) room);
        const int got = d.av.swr_convert (d.resampler, pointers.data(), room,
                                     frame != nullptr ? (const uint8_t**) frame->extended_data : nullptr,
                                     frame != nullptr ? frame->nb_samples : 0);
        if (got <= 0)
            return got == 0;
        // Checked before anything is appended, so the vectors do not grow beyond the cap.
        if ((juce::int64) channels[0].size() + got > AvAudioFormat::maxFrames)
            return false;
        for (int ch = 0; ch < outChannels; ++ch)
        {
            const float* from = planes.data() + (size_t) ch * (size_t) room;
            channels[(size_t) ch].insert (channels[(size_t) ch].end(), from, from + got);
        }
        return true;
    }
}

bool AvAudioFormat::looksLikeOwnContainer (const void* data, size_t size)
{
    const auto* b = static_cast<const juce::uint8*> (data);
    if (b == nullptr || size < 12)
        return false;
    // The mask on the last test keeps the layer bits, which are 0 in an AAC (ADTS) header: a
    // second byte of 0xF1 gives 0xF0 and matches, while an MP3's 0xFB gives 0xF2 and does not.
    return std::memcmp (b + 4, "ftyp", 4) == 0
           || (b[0] == 0x1a && b[1] == 0x45 && b[2] == 0xdf && b[3] == 0xa3)
           || (b[0] == 0xff && (b[1] & 0xf6) == 0xf0);
}

juce::int64 AvAudioFormat::soundStreamBytes (const juce::AudioFormatReader& reader)
{
    // The cast tells this format's readers from all others, which get -1.
    const auto* decoded = dynamic_cast<const DecodedReader*> (&reader);
    return decoded != nullptr ? decoded->streamBytes : -1;
}

AvAudioFormat::AvAudioFormat() : juce::AudioFormat ("MP4/WebM audio", ".m4a .mp4 .aac .webm .mka .weba") {}
// Keeps a pointer only, so the library has to outlive this format.
AvAudioFormat::AvAudioFormat (const AvLibrary& libraryToUse) : AvAudioFormat() { library = &libraryToUse; }
AvAudioFormat::~AvAudioFormat() = default;

juce::AudioFormatReader* AvAudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    // Owned from the start, so each failure is settled in one place: the stream is deleted with
    // owned, or released back to the caller when the flag says so.
    std::unique_ptr<juce::InputStream> owned (source);
    const auto fail = [&]() -> juce::AudioFormatReader*
    {
        if (! deleteStreamIfOpeningFails)
            owned.release();
        return nullptr;
    };
    if (source == nullptr)
        return fail();

    juce::MemoryBlock bytes;
    // The position is restored so that after a refusal the caller can offer the stream to another
    // format.
    const auto start = source->getPosition();
    source->readIntoMemoryBlock (bytes);
    source->setPosition (start);
    if (bytes.getSize() < 16)
        return fail();
    // ffmpeg is opened here, by the first sound that needs it.
    const AvLibrary& av = library != nullptr ? *library : AvLibrary::shared();
    if (! av.usable())
        return fail();

    // Declared before the Demuxer, and so destroyed after it: the io context points to this object
    // and to bytes.
    MemorySource memory { static_cast<const juce::uint8*> (bytes.getData()), (int64_t) bytes.getSize(), 0 };
    Demuxer d (av);
    constexpr int ioSize = 32768;
    // Has to come from av_malloc, because ffmpeg may free or reallocate the buffer by its own
    // means.
    auto* ioBuffer = static_cast<unsigned char*> (av.av_malloc (ioSize));
    if (ioBuffer == nullptr)
        return fail();
    d.io = av.avio_alloc_context (ioBuffer, ioSize, 0, &memory, &MemorySource::read, nullptr, &MemorySource::seek);
    if (d.io == nullptr)
    {
        av.av_free (ioBuffer);
        return fail();
    }
    d.format = av.avformat_alloc_context();
    if (d.format == nullptr)
        return fail();
    d.format->pb = d.io;
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (av.avformat_open_input (&d.format, nullptr, nullptr, nullptr) < 0)
    {
        d.format = nullptr;   // freed by the failed open
        return fail();
    }
    // The container is checked first, which spares other files the costlier search through their
    // streams.
    if (! isHandledContainer (d.format->iformat != nullptr ? d.format->iformat->name : nullptr)
        || av.avformat_find_stream_info (d.format, nullptr) < 0)
        return fail();

    const AVCodec* decoder = nullptr;
    const int stream = av.av_find_best_stream (d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || decoder == nullptr)
        return fail();
    d.codec = av.avcodec_alloc_context3 (decoder);
    if (d.codec == nullptr || av.avcodec_parameters_to_context (d.codec, d.format->streams[stream]->codecpar) < 0
        || av.avcodec_open2 (d.codec, decoder, nullptr) < 0)
        return fail();

    const int channelCount = d.codec->ch_layout.nb_channels;
    const int rate = d.codec->sample_rate;
    if (channelCount < 1 || channelCount > 64 || rate <= 0)
        return fail();

    AVChannelLayout layout;
    if (av.av_channel_layout_copy (&layout, &d.codec->ch_layout) < 0)
        return fail();
    // Layout and rate are the same on both sides: only the sample format changes, to float with
    // one plane per channel, so the sound is not resampled.
    const int made = av.swr_alloc_set_opts2 (&d.resampler, &layout, AV_SAMPLE_FMT_FLTP, rate,
                                          &layout, d.codec->sample_fmt, rate, 0, nullptr);
    av.av_channel_layout_uninit (&layout);
    if (made < 0 || av.swr_init (d.resampler) < 0)
        return fail();

    d.packet = av.av_packet_alloc();
    d.frame = av.av_frame_alloc();
    if (d.packet == nullptr || d.frame == nullptr)
        return fail();

    // Vectors, because the exact length is known only after the last frame.
    std::vector<std::vector<float>> channels ((size_t) channelCount);
    // The two flags end differently: overCap rejects the whole sound, stopped keeps what was
    // decoded before the change.
    bool overCap = false, stopped = false;
    juce::int64 packetBytes = 0;
    // Takes all frames the decoder has ready, as one packet may yield several or none. It runs
    // after each accepted packet, so the decoder has room for the next.
    const auto drain = [&]
    {
        while (! overCap && ! stopped)
        {
            if (av.avcodec_receive_frame (d.codec, d.frame) < 0)
                break;
            // A frame whose layout or format changed midway cannot be
            // converted with the first settings: the sound ends there.
            if (d.frame->ch_layout.nb_channels != channelCount || d.frame->format != d.codec->sample_fmt)
                stopped = true;
            else
                overCap = ! appendFrames (d, d.frame, channels);
            av.av_frame_unref (d.frame);
        }
    };

    while (! overCap && ! stopped && av.av_read_frame (d.format, d.packet) >= 0)
    {
        // Counted before decoding, so packets the decoder refuses are included.
        if (d.packet->stream_index == stream)
            packetBytes += d.packet->size;
        // A refused packet is skipped and decoding goes on with the next, so one damaged packet
        // does not cost the whole sound.
        if (d.packet->stream_index == stream && av.avcodec_send_packet (d.codec, d.packet) >= 0)
            drain();
        av.av_packet_unref (d.packet);
    }
    if (! overCap && ! stopped)
    {
        // A null packet marks the end of the stream and makes the decoder give out the frames it
        // was holding back.
        av.avcodec_send_packet (d.codec, nullptr);
        drain();
    }
    if (! overCap)
        overCap = ! appendFrames (d, nullptr, channels);   // what the converter still holds

    const auto frames = (juce::int64) channels[0].size();
    if (frames < 1 || overCap || frames > maxFrames)
        return fail();

    juce::AudioBuffer<float> decoded (channelCount, (int) frames);
    for (int ch = 0; ch < channelCount; ++ch)
        std::memcpy (decoded.getWritePointer (ch), channels[(size_t) ch].data(), sizeof (float) * (size_t) frames);
    const auto name = codecLabel (d.codec->codec_id, decoder->name) + " (" + d.format->iformat->name + ")";
    // The reader takes over the stream only here, after the last step that can return a failure.
    return new DecodedReader (owned.release(), name, std::move (decoded), (double) rate, packetBytes);
}
