#pragma once

#include "effects/dsp/Harmonizer.h"
#include "effects/MidiFxSettings.h"

#include <atomic>

// The live voice pitch corrector's settings.
struct AutoTuneSettings
{
    bool on = false;
    int key = 0;              // 0..11
    int scale = 12;           // row of scaleTable; 13 = Custom
    int customMask = 4095;    // pitch classes of the Custom scale
    bool useMidiScale = false;
    float speed = 0.1f;       // 0..1; 0.001 or less is instant
    float amount = 1.0f;      // 0..1
    float humanize = 0.2f;    // 0..1
    int pitch = 0;            // -12..12 semitones
    float input = 0.0f;       // -12..24 dB
    float concertA = 440.0f;  // A4 in Hz, 400..480

    bool operator== (const AutoTuneSettings&) const = default;
};

// Tracker, shifter and corrector state of the Auto-Tune (one per engine).
struct AutoTuneState
{
    double sampleRate = 48000.0;
    PitchTracker tracker;
    PitchShifter shifter;
    double shift = 0.0;         // current shift, semitones
    double targetShift = 0.0;   // target shift, semitones
    double window = 0.04;       // shifter window, seconds
    int targetNote = -1;        // MIDI note; -1 = none
    int noteAge = 0;            // samples since the target note changed
    // Published for the panel: MIDI note numbers, -1 when nothing is detected.
    std::atomic<float> detectedPitch { -1.0f };
    std::atomic<float> targetPitch { -1.0f };
};

namespace AutoTune
{
    // Sizes the tracker and shifter for the rate (48000 when 1000 or less)
    // and clears the state. Allocates: message thread only.
    void prepare (AutoTuneState& state, double sampleRate);
    // Clears tracker, shifter and corrector, keeping the sizes; no allocation.
    void reset (AutoTuneState& state) noexcept;
    // Writes m corrected samples to each output channel. The right input and
    // right output may be null (the left input is then used twice).
    void process (AutoTuneState& state, const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight, int m,
                  const AutoTuneSettings& settings, const MidiFxSettings& scale) noexcept;
}
