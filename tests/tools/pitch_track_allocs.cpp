// Counts heap allocations made by WaveletPitchTracker::track after init.
// Prints "allocations <n>"; the pitch detector tests expect 0.

#include "clips/MainHelpersAnalysis.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "AllocationCounter.h"

int main()
{
    MainHelpers::WaveletPitchTracker tracker;
    tracker.init (4096);
    std::vector<double> frame (4096);
    double sum = 0.0;

    counting = true;
    for (int call = 0; call < 200; ++call)
    {
        const double hz = call % 3 == 2 ? 0.0 : 110.0 * (1 + call % 8);
        for (int i = 0; i < 4096; ++i)
            frame[(size_t) i] = hz > 0 ? std::sin (2.0 * M_PI * hz * i / 44100.0) : 0.0;
        sum += tracker.track (frame.data());
    }
    counting = false;

    std::printf ("allocations %ld\n", allocations.load());
    return sum > 0.0 ? 0 : 1;
}
