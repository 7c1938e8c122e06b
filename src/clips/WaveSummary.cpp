/*
 * Finds the lowest and highest channel mean in a sample range without reading every sample.
 * Building stores one pair of extremes per whole block; a query combines the pairs of the blocks
 * it covers whole and scans the samples at either end. When the buffer's address or size no longer
 * matches, the query scans the full range instead. Samples changed in place alter neither, so the
 * summary must then be built again.
 */
#include "clips/WaveSummary.h"

#include <algorithm>

namespace
{
    // The channel mean of samples [begin, begin + count), summed in channel
    // order and divided once, as the strip has always drawn it.
    void channelMean (const juce::AudioBuffer<float>& buffer, int begin, int count, float* out)
    {
        // Needs at least one channel and a range inside the buffer; the callers ensure both.
        const int channels = buffer.getNumChannels();
        const float* first = buffer.getReadPointer (0, begin);
        if (channels == 1)
        {
            std::copy (first, first + count, out);
            return;
        }
        for (int i = 0; i < count; ++i)
            out[i] = 0.0f + first[i];
        for (int c = 1; c < channels; ++c)
        {
            const float* d = buffer.getReadPointer (c, begin);
            for (int i = 0; i < count; ++i)
                out[i] += d[i];
        }
        const float n = (float) channels;
        for (int i = 0; i < count; ++i)
            out[i] /= n;
    }

    // NaN fails both comparisons and so never replaces lo or hi.
    void lowHigh (const float* x, int count, float& lo, float& hi)
    {
        float l = lo, h = hi;
        for (int i = 0; i < count; ++i)
        {
            l = x[i] < l ? x[i] : l;
            h = x[i] > h ? x[i] : h;
        }
        lo = l;
        hi = h;
    }
}

void WaveSummary::clear()
{
    mins.clear();
    maxs.clear();
    source = nullptr;
    samples = channels = 0;
}

bool WaveSummary::describes (const juce::AudioBuffer<float>& buffer) const noexcept
{
    return source == &buffer && samples == buffer.getNumSamples() && channels == buffer.getNumChannels() && channels > 0;
}

void WaveSummary::build (const juce::AudioBuffer<float>& buffer)
{
    clear();
    const int n = buffer.getNumSamples(), c = buffer.getNumChannels();
    if (n < 1 || c < 1)
        return;
    // The division drops a short tail: 600 samples give 2 blocks, and samples 512 to 599 are left
    // to scan.
    const int blocks = n / blockSize;
    mins.resize ((size_t) blocks);
    maxs.resize ((size_t) blocks);
    float mean[blockSize];
    for (int b = 0; b < blocks; ++b)
    {
        channelMean (buffer, b * blockSize, blockSize, mean);
        // A block of nothing but NaN keeps this inverted pair, which cannot widen a range that
        // started at 1 and -1.
        float lo = 1.0f, hi = -1.0f;
        lowHigh (mean, blockSize, lo, hi);
        mins[(size_t) b] = lo;
        maxs[(size_t) b] = hi;
    }
    // Set only once the blocks are filled, so a build that fails on memory describes no buffer.
    source = &buffer;
    samples = n;
    channels = c;
}

void WaveSummary::scan (const juce::AudioBuffer<float>& buffer, int begin, int end, float& lo, float& hi)
{
    if (buffer.getNumChannels() < 1)
        return;
    begin = juce::jlimit (0, buffer.getNumSamples(), begin);
    // Limiting end to begin makes a reversed range empty, leaving lo and hi untouched.
    end = juce::jlimit (begin, buffer.getNumSamples(), end);
    float mean[blockSize];
    for (int at = begin; at < end; at += blockSize)
    {
        const int count = juce::jmin (blockSize, end - at);
        channelMean (buffer, at, count, mean);
        lowHigh (mean, count, lo, hi);
    }
}

void WaveSummary::extremes (const juce::AudioBuffer<float>& buffer, int begin, int end, float& lo, float& hi) const
{
    if (! describes (buffer))
    {
        scan (buffer, begin, end, lo, hi);
        return;
    }
    begin = juce::jlimit (0, samples, begin);
    end = juce::jlimit (begin, samples, end);
    // For 100 to 1000, firstWhole is 1 and lastWhole 3: blocks 1 and 2 cover 256 to 767, and the
    // scans take 100 to 255 and 768 to 999.
    const int firstWhole = (begin + blockSize - 1) / blockSize;
    const int lastWhole = juce::jmin (end / blockSize, (int) mins.size());
    // Without this, 10 to 20 (firstWhole 1, lastWhole 0) would scan on to 255, past its end.
    if (firstWhole >= lastWhole)
    {
        scan (buffer, begin, end, lo, hi);
        return;
    }
    scan (buffer, begin, firstWhole * blockSize, lo, hi);
    float l = lo, h = hi;
    for (int b = firstWhole; b < lastWhole; ++b)
    {
        l = mins[(size_t) b] < l ? mins[(size_t) b] : l;
        h = maxs[(size_t) b] > h ? maxs[(size_t) b] : h;
    }
    lo = l;
    hi = h;
    scan (buffer, lastWhole * blockSize, end, lo, hi);
}
