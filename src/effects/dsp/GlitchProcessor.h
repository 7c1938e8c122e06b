#pragma once

#include "effects/RackSettings.h"
#include "effects/dsp/Crusher.h"
#include "dsp/ZeroedBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <cstdint>
#include <vector>

// The glitch fields of a rack or a clip, as the processor reads them.
struct GlitchSettings
{
    int glitchKind = 0;     // 0 Off, 1 Stutter, 2 Reverse, 3 Crush, 4 Gate
    float glitchA = 0.2f;
    float glitchB = 0.7f;
    float glitchC = 0.3f;
    bool glitchOn = false;
    int glitchStyle = 0;
    int glitchFilter = 0;
    float glitchTone = 0.7f;
    float glitchMix = 1.0f;
    std::uint64_t glitchSteps = 0;

    static GlitchSettings of (const RackSettings& rack) noexcept;
};

// Tempo-synced stutter (plain or with a 16-step pattern), crusher and gate.
class GlitchProcessor
{
public:
    GlitchProcessor() = default;

    void prepare (double rate);
    void reset() noexcept;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const GlitchSettings& settings, double bpm) noexcept;

    void processStutter (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, float mix) noexcept;
    void processPattern (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, float mix, std::uint64_t steps) noexcept;
    void processGate (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const GlitchSettings& settings) noexcept;

    void startNextSlice() noexcept;
    // The slice it replays next and the one it records hold only samples
    // smaller than the limit (audio thread; no allocation).
    bool memoryBelow (float limit) const noexcept;

    // Samples per slice for a size value and tempo at a rate (at least 32).
    static int sliceSamples (float sizeValue, double bpm, double rate) noexcept;

    Crusher crusher;
    double sampleRate = 48000.0;
    bool prepared = false;
    int lastKind = 0;
    int step = 0;
    int pos = 0;
    int sliceLength = 0;
    float envelope = 0.0f;
    float gain = 0.0f;
    int gateHold = 0;
    bool captured = false;
    Dsp::ZeroedBuffer<float> recordL, recordR, playL, playR;
    std::atomic<float> peakOut { 0.0f };
    std::atomic<float> meanOut { 0.0f };

    JUCE_DECLARE_NON_COPYABLE (GlitchProcessor)
};

// Reverses a whole buffer as the Reverse kind does: each sample crossfades
// towards its mirror by v (glitchB, 0..1). Nothing for v <= 0.0001 or N < 2.
void reverseWholeBuffer (juce::AudioBuffer<float>& buffer, float v);
