/*
 * Serves the audio thread's side of the output: it takes in the device input, lends out the
 * vocoder and auto-tune results, runs a bus's effect rack and fetches settings that other threads
 * change. Settings are copied under short spin locks or read from atomics, so most processing runs
 * on a private copy. Shared sample buffers are held through retire lists, which leave the freeing
 * to the message thread.
 */
#include "audio/OutputLevel.h"

#include <algorithm>
#include <cmath>

OutputLevel::OutputLevel()
    : analysisRings (std::make_unique<AnalysisRing[]> ((size_t) EngineRoute::ringCount))
{
    for (auto& flag : busActive)
        flag.store (0);
    masterChain.restsOverSilence = true;
}

// Members go in reverse order; the shared buffers are released with them.
// Nothing here locks or waits.
OutputLevel::~OutputLevel() = default;

// ---- Audio thread -----------------------------------------------------------------------

void OutputLevel::takeDeviceInput (const float* const* channels, int channelCount, int sampleCount) noexcept
{
    // Zeroed before the checks, so a block that returns early leaves no count from the block
    // before.
    inputSamples = 0;
    if (channels == nullptr || channelCount < 1 || sampleCount < 1 || inputBuffer.getNumChannels() < 2)
        return;
    if (! (vocoderUsesMic() || autoTuneOn.load() || looperUsesInput.load() || analysisUsesInput.load()))
        return;
    const int n = std::min (sampleCount, inputBuffer.getNumSamples());
    if (n < 1)
        return;

    for (int ch = 0; ch < 2; ++ch)
    {
        // A device with one channel feeds both sides from channel 0. A null pointer gives silence
        // on its side, so old samples don't remain there.
        const float* from = channels[(ch == 1 && channelCount > 1) ? 1 : 0];
        if (from != nullptr)
            inputBuffer.copyFrom (ch, 0, from, n);
        else if (! inputBuffer.hasBeenCleared())
            juce::FloatVectorOperations::clear (inputBuffer.getWritePointer (ch), n);
    }
    inputSamples = n;
    analysisRings[EngineRoute::input].write (inputBuffer.getReadPointer (0), inputBuffer.getReadPointer (1), n);
}

bool OutputLevel::takeVocoderOutput (const float*& left, const float*& right, int& count) noexcept
{
    // The result is lent from inputBuffer itself, so the pointers must be used before the next
    // takeDeviceInput overwrites it. A count larger than the buffer is refused.
    if (vocoderOutSamples <= 0 || vocoderOutSamples > inputBuffer.getNumSamples() || inputBuffer.getNumChannels() < 2)
        return false;
    left = inputBuffer.getReadPointer (0);
    right = inputBuffer.getReadPointer (1);
    count = vocoderOutSamples;
    return true;
}

bool OutputLevel::takeAutoTuneOutput (const float*& left, const float*& right, int& count) noexcept
{
    // This result has a buffer of its own, apart from inputBuffer, so new device input does not
    // overwrite it.
    if (autoTuneOutSamples <= 0 || autoTuneOutSamples > autoTuneOut.getNumSamples() || autoTuneOut.getNumChannels() < 2)
        return false;
    left = autoTuneOut.getReadPointer (0);
    right = autoTuneOut.getReadPointer (1);
    count = autoTuneOutSamples;
    return true;
}

void OutputLevel::processBusRack (juce::AudioBuffer<float>& buffer, int bus, int n) noexcept
{
    if (bus < 0 || bus >= EngineBus::count || n < 1 || buffer.getNumChannels() < 1)
        return;
    n = std::min (n, buffer.getNumSamples());
    const auto b = (size_t) bus;
    // An inactive bus leaves its samples untouched, and a pending reset waits until the bus is
    // active again.
    if (busActive[b].load() == 0)
    {
        busGlitchPeaks[b].store (0.0f);
        busGlitchMeans[b].store (0.0f);
        return;
    }

    const juce::ScopedNoDenormals noDenormals;
    RackSettings rack;
    {
        // The whole rack is copied so the lock is free again before the processing starts, and
        // every stage of this block sees the same settings.
        const juce::SpinLock::ScopedLockType sl (rackLock);
        rack = busRack[bus];
    }
    auto& state = busState[bus];
    // The exchange takes the request and clears it in one step, so one request resets once and one
    // raised later is kept for the next block.
    if (busReset[b].exchange (0) != 0)
        state.reset();

    const double bpm = hostTempo.load();

    if (rackArpRuns (bus))
    {
        if (rack.arp.on)
            state.arp.process (buffer, 0, n, rack.arp, bpm);
        else if (state.arpWasOn)
            state.arp.reset();
        state.arpWasOn = rack.arp.on;
    }

    if (rack.eqOn && std::any_of (rack.eqPoints.begin(), rack.eqPoints.end(), [] (const EqPoint& p) { return p.on; }))
        state.eq.process (buffer, 0, n, true, rack.eqPoints, sampleRate);

    const auto color = rack.colorDeviceSettings();
    if (ColorDevice::active (color) && state.color.ready)
        state.color.process (buffer, 0, n, color);

    busCompressorReductions[b].store (state.compressor.process (buffer, 0, n, rack.compressorSettings()));
    // Read after process() above, so the de-esser figure goes with the block just compressed.
    busDeEsserReductions[b].store (state.compressor.deEssReduction);

    const auto& fx = rack.fx;
    if (rackFxRuns (fx))
        state.fx.process (buffer, 0, n, fx, bpm);

    state.glitch.process (buffer, 0, n, GlitchSettings::of (rack), bpm);
    busGlitchPeaks[b].store (state.glitch.peakOut.load());
    busGlitchMeans[b].store (state.glitch.meanOut.load());

    // The limiter comes last, so it also catches peaks raised by the stages before it.
    busLimiterReductions[b].store (state.limiter.process (buffer, 0, n, rack.limiterSettings()));
}

void OutputLevel::applyClipCutFilters (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    // Held for the whole run, unlike rackLock, because the design and the filter memory are used
    // in place; whoever changes them should hold this lock briefly.
    const juce::SpinLock::ScopedLockType sl (cutFilterLock);
    runClipCutFilters (cutDesign, cutFilterMemory, buffer, start, n);
}

const OutputLevel::ArpSourceHold& OutputLevel::holdArpSource() noexcept
{
    const juce::SpinLock::ScopedLockType sl (arpSourceLock);
    // The reference given up is freed later by the message thread; with the
    // retire list full the previous copy stays for this block.
    if (! arpSourceRetired.hold (arpSourceHeld.buffer, arpSource))
        return arpSourceHeld;
    arpSourceHeld.start = arpSourceStart;
    arpSourceHeld.end = arpSourceEnd;
    arpSourceHeld.rate = arpSourceRate;
    arpSourceHeld.pitchRatio = arpSourcePitchRatio;
    return arpSourceHeld;
}

const OutputLevel::BeatHold& OutputLevel::holdBeat() noexcept
{
    const juce::SpinLock::ScopedLockType sl (beatLock);
    // On failure the whole previous hold stays, position included, so the new position is not
    // paired with the old buffer.
    if (! beatRetired.hold (beatHeld.buffer, beatBuffer))
        return beatHeld;
    beatHeld.generation = beatGeneration;
    beatHeld.position = beatPos;
    beatHeld.playing = beatPlaying;
    beatHeld.loop = beatLoop;
    beatHeld.level = beatLevel;
    return beatHeld;
}

const ColorSettings& OutputLevel::takeClipColor() noexcept
{
    // Tries the lock without waiting: while a setter holds it, this block keeps the last colour
    // settings and a later call picks up the new ones.
    const juce::SpinLock::ScopedTryLockType tryLock (clipColorLock);
    if (tryLock.isLocked())
        clipColorActive = clipColorPending;
    return clipColorActive;
}

XyFilterSettings OutputLevel::takeXyFilterSettings() noexcept
{
    XyFilterSettings settings;
    {
        const juce::SpinLock::ScopedLockType sl (xyLock);
        settings = xyFilter;
    }
    // The tempo comes from its own atomic and replaces whatever the copied settings held.
    settings.tempo = hostTempo.load();
    return settings;
}

void OutputLevel::takeAutoTuneSettings (AutoTuneSettings& settings, MidiFxSettings& scale) noexcept
{
    {
        // Both copies are made under one lock, so the settings and the scale match each other.
        const juce::SpinLock::ScopedLockType sl (autoTuneLock);
        settings = autoTuneSettings;
        scale = autoTuneScale;
    }
    // The corrector is the audio thread's own: it is cleared here, never by
    // the setter while a block may be using it.
    if (autoTuneReset.exchange (0) != 0)
        AutoTune::reset (autoTuneState);
}
