#include "audio/OutputLevel.h"
#include "audio/InputTap.h"
#include "audio/TransportClock.h"

#include <cstring>

// The engine at rest: what arms it, what a resting block polls, and the
// block it gives instead of the whole render.

bool OutputLevel::blockArmsRest (bool playing, bool sounding, bool vocoderActive, const XyFilterSettings& xy) noexcept
{
    if (playing || sounding || blockSounded)
        return false;
    // Only the transport is known to stay silent while stopped.
    if (source != nullptr && source != transport)
        return false;
    if (pendingSeekSeconds.load() >= 0.0 || arrangement.playing.load())
        return false;

    // Every device that keeps state between blocks is off: silence through
    // it stays silence and leaves it where it is.
    const auto& c = clipBlock;
    if (c.eq.active() || c.colorRuns || c.fxRuns || c.dynamics.compOn || c.dynamics.deEssOn || c.limiter.limitOn
        || (c.glitch.glitchOn && c.glitch.glitchKind >= 1 && c.glitch.glitchKind <= 4))
        return false;
    for (const auto& active : busActive)
        if (active.load() != 0)
            return false;
    if (vocoderActive || autoTuneOn.load() || xy.on || xyFilterState.wet != 0.0)
        return false;
    {
        const juce::SpinLock::ScopedTryLockType sl (cutFilterLock);
        static const ClipCutMemory still {};
        if (! sl.isLocked()
            || ((cutDesign.lowOn || cutDesign.highOn) && std::memcmp (&cutFilterMemory, &still, sizeof still) != 0))
            return false;
    }
    if (auto* tap = resampleTap.load(); tap != nullptr && tap->recording.load() && ! tap->paused.load())
        return false;

    // Every source is quiet, as its own render found it.
    const auto& q = quietNeighbours;
    if (! q.metronome || ! q.beat || ! q.looper)
        return false;
    if (drumRack.load() != restNext.drums || (restNext.drums != nullptr && ! restNext.drums->quietAfterBlock))
        return false;
    if (keyboardSynth.load() != restNext.synth || (restNext.synth != nullptr && ! q.synth))
        return false;
    if (samplePiano.load() != restNext.piano || (restNext.piano != nullptr && ! q.sampler))
        return false;
    // The roll's Sampler voices are counted by the Sampler the engine watches.
    if (restNext.synth != nullptr)
        if (auto* rollSampler = restNext.synth->rollSampler(); rollSampler != nullptr && rollSampler != restNext.piano)
            return false;
    return true;
}

bool OutputLevel::restHolds (const juce::AudioSourceChannelInfo& info) noexcept
{
    if (! rest.armed || info.buffer == nullptr || info.numSamples < 1 || restWake.load (std::memory_order_acquire))
        return false;
    if ((transport != nullptr && transport->isPlaying()) || pendingSeekSeconds.load() >= 0.0
        || arrangement.playing.load())
        return false;
    if (countInRequest.load() != 0 || countInActive.load()
        || (clickOnlyWhileRecording.load() ? recordingActive.load() : metronomeOn.load()))
        return false;
    if (auto* tap = resampleTap.load(); tap != nullptr && tap->recording.load() && ! tap->paused.load())
        return false;
    if (drumRack.load() != rest.drums || keyboardSynth.load() != rest.synth || samplePiano.load() != rest.piano)
        return false;
    if (rest.drums != nullptr && rest.drums->soundStarts.load (std::memory_order_acquire) != rest.drumStarts)
        return false;
    if (rest.piano != nullptr && rest.piano->soundStarts.load (std::memory_order_acquire) != rest.pianoStarts)
        return false;
    const juce::SpinLock::ScopedTryLockType looperLock (looper.lock);
    return looperLock.isLocked() && looper.loopLength < 1;
}

void OutputLevel::finishRestBlock (const juce::AudioSourceChannelInfo& info) noexcept
{
    vocoderOutSamples = 0;
    autoTuneOutSamples = 0;
    const juce::ScopedNoDenormals noDenormals;
    const int n = info.numSamples;
    const double t = hostTempo.load();

    if (rest.piano != nullptr)
        rest.piano->renderQuietBlock (n, sampleRate, t);

    // The rings the whole render writes, each taking the block's zeros.
    analysisRings[EngineRoute::clip].writeSilence (n);
    if (rest.drums != nullptr)
    {
        analysisRings[EngineRoute::seq].writeSilence (n);
        analysisRings[EngineRoute::drums].writeSilence (n);
    }
    if (rest.synth != nullptr)
    {
        analysisRings[EngineRoute::synth].writeSilence (n);
        analysisRings[EngineRoute::piano].writeSilence (n);
    }
    if (rest.piano != nullptr)
        analysisRings[EngineRoute::sampler].writeSilence (n);
    analysisRings[EngineRoute::looper].writeSilence (n);

    // The master hears exact zeros, as it would at the end of the whole
    // render: its meters, scope and loudness blocks move on as there.
    renderMaster (*info.buffer, info.startSample, n, t);
    TransportClock::advance (n, sampleRate, t);
    restBlocks.fetch_add (1, std::memory_order_relaxed);
}
