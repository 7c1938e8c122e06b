#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>
#include <cmath>

// Small rules of the recorder's growing take.
namespace RecordTake
{
    // Samples per stored peak of a take.
    constexpr int peakStep = 256;

    // The length limit in samples: round(rate x limit seconds) (30 minutes
    // when the limit is 0 or less), at least 1.
    inline juce::int64 capSamples (double rate, double limitSeconds)
    {
        const double seconds = limitSeconds > 0.0 && std::isfinite (limitSeconds) ? limitSeconds : 1800.0;
        const double r = rate > 0.0 && std::isfinite (rate) ? rate : 48000.0;
        return std::max<juce::int64> (1, (juce::int64) std::llround (r * seconds));
    }

    // The buffer length that holds frames + count samples: one second more
    // at first, later its own length more (it doubles), never past the cap
    // and never below what must fit.
    inline juce::int64 grownLength (juce::int64 frames, juce::int64 count, double rate, juce::int64 cap)
    {
        const juce::int64 needed = frames + count;
        const juce::int64 wanted = needed + std::max (frames, (juce::int64) std::llround (rate));
        return std::max (needed, std::min (wanted, cap));
    }

    // The largest absolute sample of one channel range; 0 for a buffer
    // marked clear.
    inline float channelPeak (const juce::AudioBuffer<float>& buffer, int channel, int start, int count)
    {
        if (buffer.hasBeenCleared() || channel < 0 || channel >= buffer.getNumChannels() || count < 1)
            return 0.0f;
        const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (channel, start), count);
        return std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
    }

    // True when making both ears changed the take: the result has more
    // channels, or both have two or more and the result's first channel
    // sounds while its second channel's peak moved by more than 0.0001.
    inline bool bothEarsMade (const juce::AudioBuffer<float>& take, const juce::AudioBuffer<float>& result)
    {
        if (result.getNumChannels() > take.getNumChannels())
            return true;
        if (take.getNumChannels() < 2 || result.getNumChannels() < 2)
            return false;
        return channelPeak (result, 0, 0, result.getNumSamples()) > 0.0f
               && std::abs (channelPeak (result, 1, 0, result.getNumSamples()) - channelPeak (take, 1, 0, take.getNumSamples())) > 0.0001f;
    }
}
