/*
 * Renders one device block: the clip is pulled into the output region and shaped there, then the
 * instruments play on scratch buses that are processed, metered and summed into that region. The
 * arrangement, the looper, the master stage and the click follow, in that order. Settings arrive
 * from other threads through atomics or short locked copies, and reset requests are flags that the
 * block takes and clears. While it renders, the block collects in restNext what the instruments
 * were doing. That record becomes rest at the end and decides whether the next call may take the
 * short path in getNextAudioBlock.
 */
#include "audio/OutputLevel.h"
#include "audio/InputTap.h"
#include "effects/dsp/DspCommon.h"
#include "audio/TransportClock.h"

#include <algorithm>
#include <cmath>

// The engine's render block, run once per device block on the audio thread.

namespace
{
    // These numbers index clipDeviceRoute and clipDeviceOrder and select the case in
    // runClipDevice, so all three must stay in step. They also settle ties when two devices share
    // an order.
    constexpr int deviceEq = 0, deviceFx = 1, deviceDynamics = 2, deviceColor = 3, deviceGlitch = 4;

    // Grows a scratch buffer on the audio thread only when a block is longer
    // than what prepare gave it (storage padded to a multiple of 4).
    void ensureScratch (juce::AudioBuffer<float>& buffer, int channels, int n) noexcept
    {
        // After a resize the content is undefined, so callers clear or overwrite the first n
        // samples before they read them. The rounding turns n = 441 into 444 and leaves 444 as it
        // is.
        if (buffer.getNumChannels() < channels || buffer.getNumSamples() < n)
            buffer.setSize (channels, (n + 3) & ~3, false, false, true);
    }

    // Adds samples 0..n-1 of from into the region (channel 1 only when both
    // have it), with a gain.
    void addIntoRegion (juce::AudioBuffer<float>& out, int start, const juce::AudioBuffer<float>& from,
                        int n, float gain = 1.0f) noexcept
    {
        // A mono output takes only channel 0 of a stereo bus, and channels beyond the second are
        // left untouched.
        const int channels = std::min ({ 2, out.getNumChannels(), from.getNumChannels() });
        for (int c = 0; c < channels; ++c)
            out.addFrom (c, start, from, c, 0, n, gain);
    }

    // The meter and the analysis ring of one source: a silent block raises
    // no peak and adds zeros to the ring without a pass over its samples.
    // Whether the region held sound.
    bool report (MeterSlot* meter, AnalysisRing& ring, const juce::AudioBuffer<float>& buffer,
                 int start, int n) noexcept
    {
        if (buffer.getNumChannels() < 1 || n < 1)
            return false;
        // The ring moves on by n samples in silence too, so its content stays in time with the
        // blocks.
        if (isSilentRegion (buffer, start, n))
        {
            ring.writeSilence (n);
            return false;
        }
        const float* left = buffer.getReadPointer (0, start);
        const float* right = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1, start) : nullptr;
        // The vocoder's own bus passes no meter, because its peaks are raised earlier, from the
        // vocoder signal before its devices run.
        if (meter != nullptr)
            meter->raise (left, right, n);
        ring.write (left, right, n);
        return true;
    }

    // Whether every channel of the region is +0 or -0, beyond the first two
    // that isSilentRegion looks at (a buffer flagged clear without a look).
    bool regionSilent (const juce::AudioBuffer<float>& buffer, int start, int n) noexcept
    {
        // The cheap look at the first two channels comes first; the others are scanned only when
        // those are silent.
        if (! isSilentRegion (buffer, start, n))
            return false;
        if (buffer.hasBeenCleared())
            return true;
        for (int c = 2; c < buffer.getNumChannels(); ++c)
            if (! EffectDsp::allZero (buffer.getReadPointer (c, start), n))
                return false;
        return true;
    }
}

// The answer is worked out once per settings change and kept as fxRuns, so a block does not walk
// the harmony voices again. Harmony counts only if a voice can be heard: on with mix 0.5 but each
// voice at level 0 still gives false.
bool OutputLevel::fxWouldRun (const FxSettings& fx) noexcept
{
    const bool harmonyOn = fx.harmony.on && fx.harmony.mix > 1.0e-4f
        && std::any_of (fx.harmony.voices.begin(), fx.harmony.voices.end(),
                        [] (const HarmonyVoice& v) { return v.on && v.level > 1.0e-4f; });
    return fx.reverb.on || fx.delay.on || fx.chorus.on || harmonyOn;
}

// There is one state per device, for the clip and the buses alike, so a device is meant to run in
// one place per block, chosen by its route. The settings come from the block's copy, not from the
// atomics, so they hold still through the block.
void OutputLevel::runClipDevice (int device, const ClipDeviceBlock& s, juce::AudioBuffer<float>& buffer,
                                 int start, int n) noexcept
{
    switch (device)
    {
        case deviceEq:
            if (s.eq.active())
                clipEqMemory.process (buffer, start, n, true, s.eq.points, sampleRate);
            break;
        case deviceFx:
            if (s.fxRuns)
                clipFxState.process (buffer, start, n, s.fx, hostTempo.load());
            break;
        // Compressor and limiter run back to back here, which is the order for a bus. On the clip,
        // renderFullBlock calls them separately, with other devices in between.
        case deviceDynamics:
            clipCompressorReduction.store (clipCompressorState.process (buffer, start, n, s.dynamics));
            clipDeEsserReduction.store (clipCompressorState.deEssReduction);
            clipLimiterReduction.store (clipLimiterState.process (buffer, start, n, s.limiter));
            break;
        case deviceColor:
            if (s.colorRuns && clipColorState.ready && buffer.getNumChannels() > 0)
                clipColorState.process (buffer, start, n, s.color);
            break;
        case deviceGlitch:
            clipGlitchState.process (buffer, start, n, s.glitch, hostTempo.load());
            break;
        default:
            break;
    }
}

// Runs the devices that sit on one bus, from sample 0 of that bus.
void OutputLevel::runClipDevicesOnRoute (int route, const ClipDeviceBlock& settings,
                                         juce::AudioBuffer<float>& buffer, int n) noexcept
{
    // Lower orders run first and equal orders follow the device number: FX at 0 with EQ and glitch
    // at 1 gives FX, EQ, glitch. A device whose order lies outside 0 to 2 is not run here.
    for (int order = 0; order <= 2; ++order)
        for (int device = 0; device < numClipDevices; ++device)
            if (clipDeviceRoute[(size_t) device].load() == route && clipDeviceOrder[(size_t) device].load() == order)
                runClipDevice (device, settings, buffer, 0, n);
}

// Takes one finished instrument bus through its devices, its rack and the XY filter, meters the
// result and adds it to the output. The caller must clear the bus before the instrument plays into
// it, since the buffers are shared by several instruments in turn.
void OutputLevel::processBus (juce::AudioBuffer<float>& bus, int route, int busIndex, const BusContext& context) noexcept
{
    const int n = context.n;
    bool routed = false;
    for (const auto& r : clipDeviceRoute)
        routed = routed || r.load() == route;
    // A device routed here makes the rack run as well, even if the bus is not marked active.
    if (routed || busActive[(size_t) busIndex].load() != 0)
    {
        if (routed && context.clip != nullptr)
            runClipDevicesOnRoute (route, *context.clip, bus, n);
        processBusRack (bus, busIndex, n);
    }
    if (context.xyRoute == route)
        XyFilter::process (xyFilterState, bus, 0, n, context.xy);
    // Slot 0 of the meters belongs to the clip, so bus 0 reports to slot 1. The call stands left
    // of the || so that metering still happens once blockSounded is true.
    blockSounded = report (&meters[busIndex + 1], analysisRings[route], bus, 0, n) || blockSounded;
    // A bus still flagged clear would add nothing, so the sum is skipped.
    if (! bus.hasBeenCleared() && context.output != nullptr)
        addIntoRegion (*context.output, context.start, bus, n);
}

// Chooses between the short path for a resting engine and the full render. The short path needs a
// silent source and, if a synth was noted, a synth that agrees to a quiet block.
void OutputLevel::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    bool pulled = false;
    if (restHolds (info))
    {
        // The source is asked first: a transport that sounds after all (a
        // start and stop between two blocks leaves a fade to play) takes the
        // whole render, as does a synth that finds a note.
        pullSource (info);
        // Tells the full render that the source has already filled the region; pulling it again
        // would drop one block of the clip.
        pulled = true;
        if (regionSilent (*info.buffer, info.startSample, info.numSamples)
            && (rest.synth == nullptr || rest.synth->renderQuietBlock (info.numSamples, sampleRate, rest.synthStarts)))
        {
            finishRestBlock (info);
            return;
        }
    }
    renderFullBlock (info, pulled);
}

// Without a source the region is cleared, because the later steps add to it and would otherwise
// mix with whatever the device buffer held.
void OutputLevel::pullSource (const juce::AudioSourceChannelInfo& info)
{
    if (source != nullptr)
        source->getNextAudioBlock (info);
    else if (info.buffer != nullptr && info.numSamples > 0)
        info.clearActiveBufferRegion();
}

// The order of the steps is part of the result. Up to step 21 the region holds the clip alone, so
// fades, width and clip devices cannot touch the instruments; from step 22 on, buses are summed
// into the same region.
void OutputLevel::renderFullBlock (const juce::AudioSourceChannelInfo& info, bool sourcePulled)
{
    // 0. A setter after this point wakes the next block again; what this
    // block sees of the instruments is noted as they render.
    restWake.exchange (false, std::memory_order_acq_rel);
    // The instrument renders fill these in as they go, so they must start empty: an instrument
    // that is absent in this block must not leave its entry from the last one.
    restNext = {};
    quietNeighbours = {};
    blockSounded = false;

    // 1. Hand-over counts.
    vocoderOutSamples = 0;
    // A count of 0 means that the matching buffer holds nothing from this block. It stays 0 unless
    // the step that fills the buffer runs.
    autoTuneOutSamples = 0;

    // 2. Clip source.
    if (! sourcePulled)
        pullSource (info);
    // The source has been asked even for an empty request. With no region to judge, the rest
    // record is dropped and the next block is rendered in full.
    if (info.buffer == nullptr || info.numSamples < 1)
    {
        rest = {};
        return;
    }

    const juce::ScopedNoDenormals noDenormals;
    auto& out = *info.buffer;
    const int s = info.startSample;
    const int n = info.numSamples;
    const int outChannels = out.getNumChannels();
    const double r = sampleRate;
    const double t = hostTempo.load();
    auto* const player = transport;

    // The click of the block is rendered first, into its own buffer, so that
    // a count-in ending here starts its takes on the downbeat's own sample,
    // before the players render; it is added at the end (step 34).
    const bool clickAhead = metronomeBuffer.getNumChannels() >= 2 && metronomeBuffer.getNumSamples() >= n;
    // A cleared flag on this buffer after the call means that no click fell in the block, which
    // step 34 uses to skip the addition.
    if (clickAhead)
    {
        metronomeBuffer.clear (0, n);
        clickLeadsPlayers = true;
        renderMetronome (metronomeBuffer, 0, n);
    }

    // 3. Pending seek with a short crossfade.
    if (player != nullptr && source != nullptr && pendingSeekSeconds.load() >= 0.0 && transportLock.tryEnter())
    {
        // The exchange takes the request and leaves -1, meaning none; the second check covers a
        // request that went away after the first load. If the lock is busy the request stays
        // pending for a later block, so the audio thread does not wait.
        const double seconds = pendingSeekSeconds.exchange (-1.0);
        if (seconds >= 0.0)
        {
            // The region already holds a block from the old position. It is saved, the position is
            // moved, and the source is pulled again over the same region, which gives both sides
            // of the crossfade.
            if (player->isPlaying() && seekHoldBuffer.getNumChannels() >= outChannels && seekHoldBuffer.getNumSamples() >= n)
            {
                for (int c = 0; c < outChannels; ++c)
                {
                    if (out.hasBeenCleared())
                        juce::FloatVectorOperations::clear (seekHoldBuffer.getWritePointer (c), n);
                    else
                        seekHoldBuffer.copyFrom (c, 0, out, c, s, n);
                }
                player->setPosition (seconds);
                source->getNextAudioBlock (info);
                // The fade lasts 8 ms, or the whole block if that is shorter: 384 samples at 48000
                // Hz, but 256 in a block of 256.
                const int fade = std::min (n, std::max (1, (int) (r * 0.008)));
                for (int c = 0; c < outChannels; ++c)
                {
                    auto* o = out.getWritePointer (c, s);
                    const auto* old = seekHoldBuffer.getReadPointer (c);
                    for (int i = 0; i < fade; ++i)
                    {
                        // The weight ends at exactly 1, so the sample after the fade joins without
                        // a step: a fade of 4 uses 0.25, 0.5, 0.75 and 1.
                        const float w = (float) (i + 1) / (float) fade;
                        o[i] = old[i] * (1.0f - w) + o[i] * w;
                    }
                }
            }
            else
            {
                // Nothing is sounding, or the hold buffer is too small, so only the position
                // moves. The block already pulled is kept, and the new position is heard from the
                // next one.
                player->setPosition (seconds);
            }
        }
        transportLock.exit();
    }

    // Read after the seek and after the pull, so a transport that stopped while filling this block
    // already counts as not playing.
    const bool playing = player != nullptr && player->isPlaying();
    // The block in which the transport stops (at the clip's end, or by
    // Stop) still carries its last samples: they are shaped like the rest.
    const bool sounding = playing || (player != nullptr && clipSoundedBefore);
    clipSoundedBefore = playing;

    // 4. Clip fades, envelope and length, in samples of the clip: the
    // transport counts output samples, which the clip's clock converts.
    if (sounding)
    {
        const int fadeIn = fadeInSamples.load(), fadeOut = fadeOutSamples.load(), total = clipLengthSamples.load();
        const int attack = envAttackSamples.load(), decay = envDecaySamples.load(), release = envReleaseSamples.load();
        const float sustain = envSustain.load();
        const bool envelope = attack > 0 || release > 0 || sustain < 0.999f;
        const double clock = clipClock.load();
        // Clip samples per output sample: a 44100 Hz clip on a 48000 Hz device gives 0.91875.
        // Without a usable clock the two are taken as equal.
        const double step = clock >= 1.0 && r > 0.0 ? clock / r : 1.0;
        const juce::int64 next = total >= 2 ? player->getNextReadPosition() : 0;
        // The read position already lies behind this block, so n is taken off to reach its first
        // sample. With next = 1024, n = 512 and a step of 0.91875, the block starts at clip sample
        // 470.4.
        const double first = (double) (next - n) * step;
        // A clip played shorter than its file goes silent at its length.
        const bool cut = total >= 2 && first + (n - 1) * step >= total && ! player->isLooping();
        // The loop over the samples is skipped when no gain could differ from 1.
        if (total >= 2 && (fadeIn > 0 || fadeOut > 0 || envelope || cut))
        {
            for (int i = 0; i < n; ++i)
            {
                const double p = first + i * step;
                double g = 1.0;
                // The + 1 lets the first sample sound and the last reach full gain: with a fade of
                // 100, p = 0 gives 0.01 and p = 99 gives 1.
                if (fadeIn >= 1 && p >= 0 && p < fadeIn)
                    g = (p + 1.0) / fadeIn;
                // Where the two fades overlap, the smaller gain wins instead of their product.
                // With total 1000 and a fade of 100, p = 950 gives 0.5; past the end the gain is
                // held at 0.
                if (fadeOut >= 1 && p >= 0 && total - p < fadeOut)
                    g = std::min (g, std::max ((total - p) / fadeOut, 0.0));
                if (p >= 0 && envelope)
                {
                    // Sustain is the value once attack and decay are over. With attack 100, decay
                    // 200 and sustain 0.5, p = 200 is halfway down the decay and gives 0.75.
                    double v = sustain;
                    if (attack >= 1 && p < attack)
                        v = (p + 1.0) / attack;
                    else if (decay >= 1 && p < attack + decay)
                        v = 1.0 - (1.0 - sustain) * (p - attack) / decay;
                    // Release scales whatever stage is current, so a clip that ends during its
                    // attack or decay still falls to 0.
                    if (release >= 1 && total - p < release)
                        v *= std::max ((total - p) / release, 0.0);
                    g *= v;
                }
                if (cut && p >= total)
                    g = 0.0;
                // Gains close to 1 are not written, which spares the untouched middle of the clip.
                if (g < 0.999)
                    for (int c = 0; c < outChannels; ++c)
                        out.getWritePointer (c, s)[i] *= (float) g;
            }
        }
    }

    // 5. Playhead stamp and clip level.
    if (playing)
    {
        // The counter goes up once before and once after the two stores. A reader that finds
        // different values around its own reads knows that position and time may belong to
        // different blocks.
        playheadSequence.fetch_add (1, std::memory_order_acq_rel);
        playheadSeconds.store (player->getCurrentPosition(), std::memory_order_relaxed);
        playheadStampMs.store (juce::Time::getMillisecondCounterHiRes(), std::memory_order_relaxed);
        playheadSequence.fetch_add (1, std::memory_order_release);
    }
    if (sounding)
    {
        const float level = clipLevel.load();
        if (level < 0.999f)
            out.applyGain (s, n, level);
    }

    // 6-7. Clip arpeggiator.
    if (clipArpReset.exchange (0) != 0)
        sampleArpState.reset();
    // This asks for playing, not sounding: the arpeggiator does not run in the block in which the
    // transport stopped.
    if (playing && clipArpOn.load() && clipArpOwn.load())
    {
        const auto& held = holdArpSource();
        const auto* sample = held.buffer.get();
        if (sample != nullptr && sample->getNumSamples() >= 2 && sample->getNumChannels() >= 1
            && held.end > held.start + 1)
        {
            // The arpeggio replaces the clip's own audio. The fades and the level applied above
            // are wiped with it, which is why the level is applied a second time after the render.
            for (int c = 0; c < outChannels; ++c)
                juce::FloatVectorOperations::clear (out.getWritePointer (c, s), n);
            ArpSettings arp;
            arp.on = true;
            arp.pattern = clipArpPattern.load();
            arp.rate = clipArpRate.load();
            arp.octaves = clipArpOctaves.load();
            arp.gate = clipArpGate.load();
            // A mono output passes a null right channel along with a channel count of 1.
            float* dest[2] { out.getWritePointer (0, s), outChannels > 1 ? out.getWritePointer (1, s) : nullptr };
            SampleArp::render (sampleArpState, dest, std::min (outChannels, 2), n, arp,
                               sample->getArrayOfReadPointers(), sample->getNumChannels(), held.start, r, t,
                               held.rate, held.pitchRatio, held.end);
            const float level = clipLevel.load();
            if (level < 0.999f)
                out.applyGain (s, n, level);
        }
    }

    // 8. Width and balance.
    if (sounding && outChannels >= 2)
    {
        // A width within 0.001 of 1 leaves the block as it is.
        const float width = clipWidth.load();
        if (std::abs (width - 1.0f) >= 0.001f)
            MainHelpers::spreadBlock (widthState, out.getWritePointer (0, s), out.getWritePointer (1, s), n, width);
        // This is a balance, not a pan law: one side is lowered and the other stays at 1. A pan of
        // 0.5 gives left 0.5 and right 1; -0.25 gives left 1 and right 0.75.
        const float pan = clipPan.load();
        if (std::abs (pan) >= 0.0005f && ! out.hasBeenCleared())
        {
            out.applyGain (0, s, n, std::min (1.0f - pan, 1.0f));
            out.applyGain (1, s, n, std::min (1.0f + pan, 1.0f));
        }
    }

    // 9. Clip cut filters.
    applyClipCutFilters (out, s, n);

    // 10-14. Clip devices: the block's settings, then the ones on the clip.
    // The locked EQ and FX settings are copied only after a change.
    auto& clip = clipBlock;
    {
        const juce::SpinLock::ScopedLockType sl (clipEqLock);
        // The change counter is read under the same lock as the settings, so the copy and the
        // count stored for it belong together. Most blocks then hold the lock for one comparison
        // only.
        if (clipEqTaken != clipEqChanges)
        {
            clip.eq = clipEq;
            clipEqTaken = clipEqChanges;
        }
    }
    // Taking the flag with an exchange honours a request once and resets the filter memory on the
    // thread that uses it. The other reset flags below work the same way.
    if (clipEqReset.exchange (0) != 0)
        clipEqMemory.reset();
    // Route 0 is the clip itself. A device on another route is left for its bus, where processBus
    // or the vocoder step runs it.
    if (clipDeviceRoute[deviceEq].load() == 0)
        runClipDevice (deviceEq, clip, out, s, n);

    if (clipColorReset.exchange (0) != 0)
        clipColorState.reset();
    // The settings are gathered even when the device is not on the clip, because a bus further
    // down reads them from the same clipBlock.
    clip.color.driveOn = driveOn.load();
    clip.color.driveAmount = driveAmount.load();
    clip.color.driveFilter = driveCutoff.load();
    clip.color.driveMix = driveMix.load();
    clip.color.driveMode = driveFilter.load();
    clip.color.driveWave = driveWave.load();
    clip.color.color = takeClipColor();
    clip.colorRuns = ColorDevice::active (clip.color);
    if (clipDeviceRoute[deviceColor].load() == 0)
        runClipDevice (deviceColor, clip, out, s, n);

    if (clipDynamicsReset.exchange (0) != 0)
        clipCompressorState.reset();
    // The values are matched by position, so their order must follow the members of the settings
    // type.
    clip.dynamics = { compOn.load(), compThresholdDb.load(), compRatio.load(), compAttackMs.load(),
                      compReleaseMs.load(), compMakeupDb.load(), deEssOn.load(), deEssHz.load(),
                      deEssThresholdDb.load(), deEssRangeDb.load() };
    clip.limiter = { limiterOn.load(), limiterThresholdDb.load(), limiterReleaseMs.load(),
                     limiterCeilingDb.load(), limiterInputDb.load() };
    // Only the compressor runs here. The limiter waits for step 19, behind FX and glitch, so
    // runClipDevice, which does both at once, is not used on the clip.
    if (clipDeviceRoute[deviceDynamics].load() == 0)
    {
        clipCompressorReduction.store (clipCompressorState.process (out, s, n, clip.dynamics));
        clipDeEsserReduction.store (clipCompressorState.deEssReduction);
    }
    if (clipFxReset.exchange (0) != 0)
        clipFxState.reset();

    {
        const juce::SpinLock::ScopedLockType sl (clipFxLock);
        if (clipFxTaken != clipFxChanges)
        {
            clip.fx = clipFxBlock;
            // Must be renewed together with the copy, since runClipDevice trusts this flag instead
            // of looking at the settings.
            clip.fxRuns = fxWouldRun (clip.fx);
            clipFxTaken = clipFxChanges;
        }
    }
    if (clipDeviceRoute[deviceFx].load() == 0)
        runClipDevice (deviceFx, clip, out, s, n);

    if (clipGlitchReset.exchange (0) != 0)
        clipGlitchState.reset();
    clip.glitch.glitchKind = glitchKind.load();
    clip.glitch.glitchA = glitchAmount1.load();
    clip.glitch.glitchB = glitchAmount2.load();
    clip.glitch.glitchC = glitchAmount3.load();
    clip.glitch.glitchStyle = glitchStyle.load();
    clip.glitch.glitchFilter = glitchFilter.load();
    clip.glitch.glitchTone = glitchTone.load();
    clip.glitch.glitchMix = glitchMix.load();
    clip.glitch.glitchSteps = glitchPattern.load();
    clip.glitch.glitchOn = glitchOn.load();
    if (clipDeviceRoute[deviceGlitch].load() == 0)
        runClipDevice (deviceGlitch, clip, out, s, n);

    // 15-16. Vocoder reset and set-up.
    if (vocoderReset.exchange (0) != 0)
    {
        vocoderBank.reset();
        fallbackToneGain = 1.0f;
    }
    const int modulator = vocoderModulator.load();
    // The modulator is the device input for 1, the piano roll for 3 and the drum sequence for 4.
    // Any other value leaves the vocoder off, even when it is switched on.
    const bool vocoderActive = vocoderOn.load() && (modulator == 1 || modulator == 3 || modulator == 4);
    const bool withMic = vocoderActive && modulator == 1;
    const bool carrierIsSampler = vocoderCarrierIsSampler.load();
    if (vocoderActive)
    {
        // Both buffers are cleared before any player runs, so a missing player, or an input
        // shorter than the block, leaves silence instead of the last block's sound.
        ensureScratch (modulatorBuffer, 2, n);
        ensureScratch (carrierBuffer, 2, n);
        modulatorBuffer.clear (0, n);
        carrierBuffer.clear (0, n);
    }

    // 17. XY filter settings of the block.
    BusContext bus;
    bus.output = &out;
    bus.start = s;
    bus.n = n;
    bus.clip = &clip;
    bus.xy = takeXyFilterSettings();
    // Target 0 is the whole mix and 1 is the clip, both handled in this method. For the buses the
    // target is turned into a route, which is compared as each one is processed.
    const int xyTarget = std::clamp (bus.xy.target, 0, 8);
    bus.xyRoute = EngineRoute::ofXyTarget (xyTarget);

    // 18. Vocoder bus decision.
    bool vocoderOwnBus = busActive[EngineBus::vocoder].load() != 0;
    // The vocoder needs a bus of its own only if its rack is active or a device is routed to it;
    // otherwise it is added straight to the output.
    for (const auto& route : clipDeviceRoute)
        vocoderOwnBus = vocoderOwnBus || route.load() == EngineRoute::vocoder;

    // 19. Clip limiter.
    if (clipLimiterReset.exchange (0) != 0)
        clipLimiterState.reset();
    // Standing behind FX and glitch, the limiter also catches the peaks that they add.
    if (clipDeviceRoute[deviceDynamics].load() == 0)
        clipLimiterReduction.store (clipLimiterState.process (out, s, n, clip.limiter));

    // 20. XY filter on the clip.
    if (xyTarget != xyPreviousTarget)
    {
        // One filter state serves all targets, so memory left from the old signal must not ring
        // into the new one. A prepare sets the previous target to -1, which forces this reset on
        // the next full block.
        XyFilter::reset (xyFilterState);
        xyPreviousTarget = xyTarget;
    }
    if (xyTarget == 1)
        XyFilter::process (xyFilterState, out, s, n, bus.xy);

    // 21. Clip meters.
    clipPeak.store (out.getMagnitude (s, n));
    // Metered before any bus is summed in, so the reading is the clip's alone.
    blockSounded = report (&meters[0], analysisRings[EngineRoute::clip], out, s, n) || blockSounded;

    // 22. Drum rack: the sequence and the pads on their own buses.
    if (auto* drums = drumRack.load())
    {
        ensureScratch (busBufferA, 2, n);
        ensureScratch (busBufferB, 2, n);
        // As modulator the sequence plays into the vocoder's buffer and skips its own bus, so it
        // is heard only through the vocoder's wet and dry parts.
        const bool seqToVocoder = vocoderActive && modulator == 4;
        auto& sequence = seqToVocoder ? modulatorBuffer : busBufferA;
        if (! seqToVocoder)
            busBufferA.clear (0, n);
        busBufferB.clear (0, n);
        restNext.drums = drums;
        // Read before the render: a count taken afterwards could already include a start that this
        // block did not play. The synth and the sampler are noted in the same way.
        restNext.drumStarts = drums->soundStarts.load (std::memory_order_acquire);
        drums->renderBlock (out, s, n, &sequence, &busBufferB, r, t);
        if (seqToVocoder)
        {
            // The level and the ring are still fed, but the bus devices, the rack and the XY
            // filter are passed over, and nothing is added to the output here.
            report (&meters[EngineBus::seq + 1], analysisRings[EngineRoute::seq], modulatorBuffer, 0, n);
        }
        else
        {
            processBus (busBufferA, EngineRoute::seq, EngineBus::seq, bus);
        }
        processBus (busBufferB, EngineRoute::drums, EngineBus::drums, bus);
    }

    // 23. Keyboard synth keys and piano roll.
    if (keyboardSynth.load() != nullptr)
    {
        ensureScratch (busBufferA, 2, n);
        ensureScratch (busBufferB, 2, n);
        // The keys serve as carrier unless the sampler does, and the roll serves as modulator for
        // 3. The two choices are independent, so each part may go to the vocoder while the other
        // takes its normal bus.
        const bool keysToCarrier = vocoderActive && ! carrierIsSampler;
        const bool rollToModulator = vocoderActive && modulator == 3;
        // Only a bus that will be used is cleared; the vocoder's buffers were cleared when it was
        // set up.
        if (! keysToCarrier)
            busBufferA.clear (0, n);
        if (! rollToModulator)
            busBufferB.clear (0, n);
        auto& keys = keysToCarrier ? carrierBuffer : busBufferA;
        auto& roll = rollToModulator ? modulatorBuffer : busBufferB;
        renderKeyboardSynth (&keys, &roll, n);
        if (keysToCarrier)
        {
            report (&meters[EngineBus::synth + 1], analysisRings[EngineRoute::synth], carrierBuffer, 0, n);
        }
        else
        {
            processBus (busBufferA, EngineRoute::synth, EngineBus::synth, bus);
        }
        if (rollToModulator)
        {
            report (&meters[EngineBus::piano + 1], analysisRings[EngineRoute::piano], modulatorBuffer, 0, n);
        }
        else
        {
            processBus (busBufferB, EngineRoute::piano, EngineBus::piano, bus);
        }
    }

    // 24. Sampler.
    if (samplePiano.load() != nullptr)
    {
        if (vocoderActive && carrierIsSampler)
        {
            renderSampler (carrierBuffer, n);
            report (&meters[EngineBus::sampler + 1], analysisRings[EngineRoute::sampler], carrierBuffer, 0, n);
        }
        else
        {
            // The bus buffer can be used again here because processBus has already added the
            // synth's part to the output.
            ensureScratch (busBufferA, 2, n);
            busBufferA.clear (0, n);
            renderSampler (busBufferA, n);
            processBus (busBufferA, EngineRoute::sampler, EngineBus::sampler, bus);
        }
    }

    // 25. Auto-Tune on the device input.
    bool tunedIntoOutput = false;
    int tunedCount = 0;
    if (autoTuneOn.load() && inputSamples >= 1)
    {
        AutoTuneSettings tune;
        MidiFxSettings scale;
        takeAutoTuneSettings (tune, scale);
        // Input may be shorter than the block: with 480 samples captured for a block of 512, only
        // 480 are tuned.
        const int m = std::min ({ autoTuneOut.getNumSamples(), inputSamples, n });
        if (m >= 1 && autoTuneOut.getNumChannels() >= 2 && inputBuffer.getNumChannels() >= 2)
        {
            AutoTune::process (autoTuneState, inputBuffer.getReadPointer (0), inputBuffer.getReadPointer (1),
                               autoTuneOut.getWritePointer (0), autoTuneOut.getWritePointer (1), m, tune, scale);
            // With the input as modulator, the tuned voice replaces it in place and reaches the
            // output through the vocoder. Adding it here too would let the plain voice be heard
            // beside the vocoded one.
            if (withMic)
            {
                for (int c = 0; c < 2; ++c)
                    inputBuffer.copyFrom (c, 0, autoTuneOut, c, 0, m);
            }
            else
            {
                addIntoRegion (out, s, autoTuneOut, m);
                autoTuneOutSamples = m;
                tunedIntoOutput = true;
                tunedCount = m;
            }
        }
    }

    // 26-27. Vocoder.
    float activity = 0.0f;
    if (vocoderActive)
    {
        if (withMic && inputSamples > 0 && inputBuffer.getNumChannels() >= 2)
        {
            const int m = std::min (inputSamples, n);
            for (int c = 0; c < 2; ++c)
                modulatorBuffer.copyFrom (c, 0, inputBuffer, c, 0, m);
        }
        ensureScratch (vocoderOutBuffer, 2, n);
        // One buffer does two jobs: channel 1 carries the mono carrier in and channel 0 takes the
        // vocoded result.
        auto* carrierMono = vocoderOutBuffer.getWritePointer (1);
        const auto* cl = carrierBuffer.getReadPointer (0);
        const auto* cr = carrierBuffer.getReadPointer (1);
        bool carrierSilent = true;
        for (int i = 0; i < n; ++i)
        {
            carrierMono[i] = (cl[i] + cr[i]) * 0.5f;
            carrierSilent = carrierSilent && std::abs (carrierMono[i]) <= 0.0005f;
        }
        if (! carrierIsSampler && keyboardSynth.load() != nullptr)
        {
            const float target = heldNotesMask() != 0 ? 0.0f : (carrierSilent ? 1.0f : 0.0f);
            // The tone keeps running after its target drops to 0 until the gain has almost died
            // away, so it fades out instead of being cut.
            if (target > 0.0f || fallbackToneGain > 0.0001f)
            {
                ensureScratch (fallbackToneBuffer, 1, n);
                auto* tone = fallbackToneBuffer.getWritePointer (0);
                juce::FloatVectorOperations::clear (tone, n);
                renderHeldNotesTone (tone, n);
                const float k = keyboardSynthLevel() * 0.35f;
                // A one-pole smoother with a time constant of 40 ms: at 48000 Hz each sample
                // closes about 0.00052 of the remaining distance. The floor of 1000 Hz keeps the
                // division valid.
                const float step = 1.0f - (float) std::exp (-1.0 / (std::max (r, 1000.0) * 0.04));
                for (int i = 0; i < n; ++i)
                {
                    fallbackToneGain += (target - fallbackToneGain) * step;
                    carrierMono[i] += k * tone[i] * fallbackToneGain;
                }
            }
        }
        auto* vocoded = vocoderOutBuffer.getWritePointer (0);
        vocoderBank.process (modulatorBuffer.getReadPointer (0), modulatorBuffer.getReadPointer (1), carrierMono,
                             vocoded, n, vocoderSharpness.load(), vocoderSustain.load(), vocoderFill.load(),
                             vocoderFormant.load());
        // Mix and level multiply: 0.8 and 0.5 give wet 0.4 and dry 0.6. With the device input as
        // modulator dry is 0, so the unprocessed voice is not added.
        const float wet = std::clamp (vocoderMix.load(), 0.0f, 1.0f) * std::clamp (vocoderLevel.load(), 0.0f, 1.0f);
        const float dry = withMic ? 0.0f : 1.0f - wet;
        juce::AudioBuffer<float>* dest = &out;
        int destStart = s;
        if (vocoderOwnBus)
        {
            ensureScratch (vocoderBusBuffer, 2, n);
            vocoderBusBuffer.clear (0, n);
            dest = &vocoderBusBuffer;
            destStart = 0;
        }
        // The peaks follow what the vocoder adds, not the sum in the destination, which may
        // already hold the clip and other buses.
        float peaks[2] {};
        const int destChannels = std::min (2, dest->getNumChannels());
        for (int c = 0; c < destChannels; ++c)
        {
            auto* d = dest->getWritePointer (c, destStart);
            const auto* mod = modulatorBuffer.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                const float added = mod[i] * dry + wet * vocoded[i];
                d[i] += added;
                peaks[c] = std::max (peaks[c], std::abs (added));
            }
        }
        // On a mono output the right meter shows the left value, so the pair does not look like
        // stereo.
        if (destChannels < 2)
            peaks[1] = peaks[0];
        auto& meter = meters[EngineBus::vocoder + 1];
        // A NaN or infinite peak is kept away from the meter.
        if (std::isfinite (peaks[0]) && peaks[0] > 0.0f)
            MeterSlot::raiseTo (meter.peakLeft, peaks[0]);
        if (std::isfinite (peaks[1]) && peaks[1] > 0.0f)
            MeterSlot::raiseTo (meter.peakRight, peaks[1]);
        // The sides count as stereo when they differ by more than 1 % of the louder one: 0.50
        // against 0.49 does, 0.500 against 0.498 does not. The small fixed limit ignores rounding
        // noise.
        const float diff = std::abs (peaks[0] - peaks[1]);
        if (diff > 0.00001f && diff > 0.01f * std::max (peaks[0], peaks[1]))
            meter.stereo.store (true);
        // These two lines find the largest absolute value: for samples from -0.6 to 0.4 and wet
        // 0.5 they give 0.2, then 0.3.
        activity = wet * juce::FloatVectorOperations::findMaximum (vocoded, n);
        activity = std::max (activity, -wet * juce::FloatVectorOperations::findMinimum (vocoded, n));

        if (withMic && inputBuffer.getNumChannels() >= 2)
        {
            const int m = std::min ({ inputSamples, n, inputBuffer.getNumSamples() });
            // Overwrites both input channels with the wet vocoder signal, for the looper to record
            // in step 28. This has to come after the modulator has been copied out of the same
            // buffer.
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::multiply (inputBuffer.getWritePointer (c), vocoded, wet, m);
            vocoderOutSamples = m;
        }

        if (vocoderOwnBus)
        {
            // Follows the order of processBus, written out because the meter has already been
            // raised and must not be fed again.
            runClipDevicesOnRoute (EngineRoute::vocoder, clip, vocoderBusBuffer, n);
            processBusRack (vocoderBusBuffer, EngineBus::vocoder, n);
            if (bus.xyRoute == EngineRoute::vocoder)
                XyFilter::process (xyFilterState, vocoderBusBuffer, 0, n, bus.xy);
            report (nullptr, analysisRings[EngineRoute::vocoder], vocoderBusBuffer, 0, n);
            addIntoRegion (out, s, vocoderBusBuffer, n);
        }
    }
    vocoderActivity.store (activity);

    // The arrangement, heard by the looper, the output take and the master.
    renderArrangeBlock (out, s, n);

    // 28. Looper and beat.
    {
        // The looper gets the most processed form of the input there is: the vocoded voice first,
        // then the tuned one, then the raw input. With no input the pointers stay null and the
        // count 0.
        const float* inLeft = nullptr;
        const float* inRight = nullptr;
        int inCount = 0;
        bool processed = false;
        if (withMic && vocoderOutSamples > 0)
        {
            inLeft = inputBuffer.getReadPointer (0);
            inRight = inputBuffer.getReadPointer (1);
            inCount = vocoderOutSamples;
            processed = true;
        }
        else if (tunedIntoOutput)
        {
            inLeft = autoTuneOut.getReadPointer (0);
            inRight = autoTuneOut.getReadPointer (1);
            inCount = tunedCount;
            processed = true;
        }
        else if (inputSamples > 0 && inputBuffer.getNumChannels() >= 2)
        {
            inLeft = inputBuffer.getReadPointer (0);
            inRight = inputBuffer.getReadPointer (1);
            inCount = inputSamples;
        }

        // The looper gets a copy of the mix taken before its own bus is added, so this block's
        // loop playback is not part of what it hears. A mono output fills both channels of the
        // copy.
        ensureScratch (whatPlaysBuffer, 2, n);
        if (out.hasBeenCleared())
            whatPlaysBuffer.clear (0, n);
        else
            for (int c = 0; c < 2; ++c)
                whatPlaysBuffer.copyFrom (c, 0, out, std::min (c, outChannels - 1), s, n);

        ensureScratch (busBufferA, 2, n);
        busBufferA.clear (0, n);
        // Beat and looper share one bus, so devices, rack and meter see them as a single source.
        renderBeat (busBufferA, 0, n);
        renderLooper (busBufferA, whatPlaysBuffer, inLeft, inRight, inCount, processed, n);
        processBus (busBufferA, EngineRoute::looper, EngineBus::looper, bus);
    }

    // 29. XY filter on the mix.
    if (xyTarget == 0)
        XyFilter::process (xyFilterState, out, s, n, bus.xy);

    // 30. Resample capture: the mix before master volume, master chain and
    // click, in chunks of the staging buffer.
    if (auto* tap = resampleTap.load(); tap != nullptr && tap->recording.load() && ! tap->paused.load()
                                        && resampleBuffer.getNumSamples() >= 1 && resampleBuffer.getNumChannels() >= 2)
    {
        for (int done = 0; done < n;)
        {
            // A block longer than the staging buffer goes to the tap in several pieces, in order
            // and without a gap.
            const int chunk = std::min (n - done, resampleBuffer.getNumSamples());
            if (out.hasBeenCleared())
            {
                resampleBuffer.clear (0, chunk);
            }
            else
            {
                resampleBuffer.copyFrom (0, 0, out, 0, s + done, chunk);
                if (outChannels > 1)
                    resampleBuffer.copyFrom (1, 0, out, 1, s + done, chunk);
                else
                    juce::FloatVectorOperations::clear (resampleBuffer.getWritePointer (1), chunk);
            }
            tap->pushBlock (resampleBuffer.getArrayOfReadPointers(), 2, chunk);
            done += chunk;
        }
    }

    // 31-33. Master volume, master chain and output meters.
    const float mixPeak = out.getMagnitude (s, n);
    // The mix peak above is taken before this call, so the rest decision sees the mix itself and
    // not a mix turned down by the master volume. The returned gain is used again for the click.
    const float g = renderMaster (out, s, n, t);

    // 34. Metronome: the click follows the master volume; a block longer
    // than the metronome buffer renders it here, in chunks of that buffer
    // (a count-in ending in it leaves its takes to the message thread).
    if (clickAhead)
    {
        // Added after the master chain and the output meters, so the click is neither processed by
        // the chain nor shown by them.
        if (! metronomeBuffer.hasBeenCleared())
            addIntoRegion (out, s, metronomeBuffer, n, g);
    }
    else if (metronomeBuffer.getNumChannels() >= 2 && metronomeBuffer.getNumSamples() >= 1)
    {
        for (int done = 0; done < n;)
        {
            // With a buffer of 8192, a block of 20000 is split into 8192, 8192 and 3616 samples.
            const int chunk = std::min (n - done, metronomeBuffer.getNumSamples());
            metronomeBuffer.clear (0, chunk);
            // Tells the metronome that the players of this block have already rendered.
            clickLeadsPlayers = false;
            renderMetronome (metronomeBuffer, 0, chunk);
            if (! metronomeBuffer.hasBeenCleared())
                addIntoRegion (out, s + done, metronomeBuffer, chunk, g);
            done += chunk;
        }
    }

    // 35. Transport clock.
    TransportClock::advance (n, r, t);

    restNext.armed = blockArmsRest (playing, sounding, vocoderActive, bus.xy, n, mixPeak);
    // Handed over last, when every instrument has left its entry and the armed flag is decided.
    rest = restNext;
}

// Works on the region in place and returns the clamped gain, so that the click, added later, gets
// exactly the same volume.
float OutputLevel::renderMaster (juce::AudioBuffer<float>& out, int s, int n, double t) noexcept
{
    // 31. Master volume.
    const float g = std::clamp (masterGain.load(), 0.0f, 1.9953f);
    // A gain within 0.0005 of 1 is not applied, though the exact value is still returned.
    if (std::abs (g - 1.0f) >= 0.0005f)
        out.applyGain (s, n, g);

    // 32. Master chain.
    masterChain.process (out, s, n, t);

    // 33. Output meters.
    const float peak = out.getMagnitude (s, n);
    blockOutputPeak = peak;
    // A NaN or infinite peak leaves the published level, the hold and the clip flag as they were.
    if (std::isfinite (peak))
    {
        // The level follows each block up and down, while the hold is only raised here and the
        // clip flag only set; neither is lowered in this method.
        outputLevel.store (std::max (peak, 0.0f));
        MeterSlot::raiseTo (outputPeakHold, peak);
        if (peak >= 0.999f)
            outputClipped.store (1);
    }
    report (&meters[8], analysisRings[EngineRoute::master], out, s, n);
    return g;
}

// ---- Player neighbours: each adds nothing until its owner fills it in;
// the Sampler and the keyboard synth play for real (the metronome, beat and
// looper renderers live in OutputLevelTransport.cpp) -----------------------

// The keyboard synth plays for real: its keys into the synth's bus, its roll
// into the piano's; the held notes feed the vocoder's fallback carrier.
void OutputLevel::renderKeyboardSynth (juce::AudioBuffer<float>* keys, juce::AudioBuffer<float>* roll, int n) noexcept
{
    // The pointer is loaded once and used throughout, so a swap during the call cannot mix two
    // synths in one block.
    if (auto* synth = keyboardSynth.load (std::memory_order_acquire); synth != nullptr && keys != nullptr)
    {
        restNext.synth = synth;
        restNext.synthStarts = synth->soundStarts.load (std::memory_order_acquire);
        synth->render (*keys, 0, n, keys, roll, sampleRate, hostTempo.load());
        // Valid only after the render, since it describes the state in which this block left the
        // synth.
        quietNeighbours.synth = synth->quietAfterBlock;
    }
}

void OutputLevel::renderHeldNotesTone (float* out, int n) noexcept
{
    // Without a synth the caller's buffer stays as it was, so it must be cleared beforehand.
    if (auto* synth = keyboardSynth.load (std::memory_order_acquire))
        synth->renderHeldNotesTone (out, n, sampleRate);
}

std::uint64_t OutputLevel::heldNotesMask() const noexcept
{
    std::uint64_t words[2] { 0, 0 };
    if (auto* synth = keyboardSynth.load (std::memory_order_acquire))
        synth->getHeldNotes (words);
    // Folding two words into one loses which note is held. The result is good only for a
    // comparison with 0, which is how the vocoder step uses it.
    return words[0] | words[1];
}

float OutputLevel::keyboardSynthLevel() const noexcept
{
    if (auto* synth = keyboardSynth.load (std::memory_order_acquire))
        return synth->keysLevel();
    // A level of 0 mutes the fallback tone when there is no synth.
    return 0.0f;
}

// Adds the sampler's sound to the given bus, which is either the vocoder's carrier or a cleared
// scratch bus, and notes what the rest decision needs.
void OutputLevel::renderSampler (juce::AudioBuffer<float>& bus, int n) noexcept
{
    if (auto* sampler = samplePiano.load (std::memory_order_acquire))
    {
        restNext.piano = sampler;
        restNext.pianoStarts = sampler->soundStarts.load (std::memory_order_acquire);
        sampler->renderBlock (bus, 0, n, sampleRate, hostTempo.load());
        quietNeighbours.sampler = sampler->quietAfterBlock;
    }
}
