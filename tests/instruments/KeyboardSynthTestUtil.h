#pragma once

#include "SamplerEngineTestUtil.h"
#include "instruments/KeyboardSynth.h"

#include <cmath>
#include <vector>

// Shared pieces of the keyboard synth tests: a synth playing its roll on a
// Sampler that holds a plain sample, and offline renders of both outputs.
namespace synthtest
{
    // Keys and roll outputs of one offline render, stereo each.
    struct Outputs
    {
        juce::AudioBuffer<float> keys, roll;
    };

    // Renders n samples in blocks, each output into its own buffer.
    inline Outputs renderOutputs (KeyboardSynth& synth, int n, int block = 512, double rate = 48000.0, double bpm = 120.0)
    {
        Outputs o;
        o.keys.setSize (2, n);
        o.roll.setSize (2, n);
        o.keys.clear();
        o.roll.clear();
        juce::AudioBuffer<float> main (2, block);
        for (int i = 0; i < n; i += block)
        {
            const int count = juce::jmin (block, n - i);
            juce::AudioBuffer<float> keys (o.keys.getArrayOfWritePointers(), 2, i, count);
            juce::AudioBuffer<float> roll (o.roll.getArrayOfWritePointers(), 2, i, count);
            synth.render (main, 0, count, &keys, &roll, rate, bpm);
        }
        return o;
    }

    inline float peak (const juce::AudioBuffer<float>& b)
    {
        return b.getNumSamples() > 0 ? b.getMagnitude (0, b.getNumSamples()) : 0.0f;
    }

    // A synth whose roll plays a Sampler holding a one-second sine at C4.
    struct SynthWithSampler
    {
        SamplePiano piano;
        KeyboardSynth synth;

        SynthWithSampler()
        {
            samplertest::install (piano, TestTools::sine (1, 48000, 48000.0, 261.63, 0.5f), 48000.0);
            samplertest::plainSettings (piano);
            synth.setSampler (&piano);
        }

        ~SynthWithSampler() { synth.setSampler (nullptr); }
    };
}
