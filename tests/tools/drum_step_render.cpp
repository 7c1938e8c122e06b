// Offline stand-in for the audio engine: plays a one-bar drum pattern with a
// click on every sixteenth at 120 BPM and 48 kHz through DrumRack's block
// render, advancing the transport clock after every block as the engine
// does, and writes the result as a float WAV for outside tools to check.
//
//   drum_step_render <out.wav> <seconds> [block size]

#include "instruments/DrumRack.h"
#include "audio/ClipAudioWriter.h"
#include "audio/TransportClock.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: drum_step_render <out.wav> <seconds> [block size]\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;

    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const double seconds = juce::String (argv[2]).getDoubleValue();
    const int block = argc > 3 ? juce::jlimit (1, 8192, juce::String (argv[3]).getIntValue()) : 512;
    constexpr double rate = 48000.0, bpm = 120.0;

    // A 30 ms tone burst of 1 kHz that dies away linearly.
    juce::AudioBuffer<float> click (1, 1440);
    for (int i = 0; i < click.getNumSamples(); ++i)
        click.setSample (0, i, 0.8f * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) i / 48000.0f)
                                   * (1.0f - (float) i / 1440.0f));

    DrumRack rack;
    rack.setHear (false);
    rack.assignAudio (0, click, rate, "Click", {});
    for (int step = 0; step < 16; ++step)
        rack.setStep (0, 0, step, true);
    rack.setPlaying (true);

    const int total = (int) std::round (seconds * rate);
    juce::AudioBuffer<float> output (2, total);
    output.clear();
    juce::AudioBuffer<float> seq (2, block), drums (2, block);
    for (int pos = 0; pos < total; pos += block)
    {
        const int n = std::min (block, total - pos);
        seq.clear();
        drums.clear();
        rack.renderBlock (output, pos, n, &seq, &drums, rate, bpm);
        for (int c = 0; c < 2; ++c)
        {
            output.addFrom (c, pos, seq, c, 0, n);
            output.addFrom (c, pos, drums, c, 0, n);
        }
        TransportClock::advance (n, rate, bpm);
    }

    juce::String error;
    if (! writeClipWav (out, output, 32, {}, error, rate))
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }
    return 0;
}
