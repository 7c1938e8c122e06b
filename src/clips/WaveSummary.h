#pragma once

// Extremes of a sound's channel mean over fixed blocks, so that the wave
// strip finds a column's lowest and highest value over any range by reading
// the blocks the range covers whole and scanning only its two partial ends.
// The result equals a scan of every sample in the range.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class WaveSummary
{
public:
    static constexpr int blockSize = 256;

    // Reads the whole buffer once.
    void build (const juce::AudioBuffer<float>& buffer);
    void clear();

    // True when it was built from this buffer at its present size.
    bool describes (const juce::AudioBuffer<float>& buffer) const noexcept;

    // Lowers lo and raises hi to the channel mean's extremes over
    // [begin, end) of the buffer it describes; NaN samples are passed over.
    void extremes (const juce::AudioBuffer<float>& buffer, int begin, int end, float& lo, float& hi) const;

    // The same extremes by reading every sample, for any buffer.
    static void scan (const juce::AudioBuffer<float>& buffer, int begin, int end, float& lo, float& hi);

private:
    std::vector<float> mins, maxs;
    const juce::AudioBuffer<float>* source = nullptr;
    int samples = 0, channels = 0;
};
