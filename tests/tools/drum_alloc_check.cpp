// Counts every allocation and free made inside DrumRack::renderBlock while
// another thread clears pads, undoes, assigns sounds and hits pads. The
// global allocation functions of this program count calls made on a thread
// while it is marked as rendering. Prints the counts; exits 1 when any.
//
//   drum_alloc_check [seconds of audio]

#include "instruments/DrumRack.h"
#include "clips/EditHistory.h"
#include "audio/TransportClock.h"
#include "ThreadAllocationCounter.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdio>
#include <thread>

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const double seconds = argc > 1 ? juce::String (argv[1]).getDoubleValue() : 20.0;
    constexpr double rate = 48000.0;
    constexpr int block = 64;

    DrumRack rack;
    EditHistory history;
    rack.onUndoStep = [&history] (const DrumRack::Snapshot& before)
    {
        HistoryEntry e;
        e.kind = HistoryEntry::Kind::drum;
        e.drum = before;
        history.push (e);
    };

    auto sound = [] (int length, float value)
    {
        juce::AudioBuffer<float> b (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, value * std::sin ((float) i * 0.05f));
        return b;
    };
    for (int pad = 0; pad < 16; ++pad)
    {
        rack.assignAudio (pad, sound (2000 + pad * 100, 0.1f), pad % 2 == 0 ? rate : 44100.0, {}, {});
        rack.setLow (pad, 0.3f);
        rack.setHigh (pad, 0.3f);
        for (int step = pad % 3; step < 16; step += 2)
            rack.setStep (pad, 0, step, true);
    }
    rack.setPlaying (true);

    // The renderer runs for the given sound and on until the other thread
    // made its edits, however little time a loaded machine gives that thread.
    constexpr long minEdits = 200;
    std::atomic<long> edits { 0 };
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> out (2, block), seq (2, block), drums (2, block);
        const long blocks = (long) (seconds * rate / block);
        for (long b = 0; b < blocks || edits.load() < minEdits; ++b)
        {
            out.clear();
            seq.clear();
            drums.clear();
            rendering = true;
            rack.renderBlock (out, 0, block, &seq, &drums, rate, 300.0);
            rendering = false;
            TransportClock::advance (block, rate, 300.0);
            // A device calls back once per block period; leave the lock
            // free in between as it would.
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
        done.store (true);
    });

    juce::Random random (3);
    while (! done.load())
    {
        const int pad = random.nextInt (16);
        switch (edits % 6)
        {
            case 0: rack.clearPad (pad); break;
            case 1: history.undo (rack); break;
            case 2: rack.assignAudio (pad, sound (500 + random.nextInt (3000), 0.2f), rate, {}, {}); break;
            case 3: rack.hitPad (pad, 0.8f); break;
            case 4: rack.clearAllPads(); break;
            default: history.undo (rack); rack.hitPad (pad, 1.0f); break;
        }
        rack.releaseRetiredBuffers();
        ++edits;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    audio.join();

    std::printf ("edits %ld allocations %ld frees %ld\n", edits.load(), allocations.load(), frees.load());
    return (allocations.load() == 0 && frees.load() == 0 && edits.load() >= minEdits) ? 0 : 1;
}
