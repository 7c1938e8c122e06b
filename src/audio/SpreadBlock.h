#pragma once

#include <vector>

// The stereo width processor shared by the playing clip and the clip
// renderer: mid/side narrowing below width 1, a wider side decorrelated by
// the delayed, high-passed mid above it.
struct SpreadState
{
    double sampleRate = 48000.0;
    std::vector<float> delay;   // delay length + 1 entries
    int position = 0;
    float lowPass = 0.0f;
    float coefficient = 0.0f;

    // Sizes and clears the state for a rate (48000 when 1000 or less):
    // a delay of max(1, round(0.011 x rate)) samples. Allocates.
    void prepare (double rate);
    int delayLength() const noexcept { return (int) delay.size() - 1; }
};

namespace MainHelpers
{
    // Width 0..2 over count samples of the two channels in place; nothing
    // for a missing channel, count < 1 or an unprepared state. No allocation.
    void spreadBlock (SpreadState& state, float* left, float* right, int count, float width) noexcept;
}
