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
    return clip != nullptr && clip->hasAudio() && clip->sampleRate >= 1000.0;
}

ArrangeSlot makeSlot (const ArrangeRegion& region, const Clip* clip)
{
    ArrangeSlot slot;
    if (! playable (clip))
        return slot;
    slot.audio = clip->audio;
    slot.sampleRate = clip->sampleRate;
    slot.startBeat = std::isfinite (region.beat) ? std::max (region.beat, 0.0) : 0.0;
    const int n = clip->audio->getNumSamples();
    if (n > 0)
    {
        slot.firstSample = clip->cropStart < 0 ? 0 : std::min (clip->cropStart, n - 1);
        const int end = clip->cropEnd < 0 ? n : clip->cropEnd;
        slot.endSample = std::clamp (end, slot.firstSample + 1, n);
    }
    slot.seconds = std::max (slot.endSample - slot.firstSample, 0) / slot.sampleRate;
    slot.track = std::clamp (region.track, 0, ArrangePlayer::numTracks - 1);
    slot.used = true;
    return slot;
}

int buildSnapshot (const std::vector<ArrangeRegion>& regions, const std::vector<Clip>& clips,
                   std::array<ArrangeSlot, ArrangePlayer::maxRegions>& slots)
{
    slots.fill (ArrangeSlot {});
    std::array<int, ArrangePlayer::numTracks> perTrack {};
    int used = 0;
    for (const auto& region : regions)
    {
        if (used >= ArrangePlayer::maxRegions)
            break;
        const auto* clip = findClip (clips, region.clip);
        if (! playable (clip))
            continue;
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

namespace
{
    struct Span
    {
        double start = 0.0, end = 0.0, secondsPerBeat = 0.5;
        std::int64_t length = 1;
    };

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
            span.end = std::max (span.end, slot.startBeat + slot.seconds / span.secondsPerBeat);
        }
        if (state.arrangeLoopOn && state.arrangeLoopRangeSet())
        {
            span.start = state.arrangeLoopFrom;
            span.end = state.arrangeLoopTo;
        }
        const double samples = std::round (span.secondsPerBeat * (span.end - span.start) * exportRate);
        span.length = samples > (double) std::numeric_limits<int>::max() || ! std::isfinite (samples)
                        ? 0 : std::max<std::int64_t> (1, (std::int64_t) samples);
        return span;
    }

    template <typename Fn>
    void inBlocks (int length, Fn&& fn)
    {
        for (int pos = 0; pos < length; pos += 4096)
            fn (pos, std::min (length - pos, 4096));
    }

    // The track's tools in their fixed order, each through a fresh state.
    void runTools (juce::AudioBuffer<float>& buffer, const ArrangeTrackTools& tools, double bpm)
    {
        const int n = buffer.getNumSamples();
        renderAudioArpOffline (buffer, tools.arp, exportRate, bpm);
        if (tools.eqOn && std::any_of (tools.eqPoints.begin(), tools.eqPoints.end(), [] (const EqPoint& p) { return p.on; }))
        {
            auto eq = std::make_unique<EqProcessor>();
            inBlocks (n, [&] (int pos, int m) { eq->process (buffer, pos, m, true, tools.eqPoints, exportRate); });
        }
        renderColorOffline (buffer, tools.colorDeviceSettings(), exportRate);
        if (tools.compOn || tools.deEssOn)
        {
            auto comp = std::make_unique<CompressorProcessor>();
            comp->prepare (exportRate);
            comp->reset();
            const auto settings = tools.compressorSettings();
            inBlocks (n, [&] (int pos, int m) { comp->process (buffer, pos, m, settings); });
        }
        renderFxOffline (buffer, tools.fx, exportRate, bpm);
        renderGlitchOffline (buffer, GlitchSettings::of (tools), exportRate, bpm);
        renderLimiterOffline (buffer, tools.limiterSettings(), exportRate);
    }
}

std::int64_t renderLength (const ArrangeState& state, const std::vector<Clip>& clips, double tempo,
                           int meterBeats, int meterUnit)
{
    return spanOf (state, clips, tempo, meterBeats, meterUnit).length;
}

juce::AudioBuffer<float> render (const ArrangeState& state, const std::vector<Clip>& clips, int track,
                                 double tempo, int meterBeats, int meterUnit)
{
    const auto span = spanOf (state, clips, tempo, meterBeats, meterUnit);
    if (span.length < 1)
        throw std::bad_alloc();
    const int n = (int) span.length;
    const double bpm = clampTempo (tempo);
    const bool whole = track < 0 || track >= ArrangePlayer::numTracks;
    const int outChannels = ! whole && state.arrangeMono[(size_t) track] ? 1 : 2;

    juce::AudioBuffer<float> out (outChannels, n);
    out.clear();
    juce::AudioBuffer<float> trackBuffer (2, n);

    for (int t = 0; t < ArrangePlayer::numTracks; ++t)
    {
        const auto tt = (size_t) t;
        if (! whole && t != track)
            continue;
        if (whole && ! arrangeTrackAudible (state.arrangeMute, state.arrangeSolo, t))
            continue;
        const float gain = std::clamp (state.arrangeTrackVolume[tt], 0.0f, 2.0f);
        if (! (gain > 0.0005f))
            continue;
        const bool mono = state.arrangeMono[tt];

        trackBuffer.clear();
        bool any = false;
        for (const auto& region : state.arrangeRegions)
        {
            if (region.track != t)
                continue;
            const auto* clip = findClip (clips, region.clip);
            if (! playable (clip))
                continue;
            const auto slot = makeSlot (region, clip);
            addArrangeSlot (trackBuffer, 0, n, 0, slot, span.start, span.secondsPerBeat, exportRate, mono);
            any = true;
        }
        if (! any)
            continue;

        runTools (trackBuffer, state.arrangeTools[tt], bpm);

        finishArrangeTrack (trackBuffer, n, mono, gain);
        for (int c = 0; c < outChannels; ++c)
            out.addFrom (c, 0, trackBuffer, c, 0, n);
    }
    return out;
}
}
