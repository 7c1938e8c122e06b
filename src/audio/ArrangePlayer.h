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

// Adds one region into channels 0 and 1 of dest, samples destStart ..
// destStart + count - 1. Output sample j of that range lies firstCounter + j
// samples (at rate) after originBeat. The region sounds from its start beat
// on: a clip at the output rate is read sample for sample, a clip of another
// rate through Catmull-Rom interpolation; a mono track adds the mean of the
// two channels to both. The live renderer and the offline export share it,
// so both place every sample alike. No allocation.
void addArrangeSlot (juce::AudioBuffer<float>& dest, int destStart, int count, std::int64_t firstCounter,
                     const ArrangeSlot& slot, double originBeat, double secondsPerBeat, double rate,
                     bool mono) noexcept;

// One track's tools in the export's order: Arp, EQ, Drive, Comp, FX,
// Glitch, Limit, each skipped while off, on samples 0 .. n - 1 with the
// track's own running states. No allocation.
void runArrangeTrackTools (RackDspState& state, const ArrangeTrackTools& tools, juce::AudioBuffer<float>& buffer,
                           int n, double rate, double bpm) noexcept;

// The end of one track's chain over samples 0 .. n - 1 of channels 0 and 1:
// a mono track's channels become their mean, then the gain (skipped within
// 0.0005 of unity).
void finishArrangeTrack (juce::AudioBuffer<float>& track, int n, bool mono, float gain) noexcept;

// A track is heard when, with any track soloed, it is soloed and not muted;
// with no solo, when it is not muted.
template <typename Flags>
bool arrangeTrackAudible (const Flags& mute, const Flags& solo, int track) noexcept
{
    bool anySolo = false;
    for (size_t t = 0; t < 8; ++t)
        anySolo = anySolo || (bool) solo[t];
    const auto i = (size_t) track;
    return anySolo ? ((bool) solo[i] && ! (bool) mute[i]) : ! (bool) mute[i];
}

// The end beat of a whole pass: four bars of the meter at least, else the
// end of the last region (start beat + seconds at the tempo).
double arrangeMinimumEndBeat (int meterBeats, int meterUnit) noexcept;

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

    // ---- Audio thread ----
    // Adds the playing arrangement into channels 0 and 1 of samples start ..
    // start + n - 1 (a one-channel buffer takes the left side) and advances
    // the position n x tempo / 60 / rate beats, wrapping inside the block:
    // to the loop start at the loop end (loop on with a range), to 0 at the
    // end of the arrangement (loop on, no range); with the loop off, playing
    // ends there and the position returns to 0. The lock is tried once: when
    // busy, the previous copy of the table plays. Never allocates or frees.
    void render (juce::AudioBuffer<float>& buffer, int start, int n, double rate, double bpm,
                 double minimumEndBeat) noexcept;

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
    std::uint32_t generation = 0;          // under lock: bumped by every table or tools change
    std::uint32_t heldGeneration = ~0u;    // audio side
    std::array<ArrangeSlot, maxRegions> heldRegions;
    int heldCount = 0;
    std::array<ArrangeTrackTools, numTracks> heldTools;
    double originBeat = 0.0;               // beat at counter 0
    std::int64_t counter = 0;              // samples played since the origin
    double publishedPosition = 0.0;
    double heldTempo = 0.0;
    bool wasPlaying = false;

private:
    void takeSnapshot() noexcept;
    void renderSpan (juce::AudioBuffer<float>& buffer, int start, int n, double rate, double bpm) noexcept;
public:

    JUCE_DECLARE_NON_COPYABLE (ArrangePlayer)
};
