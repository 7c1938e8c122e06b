#pragma once

#include "audio/OutputLevelTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>

// The looper inside the engine: up to eight layers of one loop, played
// together, and the take that records the next layer. The audio thread runs
// process() once per block holding `lock`; the message thread arms, stops,
// undoes and clears under the same lock for short field updates only, and
// never allocates or frees a buffer while it holds it.
class LooperEngine
{
public:
    static constexpr int maxLayers = 8;

    enum State : int { empty = 0, waiting = 1, recordingTake = 2, playingLayers = 3, stopped = 4 };

    LooperEngine() = default;

    // Audio thread: adds the unmuted layers into `output` (samples
    // 0 .. numSamples - 1) and writes the take. `whatPlays` is the mix of this
    // block before the looper; the microphone pointers may be null.
    void process (const juce::AudioBuffer<float>& whatPlays, const float* micLeft, const float* micRight,
                  int micSamples, juce::AudioBuffer<float>& output, int numSamples) noexcept;

    // Message thread: installs a cleared take for the next layer (the loop
    // length once layers exist, else max(lengthSamples, 256)). False with
    // eight layers, with a take already armed or running, when the loop
    // length changed meanwhile, or when memory ran out; nothing is
    // installed then.
    bool armRecord (int lengthSamples);

    // Message thread, holding `lock`: drops an armed or running take. The
    // layers stay and play on (or stay stopped); without layers the looper
    // is empty again, its loop length and position 0.
    void dropTake() noexcept;

    // The loop lengths the looper offers, in bars: 4, 8, 16 or 32.
    static bool validBars (int bars) noexcept { return bars == 4 || bars == 8 || bars == 16 || bars == 32; }

    // Message thread: the sum of the unmuted layers over one loop, out sized
    // to two channels of the loop length. False without layers.
    bool mixLayers (juce::AudioBuffer<float>& out);

    // Guards every field below except the atomics.
    juce::SpinLock lock;
    std::array<SharedAudioBuffer, maxLayers> layers;
    std::array<std::atomic<bool>, maxLayers> layerMuted {};
    SharedAudioBuffer take;
    int layerCount = 0;
    int loopLength = 0;
    int position = 0;
    int takeSamples = 0;
    bool armed = false;
    bool recording = false;
    bool playing = false;
    std::atomic<int> source { 0 };          // 0 what plays, 1 microphone, 2 both
    std::atomic<bool> waitForSound { true };
    float gain = 1.0f;
    std::atomic<int> state { empty };
    std::atomic<int> publishedLayers { 0 };
    std::atomic<float> positionFraction { 0.0f };

    // Level above which a waiting first take starts.
    static constexpr float soundThreshold = 0.01f;

private:
    JUCE_DECLARE_NON_COPYABLE (LooperEngine)
};
