#pragma once

// The spectrum views' arithmetic: the live and the averaged clip spectrum,
// the EQ graph's resampling, the smoothing with peak hold, and the frequency
// and note texts. Pure computation on the caller's thread.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace MainHelpers
{
    // "-" for 0 or less (or not a number); from 1000 Hz the value in kHz with
    // two decimals (one from 10000 Hz); from 100 Hz a whole number; below
    // that one decimal: 44.0 Hz, 440 Hz, 4.40 kHz, 12.5 kHz.
    juce::String formatHz (double hz);

    // The note nearest to hz against A4 = a4 Hz, with its cents when they are
    // not 0 ("D6 +37 ct", "A4 -12 ct"); empty when there is no note.
    juce::String noteTextOfHz (double hz, int a4);

    // `points` dB values (-100..6) on a log scale from 20 Hz to
    // min(rate/2, 20000) Hz of the newest samples (at most 8192 read); a
    // full-scale sine reads 0 dB. All -100 under 512 samples or 1000 Hz.
    std::vector<float> liveSpectrum (const float* samples, int count, int points, double sampleRate);

    struct ClipSpectrum
    {
        static constexpr int pointCount = 168;
        std::vector<float> values = std::vector<float> ((size_t) pointCount, -72.0f); // dB, -72..0
        double lowHz = 20.0, highHz = 20000.0, peakHz = 0.0;
        bool valid = false;
    };

    // The power spectrum averaged over at most 48 frames of the first 8
    // seconds of [startSample, endSample), channels averaged, on 168 log
    // points; not valid for a region of 2047 samples or less, no channels or
    // a rate below 1000.
    ClipSpectrum clipSpectrum (const juce::AudioBuffer<float>& buffer, int startSample, int endSample, double sampleRate);

    // The clip spectrum resampled to the EQ graph's 200 points (-100 where
    // it has no value).
    std::vector<float> spectrumToEqPoints (const ClipSpectrum& spectrum);

    // Display smoothing: values rise 70 % of the way and fall at most decay dB
    // per update; peaks hold for holdTicks updates, then fall peakFall dB each.
    struct SpectrumSmoother
    {
        std::vector<float> shown, peaks;
        std::vector<int> hold;

        void update (const std::vector<float>& values, int holdTicks, float decayDb, float peakFallDb);
        void clear();
        // Every shown value and peak has fallen to the floor (-100 dB), or
        // nothing is held: another silent update changes nothing.
        bool atFloor() const;
    };
}
