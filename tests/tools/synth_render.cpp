// Renders one note of the keyboard synth's engine into a 32-bit float stereo
// WAV file, driving the engine as the synth's renderer does: control blocks
// of 16 samples at 48 kHz.
//
// synth_render <patch file or -> <out.wav> <seconds> <note> [release seconds] [velocity]

#include "instruments/KeyboardSynth.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 5)
    {
        std::cerr << "usage: synth_render <patch|-> <out.wav> <seconds> <note> [release] [velocity]\n";
        return 2;
    }
    constexpr double rate = 48000.0;
    constexpr int block = 16;

    KeyboardSynth synth;
    juce::String status;
    // Keeps the latest status message, so that a failed load below can print it.
    synth.onStatus = [&status] (const juce::String& s) { status = s; };
    const juce::String patchArg (argv[1]);
    if (patchArg != "-" && ! synth.loadPatchFile (juce::File::getCurrentWorkingDirectory().getChildFile (patchArg)))
    {
        std::cerr << status << "\n";
        return 1;
    }
    synth.applySettings();

    const double seconds = juce::String (argv[3]).getDoubleValue();
    const int note = juce::String (argv[4]).getIntValue();
    // Negative when the argument is absent, which leaves the note held to the end of the file.
    const double release = argc > 5 ? juce::String (argv[5]).getDoubleValue() : -1.0;
    const float velocity = argc > 6 ? juce::String (argv[6]).getFloatValue() : 1.0f;

    const auto patch = synth.patch;
    const int total = (int) (seconds * rate);
    const int releaseAt = release >= 0.0 ? (int) (release * rate) : -1;
    juce::AudioBuffer<float> out (2, total);
    // AudioBuffer does not zero its memory when it is constructed.
    out.clear();

    // The render loop repeats this model test; the two must agree, or the engine being rendered is
    // not the one holding the note.
    if (patch.model == 1)
        synth.sh101Engine.noteOn (note, patch.sh101, velocity);
    else
        synth.megaEngine.noteOn (note, patch.mega, velocity);

    for (int i = 0; i < total; i += block)
    {
        // True for one block only, the first that starts at or after releaseAt: for 500 that is i
        // = 512, since 496 is still below 500. The release can therefore land up to 15 samples
        // late.
        if (releaseAt >= 0 && i >= releaseAt && i - block < releaseAt)
        {
            synth.sh101Engine.noteOff (note, patch.sh101);
            synth.megaEngine.noteOff (note, patch.mega);
        }
        // The last block may be short: with a total of 100, i = 96 leaves 4 samples.
        const int n = std::min (block, total - i);
        float* l = out.getWritePointer (0, i);
        float* r = out.getWritePointer (1, i);
        if (patch.model == 1)
        {
            // This renderBlock takes no rate argument, unlike the other engine's, so the rate is
            // set through the field.
            synth.sh101Engine.sampleRate = rate;
            synth.sh101Engine.renderBlock (l, r, n, patch.sh101);
        }
        else
        {
            synth.megaEngine.renderBlock (l, r, n, patch.mega, rate);
        }
    }

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[2]));
    // A JUCE file output stream appends to an existing file, so an old render has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return 1;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        return 1;
    // The writer now owns the stream and deletes it; keeping it here too would delete it twice.
    stream.release();
    return writer->writeFromAudioSampleBuffer (out, 0, total) ? 0 : 1;
}
