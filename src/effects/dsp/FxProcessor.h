#pragma once

#include "effects/RackSettings.h"
#include "effects/dsp/Harmonizer.h"
#include "dsp/ZeroedBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <vector>

// Tempo note values shared by every note-valued control.
struct NoteValue
{
    const char* label;
    double beats;
};

const std::array<NoteValue, 12>& noteValueTable();
// The index a 0..1 value selects (nearest to 11 * v, clamped to 0..11).
int noteValueIndex (float v) noexcept;
// Tempo for note lengths: 120 when not positive or not finite, else 20..300.
double noteValueBpm (double bpm) noexcept;
// Length in seconds of the note value v at a tempo, clamped to 0.01..8 s.
double noteValueSeconds (float v, double bpm) noexcept;
// The reverb's decay time (RT60) in seconds for a Decay value 0..1 and a
// type 0..3 (Room, Hall, Plate, Spring): each type rings its own share of
// the knob's 0.25 x 60^v seconds.
double reverbDecaySeconds (float decay, int type) noexcept;

// A Schroeder all-pass stage.
struct Allpass
{
    Dsp::ZeroedBuffer<float> buffer;
    int write = 0;

    float process (float u, float g, int delay) noexcept;
    void clear() noexcept;
};

struct ReverbState
{
    double sampleRate = 48000.0;
    std::array<Dsp::ZeroedBuffer<float>, 2> preDelay;
    std::array<Dsp::ZeroedBuffer<float>, 8> lines;
    std::array<Allpass, 8> diffusers;      // four left, then four right
    std::array<Allpass, 16> springStages;  // eight left, then eight right
    int preDelayWrite = 0;
    int lineWrite = 0;
    float dampState[8] {};
    float lowCutState[2] {};
    double modPhase = 0.0;

    // Silence kept: a block of +0 input over a state of +0 only (every line,
    // stage and filter) was seen to leave it so with these settings; while
    // that holds, blocks of +0 input only move the clocks.
    bool silenceSeen = false;
    FxBlock silenceSettings;
    int silentBlocks = 0;

    void prepare (double rate);
    void clear() noexcept;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const FxBlock& block) noexcept;
    // Every line, stage and filter holds +0.
    bool holdsSilence() const noexcept;
    // The write positions and the modulation over samples that change
    // nothing else (block: the clamped settings of the run).
    void advanceClocks (int samples, const FxBlock& block) noexcept;
};

struct GrainSlot
{
    bool active = false;
    bool reverse = false;
    int age = 0;
    int length = 1;
    float offset = 1.0f;
};

// The FX device: harmonizer, then reverb, delay and chorus, in place.
class FxProcessor
{
public:
    FxProcessor();
    ~FxProcessor();

    void prepare (double rate);
    void reset() noexcept;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const FxSettings& settings, double bpm) noexcept;
    // The stretch of the delay lines the running delay reads from later
    // holds only samples smaller than the limit. Every other line of the
    // device (reverb, chorus, the harmonizer's voices) is at most 0.26 s
    // long and plays all it holds within that time, so its output over
    // such a stretch tells what it holds. Audio thread; no allocation.
    bool memoryBelow (float limit) const noexcept;

    void processReverb (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const FxBlock& block, double bpm) noexcept;
    void processDelay (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const FxBlock& block, double bpm) noexcept;
    void processGrainDelay (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                            float wet, float dry, float fb, double D) noexcept;
    void processChorus (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const FxBlock& block, double bpm) noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;
    FxSettings previous;
    ReverbState reverb;
    Dsp::ZeroedBuffer<float> delayLeft, delayRight;
    Dsp::ZeroedBuffer<float> chorusLeft, chorusRight;
    int delayWrite[2] {};
    int chorusWrite[2] {};
    int delayLength = 0;
    // How far back the delay's reads reach, in samples; 0 when the delay
    // did not run in the last call.
    int delayReach = 0;
    int chorusLength = 0;
    float chorusPhase = 0.0f;
    float delayFilter[2] {};
    double tapePhase = 0.0;
    GrainSlot grains[2][8];
    int grainCountdown[2] {};
    juce::Random random;
    Harmonizer harmonizer;
    bool harmonizerActive = false;

    JUCE_DECLARE_NON_COPYABLE (FxProcessor)
};
