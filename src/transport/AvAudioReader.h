#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

class AvLibrary;

// Reads the sound of MP4, M4A, raw AAC and WebM/Matroska files through
// libavformat and libavcodec. The whole stream is decoded when the reader
// is made, with the decoder's own priming and edit lists applied, so the
// length is the decoder's. The reader's format name holds the codec:
// "AAC", "Opus" or "Vorbis" (others by their decoder's name).
//
// ffmpeg is opened by the first reader made (AvLibrary::shared()), not by
// the format; when it cannot be opened every such file reads as nothing.
class AvAudioFormat : public juce::AudioFormat
{
public:
    AvAudioFormat();
    // Reads through the given libraries instead of the process's own.
    explicit AvAudioFormat (const AvLibrary& library);
    ~AvAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    // Takes ownership of the stream; null when it is not a container this
    // reader handles or holds no decodable sound.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    // True for bytes that start like a file this reader is for: an MP4
    // "ftyp" box, an EBML (WebM/Matroska) header or an ADTS AAC frame.
    static bool looksLikeOwnContainer (const void* bytes, size_t size);

    // The bytes of the sound stream's packets in what a reader of this
    // format read (no picture, other streams or container framing): what
    // the sound's bit rate is counted from. -1 for another reader.
    static juce::int64 soundStreamBytes (const juce::AudioFormatReader& reader);

    // The longest sound decoded, in frames; a longer one reads as nothing.
    static constexpr juce::int64 maxFrames = 172800000;

private:
    const AvLibrary* library = nullptr;   // null: the process's own
};
