#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace juce
{
    // Ogg Opus files: reading through libopusfile (always 48 kHz float),
    // writing through libopusenc (mapping family 1 for 3 to 8 channels).
    // Quality options are bit rates in kbit/s.
    class OpusAudioFormat : public AudioFormat
    {
    public:
        OpusAudioFormat();
        ~OpusAudioFormat() override;

        Array<int> getPossibleSampleRates() override;
        Array<int> getPossibleBitDepths() override;
        bool canDoStereo() override { return true; }
        bool canDoMono() override { return true; }
        bool isCompressed() override { return true; }
        StringArray getQualityOptions() override;

        AudioFormatReader* createReaderFor (InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
        AudioFormatWriter* createWriterFor (OutputStream* streamToWriteTo, double sampleRateToUse, unsigned int numberOfChannels,
                                            int bitsPerSample, const StringPairArray& metadataValues, int qualityOptionIndex) override;
        using AudioFormat::createWriterFor;
    };
}
