#pragma once

#include "audio/ArrangePlayer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <cstdint>
#include <vector>

// One placement of a clip on the arrangement. It names its clip by id and
// owns no audio.
struct ArrangeRegion
{
    juce::String id;
    juce::String clip;
    juce::String name;         // "clip" when empty
    std::int32_t track = 0;    // 0..7
    double beat = 0.0;         // quarter-note beats, at least 0
};

// The tools of an arrangement track, by their number in every table.
namespace ArrangeToolKind
{
    enum : int { eq = 0, fx = 1, glitch = 2, comp = 3, limit = 4, drive = 5, arp = 6, count = 7 };
    // "EQ", "FX", "Glitch", "Comp", "Limit", "Drive", "Arp"; empty otherwise.
    juce::String name (int kind);
}

// The arrangement as the main component holds it: regions, the per-track
// switches and tools, the loop range, the tool editor's selection and the
// take being recorded. Message thread only.
struct ArrangeState
{
    static constexpr int numTracks = 8;

    ArrangeState() { arrangeTrackVolume.fill (1.0f); }

    std::vector<ArrangeRegion> arrangeRegions;
    std::array<float, numTracks> arrangeTrackVolume {};
    std::array<bool, numTracks> arrangeMute {}, arrangeSolo {}, arrangeMono {}, arrangeArm {};
    std::array<ArrangeTrackTools, numTracks> arrangeTools {};
    bool arrangeLoopOn = true;
    double arrangeLoopFrom = 0.0;
    double arrangeLoopTo = 0.0;
    std::int32_t arrangeSelectedTrack = 0;
    std::int32_t arrangeSelectedTool = -1;
    std::int32_t arrangeSelectedEqPoint = 3;
    std::int32_t arrangeSelectedFxBlock = 0;

    // The take recorded into the armed tracks.
    juce::AudioBuffer<float> arrangeTake;
    std::int32_t arrangeTakeSamples = 0;
    double arrangeTakeStartBeat = 0.0;
    double arrangeLastPosition = 0.0;

    // A range counts only when it is longer than a quarter beat.
    bool arrangeLoopRangeSet() const noexcept { return arrangeLoopTo > arrangeLoopFrom + 0.25; }
    // 8 flags: which tracks are heard under the mute and solo switches.
    std::array<std::uint8_t, numTracks> arrangeAudibleFlags() const noexcept;

    // ---- Text form ("arrange") ----
    // The object: regions, mute, solo, mono, arm, loopFrom, loopTo, tools,
    // as multi-line JSON with at most 15 decimals.
    juce::String arrangeToText() const;
    // Reads a stored text into the model: the region list is emptied first;
    // a bare array is the older form holding regions only. Text that is not
    // JSON, or neither an array nor an object, leaves the rest as it was.
    void arrangeFromText (const juce::String& text);
    // Appends the regions of a JSON array; entries without an id or a clip
    // id, and entries that are not objects, are skipped.
    void readArrangeRegions (const juce::var& array);

    // ---- Tools ----
    static bool arrangeToolIsOn (const ArrangeTrackTools& tools, int kind) noexcept;
    // Switches one tool with its starting values and moves the selection;
    // false for a track or kind out of range.
    bool applyArrangeToolOn (int track, int kind, bool on);
    // One knob of the tool editor on the selected track and tool; false when
    // the selected track is out of range.
    bool applyArrangeToolValue (int knob, float value);
    // The loop range from two beat positions in either order; switches the loop on.
    void applyArrangeLoopRange (double a, double b) noexcept;
};
