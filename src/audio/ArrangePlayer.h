#pragma once

#include "audio/OutputLevelTypes.h"

#include <juce_core/juce_core.h>
#include <array>
#include <atomic>
#include <cstdint>

// One arrangement track's tools: the default rack, except that the arp's
// own flag starts on.
struct ArrangeTrackTools : RackSettings
{
    ArrangeTrackTools() noexcept { arp.sample = true; }
};

static_assert (std::is_trivially_copyable_v<ArrangeTrackTools>);

// One region of the arrangement as handed to the engine.
struct ArrangeSlot
{
    SharedAudioBuffer audio;     // the clip's audio, shared with the clip list
    double sampleRate = 48000.0;
    double startBeat = 0.0;      // at least 0
    double seconds = 0.0;        // (end - first) / rate
    std::int32_t firstSample = 0;
    std::int32_t endSample = 0;  // exclusive
    std::int32_t track = 0;      // 0..7
    bool used = false;
};

// The engine's arrangement member: the snapshot the arranger hands over,
// its switches, and the per-track effect states its renderer uses.
class ArrangePlayer
{
public:
    static constexpr int maxRegions = 128;
    static constexpr int numTracks = 8;

    ArrangePlayer() noexcept
    {
        for (auto& flag : audible)
            flag.store (true);
    }

    // ---- Message thread ----
    // Copies the first count (clamped 0..128) slots under the lock; the
    // other slots release their audio and return to unused. Null slots
    // empty the table.
    void setRegions (const ArrangeSlot* slots, int count);
    void setTrackVolumes (const float* gains);            // each 0..2; null ignored
    void setMutes (const std::uint8_t* flags);            // null ignored
    void setSolos (const std::uint8_t* flags);
    void setAudible (const std::uint8_t* flags);
    void setMono (const std::uint8_t* flags);
    void setTrackTools (const ArrangeTrackTools* tools);  // eight records; null ignored
    void setPlaying (bool on) noexcept { playing.store (on); }
    void setLoop (bool on) noexcept { loop.store (on); }
    // max(value, 0) each; a value that is not finite gives 0.
    void setLoopRange (double from, double to) noexcept;
    // max(beats, 0); a value that is not finite keeps the position.
    void setPosition (double beats) noexcept;
    void stop() noexcept;

    // Frees the references the audio side gave up.
    void releaseRetired();

    // Sizes the per-track states and the working buffer. Allocates.
    void prepare (double rate, int blockSize);

    // ---- Snapshot (regions, count and tools under lock) ----
    juce::SpinLock lock;
    std::array<ArrangeSlot, maxRegions> regions;
    int regionCount = 0;
    std::array<ArrangeTrackTools, numTracks> tools;
    RetireList<maxRegions> retired;

    std::atomic<bool> playing { false };
    std::atomic<bool> loop { true };
    std::atomic<double> position { 0.0 };
    std::atomic<double> loopFrom { 0.0 };
    std::atomic<double> loopTo { 0.0 };
    std::atomic<double> tempo { 120.0 };
    std::array<std::atomic<float>, numTracks> trackGain {};
    std::array<std::atomic<bool>, numTracks> mute {};
    std::array<std::atomic<bool>, numTracks> solo {};
    std::array<std::atomic<bool>, numTracks> audible {};
    std::array<std::atomic<bool>, numTracks> mono {};

    // ---- Audio side ----
    RackDspState trackStates[numTracks];
    juce::AudioBuffer<float> trackBuffer;

    JUCE_DECLARE_NON_COPYABLE (ArrangePlayer)
};
