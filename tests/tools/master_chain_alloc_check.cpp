// Counts calls of the global operator new made on the audio thread only (the
// shared counter counts every thread, and the settings side allocates) while it
// runs a master chain with every block kind and the message thread hands
// over new settings about once a millisecond. Prints "allocations N" and
// "handovers N"; exits 1 unless no allocation was seen.
//
//   master_chain_alloc_check [rounds] [panel]
//
// With "panel" the settings come from the chain editor instead: its knob is
// turned at 60 Hz and every change goes through its change callback.

#include "mixer/ChainPanel.h"
#include "mixer/MasterChain.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

namespace
{
    thread_local bool counting = false;
    std::atomic<long> allocations { 0 };
}

void* operator new (std::size_t size)
{
    if (counting)
        allocations.fetch_add (1);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi (argv[1]) : 600;

    MasterChain chain;
    chain.prepare (48000.0);
    chain.scratch.setSize (6, 8192);

    MasterSettings a;
    a.chainOn = true;
    a.imager = { true, 1.4f, true, 0.8f, 12.0f, 1 };
    const int kinds[][2] = { { 0, 0 }, { 1, 1 }, { 1, 3 }, { 2, 0 }, { 5, 0 }, { 3, 0 }, { 5, 1 }, { 4, 0 } };
    for (int i = 0; i < 8; ++i)
        a.blocks[(size_t) i] = makeMasterBlock (kinds[i][0], kinds[i][1]);
    a.blockCount = 8;
    MasterSettings b = a;
    const int other[][2] = { { 1, 0 }, { 5, 2 }, { 2, 3 }, { 1, 2 }, { 0, 0 }, { 2, 1 }, { 2, 2 }, { 4, 0 } };
    for (int i = 0; i < 8; ++i)
        b.blocks[(size_t) i] = makeMasterBlock (other[i][0], other[i][1]);
    b.blockCount = 7;
    chain.setSettings (a);
    chain.setSettings (b);

    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        counting = true;
        double phase = 0.0;
        while (running.load())
        {
            for (int i = 0; i < 512; ++i, phase += 0.05)
            {
                buffer.setSample (0, i, 0.5f * (float) std::sin (phase));
                buffer.setSample (1, i, 0.4f * (float) std::sin (phase * 1.3));
            }
            chain.process (buffer, 0, 512, 128.0);
            blocks.fetch_add (1);
        }
        counting = false;
    });

    int handovers = 0;
    if (argc > 2 && juce::String (argv[2]) == "panel")
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        ChainPanel panel;
        panel.setSize (980, 200);
        panel.onChange = [&] (const MasterSettings& s) { chain.setSettings (s); ++handovers; };
        panel.setSettings (a);
        panel.selectedBlock = 7;   // the Limiter
        panel.rebuildEditor();
        for (int i = 0; i < rounds; ++i)
        {
            panel.knobs[0].setValue ((float) (i % 180) * 0.1f, true);
            if (i % 30 == 0)
                panel.blockMenuResult (i % 7, 1);   // a block off or on again
            std::this_thread::sleep_for (std::chrono::microseconds (16667));
        }
    }
    else
    {
        for (int i = 0; i < rounds; ++i)
        {
            chain.setSettings ((i & 1) ? a : b);
            ++handovers;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }
    // Let the audio side run a while after the last change as well.
    const long seen = blocks.load();
    while (blocks.load() < seen + 20)
        std::this_thread::yield();
    running = false;
    audio.join();

    std::printf ("allocations %ld\nhandovers %d\nblocks %ld\n", allocations.load(), handovers, blocks.load());
    return allocations.load() == 0 && blocks.load() > 0 ? 0 : 1;
}
