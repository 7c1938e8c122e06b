// Counts heap allocations made by MainHelpers::spreadBlock on a prepared
// state, at every width the engine may hand it. Prints "allocations <n>";
// the clip render tests expect 0.

#include "audio/SpreadBlock.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "AllocationCounter.h"

int main()
{
    SpreadState state;
    state.prepare (48000.0);
    std::vector<float> left (512), right (512);
    double sum = 0.0;

    counting = true;
    for (int block = 0; block < 400; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            left[(size_t) i] = (float) std::sin (0.01 * (block * 512 + i));
            right[(size_t) i] = (float) std::sin (0.013 * (block * 512 + i));
        }
        const float width = (float) (block % 9) * 0.25f;
        MainHelpers::spreadBlock (state, left.data(), right.data(), 512, width);
        sum += std::abs (left[7]) + std::abs (right[7]);
    }
    counting = false;

    std::printf ("allocations %ld\n", allocations.load());
    return sum > 0.0 ? 0 : 1;
}
