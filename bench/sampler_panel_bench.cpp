// Sampler panel speed: a whole paint of the 1280 x 430 panel (children
// included) with 32 voices sounding, while an audio thread renders blocks
// and records its longest wait for the Sampler lock; and one knob step with
// its "sampler.json" write.

#include "instruments/SamplePiano.h"
#include "ui/Theme.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
    // Builds a panel with its voices started. The sample is loaded before the notes, so they have
    // something to play. An empty File skips setFolder, which is how the paint benchmark runs
    // without a folder of its own.
    std::unique_ptr<SamplePiano> soundingPiano (const juce::File& folder)
    {
        auto piano = std::make_unique<SamplePiano>();
        if (folder != juce::File())
            piano->setFolder (folder);
        juce::AudioBuffer<float> tone (1, 48000);
        // 0.0576 radians per sample at 48 kHz is about 440 Hz.
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.4f * std::sin ((float) i * 0.0576f));
        piano->loadFromBuffer (tone, "tone", 48000.0);
        piano->setSize (1280, 430);
        // Two semitones apart from 36; with 32 voices the last note is 98, still inside the MIDI
        // range.
        for (int n = 0; n < SamplePiano::numVoices; ++n)
            piano->noteOn (36 + n * 2, 0.8f);
        return piano;
    }

    void BM_SamplerPanelPaint (benchmark::State& state)
    {
        BenchMain::defaultLook<Theme>();
        auto piano = soundingPiano ({});
        juce::Image image (juce::Image::ARGB, 1280, 430, true);

        // The audio side: 256-frame blocks, timing each lock wait.
        std::atomic<bool> running { true };
        // Only the audio thread writes this, so the separate load and store below cannot lose a
        // larger value.
        std::atomic<double> worstWaitUs { 0.0 };
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> block (2, 256);
            while (running.load())
            {
                const auto t0 = std::chrono::steady_clock::now();
                // Taken and released at once to time the wait alone, and freed before renderBlock
                // because the lock is not re-entrant.
                piano->lock.enter();
                const auto t1 = std::chrono::steady_clock::now();
                piano->lock.exit();
                const double us = std::chrono::duration<double, std::micro> (t1 - t0).count();
                if (us > worstWaitUs.load())
                    worstWaitUs.store (us);
                block.clear();
                piano->renderBlock (block, 0, 256, 48000.0, 120.0);
                // A block of 256 frames lasts about 5.3 ms at 48 kHz, so this short pause makes
                // the thread ask for the lock far more often than playback would, giving more
                // chances to collide with a paint.
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });

        for (auto _ : state)
        {
            juce::Graphics g (image);
            piano->paintEntireComponent (g, true);
            benchmark::ClobberMemory();
        }
        running.store (false);
        // Joined before the counter is read and before the piano goes, since the thread uses both
        // by reference.
        audio.join();
        state.counters["worstLockWaitUs"] = worstWaitUs.load();
    }
    // Wall-clock time, so that time the paint spends off the processor counts as well.
    BENCHMARK (BM_SamplerPanelPaint)->Unit (benchmark::kMillisecond)->UseRealTime();

    void BM_SamplerKnobStepWithSave (benchmark::State& state)
    {
        BenchMain::defaultLook<Theme>();
        const auto folder = juce::File::createTempFile ("sampler-bench");
        auto piano = soundingPiano (folder);
        auto& level = piano->knob (SamplePiano::levelKnob);
        int i = 0;
        // Steps through 0.01, 0.02 up to 0.99 and then 0, so no step repeats the value before it.
        for (auto _ : state)
            level.setNormalisedValue ((float) (++i % 100) / 100.0f);
        // The piano is destroyed first, so it cannot write into the folder after the delete. The
        // level reference is dead from here on.
        piano.reset();
        folder.deleteRecursively();
    }
    BENCHMARK (BM_SamplerKnobStepWithSave)->Unit (benchmark::kMillisecond);
}

ORVEX_BENCH_MAIN()
