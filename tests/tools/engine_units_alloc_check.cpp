// Counts calls of the global operator new while the XY filter, Auto-Tune,
// vocoder bank and clip sample arpeggiator run (after their preparation),
// with a second thread handing over new settings under spin locks about once
// a millisecond, as the engine's setters do. The settings thread only copies
// plain records, so every counted allocation would be the units' own.
// Prints "allocations N" and "handovers N"; exits 1 unless N is 0.
//
//   engine_units_alloc_check [rounds]

#include "audio/AutoTune.h"
#include "audio/SampleArp.h"
#include "audio/VocoderBank.h"
#include "audio/XyFilter.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "AllocationCounter.h"

namespace
{
    // Carries settings from setterLoop to the render loop in main. Records of several fields sit
    // behind spin locks so a reader gets them whole, while single values are atomics.
    struct Shared
    {
        juce::SpinLock xyLock, autoTuneLock;
        XyFilterSettings xy;
        AutoTuneSettings autoTune;
        MidiFxSettings scale;
        // No lock ties these together, so one block may pair a new sharpness with the formant of
        // the pass before.
        std::atomic<float> sharpness { 0.35f }, formant { 0.0f };
        std::atomic<int> arpPattern { 0 }, arpRate { 2 };
        std::atomic<bool> stop { false };
        std::atomic<long> handovers { 0 };
    };

    // Runs on the second thread until stop is set. Each record is built in a local first and the
    // lock is held only for the copy, so the render loop never waits while values are drawn.
    void setterLoop (Shared& shared)
    {
        // The fixed seed gives the same sequence of settings in every run. Which block picks up
        // which pass still depends on timing.
        std::uint32_t seed = 12345;
        // Returns 0 to range - 1, and range must be above zero. The state wraps at 32 bits, and
        // the shift drops its low bits, which repeat after short cycles in a generator of this
        // kind.
        auto next = [&seed] (int range) { seed = seed * 1664525u + 1013904223u; return (int) ((seed >> 8) % (std::uint32_t) range); };
        while (! shared.stop.load())
        {
            XyFilterSettings xy;
            // Off in about one pass of eight, so the filter is also run with its switch off and
            // across the change.
            xy.on = next (8) != 0;
            xy.type = next (4);
            xy.poles = 1 + next (4);
            xy.model = next (5);
            xy.cutoff = (float) next (1000) / 1000.0f;
            xy.resonance = (float) next (1000) / 1000.0f;
            xy.drive = (float) next (1000) / 1000.0f;
            xy.lfoOn = next (2) != 0;
            xy.lfoDepth = 0.5f;
            xy.lfoShape = next (4);
            xy.lfoSync = next (2) != 0;
            {
                const juce::SpinLock::ScopedLockType lock (shared.xyLock);
                shared.xy = xy;
            }
            AutoTuneSettings at;
            at.on = true;
            at.key = next (12);
            at.scale = next (14);
            at.speed = (float) next (100) / 100.0f;
            // next (25) gives 0 to 24, so the shift runs from -12 to 12.
            at.pitch = next (25) - 12;
            {
                // One lock covers both records, so the reader never sees the key of one pass
                // beside the scale of another.
                const juce::SpinLock::ScopedLockType lock (shared.autoTuneLock);
                shared.autoTune = at;
                shared.scale.key = at.key;
                shared.scale.scale = at.scale;
            }
            shared.sharpness.store ((float) next (100) / 100.0f);
            // next (200) - 100 gives -100 to 99, hence -1.00 to 0.99.
            shared.formant.store ((float) (next (200) - 100) / 100.0f);
            shared.arpPattern.store (next (8));
            shared.arpRate.store (next (6));
            shared.handovers.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }
}

int main (int argc, char** argv)
{
    // Text that is no number reads as 0 and is raised to 1.
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 400;
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    // The counter itself must see an allocation.
    counting = true;
    ::operator delete (::operator new (16));
    // Off again here, so what the preparation below allocates is not counted.
    counting = false;
    // exchange also sets the count back to zero, which keeps this trial allocation out of the
    // final result.
    if (allocations.exchange (0) != 1)
    {
        std::printf ("the allocation counter does not work\n");
        return 2;
    }

    XyFilterState xyState;
    XyFilter::prepare (xyState, rate);
    auto autoTune = std::make_unique<AutoTuneState>();
    AutoTune::prepare (*autoTune, rate);
    auto vocoder = std::make_unique<VocoderBank>();
    vocoder->prepare (rate);
    SampleArpState arp;

    // Every buffer the loop touches gets its memory here, before counting starts.
    juce::AudioBuffer<float> audio (2, block), tuned (2, block), source (2, 24000);
    std::vector<float> vocoded ((size_t) block);
    for (int i = 0; i < source.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            source.setSample (ch, i, 0.5f * (float) std::sin (2.0 * 3.14159265358979 * 220.0 * i / rate));

    Shared shared;
    // Started before counting because creating a thread may allocate. std::ref is needed as
    // std::thread copies its arguments and Shared, with its atomics, cannot be copied.
    std::thread setter (setterLoop, std::ref (shared));

    counting = true;
    double phase = 0.0;
    for (int r = 0; r < rounds; ++r)
    {
        for (int i = 0; i < block; ++i)
        {
            phase += 230.0 / rate;
            // Blocks 3, 10, 17 and so on carry a NaN at sample 5 in both channels, so the units
            // also run on input that is not a number.
            const float v = 0.4f * (float) std::sin (6.283185307179586 * phase) + (r % 7 == 3 && i == 5 ? NAN : 0.0f);
            audio.setSample (0, i, v);
            audio.setSample (1, i, -v);
        }

        // The settings are copied under the lock and used after it is released, so the setter
        // never waits for a whole block of processing.
        XyFilterSettings xy;
        {
            const juce::SpinLock::ScopedLockType lock (shared.xyLock);
            xy = shared.xy;
        }
        xy.tempo = 120.0;
        // The resets happen while counting is on, so an allocation in them shows too. They first
        // come in rounds 49, 59, 69 and 79, so a run needs at least 80 rounds to reach all four.
        if (r % 50 == 49)
            XyFilter::reset (xyState);
        XyFilter::process (xyState, audio, 0, block, xy);

        AutoTuneSettings at;
        MidiFxSettings scale;
        {
            const juce::SpinLock::ScopedLockType lock (shared.autoTuneLock);
            at = shared.autoTune;
            scale = shared.scale;
        }
        if (r % 60 == 59)
            AutoTune::reset (*autoTune);
        AutoTune::process (*autoTune, audio.getReadPointer (0), audio.getReadPointer (1),
                           tuned.getWritePointer (0), tuned.getWritePointer (1), block, at, scale);

        if (r % 70 == 69)
            vocoder->reset();
        // The tuned signal is the modulator and the filtered input the carrier, so this has to
        // follow both units above.
        vocoder->process (tuned.getReadPointer (0), tuned.getReadPointer (1), audio.getReadPointer (0), vocoded.data(),
                          block, shared.sharpness.load(), 0.8f, 0.25f, shared.formant.load());

        ArpSettings arpSettings;
        arpSettings.pattern = shared.arpPattern.load();
        arpSettings.rate = shared.arpRate.load();
        if (r % 80 == 79)
            arp.reset();
        // The arp can render into audio because the vocoder has finished reading it and the next
        // round refills every sample.
        float* out[2] = { audio.getWritePointer (0), audio.getWritePointer (1) };
        const float* src[2] = { source.getReadPointer (0), source.getReadPointer (1) };
        SampleArp::render (arp, out, 2, block, arpSettings, src, 2, 100, rate, 120.0, rate, 1.0, 20000);
    }
    // Switched off before the join and the printing, whose own allocations would otherwise count.
    counting = false;

    // shared lives on this stack, so the setter must have ended before main returns.
    shared.stop.store (true);
    setter.join();

    std::printf ("allocations %ld\nhandovers %ld\n", allocations.load(), shared.handovers.load());
    return allocations.load() == 0 ? 0 : 1;
}
