/*
 * Writes a float buffer as WAV through a hidden temporary file, which replaces the target once the
 * samples are written and flushed. Each failure returns false with a message in error and leaves
 * the target as it was.
 */
#include "export/ClipWav.h"

#include <cmath>

bool writeClipWav (const juce::File& file, const juce::AudioBuffer<float>& audio, int bits,
                   const juce::StringPairArray& metadata, juce::String& error, double rate)
{
    if (audio.getNumChannels() <= 0 || audio.getNumSamples() <= 0 || ! std::isfinite (rate) || rate <= 0.0)
    {
        error = "Clip has no audio";
        return false;
    }

    if (bits != 16 && bits != 24)
        bits = 32;

    if (! file.getParentDirectory().createDirectory())
    {
        error = "Could not open " + file.getFullPathName();
        return false;
    }

    // Declared outside the block below so that stream and writer are closed before the file is
    // moved over the target; on an early return its destructor deletes the temporary file.
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    {
        std::unique_ptr<juce::FileOutputStream> stream (temp.getFile().createOutputStream());
        if (stream == nullptr || stream->failedToOpen())
        {
            error = "Could not open " + file.getFullPathName();
            return false;
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), bits, metadata, 0));
        // A failed createWriterFor does not take the stream, so the unique_ptr still deletes it
        // here; releasing it earlier would leak it.
        if (writer == nullptr)
        {
            error = "Could not write " + file.getFullPathName();
            return false;
        }
        stream.release(); // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) || ! writer->flush())
        {
            error = "Could not write " + file.getFullPathName();
            return false;
        }
    }

    if (! temp.overwriteTargetFileWithTemporary())
    {
        error = "Could not write " + file.getFullPathName();
        return false;
    }
    return true;
}
