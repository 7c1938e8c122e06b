#pragma once

#include <functional>

#include "clips/Clip.h"
#include "transport/ArrangeState.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <vector>

// The arrangement against the clip list: the engine's snapshot, the checks
// the export menu makes and the offline render of the export.
namespace ArrangeRender
{
    constexpr double exportRate = 48000.0;
    constexpr int maxPerTrack = 16;

    // The first clip whose id equals id exactly; null when none.
    const Clip* findClip (const std::vector<Clip>& clips, const juce::String& id);

    // The clip has audio at a rate of at least 1000 Hz.
    bool playable (const Clip* clip);

    // The slot of a region over its clip's crop (an unused slot when the
    // clip cannot be played): a crop start below 0 starts at 0, a crop end
    // below 0 ends at the buffer's end, and the end is kept at least one
    // sample past the start.
    ArrangeSlot makeSlot (const ArrangeRegion& region, const Clip* clip);

    // Fills slots in list order, at most 16 per track and 128 in all, with
    // the regions whose clips can be played; returns the count used. Every
    // further slot is left unused.
    int buildSnapshot (const std::vector<ArrangeRegion>& regions, const std::vector<Clip>& clips,
                       std::array<ArrangeSlot, ArrangePlayer::maxRegions>& slots);

    // True when a region of the track (any track for -1) names a clip that
    // exists and has audio.
    bool trackHasAudio (const std::vector<ArrangeRegion>& regions, const std::vector<Clip>& clips, int track);

    // How many regions lie on the track.
    int regionsOnTrack (const std::vector<ArrangeRegion>& regions, int track);

    // The parts of the model an export reads (regions, track volumes,
    // switches but the arm, tools, loop), without the take buffer, so that
    // a render away from the message thread has its own copy.
    ArrangeState exportModel (const ArrangeState& from);

    // The clips the regions name, each once, in the order the regions first
    // name them; their audio is shared, not copied.
    std::vector<Clip> regionClips (const std::vector<ArrangeRegion>& regions, const std::vector<Clip>& clips);

    // The whole arrangement (-1) or one track (0..7) at 48 kHz with the
    // tracks' tools, switches and gains; tempo clamped 20..300, at least
    // four bars of the meter long, or the loop range when the loop is on
    // and a range is set. No tail past the end. Throws std::bad_alloc when
    // the buffers cannot be had (also past 2^31 - 1 samples). `shouldStop`
    // is asked between tracks, tools and blocks: a stop gives an empty
    // buffer.
    juce::AudioBuffer<float> render (const ArrangeState& state, const std::vector<Clip>& clips, int track,
                                     double tempo, int meterBeats, int meterUnit,
                                     const std::function<bool()>& shouldStop = {});

    // The length in samples render would give (0 when it would be too long).
    std::int64_t renderLength (const ArrangeState& state, const std::vector<Clip>& clips, double tempo,
                               int meterBeats, int meterUnit);
}
