#include "audio/TransportClock.h"

#include <algorithm>
#include <cmath>

std::atomic<std::uint32_t> TransportClock::runningPlayers { 0 };
std::atomic<double> TransportClock::beatPosition { 0.0 };

void TransportClock::advance (int numSamples, double sampleRate, double bpm) noexcept
{
    if (numSamples <= 0 || ! std::isfinite (sampleRate) || sampleRate <= 1000.0
        || ! std::isfinite (bpm) || bpm <= 0.0)
        return;

    const double step = (double) numSamples * bpm / 60.0 / sampleRate;
    double expected = beatPosition.load();

    // Compare-exchange: a reset stored between the load and the store makes
    // the exchange fail, and the step is then added to the reset value.
    while (! beatPosition.compare_exchange_weak (expected, expected + step))
    {
    }
}

double TransportClock::clampTempo (double bpm) noexcept
{
    if (! std::isfinite (bpm))
        return 120.0;
    return std::clamp (bpm, 20.0, 300.0);
}

TransportClock::Join TransportClock::joinGrid (double position, double quarterNotesPerTick,
                                               double bpm, double sampleRate) noexcept
{
    Join join;
    const double q = (quarterNotesPerTick > 0.0 && std::isfinite (quarterNotesPerTick)) ? quarterNotesPerTick : 0.25;
    const double t = clampTempo (bpm);

    if (! std::isfinite (position))
        return join;

    const double l = position / q;
    const double late = q * (l - std::floor (l)) * 60.0 / t;

    if (late < 0.035)
    {
        join.tick = std::floor (l);
        join.waitSamples = 0.0;
    }
    else
    {
        join.tick = std::ceil (l - 0.000001);
        join.waitSamples = std::max (0.0, sampleRate * q * (join.tick - l) * 60.0 / t);
        // A wait that is a whole number of samples but for rounding in the
        // division above would otherwise start one sample late.
        const double nearest = std::round (join.waitSamples);
        if (std::abs (join.waitSamples - nearest) < 1.0e-6)
            join.waitSamples = nearest;
    }

    return join;
}

TransportClock::Join TransportClock::countedStart (std::uint32_t ownBit, double downbeat, int offset,
                                                   double quarterNotesPerTick, double bpm, double sampleRate) noexcept
{
    const double lead = std::max (offset, 0);
    Join join;
    if (! othersRunning (ownBit | metronomeBit))
        beatPosition.store (-lead * clampTempo (bpm) / 60.0 / sampleRate);
    else
        join = joinGrid (downbeat, quarterNotesPerTick, bpm, sampleRate);
    join.waitSamples += lead;
    return join;
}
