#pragma once

#include "mixer/MasterSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <optional>

// Loudness matching for the master chain: how far its Limiter must go for
// the output to reach a loudness target. The chain's own input, as the
// meter heard it, is run offline through the settings the meter heard and
// through candidate Limiter gains, so every gain the match turns on (the
// chain itself, its blocks, the Limiter) is accounted for, and so is what
// the Limiter's ceiling takes back.
namespace LoudnessMatch
{
    constexpr float maxGain = 18.0f;

    // The index of the Limiter a match pushes: the last Limiter block, or a
    // new one appended (on, gain 0 dB, ceiling -1 dB) when there is none and
    // there is room; -1 when the chain is full without a Limiter.
    int limiterFor (MasterSettings& settings);

    struct Result
    {
        int limiter = -1;          // the block whose gain is set
        float gain = 0.0f;         // its new gain, dB (0..18)
        bool reached = true;       // the target is within reach
        float offBy = 0.0f;        // the predicted reading minus the target, LU
    };

    // The Limiter gain that makes the chain's output of `input` (two
    // channels) `dB` louder than it is with `heard`, with the chain and the
    // Limiter on. Nothing when the input holds no loudness above -70 LUFS or
    // the chain is full without a Limiter.
    std::optional<Result> solve (const juce::AudioBuffer<float>& input, double rate, const MasterSettings& heard,
                                 float dB, double bpm);

    // The gated integrated loudness of `input` through a fresh chain with
    // `settings`, in LUFS (-120 when there is none).
    float loudnessThrough (const juce::AudioBuffer<float>& input, double rate, const MasterSettings& settings, double bpm);
}
