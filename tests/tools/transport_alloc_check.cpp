// Runs the engine render with the metronome clicking (and counting in), the
// looper beat playing and the looper recording layers, while a second
// thread, about once a millisecond, arms takes, clears the looper, swaps
// beats, changes tempo and meter and requests count-ins. Counts every
// allocation and free made on the rendering thread.
// Prints "allocations N", "frees N", "blocks N", "layers committed N";
// exits 1 unless both counts are 0 and layers were committed.
//
//   transport_alloc_check [milliseconds]

#include "audio/OutputLevel.h"
#include "audio/TransportClock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ThreadAllocationCounter.h"

namespace
{
    // A steady tone as what plays, so waiting takes start.
    struct ToneSource : juce::AudioSource
    {
        double phase = 0.0;
        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            for (int i = 0; i < info.numSamples; ++i)
            {
                const float v = 0.2f * (float) std::sin (phase);
                phase += 0.05;
                for (int c = 0; c < info.buffer->getNumChannels(); ++c)
                    info.buffer->setSample (c, info.startSample + i, v);
            }
        }
    };
}

int main (int argc, char** argv)
{
    const int milliseconds = argc > 1 ? std::max (100, std::atoi (argv[1])) : 3000;

    OutputLevel engine;
    ToneSource tone;
    engine.setSource (&tone);
    engine.setMetronome (true, 140.0);
    engine.setMetronomeLevel (0.5f);
    engine.prepareToPlay (256, 48000.0);
    engine.setBeatSourceBpm (97);
    auto firstBeat = std::make_shared<juce::AudioBuffer<float>> (2, 30000);
    firstBeat->clear();
    engine.setBeat (firstBeat, true, true, true, 0.8f);
    firstBeat.reset();

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    int committed = 0;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        int size = 1;
        while (! stop.load())
        {
            block.clear();
            rendering = true;
            engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, size));
            rendering = false;
            size = size % 256 + 1;
            blocks.fetch_add (1);
        }
    });

    // The message thread's side.
    std::vector<SharedAudioBuffer> released;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    int round = 0;
    while (std::chrono::steady_clock::now() < until)
    {
        ++round;
        engine.setTempo (60.0 + round % 200);
        if (round % 7 == 0)
            engine.setMeter (3 + round % 5, round % 2 == 0 ? 8 : 4);
        if (round % 50 == 0)
            engine.countInRequest.store (1);
        if (round % 40 == 0)
        {
            auto beat = std::make_shared<juce::AudioBuffer<float>> (1 + round % 2, 2000 + round % 5000);
            beat->clear();
            engine.setBeat (std::move (beat), true, round % 3 != 0, round % 2 == 0, 0.7f);
        }
        if (round % 3 == 0)
            engine.looper.armRecord (512 + round % 1000);
        if (round % 90 == 0)
        {
            // Clear: every buffer moves out under the lock and is released
            // here on this thread later.
            committed = std::max (committed, engine.looper.publishedLayers.load());
            const juce::SpinLock::ScopedLockType sl (engine.looper.lock);
            for (auto& layer : engine.looper.layers)
                if (layer != nullptr)
                    released.push_back (std::move (layer));
            if (engine.looper.take != nullptr)
                released.push_back (std::move (engine.looper.take));
            engine.looper.layerCount = engine.looper.loopLength = engine.looper.position = 0;
            engine.looper.armed = engine.looper.recording = engine.looper.playing = false;
            engine.looper.publishedLayers.store (0);
            engine.looper.state.store (LooperEngine::empty);
        }
        if (released.size() > 64)
            released.clear();
        engine.releaseRetiredBuffers();
        std::this_thread::sleep_for (std::chrono::microseconds (1000));
    }
    committed = std::max (committed, engine.looper.publishedLayers.load());
    stop.store (true);
    audio.join();
    engine.releaseRetiredBuffers();

    std::printf ("allocations %ld\nfrees %ld\nblocks %ld\nlayers committed %d\n", allocations.load(), frees.load(),
                 blocks.load(), committed);
    return (allocations.load() == 0 && frees.load() == 0 && committed > 0) ? 0 : 1;
}
