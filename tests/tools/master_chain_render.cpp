// Offline master chain render: reads a WAV, runs it through its own master
// chain (scratch of 8192 samples, blocks of at most 4096) with the settings
// of a "chain2" text, and writes a 32-bit float WAV. Prints the largest
// gain reduction and the loudness readings.
//
//   master_chain_render <in.wav> <out.wav> <chain2 text>

#include "mixer/MasterChain.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdio>

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: master_chain_render <in.wav> <out.wav> <chain2 text>\n");
        return 2;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (juce::File (argv[1]).createInputStream().release(), true));
    if (reader == nullptr)
    {
        std::fprintf (stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const int channels = (int) std::min (2u, reader->numChannels);
    juce::AudioBuffer<float> audio (channels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, channels > 1);

    MasterChain chain;
    chain.prepare (reader->sampleRate);
    chain.scratch.setSize (6, 8192);
    chain.setSettings (masterSettingsFromString (juce::String (argv[3])));
    float reduction = 0.0f;
    for (int start = 0; start < audio.getNumSamples(); start += 4096)
    {
        chain.process (audio, start, std::min (4096, audio.getNumSamples() - start), 120.0);
        reduction = std::max (reduction, chain.gainReduction.load());
    }

    const juce::File out (argv[2]);
    out.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (out.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), reader->sampleRate, (unsigned) channels, 32, {}, 0));
    if (writer == nullptr)
        return 1;
    stream.release();
    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        return 1;
    writer.reset();

    std::printf ("gainReduction %.3f\nmomentary %.3f\nshortTerm %.3f\nintegrated %.3f\n", (double) reduction,
                 (double) chain.momentaryLufs.load(), (double) chain.shortTermLufs.load(), (double) integratedLoudness (chain));
    return 0;
}
