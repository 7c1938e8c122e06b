#pragma once

#include "clips/Clip.h"
#include "transport/TakeCopy.h"

#include <cstdint>

// Writes frames into the recorder's take and finds their slice peaks on the
// way: the slices are RecordTake::peakStep frames from where the writer
// starts (finish() may cut the last one short), and a slice's peak is the
// largest RecordTake::channelPeak of its channels. That is its loudest
// sample, which the copy finds; only in a slice that holds a NaN does the
// answer depend on the search's steps, so such a slice is searched again by
// channelPeak where it now lies. Each slice's peak, at most 1, is appended
// to the clip's capturePeaks; the clip's audio must already hold start plus
// every frame written, and capturePeaks room for their peaks, so that
// writing never allocates.
class TakeWriter
{
public:
    // Writes from frame `start` into the first `channelCount` (1 or 2)
    // channels of the clip's audio.
    TakeWriter (Clip& c, int start, int channelCount) noexcept;

    // Appends count frames of the source's channels (the first `channels`
    // of them).
    void write (const float* const* source, int count);

    // Ends the last slice; returns the loudest slice peak written (not
    // held to 1).
    float finish();

private:
    void endSlice();

    Clip& clip;
    juce::AudioBuffer<float>& audio;
    const int at, channels;
    const TakeCopy::Run copy;
    int written = 0, fill = 0;
    std::uint32_t largestBits = 0;
    float loudest = 0.0f;
};
