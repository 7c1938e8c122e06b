#include "export/ClipAudioWriter.h"

#include <memory>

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

    bool ok = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());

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

    if (! tempFile.replaceFileIn (target))
    {
        tempFile.deleteFile();
        error = "Could not open " + target.getFullPathName();
        return false;
    }

    return true;
}
