#pragma once

#include "audio/EngineSampleSteps.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The XY pad performance filter: cutoff across the pad, resonance up it.
struct XyFilterSettings
{
    bool on = false;
    int type = 0;          // 0 low pass, 1 high pass, 2 band pass, 3 notch
    int poles = 2;         // 1..4 (6, 12, 18, 24 dB per octave)
    float cutoff = 0.75f;  // cutoff 20 x 1000^x Hz
    float resonance = 0.2f; // resonance 0..1
    float drive = 0.0f;    // 0..1
    float mix = 1.0f;      // dry/wet 0..1
    int target = 0;        // 0 the mix, 1 the clip, 2..8 an instrument
    int model = 0;         // 0 Clean, 1 Analog, 2 Tape, 3 Tube, 4 Digital
    float lfoRate = 0.45f; // 0..1
    float lfoDepth = 0.0f; // 0..1, three octaves at 1
    int lfoShape = 0;      // 0 sine, 1 triangle, 2 square, 3 random steps
    bool lfoSync = false;  // LFO rate as a note value at the tempo
    bool lfoOn = false;
    double tempo = 120.0;  // BPM, filled in by the render

    bool operator== (const XyFilterSettings&) const = default;
};

// The running state of the XY filter (one per engine).
struct XyFilterState
{
    double sampleRate = 48000.0;
    double cutoff = -1.0;        // smoothed cutoff in Hz; negative until the first block
    double resonance = 0.0;
    double wet = 0.0;
    double lfoPhase = 0.0;
    double lfoValue = 0.0;       // smoothed LFO value
    double randomStep = 0.0;     // current step of the random shape
    double tapePhase1 = 0.0, tapePhase2 = 0.0;
    int holdCounter = 0;
    int poles = -1, type = -1, model = -1;                 // running configuration; -1 = none yet
    int previousPoles = -1, previousType = -1, previousModel = -1;
    XyFilterMemory memory;           // stage states of the running configuration
    XyFilterMemory previousMemory;   // stage states of the configuration faded out
    int fadeLength = 1;
    int fadeRemaining = 0;
    juce::Random random;
};

namespace XyFilter
{
    // Takes the rate (48000 when 1000 or less) and clears the state.
    void prepare (XyFilterState& state, double sampleRate) noexcept;
    // Clears everything but the rate and the random generator.
    void reset (XyFilterState& state) noexcept;
    // Filters samples start..start+n-1 of the buffer's first two channels in place.
    void process (XyFilterState& state, juce::AudioBuffer<float>& buffer, int start, int n,
                  const XyFilterSettings& settings) noexcept;

    // Cutoff target in Hz for a pad position and rate (20 x 1000^x, at most 0.45 x rate).
    double cutoffFor (float x, double sampleRate) noexcept;
    // LFO rate in Hz for the settings (sync at the settings' tempo, or free).
    double lfoRateHz (const XyFilterSettings& settings) noexcept;
}
