// Counts every allocation and free made inside the arrangement's block
// renderer while another thread swaps the region table (fresh clip buffers
// each time), switches tools, seeks and moves the loop at about 1 kHz.
// Prints the counts; exits 1 when any.
//
//   arrange_alloc_check [seconds of audio]

#include "audio/ArrangePlayer.h"
#include "ThreadAllocationCounter.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

// Two threads share the player: the spawned one renders blocks with counting switched on, while
// this one keeps editing the player until the renderer reports that it is done. All setup happens
// before the second thread starts.
int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const double seconds = argc > 1 ? juce::String (argv[1]).getDoubleValue() : 20.0;
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    auto player = std::make_unique<ArrangePlayer>();
    player->prepare (rate, block);

    auto clip = [] (int length, double hz)
    {
        auto b = std::make_shared<juce::AudioBuffer<float>> (2, length);
        // A cheap ramp instead of a sine: for hz 100 the value climbs by 3 of 97 steps per sample
        // and wraps, staying between 0 and 0.3.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                b->setSample (c, i, 0.3f * (float) ((i * (int) hz) % 97) / 97.0f);
        return b;
    };

    // The fixed seed repeats the same edit values on every run, though not their timing against
    // the renderer. Only the main thread draws from it.
    juce::Random random (7);
    auto snapshot = [&] (int count)
    {
        // The count must not exceed maxRegions, since slots are indexed without a check.
        std::array<ArrangeSlot, ArrangePlayer::maxRegions> slots;
        for (int i = 0; i < count; ++i)
        {
            auto& s = slots[(size_t) i];
            s.audio = clip (500 + random.nextInt (4000), 100.0 + i);
            // Every third clip differs from the 48 kHz render rate. Its length in seconds follows
            // its own rate: 4410 samples at 44100 last 0.1 s.
            s.sampleRate = i % 3 == 0 ? 44100.0 : 48000.0;
            s.startBeat = random.nextDouble() * 8.0;
            s.firstSample = 0;
            s.endSample = s.audio->getNumSamples();
            s.seconds = s.endSample / s.sampleRate;
            s.track = i % 8;
            s.used = true;
        }
        player->setRegions (slots.data(), count);
    };

    std::array<ArrangeTrackTools, 8> tools;
    for (int t = 0; t < 8; ++t)
    {
        // The modulo tests give the tracks different mixes: reverb on 0, 3 and 6, drive on 1 and
        // 5, glitch on 5, arp on 6.
        tools[(size_t) t].eqOn = true;
        tools[(size_t) t].eqPoints[3].on = true;
        tools[(size_t) t].compOn = t % 2 == 0;
        tools[(size_t) t].fx.reverb.on = t % 3 == 0;
        tools[(size_t) t].driveOn = t % 4 == 1;
        tools[(size_t) t].limitOn = true;
        tools[(size_t) t].glitchOn = t == 5;
        tools[(size_t) t].glitchKind = 1;
        tools[(size_t) t].arp.on = t == 6;
    }
    player->setTrackTools (tools.data());
    snapshot (128);
    player->setPlaying (true);

    // The renderer runs for the given sound and on until the other thread
    // made its edits, however little time a loaded machine gives that thread.
    constexpr long minEdits = 200;
    std::atomic<long> edits { 0 };
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> out (2, block);
        // The default 20 seconds make 20 * 48000 / 512 = 1875 blocks.
        const long blocks = (long) (seconds * rate / block);
        for (long b = 0; b < blocks || edits.load() < minEdits; ++b)
        {
            out.clear();
            // The flag is thread-local and set around render alone, so clearing the buffer,
            // sleeping and the other thread's edits are not counted.
            rendering = true;
            player->render (out, 0, block, rate, 120.0 + (double) (b % 50), 16.0);
            rendering = false;
            // Much shorter than the 10.7 ms a block lasts, so the check can run faster than real
            // time while leaving the editing thread room.
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
        done.store (true);
    });

    while (! done.load())
    {
        // The edit number picks the kind in turn, so 200 edits exercise each of the five 40 times.
        switch (edits % 5)
        {
            case 0: snapshot (1 + random.nextInt (128)); break;
            case 1: tools[(size_t) random.nextInt (8)].fx.delay.on ^= true; player->setTrackTools (tools.data()); break;
            case 2: player->setPosition (random.nextDouble() * 16.0); break;
            case 3: player->setLoopRange (random.nextDouble() * 4.0, 4.0 + random.nextDouble() * 8.0); break;
            default: player->setPlaying (true); player->setLoop (random.nextBool()); break;
        }
        // Called on this thread, where rendering is never set, so frees made during this call do
        // not count.
        player->releaseRetired();
        ++edits;
        std::this_thread::sleep_for (std::chrono::microseconds (1000));
    }
    // After the join no block is still rendering, so the counts are final and the player can be
    // destroyed.
    audio.join();

    std::printf ("edits %ld allocations %ld frees %ld\n", edits.load(), allocations.load(), frees.load());
    return (allocations.load() == 0 && frees.load() == 0 && edits.load() >= minEdits) ? 0 : 1;
}
