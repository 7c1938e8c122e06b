#include "support/TransportClockReset.h"
#include "audio/TransportClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
    using ClockReset = TransportClockReset;
}

TEST (TransportClock, AdvancesOnlyForRealBlocks)
{
    struct Case
    {
        int samples;
        double rate, bpm, expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { 480, 48000.0, 120.0, 0.02 },
        { 48000, 48000.0, 60.0, 1.0 },
        { 0, 48000.0, 120.0, 0.0 },
        { 480, 1000.0, 120.0, 0.0 },
        { 480, 48000.0, 0.0, 0.0 },
        { 480, 48000.0, -120.0, 0.0 },
        { 480, nan, 120.0, 0.0 },
        { 480, 48000.0, nan, 0.0 },
        { 480, 48000.0, std::numeric_limits<double>::infinity(), 0.0 },
    };
    for (const auto& c : cases)
    {
        ClockReset reset;
        TransportClock::advance (c.samples, c.rate, c.bpm);
        EXPECT_NEAR (TransportClock::beatPosition.load(), c.expected, 1e-12)
            << c.samples << " samples at " << c.rate << " Hz, " << c.bpm << " BPM";
    }
}

TEST (TransportClock, AdvancesWhetherOrNotPlayersRunAndBitsStayOwn)
{
    ClockReset reset;
    TransportClock::setPlayer (TransportClock::metronomeBit);
    TransportClock::setPlayer (TransportClock::drumsBit);
    EXPECT_TRUE (TransportClock::othersRunning (TransportClock::drumsBit));
    TransportClock::clearPlayer (TransportClock::drumsBit);
    EXPECT_EQ (TransportClock::runningPlayers.load(), TransportClock::metronomeBit);
    EXPECT_FALSE (TransportClock::othersRunning (TransportClock::metronomeBit));
    TransportClock::clearPlayer (TransportClock::metronomeBit);

    for (int i = 0; i < 100; ++i)
        TransportClock::advance (480, 48000.0, 120.0);
    EXPECT_NEAR (TransportClock::beatPosition.load(), 2.0, 1e-9);
}

TEST (TransportClock, JoinTakesATickLessThan35msPastElseWaitsForTheNext)
{
    struct Case
    {
        double position, tick, wait;
    };
    // Sixteenths (0.25 quarter notes) at 120 BPM and 48 kHz: one tick is
    // 0.125 s, 6000 samples.
    const Case cases[] = {
        { 5.02, 20.0, 0.0 },     // 10 ms past tick 20
        { 5.1, 21.0, 3600.0 },   // 50 ms past: 0.15 quarter notes to go
        { 5.0, 20.0, 0.0 },      // on the tick
        { 0.04, 0.0, 0.0 },      // 20 ms past tick 0
        { 0.08, 1.0, 4080.0 },   // 40 ms past tick 0: 85 ms to go
        { -4.0, -16.0, 0.0 },    // count-in start
    };
    for (const auto& c : cases)
    {
        const auto join = TransportClock::joinGrid (c.position, 0.25, 120.0, 48000.0);
        EXPECT_EQ (join.tick, c.tick) << "position " << c.position;
        EXPECT_NEAR (join.waitSamples, c.wait, 1e-6) << "position " << c.position;
    }

    // A tick of 0 or less counts as a sixteenth; tempos are held to 20..300.
    EXPECT_EQ (TransportClock::joinGrid (5.1, 0.0, 120.0, 48000.0).tick, 21.0);
    EXPECT_NEAR (TransportClock::joinGrid (5.1, 0.25, 1000.0, 48000.0).waitSamples,
                 TransportClock::joinGrid (5.1, 0.25, 300.0, 48000.0).waitSamples, 1e-9);
}

// A reset stored on another thread while the engine advances must never be
// overwritten by a sum computed from the position before the reset.
TEST (TransportClock, AdvanceNeverLosesAConcurrentReset)
{
    ClockReset reset;
    std::atomic<bool> stop { false };
    std::atomic<long long> advances { 0 };

    std::thread engine ([&]
    {
        while (! stop.load())
        {
            TransportClock::advance (48000, 48000.0, 60.0); // one quarter note per block
            advances.fetch_add (1);
        }
    });

    int lost = 0;
    for (int i = 0; i < 2000; ++i)
    {
        // Let the position run far from the reset value, then reset.
        const auto before = advances.load();
        while (advances.load() < before + 3)
            std::this_thread::yield();
        TransportClock::beatPosition.store (-1.0e12);
        const auto after = advances.load();
        while (advances.load() < after + 2)
            std::this_thread::yield();
        if (TransportClock::beatPosition.load() > -1.0e11)
            ++lost;
        TransportClock::beatPosition.store (0.0);
    }

    stop.store (true);
    engine.join();
    EXPECT_EQ (lost, 0);
}
