#pragma once

#include "effects/RackSettings.h"
#include "dsp/ZeroedBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <cstdint>
#include <vector>

// The drawn arpeggiator pattern shared by every arpeggiator of the program.
struct ArpCustomPattern
{
    std::atomic<int> count { 8 };
    std::atomic<int> notes[16];
    std::atomic<int> jumps[16];

    ArpCustomPattern();
};

ArpCustomPattern& sharedArpPattern();

// "arpCustom" text: notes (with ":" and the jump when it is not 0) joined by ",".
juce::String arpCustomToString (const ArpCustomPattern& pattern);
// An empty text changes nothing.
void arpCustomFromString (ArpCustomPattern& pattern, const juce::String& text);

// The note (in semitones) of one arpeggiator step over an ascending list of
// held notes. Pattern 6 advances the caller's random state.
int arpStepNote (int pattern, int octaves, int step, std::uint32_t* randomState, const int* notes, int count) noexcept;

// A re-pitched replay of the input just heard: replaces the dry signal by
// arpeggiated notes of it.
class AudioArp
{
public:
    void prepare (double rate);
    void reset() noexcept;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const ArpSettings& settings, double bpm) noexcept;
    // What it replays holds only samples smaller than the limit (audio
    // thread; no allocation).
    bool memoryBelow (float limit) const noexcept;

    double sampleRate = 48000.0;
    int ringLength = 0;
    int writeIndex = 0;
    int filled = 0;
    int stepCount = 0;
    double readPos = 0.0;
    double phase = 0.0;
    double ratio = 1.0;
    std::uint32_t rngState = 1;
    bool started = false;
    bool rest = false;
    Dsp::ZeroedBuffer<float> ringL, ringR;
};
