// The real Sampler inside the engine's render: on its own bus, or as the
// vocoder's carrier, where only its meter slot and ring take it.

#include "audio/OutputLevel.h"
#include "instruments/SamplerEngineTestUtil.h"

#include <cmath>

namespace
{
    juce::AudioBuffer<float> sineSample (int frames, double hz, double rate)
    {
        juce::AudioBuffer<float> b (1, frames);
        for (int i = 0; i < frames; ++i)
            b.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
        return b;
    }
}

TEST (EngineSampler, PlaysOnItsBusAndNotWithoutItsPointer)
{
    SamplePiano piano;
    samplertest::install (piano, sineSample (96000, 440.0, 48000.0), 48000.0);
    samplertest::plainSettings (piano, 69);
    piano.noteOn (69, 1.0f);

    for (const bool attached : { false, true })
    {
        SCOPED_TRACE (attached);
        auto engine = std::make_unique<OutputLevel>();
        engine->prepareToPlay (512, 48000.0);
        if (attached)
            engine->samplePiano.store (&piano);
        juce::AudioBuffer<float> out (2, 512);
        float loudest = 0.0f;
        for (int block = 0; block < 10; ++block)
        {
            engine->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
            loudest = std::max (loudest, out.getMagnitude (0, 512));
        }
        if (attached)
        {
            EXPECT_GT (loudest, 0.1f);
            EXPECT_GT (engine->meters[EngineBus::sampler + 1].takeLeft(), 0.1f);
            EXPECT_EQ (engine->analysisRings[EngineRoute::sampler].writeCount.load(), 10u * 512u);
        }
        else
        {
            EXPECT_EQ (loudest, 0.0f);
            EXPECT_EQ (engine->analysisRings[EngineRoute::sampler].writeCount.load(), 0u);
        }
    }
}
