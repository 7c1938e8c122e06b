/*
 * Reads a WAV file whole into a buffer and writes a buffer out as a new file, with JUCE's WAV
 * format and false for failure.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <algorithm>
#include <memory>

// WAV reading and 32-bit float writing for the offline check programs.
namespace WavFiles
{
    // Up to two channels of the file; false when it cannot be read.
    inline bool read (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate)
    {
        juce::WavAudioFormat wav;
        // The reader takes over the stream; true has it deleted if no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return false;
        // A six-channel file yields its first two channels, a mono file one.
        const int channels = (int) std::min (2u, reader->numChannels);
        audio.setSize (channels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, channels > 1);
        rate = reader->sampleRate;
        return true;
    }

    inline bool writeFloat (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
    {
        juce::WavAudioFormat wav;
        // Output streams append to an existing file, so the old one goes first.
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        if (stream == nullptr)
            return false;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
            return false;
        // Once created, the writer owns the stream; letting go here avoids a double delete. On
        // failure above, the pointer still frees it.
        stream.release();
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
}
