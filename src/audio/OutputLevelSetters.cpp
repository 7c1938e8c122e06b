/*
 * Settings given on the message thread are turned into forms that the audio side can pick up
 * between blocks. Single numbers go out as separate atomics, so a block may see part of a call's
 * values new and part still old; settings that must stay whole are copied under a spin lock. Where
 * memory held for the old settings no longer fits, a reset flag is left for the audio side to
 * take. Calls that could make a resting engine sound again end by waking it. Shared audio buffers
 * are swapped under their lock, and the old one is freed once that lock is open.
 */
#include "audio/OutputLevel.h"

#include <algorithm>
#include <cmath>

// The message thread's side of the engine: every setter clamps what it is
// given and publishes it as an atomic, a spin-locked copy, a reset request
// or a shared-buffer swap. A value that is not a finite number leaves its
// field as it was, unless a rule below says otherwise.

namespace
{
    // The check has to come before the clamp: both comparisons in std::clamp are false for a NaN,
    // which would pass straight through. An infinity is refused too, not pinned to a bound.
    void storeClamped (std::atomic<float>& field, float value, float lo, float hi) noexcept
    {
        if (std::isfinite (value))
            field.store (std::clamp (value, lo, hi));
    }

    // Only the lower side is bounded; a large count is stored as given.
    void storeAtLeastZero (std::atomic<std::int32_t>& field, int value) noexcept
    {
        field.store (std::max (value, 0));
    }

    // A null buffer counts as empty, so setBeat and setBeatPlaying need no null check of their
    // own. Taking the pointer by reference leaves its reference count alone.
    std::int32_t bufferLength (const SharedAudioBuffer& buffer) noexcept
    {
        return buffer != nullptr ? buffer->getNumSamples() : 0;
    }
}

// As an amplitude factor, 1.9953 is about +6 dB. This call does not wake the engine, and need not:
// finishRestBlock runs renderMaster for resting blocks too.
void OutputLevel::setMasterGain (float gain) noexcept { storeClamped (masterGain, gain, 0.0f, 1.9953f); }
void OutputLevel::setVocoderLevel (float level) noexcept { storeClamped (vocoderLevel, level, 0.0f, 1.9953f); }
void OutputLevel::setMetronomeLevel (float level) noexcept { storeClamped (metronomeLevel, level, 0.0f, 1.0f); }

// Input that is not finite or not above zero gives 120, so the result can be used as a divisor.
// The rest is rounded to a tenth and then limited: 127.46 becomes 127.5, and 5 becomes 20.
double OutputLevel::tempoRule (double bpm) noexcept
{
    if (! std::isfinite (bpm) || bpm <= 0.0)
        return 120.0;
    return std::clamp (std::round (bpm * 10.0) / 10.0, 20.0, 300.0);
}

void OutputLevel::setTempo (double bpm) noexcept { tempo.store (tempoRule (bpm)); }

void OutputLevel::setMetronome (bool on, double bpm) noexcept
{
    // The click realigns when it starts sounding; switched on while it
    // already sounds (a count-in, a take) it keeps its grid.
    tempo.store (tempoRule (bpm));
    // The tempo is stored before the switch, so a block that finds the click newly on also finds
    // its tempo.
    metronomeOn.store (on);
    wakeFromRest();
}

// A unit other than 2, 8 or 16 becomes 4, so 7/8 is kept while 6/3 turns into 6/4. The restart
// makes renderMetronome work out its countdown and beat number afresh, since both are counted in
// the old beat.
void OutputLevel::setMeter (int beats, int unit) noexcept
{
    meterBeats.store (std::clamp (beats, 1, 12));
    meterUnit.store ((unit == 2 || unit == 8 || unit == 16) ? unit : 4);
    clickRestart.store (1);
}

// ---- Shaping of the playing clip ------------------------------------------------

void OutputLevel::setClipFades (int fadeIn, int fadeOut, int clipLength) noexcept
{
    storeAtLeastZero (fadeInSamples, fadeIn);
    storeAtLeastZero (fadeOutSamples, fadeOut);
    storeAtLeastZero (clipLengthSamples, clipLength);
}

// A bad rate is not ignored here but stored as 0.0, so a reader finds either zero or at least one
// sample per second.
void OutputLevel::setClipClock (double clipSamplesPerSecond) noexcept
{
    clipClock.store (std::isfinite (clipSamplesPerSecond) && clipSamplesPerSecond >= 1.0 ? clipSamplesPerSecond : 0.0);
}

// The three times are sample counts and the sustain is a level. A sustain that is not finite keeps
// its old value while the new times still take effect.
void OutputLevel::setClipEnvelope (int attack, int decay, int release, float sustain) noexcept
{
    storeAtLeastZero (envAttackSamples, attack);
    storeAtLeastZero (envDecaySamples, decay);
    storeAtLeastZero (envReleaseSamples, release);
    storeClamped (envSustain, sustain, 0.0f, 1.0f);
}

void OutputLevel::setClipLevel (float level) noexcept { storeClamped (clipLevel, level, 0.0f, 1.0f); }
void OutputLevel::setClipPan (float pan) noexcept { storeClamped (clipPan, pan, -1.0f, 1.0f); }
void OutputLevel::setClipWidth (float width) noexcept { storeClamped (clipWidth, width, 0.0f, 2.0f); }

// One lock covers the settings, the design and the filter memory, so whoever holds it sees three
// parts that belong together. The frequencies are not limited here; only the rolloff is.
void OutputLevel::setClipCutFilters (int rolloff, bool reset, float lowHz, float highHz) noexcept
{
    const juce::SpinLock::ScopedLockType sl (cutFilterLock);
    if (std::isfinite (lowHz))
        lowCutHz = lowHz;
    if (std::isfinite (highHz))
        highCutHz = highHz;
    cutRolloff = std::clamp (rolloff, 0, 2);
    recalcClipCutFilters();
    // The memory can be cleared on the spot because cutFilterLock guards it. Other clip devices
    // raise a flag for this instead.
    if (reset)
        cutFilterMemory.clear();
    wakeFromRest();
}

// The caller must already hold cutFilterLock. It is not taken here, because a juce::SpinLock is
// not re-entrant and a second attempt would spin forever.
void OutputLevel::recalcClipCutFilters() noexcept
{
    const auto design = designClipCutFilters (cutRolloff, sampleRate, lowCutHz, highCutHz);
    // The comparison needs the old design, so it comes before the assignment. While the shape
    // stays the same the memory is kept and the filter runs on without a break; history from
    // another shape would not fit the new one.
    if (! design.sameShape (cutDesign))
        cutFilterMemory.clear();
    cutDesign = design;
}

// ---- Devices of the playing clip ---------------------------------------------------

void OutputLevel::setClipEq (const EqDeviceSettings& eq, bool reset) noexcept
{
    const juce::SpinLock::ScopedLockType sl (clipEqLock);
    clipEq = eq;
    // The count rises under the same lock as the copy, so number and settings always match for a
    // reader holding it.
    ++clipEqChanges;
    if (reset)
        clipEqReset.store (1);
    wakeFromRest();
}

// The same settings are published twice: field by field as clamped atomics, and as one whole copy
// under clipFxLock.
void OutputLevel::setClipFx (const FxSettings& fx, bool reset) noexcept
{
    // Each row ties one device's input to the atomics it feeds, so a single loop applies the same
    // rules to all three. Only the highest type differs: 3 for reverb and delay, 2 for chorus.
    struct Block
    {
        const FxBlock& block;
        std::atomic<bool>& on;
        std::atomic<std::int32_t>& type;
        int maxType;
        std::atomic<float>& mix;
        std::atomic<float>& a;
        std::atomic<float>& b;
    };
    const Block blocks[] = {
        { fx.reverb, reverbOn, reverbType, 3, reverbMix, reverbA, reverbB },
        { fx.delay, delayOn, delayType, 3, delayMix, delayA, delayB },
        { fx.chorus, chorusOn, chorusType, 2, chorusMix, chorusA, chorusB },
    };
    for (const auto& b : blocks)
    {
        b.on.store (b.block.on);
        b.type.store (std::clamp (b.block.type, 0, b.maxType));
        storeClamped (b.mix, b.block.mix, 0.0f, 1.0f);
        storeClamped (b.a, b.block.a, 0.0f, 1.0f);
        storeClamped (b.b, b.block.b, 0.0f, 1.0f);
    }
    {
        const juce::SpinLock::ScopedLockType sl (clipFxLock);
        // This copy takes fx as it was passed; the clamping above applies to the atomics only.
        clipFxBlock = fx;
        ++clipFxChanges;
    }
    if (reset)
        clipFxReset.store (1);
    wakeFromRest();
}

// The ratio cannot fall below 1, where a compressor leaves the level unchanged. Each field is
// limited by itself, so one bad value does not hold back the others.
void OutputLevel::setClipDynamics (const CompressorSettings& s, bool reset) noexcept
{
    compOn.store (s.compOn);
    storeClamped (compThresholdDb, s.compThreshold, -48.0f, 0.0f);
    storeClamped (compRatio, s.compRatio, 1.0f, 20.0f);
    storeClamped (compAttackMs, s.compAttack, 0.2f, 80.0f);
    storeClamped (compReleaseMs, s.compRelease, 10.0f, 500.0f);
    storeClamped (compMakeupDb, s.compMakeup, 0.0f, 24.0f);
    deEssOn.store (s.deEssOn);
    storeClamped (deEssHz, s.deEssFreq, 2000.0f, 16000.0f);
    storeClamped (deEssThresholdDb, s.deEssThreshold, -60.0f, 0.0f);
    storeClamped (deEssRangeDb, s.deEssRange, 0.0f, 24.0f);
    // Zeroing the reading here drops the last reduction of a device that was switched off, without
    // waiting for another block.
    if (! s.deEssOn)
        clipDeEsserReduction.store (0.0f);
    if (! s.compOn)
        clipCompressorReduction.store (0.0f);
    if (reset)
        clipDynamicsReset.store (1);
    wakeFromRest();
}

void OutputLevel::setClipLimiter (const LimiterSettings& s, bool reset) noexcept
{
    limiterOn.store (s.limitOn);
    storeClamped (limiterThresholdDb, s.limitThreshold, -24.0f, 0.0f);
    storeClamped (limiterReleaseMs, s.limitRelease, 10.0f, 500.0f);
    storeClamped (limiterCeilingDb, s.limitCeiling, -12.0f, 0.0f);
    storeClamped (limiterInputDb, s.limitGain, 0.0f, 24.0f);
    if (reset)
        clipLimiterReset.store (1);
    wakeFromRest();
}

void OutputLevel::setClipColor (const ColorDeviceSettings& s, bool reset) noexcept
{
    driveOn.store (s.driveOn);
    storeClamped (driveAmount, s.driveAmount, 0.0f, 1.0f);
    // The names cross over here: the setting called driveFilter, a value from 0 to 1, feeds
    // driveCutoff, while driveMode, a choice from 0 to 7, feeds the atomic called driveFilter.
    storeClamped (driveCutoff, s.driveFilter, 0.0f, 1.0f);
    storeClamped (driveMix, s.driveMix, 0.0f, 1.0f);
    driveFilter.store (std::clamp (s.driveMode, 0, 7));
    driveWave.store (std::clamp (s.driveWave, 0, 10));
    {
        const juce::SpinLock::ScopedLockType sl (clipColorLock);
        clipColorPending = s.color;
    }
    if (reset)
        clipColorReset.store (1);
    wakeFromRest();
}

void OutputLevel::setClipGlitch (const GlitchSettings& s, bool reset) noexcept
{
    // Kind 0 is allowed, but devicesStill counts only kinds 1 to 4 as running, so with kind 0 the
    // glitch does not keep the engine awake.
    glitchKind.store (std::clamp (s.glitchKind, 0, 4));
    storeClamped (glitchAmount1, s.glitchA, 0.0f, 1.0f);
    storeClamped (glitchAmount2, s.glitchB, 0.0f, 1.0f);
    storeClamped (glitchAmount3, s.glitchC, 0.0f, 1.0f);
    glitchStyle.store (std::clamp (s.glitchStyle, 0, 5));
    glitchFilter.store (std::clamp (s.glitchFilter, 0, 4));
    storeClamped (glitchTone, s.glitchTone, 0.0f, 1.0f);
    storeClamped (glitchMix, s.glitchMix, 0.0f, 1.0f);
    glitchPattern.store (s.glitchSteps);
    // The switch follows its parameters, so a block that sees the glitch come on already has the
    // new values.
    glitchOn.store (s.glitchOn);
    if (reset)
        clipGlitchReset.store (1);
    wakeFromRest();
}

void OutputLevel::setClipArp (const ArpSettings& s, bool reset) noexcept
{
    clipArpOn.store (s.on);
    clipArpOwn.store (s.sample);
    clipArpPattern.store (std::clamp (s.pattern, 0, 7));
    clipArpRate.store (std::clamp (s.rate, 0, 5));
    // Octaves and gate have floors above zero, 1 and 0.15, so neither can be turned down to
    // nothing.
    clipArpOctaves.store (std::clamp (s.octaves, 1, 4));
    storeClamped (clipArpGate, s.gate, 0.15f, 1.0f);
    if (reset)
        clipArpReset.store (1);
    wakeFromRest();
}

void OutputLevel::setClipArpSource (SharedAudioBuffer buffer, int start, int end, double sourceRate, float pitchRatio)
{
    {
        const juce::SpinLock::ScopedLockType sl (arpSourceLock);
        // Assigning instead of swapping could drop the last reference here, and the freeing would
        // then happen with the lock held and the audio side shut out.
        std::swap (arpSource, buffer);
        // A bad rate falls back to 48000 and does not keep the previous one, which described
        // another buffer.
        arpSourceRate = (std::isfinite (sourceRate) && sourceRate > 1000.0) ? sourceRate : 48000.0;
        arpSourceStart = std::max (start, 0);
        // With a buffer of 600 frames, start -50 and end 900 become 0 and 600. Start 400 with end
        // 100 becomes 400 and 400, an empty range.
        arpSourceEnd = std::max (end, arpSourceStart);
        if (arpSource != nullptr)
            arpSourceEnd = std::min (arpSourceEnd, arpSource->getNumSamples());
        arpSourcePitchRatio = (std::isfinite (pitchRatio) && pitchRatio > 0.0f) ? pitchRatio : 1.0f;
    }
    // buffer now holds the previous source; it is released here, on the
    // message thread, once the lock is free.
    buffer.reset();
    // This takes arpSourceLock itself, so it has to stay outside the block above.
    releaseArpRetired();
}

void OutputLevel::setClipDeviceRoutes (const std::array<int, 5>& routes, const std::array<int, 5>& orders) noexcept
{
    for (size_t i = 0; i < (size_t) numClipDevices; ++i)
    {
        const int route = std::clamp (routes[i], 0, 7);
        clipDeviceOrder[i].store (std::clamp (orders[i], 0, 2));
        // The exchange stores the route and returns the old one in a single step. A device whose
        // route is unchanged keeps its memory, even if its order moved. The clamped value is
        // compared, so sending 9 twice stores 7 and resets at most once.
        if (clipDeviceRoute[i].exchange (route) == route)
            continue;
        // The index picks the device: 0 EQ, 1 effects, 2 compressor, de-esser and limiter
        // together, 3 colour, 4 glitch.
        switch (i)
        {
            case 0: clipEqReset.store (1); break;
            case 1: clipFxReset.store (1); break;
            case 2: clipDynamicsReset.store (1); clipLimiterReset.store (1); break;
            case 3: clipColorReset.store (1); break;
            default: clipGlitchReset.store (1); break;
        }
    }
    wakeFromRest();
}

// An unknown part or slot is ignored whole. Changing the device code asks for a reset, while a new
// level alone does not, so a level can be moved as the device runs.
void OutputLevel::setSend (int part, int slot, int deviceCode, float level) noexcept
{
    if (part < 0 || part >= sendParts || slot < 0 || slot >= sendSlots)
        return;
    if (sendDevice[part][slot].exchange (deviceCode) != deviceCode)
        sendReset[part][slot].store (1);
    storeClamped (sendLevel[part][slot], level, 0.0f, 1.0f);
}

// ---- Bus racks ------------------------------------------------------------------

void OutputLevel::setBusRack (int bus, const RackSettings& rack, bool forceReset) noexcept
{
    if (bus < 0 || bus >= EngineBus::count)
        return;
    // This flag sums up the rack so that the audio side can pass over an idle bus without taking
    // rackLock, as deviceMemoriesQuiet does.
    const std::int32_t active = rack.anyOn() ? 1 : 0;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        busRack[bus] = rack;
    }
    // The exchange must stay on the left of the ||: behind a true forceReset it would be skipped
    // and the new state never stored. Switching on and switching off both ask for a reset.
    if (busActive[(size_t) bus].exchange (active) != active || forceReset)
        busReset[(size_t) bus].store (1);
    if (active == 0)
    {
        busCompressorReductions[(size_t) bus].store (0.0f);
        busLimiterReductions[(size_t) bus].store (0.0f);
        busGlitchPeaks[(size_t) bus].store (0.0f);
        busGlitchMeans[(size_t) bus].store (0.0f);
    }
    wakeFromRest();
}

namespace
{
    // A bus out of range reads as 0, the same as one that reduces nothing.
    float busValue (const std::array<std::atomic<float>, EngineBus::count>& values, int bus) noexcept
    {
        return (bus >= 0 && bus < EngineBus::count) ? values[(size_t) bus].load() : 0.0f;
    }
}

float OutputLevel::busCompressorReduction (int bus) const noexcept { return busValue (busCompressorReductions, bus); }
float OutputLevel::busDeEsserReduction (int bus) const noexcept { return busValue (busDeEsserReductions, bus); }
float OutputLevel::busLimiterReduction (int bus) const noexcept { return busValue (busLimiterReductions, bus); }
float OutputLevel::busGlitchPeak (int bus) const noexcept { return busValue (busGlitchPeaks, bus); }
float OutputLevel::busGlitchMean (int bus) const noexcept { return busValue (busGlitchMeans, bus); }

// ---- Vocoder, XY filter, Auto-Tune ------------------------------------------------

void OutputLevel::setVocoderShape (float sustain, float fill, float formant) noexcept
{
    storeClamped (vocoderSustain, sustain, 0.0f, 1.0f);
    storeClamped (vocoderFill, fill, 0.0f, 1.0f);
    storeClamped (vocoderFormant, formant, -1.0f, 1.0f);
    wakeFromRest();
}

void OutputLevel::setVocoderRouting (int modulator, int carrier, bool on, bool reset, float mix, float sharpness) noexcept
{
    // Codes other than 3 and 4 become 1, the value vocoderUsesMic takes for the microphone, so an
    // unknown modulator falls back to the live input.
    vocoderModulator.store ((modulator == 3 || modulator == 4) ? modulator : 1);
    vocoderCarrierIsSampler.store (carrier == 1);
    storeClamped (vocoderMix, mix, 0.0f, 1.0f);
    storeClamped (vocoderSharpness, sharpness, 0.0f, 1.0f);
    vocoderOn.store (on);
    if (reset)
        vocoderReset.store (1);
    wakeFromRest();
}

bool OutputLevel::vocoderUsesMic() const noexcept
{
    return vocoderOn.load() && vocoderModulator.load() == 1;
}

void OutputLevel::setXyFilter (const XyFilterSettings& settings) noexcept
{
    const juce::SpinLock::ScopedLockType sl (xyLock);
    xyFilter = settings;
    wakeFromRest();
}

void OutputLevel::setAutoTune (const AutoTuneSettings& settings, const MidiFxSettings& scale) noexcept
{
    {
        const juce::SpinLock::ScopedLockType sl (autoTuneLock);
        // The old state has to be read before it is overwritten. Only the step from off to on
        // clears the corrector; new settings while it runs leave its memory alone.
        const bool switchedOn = settings.on && ! autoTuneSettings.on;
        autoTuneSettings = settings;
        autoTuneScale = scale;
        if (switchedOn)
        {
            // The corrector belongs to the audio thread, which clears it
            // before its next block; the panel stops showing old notes now.
            autoTuneState.detectedPitch.store (-1.0f);
            autoTuneState.targetPitch.store (-1.0f);
            autoTuneReset.store (1);
        }
    }
    // This separate atomic lets sourcesQuiet ask whether Auto-Tune is on without taking
    // autoTuneLock.
    autoTuneOn.store (settings.on);
    wakeFromRest();
}

// ---- Looper beat --------------------------------------------------------------------

void OutputLevel::setBeat (SharedAudioBuffer buffer, bool play, bool loop, bool restart, float level)
{
    {
        const juce::SpinLock::ScopedLockType sl (beatLock);
        // The old length and position are read before the swap, because the new position is worked
        // out from them.
        const double c = (double) bufferLength (beatBuffer);
        const double p = beatPos;
        std::swap (beatBuffer, buffer);
        // renderBeat compares this number before it writes its position back, so a block begun on
        // the old beat cannot overwrite the new one's position.
        ++beatGeneration;
        beatLoop = loop;
        if (std::isfinite (level))
            beatLevel = std::clamp (level, 0.0f, 1.9953f);

        const std::int32_t f = bufferLength (beatBuffer);
        double position = 0.0;
        if (f > 0 && ! restart && c > 0.0)
        {
            // The place in the loop is kept as a proportion: frame 12000 of 48000 becomes 24000 of
            // 96000. A beat that had run to its end would land on the new length, hence the limit
            // to the last frame.
            const double moved = p / c * (double) f;
            if (moved >= 0.0 && std::isfinite (moved))
                position = std::min (moved, (double) (f - 1));
        }
        beatPos = position;
        beatPosInt = (std::int64_t) position;
        beatPlaying = play && f > 0;
        beatPlayingShared.store (beatPlaying);
        beatPositionShared.store ((std::int32_t) beatPosInt);
        beatLengthShared.store (f);
    }
    // buffer holds the previous beat: released here, outside the lock.
    buffer.reset();
    releaseBeatRetired();
    wakeFromRest();
}

void OutputLevel::setBeatSourceBpm (int bpm) noexcept
{
    // renderBeat divides the tempo by this value: at tempo 120, a source of 100 advances 1.2
    // frames per sample.
    beatSourceBpm.store (std::clamp (bpm, 20, 300));
    wakeFromRest();
}

void OutputLevel::setBeatPlaying (bool play) noexcept
{
    const juce::SpinLock::ScopedLockType sl (beatLock);
    const std::int32_t f = bufferLength (beatBuffer);
    if (f > 0)
    {
        // A beat that ran out is left at or past its length, so playing it again starts from the
        // top. Otherwise it resumes where it was stopped.
        if (play && beatPos >= (double) f)
        {
            beatPos = 0.0;
            beatPosInt = 0;
        }
        beatPlaying = play;
    }
    else
    {
        beatPlaying = false;
    }
    beatPlayingShared.store (beatPlaying);
    beatPositionShared.store ((std::int32_t) beatPosInt);
    wakeFromRest();
}

void OutputLevel::setBeatLoop (bool loop) noexcept
{
    const juce::SpinLock::ScopedLockType sl (beatLock);
    beatLoop = loop;
    wakeFromRest();
}

void OutputLevel::setBeatLevel (float level) noexcept
{
    // beatLevel is a plain float guarded by beatLock, so storeClamped cannot serve here. Bad input
    // returns before the lock is taken.
    if (! std::isfinite (level))
        return;
    const juce::SpinLock::ScopedLockType sl (beatLock);
    beatLevel = std::clamp (level, 0.0f, 1.9953f);
    wakeFromRest();
}

// ---- Output meter and retired buffers -------------------------------------------------

void OutputLevel::pushOutputPeak (float level) noexcept
{
    if (! std::isfinite (level))
        return;
    outputLevel.store (std::max (level, 0.0f));
    if (level > 0.0f)
        MeterSlot::raiseTo (outputPeakHold, level);
    if (level >= 0.999f)
        outputClipped.store (1);
}

void OutputLevel::releaseRetiredBuffers()
{
    releaseArpRetired();
    releaseBeatRetired();
    arrangement.releaseRetired();
}

void OutputLevel::releaseArpRetired()
{
    // The order of these declarations matters: locals are destroyed in reverse, so the lock opens
    // first and the buffers are freed after it.
    std::array<SharedAudioBuffer, 8> local;
    const juce::SpinLock::ScopedLockType sl (arpSourceLock);
    arpSourceRetired.takeAll (local);
}

void OutputLevel::releaseBeatRetired()
{
    // Declared ahead of the lock for the same reason as in releaseArpRetired.
    std::array<SharedAudioBuffer, 8> local;
    const juce::SpinLock::ScopedLockType sl (beatLock);
    beatRetired.takeAll (local);
}
