#include "audio/OutputLevel.h"
#include "audio/InputTap.h"
#include "audio/TransportClock.h"

#include <cstring>

// The engine at rest: what arms it, what a resting block polls, and the
// block it gives instead of the whole render.

bool OutputLevel::blockArmsRest (bool playing, bool sounding, bool vocoderActive, const XyFilterSettings& xy, int n,
                                 float mixPeak) noexcept
{
    if (! sourcesQuiet (playing, sounding, vocoderActive))
    {
        tailQuietSamples = 0;
        tailMemoriesQuiet = false;
        return false;
    }
    if (! blockSounded && devicesStill (xy))
        return true;
    return tailsDied (n, mixPeak);
}

bool OutputLevel::sourcesQuiet (bool playing, bool sounding, bool vocoderActive) noexcept
{
    if (playing || sounding)
        return false;
    // Only the transport is known to stay silent while stopped.
    if (source != nullptr && source != transport)
        return false;
    if (pendingSeekSeconds.load() >= 0.0 || arrangement.playing.load())
        return false;
    // The vocoder and Auto-Tune hear the live input.
    if (vocoderActive || autoTuneOn.load())
        return false;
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

bool OutputLevel::devicesStill (const XyFilterSettings& xy) noexcept
{
    // Every device that keeps state between blocks is off: silence through
    // it stays silence and leaves it where it is.
    const auto& c = clipBlock;
    if (c.eq.active() || c.colorRuns || c.fxRuns || c.dynamics.compOn || c.dynamics.deEssOn || c.limiter.limitOn
        || (c.glitch.glitchOn && c.glitch.glitchKind >= 1 && c.glitch.glitchKind <= 4))
        return false;
    for (const auto& active : busActive)
        if (active.load() != 0)
            return false;
    if (xy.on || xyFilterState.wet != 0.0)
        return false;
    const juce::SpinLock::ScopedTryLockType sl (cutFilterLock);
    static const ClipCutMemory still {};
    return sl.isLocked()
        && ! ((cutDesign.lowOn || cutDesign.highOn) && std::memcmp (&cutFilterMemory, &still, sizeof still) != 0);
}

bool OutputLevel::tailsDied (int n, float mixPeak) noexcept
{
    if (! (mixPeak < tailSilence) || ! (blockOutputPeak < tailSilence))
    {
        tailQuietSamples = 0;
        tailMemoriesQuiet = false;
        return false;
    }
    const int hold = (int) (sampleRate * 0.5);
    if (tailQuietSamples >= hold)
        return tailMemoriesQuiet;
    tailQuietSamples += n;
    if (tailQuietSamples < hold)
        return false;
    // The lines are read once the output has stayed quiet; while one still
    // holds an echo to come, the render runs on and they are read again
    // after another half second.
    tailMemoriesQuiet = deviceMemoriesQuiet();
    if (! tailMemoriesQuiet)
        tailQuietSamples = 0;
    return tailMemoriesQuiet;
}

bool OutputLevel::deviceMemoriesQuiet() noexcept
{
    // Only devices that run: one switched off keeps what it last held, and
    // is cleared when it is switched on again.
    const auto& c = clipBlock;
    if (c.fxRuns && ! clipFxState.memoryBelow (tailSilence))
        return false;
    if (c.glitch.glitchOn && c.glitch.glitchKind == 1 && ! clipGlitchState.memoryBelow (tailSilence))
        return false;
    for (int b = 0; b < EngineBus::count; ++b)
    {
        if (busActive[(size_t) b].load() == 0)
            continue;
        RackSettings rack;
        {
            const juce::SpinLock::ScopedLockType sl (rackLock);
            rack = busRack[b];
        }
        const auto& state = busState[b];
        if (rackFxRuns (rack.fx) && ! state.fx.memoryBelow (tailSilence))
            return false;
        const auto glitch = GlitchSettings::of (rack);
        if (glitch.glitchOn && glitch.glitchKind == 1 && ! state.glitch.memoryBelow (tailSilence))
            return false;
        if (rack.arp.on && rackArpRuns (b) && ! state.arp.memoryBelow (tailSilence))
            return false;
    }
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
    // The devices that rest reduce nothing.
    clipCompressorReduction.store (0.0f);
    clipDeEsserReduction.store (0.0f);
    clipLimiterReduction.store (0.0f);
    for (int b = 0; b < EngineBus::count; ++b)
    {
        busCompressorReductions[(size_t) b].store (0.0f);
        busDeEsserReductions[(size_t) b].store (0.0f);
        busLimiterReductions[(size_t) b].store (0.0f);
        busGlitchPeaks[(size_t) b].store (0.0f);
        busGlitchMeans[(size_t) b].store (0.0f);
    }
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
