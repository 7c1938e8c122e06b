#pragma once

#include "effects/RackSettings.h"

#include <cstdint>

// Step state of the clip sample arpeggiator (one per engine).
struct SampleArpState
{
    double phase = 0.0;     // samples since the current step began
    double readPos = 0.0;   // read position in the source, source samples
    double speed = 1.0;     // source samples per output sample of the current note
    int stepCount = 0;
    std::uint32_t patternState = 1;
    bool noteOn = false;
    bool rest = false;

    void reset() noexcept { *this = {}; }
};

namespace SampleArp
{
    // Replays source samples start..end-1 as arpeggiated, gated notes and
    // adds them into n samples of up to two output channels. Plays nothing
    // when end <= start + 1, a count is below 1, a pointer list is missing or
    // either rate is below 1000 Hz. Uses the pattern, rate, octaves and gate
    // of the settings.
    void render (SampleArpState& state, float* const* out, int outChannels, int n,
                 const ArpSettings& settings, const float* const* source, int sourceChannels,
                 int start, double engineRate, double tempo, double sourceRate,
                 double pitchRatio, int end) noexcept;
}
