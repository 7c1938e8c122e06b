// Counts every allocation and free made on the audio thread while it runs the
// Sampler as the engine does (renderBlock with the arpeggiator ticking inside
// it, renderRollFrame once per sample, roll playback's playRollNote), and
// other threads load and clear samples, play keys, switch the arpeggiator and
// bounce roll notes. The loaders allocate by design, so the count is kept per
// thread: only calls made on the audio thread while it renders are counted
// (the shared counter of AllocationCounter.h counts every thread).
// Prints the counts; exits 1 when any, or when too few loads ran.
//
//   sampler_alloc_check [seconds of audio]

#include "instruments/SamplePiano.h"
#include "instruments/MidiFxMapper.h"
#include "audio/TransportClock.h"
#include "ThreadAllocationCounter.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace
{
    juce::AudioBuffer<float> tone (int channels, int frames, double rate, double hz)
    {
        juce::AudioBuffer<float> b (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                b.setSample (c, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
        return b;
    }
}

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const double seconds = argc > 1 ? juce::String (argv[1]).getDoubleValue() : 10.0;
    constexpr double rate = 48000.0;
    constexpr int block = 128;

    SamplePiano piano;
    MidiFxMapper mapper;
    piano.mapper.store (&mapper);
    piano.rollRecordsArp.store (true);
    std::atomic<long> reported { 0 };
    piano.onNote = [&reported] (int, float, bool) { reported.fetch_add (1); };
    piano.loadFromBuffer (tone (2, 24000, rate, 220.0), "first", rate);
    {
        const juce::SpinLock::ScopedLockType sl (piano.lock);
        piano.settings.loop = true;
        piano.settings.lfoTarget = 0;
        piano.settings.lfoDepth = 0.3f;
        piano.settings.tone = 0.5f;
        piano.settings.glide = 0.2f;
    }
    TransportClock::setPlayer (TransportClock::rollBit);

    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> out (2, block);
        const long blocks = (long) (seconds * rate / block);
        for (long b = 0; b < blocks; ++b)
        {
            out.clear();
            rendering = true;
            if (b % 50 == 0)
                piano.playRollNote (48 + (int) (b / 50) % 24, true, 0.7f);
            if (b % 50 == 25)
                piano.playRollNote (48 + (int) (b / 50) % 24, false, 0.0f);
            piano.renderBlock (out, 0, block, rate, 140.0);
            float roll = 0.0f;
            for (int i = 0; i < block; ++i)
                roll += piano.renderRollFrame (rate);
            if (b % 400 == 399)
                piano.releaseRollNotes();
            rendering = false;
            TransportClock::advance (block, rate, 140.0);
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
        done.store (true);
    });

    std::thread bouncer ([&]
    {
        const KeyboardSynth::RollNote notes[] = { { 0, 2, 60, 100 }, { 2, 2, 64, 90 }, { 4, 4, 67, 127 } };
        while (! done.load())
        {
            juce::AudioBuffer<float> bounce;
            piano.renderNotesOffline (notes, 3, 16, bounce, 8000.0, 300.0, 1.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    juce::Random random (7);
    long loads = 0, edits = 0;
    while (! done.load())
    {
        switch (edits % 8)
        {
            case 0: piano.loadFromBuffer (tone (1 + random.nextInt (2), 2000 + random.nextInt (20000), rate, 110.0 + random.nextInt (400)), "take", rate); ++loads; break;
            case 1: piano.noteOn (40 + random.nextInt (48), 0.8f); break;
            case 2: piano.setArpeggiator (random.nextBool(), random.nextInt (8), random.nextInt (6), 1 + random.nextInt (4), true, random.nextBool(), 0.6f); break;
            case 3: piano.setSustainPedal (random.nextBool()); break;
            case 4: piano.clearSample(); break;
            case 5: piano.noteOff (40 + random.nextInt (48)); break;
            case 6: piano.loadFromBuffer (tone (2, 300 + random.nextInt (3000), 44100.0, 440.0), "short", 44100.0); ++loads; break;
            default: piano.pitchBend.store (random.nextFloat() * 2.0f - 1.0f); piano.modWheel.store (random.nextFloat()); break;
        }
        ++edits;
        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }
    audio.join();
    bouncer.join();

    std::printf ("loads %ld edits %ld reported %ld allocations %ld frees %ld\n",
                 loads, edits, reported.load(), allocations.load(), frees.load());
    return (allocations.load() == 0 && frees.load() == 0 && loads > 20) ? 0 : 1;
}
