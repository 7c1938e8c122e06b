#pragma once

#include "effects/RackSettings.h"
#include "effects/MidiFxSettings.h"
#include "dsp/ZeroedBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <vector>

// A decimating pitch detector of the YIN family: difference function,
// cumulative mean normalisation, absolute threshold 0.18 and parabolic
// refinement, run on the input box-averaged down to about 12 kHz.
struct PitchTracker
{
    double sampleRate = 48000.0;
    double rate = 12000.0;
    int decimation = 4;
    int minLag = 10;
    int maxLag = 200;
    int window = 400;
    std::vector<float> ring;
    std::vector<float> cmndf;
    // The ring's newest window + maxLag samples, newest first (an
    // analysis's scratch) and the difference function per lag.
    std::vector<double> recent;
    std::vector<double> difference;
    int writeIndex = 0;
    int filled = 0;
    int decimCount = 0;
    int hopCount = 0;
    float accum = 0.0f;
    float lowpass = 0.0f;
    float energy = 0.0f;
    std::atomic<float> frequency { 0.0f };
    std::atomic<float> confidence { 0.0f };

    void prepare (double newRate);
    // Clears the ring and counters; confidence keeps its value.
    void clear() noexcept;
    // Feeds one sample; true when an analysis ran for it.
    bool push (float x) noexcept;
    void update() noexcept;
};

// Two-tap delay-line pitch shifter with a sine-squared crossfade.
struct PitchShifter
{
    double sampleRate = 48000.0;
    Dsp::ZeroedBuffer<float> buffer;
    int mask = 0;
    int writeIndex = 0;
    double phase = 0.0;
    double windowSamples = 0.0;
    // How many +0 samples were written in a row (at most the buffer's
    // length: then the whole buffer holds +0 and both taps read +0).
    int zeroRun = 0;
    // The phase step, kept while the ratio and window it comes from stay.
    double stepRatio = -1.0, stepWindow = -1.0, step = 0.0;

    void prepare (double newRate);
    void clear() noexcept;
    float process (float x, double ratio, double windowSeconds) noexcept;
};

class Harmonizer
{
public:
    Harmonizer();

    void prepare (double rate);
    void restart() noexcept;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const HarmonySettings& settings) noexcept;

    // Interval in semitones, relative to the detected pitch, of the scale
    // note `steps` scale steps away.
    static double stepInKey (MidiFxSettings settings, int steps, double detectedNote) noexcept;
    // Refines a period (in input samples) by correlating the newest 1024
    // samples of the history with themselves one period earlier.
    double refinePeriod (double period) noexcept;

    static bool audible (const HarmonySettings& settings) noexcept;

    double sampleRate = 48000.0;
    PitchTracker tracker;
    PitchShifter shifters[4];
    double glide[4] {};
    // Each voice's ratio and pan gains, kept while the glide and pan they
    // come from stay the same (the same numbers the per-sample forms give).
    double ratioGlide[4], ratioValue[4];
    float panFor[4], panLeft[4], panRight[4];
    float toneState[4] {};
    float panState[4] {};
    double detectedNote = -1.0;
    double window = 0.035;
    std::vector<float> history;
    int historyWrite = 0;

private:
    std::vector<double> refineScratch;
};
