/*
 * Splits a stereo block into mid and side, scales the side by the width, and above width 1 also
 * adds to it the mid, delayed through a ring buffer and high-passed by subtracting its low-pass.
 * Ring, position and low-pass persist in SpreadState between calls, so a stream keeps one state.
 * Until prepare has sized the ring, spreadBlock leaves the audio untouched.
 */
#include "audio/SpreadBlock.h"

#include <algorithm>
#include <cmath>

void SpreadState::prepare (double rate)
{
    sampleRate = (std::isfinite (rate) && rate > 1000.0) ? rate : 48000.0;
    const int length = std::max (1, (int) std::lround (0.011 * sampleRate));
    delay.assign ((size_t) length + 1, 0.0f);
    position = 0;
    lowPass = 0.0f;
    coefficient = (float) (1.0 - std::exp (-1884.9555921538758 / sampleRate));
}

void MainHelpers::spreadBlock (SpreadState& state, float* left, float* right, int count, float width) noexcept
{
    if (left == nullptr || right == nullptr || count < 1 || state.delay.empty())
        return;
    const float w = std::clamp (width, 0.0f, 2.0f);
    const float e = std::max (w - 1.0f, 0.0f);
    const float wet = 0.7f * e;
    // Offsets the louder side: width 2 gives e = 1 and norm = 1 / 1.6 = 0.625, while width 1 or
    // less keeps norm at 1.
    const float norm = 1.0f / (1.0f + 0.6f * e);
    const float sideGain = std::min (w, 1.0f);
    const int size = (int) state.delay.size();
    for (int i = 0; i < count; ++i)
    {
        const float l = left[i], r = right[i];
        const float mid = (l + r) * 0.5f;
        float side = sideGain * (l - r) * 0.5f;
        const float x = state.delay[(size_t) state.position];
        state.delay[(size_t) state.position] = mid;
        state.lowPass += state.coefficient * (x - state.lowPass);
        side += wet * (x - state.lowPass);
        if (w > 1.0f)
            side += (l - r) * 0.5f * (w - 1.0f);
        left[i] = norm * (mid + side);
        right[i] = norm * (mid - side);
        if (++state.position >= size)
            state.position = 0;
    }
}
