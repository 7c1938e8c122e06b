/*
 * Resolves the arrangement's regions against the clip list and mixes them offline. The snapshot
 * and the export both build their slots in makeSlot, so crops and start beats follow one rule.
 * render first fixes the time span, then gathers the tracks to mix, then sums them in track order;
 * a track's tools run before its mono switch and gain are applied. No state is kept between calls,
 * so a render can work entirely on the copies that exportModel and regionClips make.
 */
#include "transport/ArrangeRender.h"
#include "effects/dsp/ColorProcessor.h"
#include "effects/dsp/CompressorProcessor.h"
#include "effects/dsp/EqProcessor.h"
#include "effects/dsp/OfflineRenderers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace ArrangeRender
{
const Clip* findClip (const std::vector<Clip>& clips, const juce::String& id)
{
    for (const auto& c : clips)
        if (c.id == id)
            return &c;
    return nullptr;
}

bool playable (const Clip* clip)
{
    // makeSlot divides by the rate, so this test has to come before it; a NaN rate fails here as
    // well.
    return clip != nullptr && clip->hasAudio() && clip->sampleRate >= 1000.0;
}

ArrangeSlot makeSlot (const ArrangeRegion& region, const Clip* clip)
{
    ArrangeSlot slot;
    if (! playable (clip))
        return slot;
    slot.audio = clip->audio;
    slot.sampleRate = clip->sampleRate;
    // A negative, NaN or infinite beat starts at 0.
    slot.startBeat = std::isfinite (region.beat) ? std::max (region.beat, 0.0) : 0.0;
    const int n = clip->audio->getNumSamples();
    if (n > 0)
    {
        // Holding the start to the last sample leaves the clamp below a valid range. In a buffer
        // of 1000 samples, a crop from 1200 to 300 gives 999 to 1000, one sample.
        slot.firstSample = clip->cropStart < 0 ? 0 : std::min (clip->cropStart, n - 1);
        const int end = clip->cropEnd < 0 ? n : clip->cropEnd;
        slot.endSample = std::clamp (end, slot.firstSample + 1, n);
    }
    // Measured at the clip's own rate, so the length in seconds does not depend on the export
    // rate.
    slot.seconds = std::max (slot.endSample - slot.firstSample, 0) / slot.sampleRate;
    slot.track = std::clamp (region.track, 0, ArrangePlayer::numTracks - 1);
    slot.used = true;
    return slot;
}

int buildSnapshot (const std::vector<ArrangeRegion>& regions, const std::vector<Clip>& clips,
                   std::array<ArrangeSlot, ArrangePlayer::maxRegions>& slots)
{
    // Wipes what an earlier snapshot left, since the loop writes only the slots it uses.
    slots.fill (ArrangeSlot {});
    std::array<int, ArrangePlayer::numTracks> perTrack {};
    int used = 0;
    for (const auto& region : regions)
    {
        // A full table ends the walk, while an unplayable clip or a full track only skips that
        // region, so later regions on other tracks still get in.
        if (used >= ArrangePlayer::maxRegions)
            break;
        const auto* clip = findClip (clips, region.clip);
        if (! playable (clip))
            continue;
        // Clamped the same way as in makeSlot, so a region counts against the track it will play
        // on.
        const int track = std::clamp (region.track, 0, ArrangePlayer::numTracks - 1);
        if (perTrack[(size_t) track] >= maxPerTrack)
            continue;
        ++perTrack[(size_t) track];
        slots[(size_t) used++] = makeSlot (region, clip);
    }
    return used;
}

bool trackHasAudio (const std::vector<ArrangeRegion>& regions, const std::vector<Clip>& clips, int track)
{
    for (const auto& region : regions)
        if ((track < 0 || region.track == track))
            if (const auto* clip = findClip (clips, region.clip); clip != nullptr && clip->hasAudio())
                return true;
    return false;
}

int regionsOnTrack (const std::vector<ArrangeRegion>& regions, int track)
{
    int n = 0;
    for (const auto& r : regions)
        n += r.track == track ? 1 : 0;
    return n;
}

ArrangeState exportModel (const ArrangeState& from)
{
    // The fields are copied one by one: a field that render newly reads must be added here too, or
    // the export would run with its default.
    ArrangeState state;
    state.arrangeRegions = from.arrangeRegions;
    state.arrangeTrackVolume = from.arrangeTrackVolume;
    state.arrangeMute = from.arrangeMute;
    state.arrangeSolo = from.arrangeSolo;
    state.arrangeMono = from.arrangeMono;
    state.arrangeTools = from.arrangeTools;
    state.arrangeLoopOn = from.arrangeLoopOn;
    state.arrangeLoopFrom = from.arrangeLoopFrom;
    state.arrangeLoopTo = from.arrangeLoopTo;
    return state;
}

std::vector<Clip> regionClips (const std::vector<ArrangeRegion>& regions, const std::vector<Clip>& clips)
{
    std::vector<Clip> out;
    // Regions naming A, B, A give the clips A, B; a region whose clip is not in the list adds
    // nothing.
    for (const auto& region : regions)
        if (const auto* clip = findClip (clips, region.clip))
            if (findClip (out, region.clip) == nullptr)
                out.push_back (*clip);
    return out;
}

namespace
{
    // start and end are in beats, length is in samples at exportRate.
    struct Span
    {
        double start = 0.0, end = 0.0, secondsPerBeat = 0.5;
        std::int64_t length = 1;
    };

    // spanOf and render both take the tempo through here, so the length and the tempo handed to
    // the tools agree. A tempo of 0 becomes 20, NaN becomes 120.
    double clampTempo (double tempo)
    {
        return std::isfinite (tempo) ? std::clamp (tempo, 20.0, 300.0) : 120.0;
    }

    Span spanOf (const ArrangeState& state, const std::vector<Clip>& clips, double tempo, int meterBeats, int meterUnit)
    {
        Span span;
        span.secondsPerBeat = 60.0 / clampTempo (tempo);
        span.end = arrangeMinimumEndBeat (meterBeats, meterUnit);
        for (const auto& region : state.arrangeRegions)
        {
            const auto* clip = findClip (clips, region.clip);
            if (! playable (clip))
                continue;
            const auto slot = makeSlot (region, clip);
            // At 120 BPM a beat lasts 0.5 s, so a clip of 3 s at beat 14 ends at beat 20. If that
            // is the latest end, the length is 20 * 0.5 * 48000 = 480000 samples.
            span.end = std::max (span.end, slot.startBeat + slot.seconds / span.secondsPerBeat);
        }
        // The loop range replaces the span instead of widening it, so it may be shorter than the
        // minimum and cut regions off.
        if (state.arrangeLoopOn && state.arrangeLoopRangeSet())
        {
            span.start = state.arrangeLoopFrom;
            span.end = state.arrangeLoopTo;
        }
        const double samples = std::round (span.secondsPerBeat * (span.end - span.start) * exportRate);
        // Compared as a double before the cast, because converting a NaN or too large value to an
        // integer is undefined. 0 marks a length that an int cannot index, and render turns it
        // into std::bad_alloc.
        span.length = samples > (double) std::numeric_limits<int>::max() || ! std::isfinite (samples)
                        ? 0 : std::max<std::int64_t> (1, (std::int64_t) samples);
        return span;
    }

    template <typename Fn>
    void inBlocks (int length, Fn&& fn)
    {
        // 10000 samples go out as blocks of 4096, 4096 and 1808.
        for (int pos = 0; pos < length; pos += 4096)
            fn (pos, std::min (length - pos, 4096));
    }

    // True when runTools would leave the buffer as it is.
    bool toolsIdle (const ArrangeTrackTools& tools)
    {
        // These tests must stay in step with runTools: a track found idle takes the path in render
        // that never calls it, so a tool missing here would be left out of the export.
        const bool eq = tools.eqOn && std::any_of (tools.eqPoints.begin(), tools.eqPoints.end(),
                                                   [] (const EqPoint& p) { return p.on; });
        const bool glitch = tools.glitchOn && tools.glitchKind >= 1 && tools.glitchKind <= 4;
        return ! tools.arp.on && ! eq && ! ColorDevice::active (tools.colorDeviceSettings())
            && ! tools.compOn && ! tools.deEssOn && ! fxSettingsActive (tools.fx) && ! glitch && ! tools.limitOn;
    }

    // The track's tools in their fixed order, each through a fresh state;
    // false when `stopped` said so before one of them.
    bool runTools (juce::AudioBuffer<float>& buffer, const ArrangeTrackTools& tools, double bpm,
                   const std::function<bool()>& stopped)
    {
        // Each stage works in place on the result of the one before, so the order is part of the
        // sound. The track's gain comes after the limiter, in render.
        const int n = buffer.getNumSamples();
        renderAudioArpOffline (buffer, tools.arp, exportRate, bpm);
        if (stopped())
            return false;
        if (tools.eqOn && std::any_of (tools.eqPoints.begin(), tools.eqPoints.end(), [] (const EqPoint& p) { return p.on; }))
        {
            // One processor serves all the blocks so that its state runs on from block to block,
            // and it is new for each track so that nothing carries over.
            auto eq = std::make_unique<EqProcessor>();
            inBlocks (n, [&] (int pos, int m) { eq->process (buffer, pos, m, true, tools.eqPoints, exportRate); });
        }
        if (stopped())
            return false;
        renderColorOffline (buffer, tools.colorDeviceSettings(), exportRate);
        if (stopped())
            return false;
        if (tools.compOn || tools.deEssOn)
        {
            auto comp = std::make_unique<CompressorProcessor>();
            comp->prepare (exportRate);
            comp->reset();
            const auto settings = tools.compressorSettings();
            inBlocks (n, [&] (int pos, int m) { comp->process (buffer, pos, m, settings); });
        }
        if (stopped())
            return false;
        renderFxOffline (buffer, tools.fx, exportRate, bpm);
        if (stopped())
            return false;
        renderGlitchOffline (buffer, GlitchSettings::of (tools), exportRate, bpm);
        if (stopped())
            return false;
        renderLimiterOffline (buffer, tools.limiterSettings(), exportRate);
        return true;
    }
}

std::int64_t renderLength (const ArrangeState& state, const std::vector<Clip>& clips, double tempo,
                           int meterBeats, int meterUnit)
{
    // Shares spanOf with render, so the two lengths cannot drift apart.
    return spanOf (state, clips, tempo, meterBeats, meterUnit).length;
}

juce::AudioBuffer<float> render (const ArrangeState& state, const std::vector<Clip>& clips, int track,
                                 double tempo, int meterBeats, int meterUnit, const std::function<bool()>& shouldStop)
{
    // The function is tested first because calling an empty std::function throws.
    const auto stopped = [&shouldStop] { return shouldStop && shouldStop(); };
    const auto span = spanOf (state, clips, tempo, meterBeats, meterUnit);
    if (span.length < 1)
        throw std::bad_alloc();
    const int n = (int) span.length;
    const double bpm = clampTempo (tempo);
    const bool whole = track < 0 || track >= ArrangePlayer::numTracks;
    // whole is tested first, so the array is never indexed with a track outside its range.
    const int outChannels = ! whole && state.arrangeMono[(size_t) track] ? 1 : 2;

    // The tracks to mix, in track order.
    struct TrackMix
    {
        std::vector<ArrangeSlot> slots;
        float gain = 1.0f;
        bool mono = false, idle = true;
        int track = 0;
    };
    std::vector<TrackMix> mixes;
    for (int t = 0; t < ArrangePlayer::numTracks; ++t)
    {
        const auto tt = (size_t) t;
        if (! whole && t != track)
            continue;
        // Mute and solo count only in the whole mix; a track rendered alone ignores them.
        if (whole && ! arrangeTrackAudible (state.arrangeMute, state.arrangeSolo, t))
            continue;
        const float gain = std::clamp (state.arrangeTrackVolume[tt], 0.0f, 2.0f);
        // Also drops a NaN gain, which passes through std::clamp unchanged. If no track is left,
        // the result is silence of full length.
        if (! (gain > 0.0005f))
            continue;
        TrackMix mix;
        for (const auto& region : state.arrangeRegions)
            if (region.track == t)
                if (const auto* clip = findClip (clips, region.clip); playable (clip))
                    mix.slots.push_back (makeSlot (region, clip));
        if (mix.slots.empty())
            continue;
        mix.gain = gain;
        mix.mono = state.arrangeMono[tt];
        mix.idle = toolsIdle (state.arrangeTools[tt]);
        mix.track = t;
        mixes.push_back (std::move (mix));
    }

    // When the first tracks mixed have no tools, the output is cleared a
    // block at a time just before they add into it.
    juce::AudioBuffer<float> out (outChannels, n);
    const bool clearInBlocks = ! mixes.empty() && mixes.front().idle;
    // A new AudioBuffer holds undefined samples, so it must be cleared here when no track is mixed
    // or when the first one has tools.
    if (! clearInBlocks)
        out.clear();
    juce::AudioBuffer<float> trackBuffer;

    for (size_t k = 0; k < mixes.size();)
    {
        if (stopped())
            return {};
        if (mixes[k].idle)
        {
            // A run of tracks without tools is mixed a block at a time, so
            // the track and the output stay in cache; every sample is summed
            // in the same order as a whole-track pass would.
            size_t runEnd = k;
            // With tracks idle, idle, busy, idle, the first two form a run, the third is rendered
            // alone and the fourth is a run of one.
            while (runEnd < mixes.size() && mixes[runEnd].idle)
                ++runEnd;
            constexpr int blockSize = 8192;
            juce::AudioBuffer<float> block (2, std::min (n, blockSize));
            for (int pos = 0; pos < n; pos += blockSize)
            {
                // The mask is 524287, so the stop is asked for every 64 blocks, about 11 s of
                // audio. This works only while blockSize is a power of two.
                if ((pos & ((blockSize << 6) - 1)) == 0 && stopped())
                    return {};
                const int m = std::min (n - pos, blockSize);
                // Only the first run may clear; a later one would wipe the tracks already summed.
                if (k == 0 && clearInBlocks)
                    for (int c = 0; c < outChannels; ++c)
                        juce::FloatVectorOperations::clear (out.getWritePointer (c, pos), m);
                for (size_t r = k; r < runEnd; ++r)
                {
                    const auto& mix = mixes[r];
                    block.clear (0, m);
                    for (const auto& slot : mix.slots)
                        addArrangeSlot (block, 0, m, pos, slot, span.start, span.secondsPerBeat, exportRate, mix.mono);
                    finishArrangeTrack (block, m, mix.mono, mix.gain);
                    for (int c = 0; c < outChannels; ++c)
                        out.addFrom (c, pos, block, c, 0, m);
                }
            }
            k = runEnd;
            continue;
        }

        const auto& mix = mixes[k++];
        // Allocated for the first track with tools and reused by the later ones.
        if (trackBuffer.getNumSamples() != n)
            trackBuffer.setSize (2, n, false, false, true);
        trackBuffer.clear();
        for (const auto& slot : mix.slots)
            addArrangeSlot (trackBuffer, 0, n, 0, slot, span.start, span.secondsPerBeat, exportRate, mix.mono);
        // runTools fails only on a stop, hence the empty buffer.
        if (! runTools (trackBuffer, state.arrangeTools[(size_t) mix.track], bpm, stopped))
            return {};
        finishArrangeTrack (trackBuffer, n, mix.mono, mix.gain);
        for (int c = 0; c < outChannels; ++c)
            out.addFrom (c, 0, trackBuffer, c, 0, n);
    }
    return out;
}
}
