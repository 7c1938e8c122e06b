#pragma once

#include <atomic>
#include <cstdint>

// What a level meter reads of the sound going out: the peak held since the
// meter last read it and the clip flag, each exchanged with 0 by the read.
// The audio engine keeps them (it derives from this); the audio thread
// raises them, the meter takes them on the message thread.
class OutputPeaks
{
public:
    std::atomic<float> outputPeakHold { 0.0f };
    std::atomic<std::int32_t> outputClipped { 0 };

protected:
    OutputPeaks() = default;
    ~OutputPeaks() = default;
};
