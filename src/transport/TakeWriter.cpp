/*
 * Copies audio into a clip and gathers one peak per slice on the way. write() cuts its input at
 * slice ends, so a slice may span several calls through fill and largestBits, and endSlice() turns
 * these into a capturePeaks entry. finish() must come last, to close a partly filled slice.
 */
#include "transport/TakeWriter.h"
#include "transport/RecordTake.h"

#include <algorithm>
#include <cstring>

TakeWriter::TakeWriter (Clip& c, int start, int channelCount) noexcept
    : clip (c), audio (*c.audio), at (start), channels (channelCount), copy (TakeCopy::runFor (TakeCopy::widest()))
{
}

void TakeWriter::write (const float* const* source, int count)
{
    for (int done = 0; done < count;)
    {
        const int n = std::min (RecordTake::peakStep - fill, count - done);
        // With one channel both entries point at channel 0, so a mono source is not read past its
        // end.
        const float* from[2] = { source[0] + done, source[channels - 1] + done };
        float* into[2] = { audio.getWritePointer (0, at + written), audio.getWritePointer (channels - 1, at + written) };
        largestBits = std::max (largestBits, copy (into, from, channels, n));
        fill += n;
        done += n;
        written += n;
        if (fill == RecordTake::peakStep)
            endSlice();
    }
}

float TakeWriter::finish()
{
    if (fill > 0)
        endSlice();
    return loudest;
}

void TakeWriter::endSlice()
{
    // written already counts this slice, so its first frame lies fill frames back.
    const int start = at + written - fill;
    float peak = 0.0f;
    if (largestBits <= TakeCopy::largestNumber)
        std::memcpy (&peak, &largestBits, sizeof (peak));
    else
        for (int ch = 0; ch < channels; ++ch)
            peak = std::max (peak, RecordTake::channelPeak (audio, ch, start, fill));
    clip.capturePeaks.push_back (std::min (peak, 1.0f));
    loudest = std::max (loudest, peak);
    fill = 0;
    largestBits = 0;
}
