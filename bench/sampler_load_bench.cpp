// Loading a 30-second stereo 96 kHz sample into the Sampler on the message
// thread: each part on its own (the copy, the half-rate levels, the root
// search, writing "sample.wav") and the whole load with its settings file.

#include "instruments/SamplePiano.h"
#include "audio/ClipAudioWriter.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
    constexpr double rate = 96000.0;
    // 2,880,000 frames per channel; two channels of 4-byte floats make about 23 MB.
    constexpr int frames = 30 * 96000;

    // A plucked A3 with a little noise, so the root search has a note to find.
    const juce::AudioBuffer<float>& longSample()
    {
        // Built by the lambda on the first call and kept for the whole process. The benchmarks
        // fetch it ahead of their loops, so making the sample is not timed, and being const it is
        // the same input for all of them.
        static const juce::AudioBuffer<float> buffer = []
        {
            juce::AudioBuffer<float> b (2, frames);
            // The fixed seed gives the same noise in every run. One generator serves both channels
            // in turn, so they share the tone but differ in noise.
            juce::Random random (7);
            for (int ch = 0; ch < 2; ++ch)
            {
                float* x = b.getWritePointer (ch);
                for (int i = 0; i < frames; ++i)
                {
                    const double t = i / rate;
                    // The decay leaves exp(-4.5), about 0.011, of the level after 30 s: the tone
                    // falls from 0.6 to about 0.007, close to the noise, which stays within 0.005
                    // either way.
                    x[i] = (float) (0.6 * std::exp (-0.15 * t) * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t))
                         + 0.01f * (random.nextFloat() - 0.5f);
                }
            }
            return b;
        }();
        return buffer;
    }

    // Owns a scratch directory for one benchmark. The name is picked so that it does not exist
    // yet, which keeps runs apart and means the recursive delete at the end only removes what was
    // made here.
    struct Folder
    {
        juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("orvex-sampler-bench", "", false);
        Folder() { dir.createDirectory(); }
        ~Folder() { dir.deleteRecursively(); }
    };

    void BM_LoadCopy (benchmark::State& state)
    {
        const auto& source = longSample();
        for (auto _ : state)
        {
            // Allocated inside the loop because a real load needs a new buffer too. The
            // constructor leaves the samples unset, and the copies below fill every channel.
            auto copy = std::make_shared<juce::AudioBuffer<float>> (source.getNumChannels(), source.getNumSamples());
            for (int ch = 0; ch < source.getNumChannels(); ++ch)
                copy->copyFrom (ch, 0, source, ch, 0, source.getNumSamples());
            benchmark::DoNotOptimize (copy->getReadPointer (0));
        }
    }

    void BM_LoadHalfRateLevels (benchmark::State& state)
    {
        const auto& source = longSample();
        for (auto _ : state)
        {
            auto levels = SamplePiano::buildMipLevels (source);
            benchmark::DoNotOptimize (levels.count);
        }
    }

    void BM_LoadRootSearch (benchmark::State& state)
    {
        const auto& source = longSample();
        for (auto _ : state)
        {
            // The results are reset on each pass, so no search starts from the answer of the one
            // before.
            int note = 0;
            float cents = 0;
            benchmark::DoNotOptimize (SamplePiano::detectRootNote (source, rate, note, cents));
        }
    }

    void BM_LoadWriteSampleWav (benchmark::State& state)
    {
        const auto& source = longSample();
        Folder folder;
        const auto file = folder.dir.getChildFile ("sample.wav");
        for (auto _ : state)
        {
            juce::String error;
            benchmark::DoNotOptimize (writeClipWav (file, source, 32, {}, error, rate));
        }
    }

    // The whole load: copy, levels, settings file, root search, "sample.wav".
    void BM_LoadWhole (benchmark::State& state)
    {
        BenchMain::juceGui();
        const auto& source = longSample();
        // Declared before the piano, so it is destroyed after it and the directory outlives its
        // user.
        Folder folder;
        SamplePiano piano;
        piano.setFolder (folder.dir);
        for (auto _ : state)
            piano.loadFromBuffer (source, "long", rate);
        // Shows what the search settled on. The tone's 220 Hz is an octave below 440 Hz, MIDI note
        // 69, which makes it note 57.
        state.counters["root"] = piano.settings.root;
    }
}

// These counts are fixed because each pass handles the full 30 seconds; the library would
// otherwise choose the number itself to fill its minimum time.
BENCHMARK (BM_LoadCopy)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_LoadHalfRateLevels)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_LoadRootSearch)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_LoadWriteSampleWav)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_LoadWhole)->Unit (benchmark::kMillisecond)->Iterations (3);

ORVEX_BENCH_MAIN()
