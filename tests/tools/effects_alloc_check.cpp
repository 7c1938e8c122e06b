// Counts calls of the global operator new while the effect processors run
// (after their prepare calls). Prints "allocations N" and exits with 1 when
// N is not 0.

#include "../effects/StaticChain.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "AllocationCounter.h"

int main()
{
    RackSettings rack;
    rack.eqOn = true;
    for (int i = 0; i < 8; ++i)
        rack.eqPoints[(size_t) i].on = true;
    rack.eqPoints[0].slope = 96;
    rack.driveOn = true;
    rack.driveMode = 7;
    rack.color.ampOn = rack.color.tapeOn = rack.color.exciterOn = rack.color.crushOn = true;
    rack.color.tapeAge = 1.0f;
    rack.color.crushStyle = 4;
    rack.compOn = rack.deEssOn = rack.limitOn = true;

    juce::AudioBuffer<float> buffer (2, 4096);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            buffer.setSample (ch, i, 0.9f * (float) std::sin (0.05 * i * (ch + 1)));

    StaticChain chain;
    chain.prepare (48000.0);
    double response[256];

    // The counter itself must see an allocation.
    counting = true;
    ::operator delete (::operator new (16));
    counting = false;
    if (allocations.exchange (0) != 1)
    {
        std::printf ("the allocation counter does not work\n");
        return 2;
    }

    counting = true;
    for (int block : { 1, 64, 4096 })
        for (int start = 0; start + block <= 4096; start += block)
            chain.process (buffer, start, block, rack);
    chain.eq.reset();
    chain.color.reset();
    chain.compressor.reset();
    chain.limiter.reset();
    eqResponseDb (true, rack.eqPoints, 48000.0, response, 256);
    counting = false;

    std::printf ("allocations %ld\n", allocations.load());
    return allocations.load() == 0 ? 0 : 1;
}
