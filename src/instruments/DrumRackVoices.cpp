/*
 * Plays the pads and runs the step clock, adding sound to the output or to separate buses.
 * renderBlock holds rackLock for the whole block and cuts it at step starts; fireStep starts
 * voices there, and renderVoiceRun then renders each active voice up to the next cut. startVoice
 * prepares a voice from its pad and moves a sound it interrupts to the pad's fade voice. Calls
 * such as hitPad and stopPad change the same voices under the same lock. That lock is not
 * re-entrant, so startVoice, fireStep and startAlignment rely on the caller holding it.
 */
#include "instruments/DrumRack.h"
#include "instruments/DrumRackPanels.h"
#include "dsp/CatmullRomRead.h"
#include "audio/TransportClock.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The cast turns a negative index into a huge one, so one comparison covers both ends.
    bool validPad (int pad) noexcept { return (unsigned) pad < (unsigned) DrumRack::numPads; }

    // If lo is above hi the result is hi, a case std::clamp leaves undefined. NaN passes through,
    // so callers must reject it themselves.
    template <typename T>
    T clampValue (T v, T lo, T hi) noexcept { return std::min (std::max (v, lo), hi); }

    using ReadPoint = CatmullRomRead;

    // One voice over the samples [from, to), with the work that cannot
    // change within the run done once: the bus level, the filter
    // coefficients and the channel layout. Samples are added to the outputs
    // exactly as a render one sample at a time adds them.
    void renderVoiceRun (DrumRack::Voice& v, float* const* outputs, int channelCount, int from, int to,
                         float busLevel) noexcept
    {
        if (! v.active || outputs == nullptr || v.buffer == nullptr || from >= to)
            return;

        // A corner below 10 Hz means the filter is off. The low-pass is also skipped from 0.45 of
        // the rate upwards, which is 14400 Hz at a rate of 32000.
        const bool highOn = v.highPassHz >= 10.0f && v.rate >= 1000.0;
        const bool lowOn = v.lowPassHz >= 10.0f && v.lowPassHz < 0.45 * v.rate;
        constexpr float twoPi = 2.0f * juce::MathConstants<float>::pi;
        if (highOn && (v.highPassHz != v.cachedHighPassHz || v.rate != v.cachedHighRate))
        {
            // One-pole coefficient: a 1000 Hz corner at 48000 gives 1 - exp(-0.131), about 0.123.
            // It is kept in the voice because exp is costly and the corner rarely moves.
            v.highPassCoef = 1.0f - std::exp (-twoPi * v.highPassHz / (float) v.rate);
            v.cachedHighPassHz = v.highPassHz;
            v.cachedHighRate = v.rate;
        }
        if (lowOn && (v.lowPassHz != v.cachedLowPassHz || v.rate != v.cachedLowRate))
        {
            v.lowPassCoef = 1.0f - std::exp (-twoPi * v.lowPassHz / (float) v.rate);
            v.cachedLowPassHz = v.lowPassHz;
            v.cachedLowRate = v.rate;
        }
        const float highCoef = v.highPassCoef, lowCoef = v.lowPassCoef;

        const auto& buf = *v.buffer;
        const int n = buf.getNumChannels();
        const int length = buf.getNumSamples();
        const bool mixDown = n > 1 && v.mono;
        constexpr int maxChannels = 8;
        // Output channels past the eighth receive nothing from this voice.
        const int channels = std::min (channelCount, maxChannels);
        float* out[maxChannels] {};
        const float* source[maxChannels] {};
        float balance[maxChannels] {};
        for (int c = 0; c < channels; ++c)
        {
            out[c] = outputs[c];
            // Panning only turns the far side down. Pan 0.5 gives left 0.5 and right 1.0, and the
            // centre leaves both at 1.0.
            balance[c] = c == 0 ? std::min (1.0f, 1.0f - v.pan) : (c == 1 ? std::min (1.0f, 1.0f + v.pan) : 1.0f);
            if (! mixDown)
            {
                // Outputs beyond the source's channels wrap round: a mono sample feeds every
                // output, and output 2 of a stereo sample reads channel 0.
                const int u = c < n ? c : c % std::max (n, 1);
                source[c] = buf.getReadPointer (std::min (u, n - 1));
            }
        }
        const float* mixSource[maxChannels] {};
        const int mixCount = mixDown ? std::min (n, maxChannels) : 0;
        for (int u = 0; u < mixCount; ++u)
            mixSource[u] = buf.getReadPointer (u);

        // Far from the end the end fade cannot apply; the exact test runs
        // only near it.
        const bool endFade = v.increment != 0 && v.rate >= 1000.0;
        // 2 ms in output samples, 96 at 48000. nearEnd is the same span in source samples, so
        // increment 2 gives about 192; the extra 0.1 percent keeps rounding from hiding a sample
        // that should fade.
        const double fadeLength = 0.002 * v.rate;
        const double nearEnd = 1.001 * fadeLength * std::abs (v.increment);

        for (int k = from; k < to; ++k)
        {
            // Tested before reading, so a voice that runs out leaves the rest of the run
            // untouched.
            if (v.position >= v.end)
            {
                v.active = false;
                return;
            }

            // gateSamples counts output samples, and 0 means no gate. When it runs out the release
            // starts from the current level and lasts at least 240 samples, so a pad without
            // release does not stop with a click.
            if (v.gateSamples > 0 && ! v.released)
            {
                v.gateSamples -= 1;
                if (v.gateSamples <= 0)
                {
                    v.released = true;
                    v.releaseStartLevel = v.level;
                    v.releaseCount = 0;
                    v.releaseSamples = std::max (v.releaseSamples, 240.0);
                }
            }

            // Steps before the level is used. On the sample where the release ends the voice goes
            // inactive and adds nothing.
            v.stepEnvelope();
            if (! v.active)
                return;

            float a = busLevel * v.gain * clampValue (v.level, 0.0f, 1.0f);

            // The count starts at 0, so the first sample is silent and the gain climbs to 1 over
            // fadeInSamples.
            if (v.fadeInSamples > 0 && v.fadeInCount < v.fadeInSamples)
                a *= (float) (v.fadeInCount / v.fadeInSamples);

            if (endFade && std::abs (v.end - v.position) <= nearEnd)
            {
                // Converted to output samples: with 48 left of a 96 sample fade the gain is
                // halved.
                const double remaining = std::abs ((v.end - v.position) / v.increment);
                if (remaining < fadeLength)
                    a *= (float) std::max (0.0, remaining / fadeLength);
            }
            v.fadeInCount += 1;

            const ReadPoint at (v.position, length);
            float monoValue = 0.0f;
            if (mixDown)
            {
                // Sums all source channels, fetching pointers on the spot for those past the
                // eighth, then divides by their number so that the mix does not grow with the
                // channel count.
                for (int u = 0; u < n; ++u)
                    monoValue += at.read (u < maxChannels ? mixSource[u] : buf.getReadPointer (u));
                monoValue /= (float) n;
            }

            for (int c = 0; c < channels; ++c)
            {
                if (out[c] == nullptr)
                    continue;
                const float x = mixDown ? monoValue : at.read (source[c]);
                float y = balance[c] * a * x;
                // Picks one of two filter histories, so left and right do not disturb each other.
                const int parity = c & 1;

                if (highOn)
                {
                    // Two one-pole stages in series. Each follows the slow part of its input and
                    // subtracts it, leaving the highs.
                    auto& st = v.highPassState[parity];
                    st[0] += highCoef * (y - st[0]);
                    const float h = y - st[0];
                    st[1] += highCoef * (h - st[1]);
                    y = h - st[1];
                }
                if (lowOn)
                {
                    auto& st = v.lowPassState[parity];
                    st[0] += lowCoef * (y - st[0]);
                    st[1] += lowCoef * (st[0] - st[1]);
                    y = st[1];
                }
                out[c][k] += y;
            }

            v.position += v.increment;
        }
    }
}

// ============================================================================
// Voice

void DrumRack::Voice::resetKeepingBuffer() noexcept
{
    // The buffer is left alone on purpose: startVoice gives it to retire() first.
    position = 0;
    increment = 1;
    end = 0;
    gain = 1.0f;
    velocity = 1.0f;
    level = 1.0f;
    sustainLevel = 1.0f;
    releaseStartLevel = 0.0f;
    attackSamples = decaySamples = releaseSamples = 0;
    attackCount = decayCount = releaseCount = 0;
    age = 0;
    totalSamples = 0;
    stage = 2;
    released = active = fromSequence = false;
    gateSamples = 0;
    fadeInSamples = fadeInCount = 0;
    pan = 0.0f;
    mono = false;
    highPassHz = lowPassHz = 0.0f;
    // -1 lies outside the amounts' 0 to 1 range, so the next refreshVoiceFromPad works out both
    // corners even when the pad's amounts are 0.
    cachedLowAmount = cachedHighAmount = -1.0f;
    rate = 48000;
    for (auto& pair : highPassState)
        pair[0] = pair[1] = 0.0f;
    for (auto& pair : lowPassState)
        pair[0] = pair[1] = 0.0f;
}

// Runs once per output sample. A release overrides everything; otherwise stage 0 is attack, 1
// decay and 2 sustain, all with straight ramps.
void DrumRack::Voice::stepEnvelope() noexcept
{
    if (released)
    {
        if (releaseSamples > 0)
        {
            // From level 0.8 with 4 release samples the levels are 0.6, 0.4, 0.2 and then 0, where
            // the voice ends.
            releaseCount += 1;
            level = releaseStartLevel * (float) (1.0 - clampValue (releaseCount / releaseSamples, 0.0, 1.0));
            if (releaseCount < releaseSamples)
                return;
        }
        level = 0.0f;
        active = false;
        return;
    }

    if (stage == 0)
    {
        if (attackSamples <= 0)
        {
            level = 1.0f;
            stage = 1;
        }
        else
        {
            attackCount += 1;
            level = (float) clampValue (attackCount / attackSamples, 0.0, 1.0);
            if (attackCount >= attackSamples)
            {
                level = 1.0f;
                stage = 1;
            }
        }
    }
    else if (stage == 1)
    {
        if (decaySamples <= 0)
        {
            level = sustainLevel;
            stage = 2;
        }
        else
        {
            decayCount += 1;
            // Falls from 1 to the sustain level: with sustain 0.5 the level is 0.75 halfway.
            level = 1.0f + (sustainLevel - 1.0f) * (float) clampValue (decayCount / decaySamples, 0.0, 1.0);
            if (decayCount >= decaySamples)
            {
                level = sustainLevel;
                stage = 2;
            }
        }
    }
    else
    {
        // Read again each sample, so a sustain change from refreshVoiceFromPad is heard while the
        // sound holds.
        level = sustainLevel;
    }

    // Starts the release early enough to finish with the region. With 48000 samples in total and a
    // release of 4800 it begins at age 43200.
    if (releaseSamples > 0 && totalSamples - age <= releaseSamples)
    {
        releaseSamples = std::max (1.0, totalSamples - age);
        released = true;
        releaseStartLevel = level;
        releaseCount = 0;
    }
    age += 1;
}

// ============================================================================
// Starting and stopping voices (rackLock held by the caller)

void DrumRack::startVoice (Voice& voice, const LivePad& pad, int padIndex, double outputRate, float velocity)
{
    // A retriggered pad would click if its old sound just stopped. The old voice is copied to the
    // fade voice, before the reset below wipes it, and fades there over 4 ms, 192 samples at
    // 48000.
    if (validPad (padIndex) && &voice == &voices[(size_t) padIndex] && voice.active && voice.buffer != nullptr)
    {
        auto& fade = fadeVoices[(size_t) padIndex];
        // Overwriting the slot could otherwise drop the last reference to its buffer here, under
        // the lock.
        retire (fade.buffer);
        fade = voice; // shares the buffer reference
        fade.released = true;
        fade.releaseStartLevel = voice.level;
        fade.releaseCount = 0;
        fade.gateSamples = 0;
        fade.releaseSamples = outputRate >= 1000.0 ? std::max (1.0, outputRate * 0.004) : 192.0;
    }

    retire (voice.buffer);
    voice.resetKeepingBuffer();

    // Returning here leaves the voice reset and inactive, while the interrupted sound still fades.
    if (pad.sample == nullptr || pad.sample->getNumSamples() < 1 || pad.sample->getNumChannels() < 1
        || pad.sampleRate < 1000.0)
        return;

    const double r = outputRate >= 1000.0 ? outputRate : pad.sampleRate;
    // The converted copy is used only if it belongs to this sample and this rate; otherwise the
    // voice steps through the original.
    const bool cached = pad.resampled != nullptr && pad.resampledFrom == pad.sample
                        && std::abs (pad.resampledRate - r) < 0.5 && pad.resampled->getNumSamples() > 0;
    const SampleRef& source = cached ? pad.resampled : pad.sample;
    const double sourceRate = cached ? r : pad.sampleRate;

    double b = 0, e = 0;
    regionBounds (pad, source->getNumSamples(), b, e);

    // Source samples per output sample. An unconverted 44100 Hz sample on a 48000 Hz device,
    // pitched up 12 semitones, gives 2 * 0.91875 = 1.8375. A converted copy leaves only the pitch.
    const double ratio = std::pow (2.0, ((double) pad.fine / 100.0 + pad.pitch) / 12.0) * sourceRate / r;

    voice.velocity = clampValue (velocity, 0.0f, 1.0f);
    voice.gain = voice.velocity * clampValue (pad.volume, 0.0f, 1.0f);
    voice.pan = clampValue (pad.pan, -1.0f, 1.0f);
    voice.mono = pad.mono;
    voice.buffer = source;
    voice.position = b;
    voice.increment = ratio;
    voice.end = e;
    voice.active = ratio != 0.0;
    voice.rate = r;
    soundStarts.fetch_add (1, std::memory_order_release);

    // A region that starts inside the sample or on a value above 0.02 would click, so it gets a
    // 1.5 ms fade-in. Other sounds keep their attack untouched. regionBounds keeps b within the
    // buffer.
    float peak = 0.0f;
    for (int c = 0; c < source->getNumChannels(); ++c)
        peak = std::max (peak, std::abs (source->getSample (c, (int) b)));
    voice.fadeInSamples = (b > 0.0 || peak > 0.02f) ? 0.0015 * r : 0.0;

    voice.totalSamples = ratio != 0.0 ? std::max (0.0, std::abs ((e - b) / ratio)) : 0.0;
    // Has to come before beginEnvelope, which picks the first stage from these lengths.
    fitStages (voice, pad, voice.totalSamples, r);

    beginEnvelope (voice, pad);
    voice.released = false;
}

void DrumRack::hitPad (int pad, float velocity)
{
    // clampValue lets NaN through, so a velocity that is not finite is stopped here.
    if (! validPad (pad) || ! std::isfinite (velocity))
        return;

    const juce::SpinLock::ScopedLockType sl (rackLock);
    startVoice (voices[(size_t) pad], pads[(size_t) pad], pad, voiceRate.load(), velocity);
    hitMask.fetch_or (1u << pad);

    if (! recording.load() || ! playing)
        return;

    // A hit while the sequence records lands on the nearest step.
    int step = playStep.load(), b = playBar.load();
    const int length = clampValue (sequenceLength.load(), 1, maxBars);
    if (step < 0 || step >= stepsPerBar || b < 0 || b >= length)
        return;

    bool moved = false;
    // playStep is the step that fired last. With 6000 samples per step, a hit with 2000 left
    // belongs to the next step and one with 4000 left to the current one.
    if (samplesPerStep > 0 && samplesToNextStep > 0 && samplesToNextStep < 0.5 * samplesPerStep)
    {
        moved = true;
        // Carries into the next bar, and from the last bar back to the first.
        if (++step >= stepsPerBar)
        {
            step = 0;
            b = (b + 1 < length) ? b + 1 : 0;
        }
    }

    // A step that is already on keeps its length and velocity.
    if (pattern->steps[pad][b][step])
        return;
    // The hit has just sounded, so fireStep must pass over this step once when it gets there. Bar
    // 2, step 3 is stored as 3 + 2 * 64 = 131.
    if (moved)
        liveHitSkip[pad] = step + b * 64;
    // Hits before the take's undo step opens are kept out of its "before".
    if (countedTakeWaits && earlyStepCount < (int) earlySteps.size())
        earlySteps[(size_t) earlyStepCount++] = { pad, b, step, pattern->stepLengths[pad][b][step],
                                                  pattern->stepVelocity[pad][b][step] };
    // The old length and velocity had to be logged above before they are overwritten here.
    pattern->steps[pad][b][step] = true;
    // Length 0 gives no gate in fireStep, so the recorded hit is not cut short.
    pattern->stepLengths[pad][b][step] = 0;
    // At least 1, so that even the softest hit plays back with some level; 0.5 is stored as 64.
    pattern->stepVelocity[pad][b][step] = (std::uint8_t) clampValue ((int) std::nearbyint (velocity * 127.0f), 1, 127);
    saveRequest.store (true);
}

void DrumRack::releasePad (int pad)
{
    if (! validPad (pad))
        return;
    const juce::SpinLock::ScopedLockType sl (rackLock);
    auto& v = voices[(size_t) pad];
    // A second release is ignored, as it would start the fade over.
    if (! v.active || v.released)
        return;
    v.released = true;
    v.releaseStartLevel = v.level;
    v.releaseCount = 0;
    if (v.releaseSamples <= 0)
    {
        v.level = 0.0f;
        v.active = false;
    }
}

void DrumRack::stopPad (int pad)
{
    if (! validPad (pad))
        return;
    const double rate = voiceRate.load();
    // A 5 ms fade whatever the pad's own release is; 240 samples stand in until a rate is known.
    const double f = rate >= 1000.0 ? 0.005 * rate : 240.0;
    const juce::SpinLock::ScopedLockType sl (rackLock);
    for (auto* v : { &voices[(size_t) pad], &fadeVoices[(size_t) pad] })
    {
        if (! v->active)
            continue;
        v->released = true;
        v->releaseStartLevel = v->level;
        v->releaseCount = 0;
        v->releaseSamples = f;
        v->gateSamples = 0;
    }
}

void DrumRack::stopAllVoices()
{
    for (int i = 0; i < numPads; ++i)
        stopPad (i);
}

float DrumRack::padPlayFraction (int pad) const
{
    if (! validPad (pad))
        return -1.0f;
    const juce::SpinLock::ScopedLockType sl (rackLock);
    const auto& v = voices[(size_t) pad];
    if (! v.active || v.buffer == nullptr || v.buffer->getNumSamples() < 1)
        return -1.0f;
    // Measured against the whole buffer and not the region, so a region starting at a quarter
    // begins at 0.25. -1 means that the pad is silent.
    return (float) clampValue (v.position / (double) v.buffer->getNumSamples(), 0.0, 1.0);
}

// Lets level, pan, filter and envelope changes reach a sounding voice. Pitch and region stay as
// startVoice set them.
void DrumRack::refreshVoiceFromPad (Voice& v, const LivePad& pad, double outputRate) noexcept
{
    v.gain = v.velocity * clampValue (pad.volume, 0.0f, 1.0f);
    v.pan = clampValue (pad.pan, -1.0f, 1.0f);
    v.mono = pad.mono;
    // The corners follow the pad's amounts; they are worked out again only
    // when an amount changed.
    if (pad.low != v.cachedLowAmount)
    {
        const float low = clampValue (pad.low, 0.0f, 1.0f);
        // Rises in octaves: amount 0.5 gives about 485 Hz and 1 about 5900 Hz. The low-pass below
        // falls from 16000 Hz to 500 Hz.
        v.highPassHz = low < 0.001f ? 0.0f : 40.0f * std::exp2 (7.2f * low);
        v.cachedLowAmount = pad.low;
    }
    if (pad.high != v.cachedHighAmount)
    {
        const float high = clampValue (pad.high, 0.0f, 1.0f);
        v.lowPassHz = high < 0.001f ? 0.0f : 16000.0f * std::exp2 (-5.0f * high);
        v.cachedHighAmount = pad.high;
    }
    v.rate = outputRate;
    // A released voice keeps its stage lengths; fitting them again would change releaseSamples in
    // the middle of the fade.
    if (! v.released)
    {
        v.sustainLevel = clampValue (pad.sustain, 0.0f, 1.0f);
        fitStages (v, pad, std::max (0.0, v.totalSamples), outputRate < 1000.0 ? 48000.0 : outputRate);
    }
}

void DrumRack::renderVoiceSample (Voice& v, float* const* outputs, int channelCount, int k) noexcept
{
    renderVoiceRange (v, outputs, channelCount, k, k + 1);
}

void DrumRack::renderVoiceRange (Voice& v, float* const* outputs, int channelCount, int from, int to) noexcept
{
    const float drums = clampValue (drumsLevel.load (std::memory_order_relaxed), 0.0f, 1.0f);
    // The sequence level applies only to voices started by the step clock, on top of the drum
    // level.
    const float bus = drums * (v.fromSequence ? clampValue (sequenceLevel.load (std::memory_order_relaxed), 0.0f, 1.0f) : 1.0f);
    renderVoiceRun (v, outputs, channelCount, from, to, bus);
}

// Gives the region as [b, e) in samples, at least one sample long. The start stops at 0.95 to
// leave room for the shortest length, 0.05. With n 1000, start 0.9 and length 1 the region is 900
// to 1000.
void DrumRack::regionBounds (const Pad& pad, int n, double& b, double& e) noexcept
{
    const float s = clampValue (pad.regionStart, 0.0f, 0.95f);
    const float l = pad.length < 0.05f ? 0.05f : std::min (pad.length, 1.0f - s);
    b = std::round ((double) n * s);
    b = clampValue (b, 0.0, (double) (n - 1));
    const double bigL = std::round ((double) n * l);
    e = bigL >= 1.0 ? std::min ((double) n, b + bigL) : b + 1.0;
}

void DrumRack::beginEnvelope (Voice& voice, const Pad& pad) noexcept
{
    voice.sustainLevel = clampValue (pad.sustain, 0.0f, 1.0f);
    // Skips stages of zero length, so the very first sample already has the right level.
    if (voice.attackSamples > 0)
    {
        voice.stage = 0;
        voice.level = 0.0f;
    }
    else if (voice.decaySamples > 0)
    {
        voice.stage = 1;
        voice.level = 1.0f;
    }
    else
    {
        voice.stage = 2;
        voice.level = voice.sustainLevel;
    }
}

void DrumRack::fitStages (Voice& v, const Pad& pad, double total, double n) noexcept
{
    // Release is served first, then attack, then decay. With 24000 samples at 48000 Hz, release
    // 0.3 s, attack 0.1 s and decay 0.2 s become about 14400, 4800 and 4800: the decay gets what
    // is left of its 9600.
    const double rel = std::min (total, n * std::max (0.0, (double) pad.release));
    const double rest = std::max (0.0, total - rel);
    const double att = std::min (rest, n * std::max (0.0, (double) pad.attack));
    const double dec = std::min (std::max (0.0, rest - att), n * std::max (0.0, (double) pad.decay));
    v.releaseSamples = rel;
    v.attackSamples = att;
    v.decaySamples = dec;
}

// ============================================================================
// Step clock

void DrumRack::rewind()
{
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        clockBar = clockStep = 0;
        sequenceFinished = false;
        for (auto& s : liveHitSkip)
            s = -1;
        // The beat position is shared, so it is reset only when no other player runs. Otherwise
        // the wait for the next step is kept and the steps stay on the common grid.
        if (playing && ! TransportClock::othersRunning (TransportClock::drumsBit))
        {
            samplesToNextStep = 0;
            TransportClock::beatPosition.store (0.0);
        }
    }
    bar = 0;
    if (seqPanelOwned != nullptr)
        seqPanelOwned->refreshToolbarText();
    saveRack();
}

void DrumRack::startAlignment (double sampleRate, double bpm) noexcept
{
    startSyncPending = false;
    if (TransportClock::othersRunning (TransportClock::drumsBit))
    {
        // Step length in beats: grid 16 gives 0.25.
        const double g = grid > 0 ? 4.0 / grid : 0.25;
        const auto join = TransportClock::joinGrid (TransportClock::beatPosition.load(), g, bpm, sampleRate);
        const int perBar = std::max (stepsPerBar, 1);
        const long long total = (long long) clampValue (sequenceLength.load(), 1, maxBars) * perBar;
        const long long h = (long long) join.tick;
        // Folds the shared tick into the sequence, negative ticks included. With 2 bars of 16
        // steps, tick 37 becomes 5, which is bar 0 step 5, and tick -3 becomes 29, bar 1 step 13.
        const long long x = ((h % total) + total) % total;
        clockBar = (int) (x / perBar);
        clockStep = (int) (x % perBar);
        samplesToNextStep = join.waitSamples;
    }
    else
    {
        TransportClock::beatPosition.store (0.0);
    }
}

void DrumRack::startCountedTake (int offset, double downbeat, double sampleRate, double bpm) noexcept
{
    if (! (sampleRate >= 1000.0))
        return;
    const juce::SpinLock::ScopedLockType sl (rackLock);
    // A sequence that already plays keeps its position and only starts recording.
    if (! playing)
    {
        playing = true;
        soundStarts.fetch_add (1, std::memory_order_release);
        // The alignment is done right here; a pending one would make renderBlock move the clock
        // again.
        startSyncPending = sequenceFinished = false;
        for (auto& s : liveHitSkip)
            s = -1;
        TransportClock::setPlayer (TransportClock::drumsBit);
        const double g = grid > 0 ? 4.0 / grid : 0.25;
        const auto join = TransportClock::countedStart (TransportClock::drumsBit, downbeat, offset, g,
                                                        clampValue (bpm, 20.0, 300.0), sampleRate);
        const int perBar = std::max (stepsPerBar, 1);
        const long long total = (long long) clampValue (sequenceLength.load(), 1, maxBars) * perBar;
        const long long x = (((long long) join.tick % total) + total) % total;
        clockBar = (int) (x / perBar);
        clockStep = (int) (x % perBar);
        samplesToNextStep = join.waitSamples;
        playBar.store (clockBar);
        // Until the first step fires hitPad finds no current step and records nothing.
        playStep.store (-1);
    }
    // Set in the same lock scope as countedTakeWaits, so hitPad logs early hits until
    // openCountedTake opens the undo step.
    recording.store (true);
    countedTakeWaits = true;
    earlyStepCount = 0;
}

void DrumRack::fireStep (double sampleRate) noexcept
{
    // The end takes effect one step after the last one fired, which gives that step its full
    // length.
    if (sequenceFinished)
    {
        playing = false;
        sequenceFinished = false;
        TransportClock::clearPlayer (TransportClock::drumsBit);
        return;
    }

    const int length = clampValue (sequenceLength.load(), 1, maxBars);
    const int perBar = clampValue (stepsPerBar, 1, maxSteps);
    bool fire = true;
    // The sequence may have been shortened while it played, leaving the clock past its end.
    if (clockBar < 0 || clockBar >= length)
    {
        if (loop)
            clockBar = clockStep = 0;
        else
        {
            sequenceFinished = true;
            fire = false;
        }
    }
    if (clockStep < 0 || clockStep >= perBar)
        clockStep = 0;

    if (fire)
    {
        playBar.store (clockBar);
        playStep.store (clockStep);

        for (int k = 0; k < numPads; ++k)
        {
            if (! pattern->steps[k][clockBar][clockStep])
                continue;
            if (liveHitSkip[k] == clockStep + clockBar * 64)
            {
                // Cleared after one use, so the step sounds on the next pass.
                liveHitSkip[k] = -1;
                continue;
            }
            auto& v = voices[(size_t) k];
            startVoice (v, pads[(size_t) k], k, sampleRate, pattern->stepVelocity[k][clockBar][clockStep] / 127.0f);
            // Set after startVoice, whose reset clears both fields. With 6000 samples per step, a
            // length of 2 closes the gate after 12000.
            v.fromSequence = true;
            v.gateSamples = std::max (samplesPerStep, 1.0) * pattern->stepLengths[k][clockBar][clockStep];
            hitMask.fetch_or (1u << k);
        }

        clockStep += 1;
        if (clockStep >= perBar)
        {
            if (clockBar < length - 1)
            {
                clockBar += 1;
                clockStep = 0;
            }
            else if (loop)
                clockBar = clockStep = 0;
            else
            {
                // Without looping the clock stays on the last step, and the next call stops
                // playing.
                clockStep = perBar - 1;
                sequenceFinished = true;
            }
        }
    }

    // Added and not assigned, so the fraction carries over. At 5512.5 samples per step the gaps
    // alternate between 5513 and 5512, and the tempo does not drift.
    samplesToNextStep += std::max (samplesPerStep, 1.0);
}

// Adds to the buffers without clearing them. The output is written from startSample on, but the
// buses from their sample 0.
void DrumRack::renderBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                            juce::AudioBuffer<float>* sequenceBus, juce::AudioBuffer<float>* drumsBus,
                            double sampleRate, double bpm)
{
    if (numSamples < 1 || ! std::isfinite (sampleRate) || sampleRate < 1000.0 || ! std::isfinite (bpm))
        return;
    if (startSample < 0 || startSample + numSamples > output.getNumSamples())
        return;
    // A bus shorter than the block is treated as if it were not given.
    if (sequenceBus != nullptr && sequenceBus->getNumSamples() < numSamples)
        sequenceBus = nullptr;
    if (drumsBus != nullptr && drumsBus->getNumSamples() < numSamples)
        drumsBus = nullptr;

    const juce::SpinLock::ScopedLockType sl (rackLock);
    const juce::ScopedNoDenormals noDenormals;

    voiceRate.store (sampleRate);
    const double tempo = clampValue (bpm, 20.0, 300.0);
    // At 48000 Hz, 120 bpm and grid 16 a step lasts 6000 samples.
    samplesPerStep = sampleRate * 60.0 / tempo * 4.0 / std::max (grid, 1);

    if (playing && startSyncPending)
        startAlignment (sampleRate, tempo);

    constexpr int maxChannels = 8;
    float* drumPtrs[maxChannels] {};
    float* seqPtrs[maxChannels] {};
    int drumChannels = 0, seqChannels = 0;

    if (drumsBus != nullptr)
    {
        drumChannels = std::min (drumsBus->getNumChannels(), maxChannels);
        for (int c = 0; c < drumChannels; ++c)
            drumPtrs[c] = drumsBus->getWritePointer (c);
    }
    else
    {
        drumChannels = std::min (output.getNumChannels(), maxChannels);
        for (int c = 0; c < drumChannels; ++c)
            drumPtrs[c] = output.getWritePointer (c, startSample);
    }
    if (sequenceBus != nullptr)
    {
        seqChannels = std::min (sequenceBus->getNumChannels(), maxChannels);
        for (int c = 0; c < seqChannels; ++c)
            seqPtrs[c] = sequenceBus->getWritePointer (c);
    }
    else
    {
        // Without a sequence bus the step voices go wherever the drums go, be it the drum bus or
        // the output.
        seqChannels = drumChannels;
        for (int c = 0; c < seqChannels; ++c)
            seqPtrs[c] = drumPtrs[c];
    }

    // The block runs in pieces between step starts: within a piece no voice
    // starts, so each voice renders its whole piece at once. The voices add
    // to each sample in the same order as a sample-by-sample render.
    int i = 0;
    while (i < numSamples)
    {
        if (playing && samplesToNextStep <= 0)
            fireStep (sampleRate);

        int end = numSamples;
        if (playing)
        {
            // Counts the piece off sample by sample. With 6000 left, a block of 512 is one piece
            // and leaves 5488; with 100 left the piece ends after 100 samples and the next step
            // fires there.
            samplesToNextStep -= 1;
            end = i + 1;
            while (end < numSamples && samplesToNextStep > 0)
            {
                samplesToNextStep -= 1;
                ++end;
            }
        }

        const float drums = clampValue (drumsLevel.load (std::memory_order_relaxed), 0.0f, 1.0f);
        const float sequence = drums * clampValue (sequenceLevel.load (std::memory_order_relaxed), 0.0f, 1.0f);
        for (int k = 0; k < numPads; ++k)
        {
            auto& v = voices[(size_t) k];
            if (v.active)
            {
                refreshVoiceFromPad (v, pads[(size_t) k], sampleRate);
                if (v.fromSequence)
                    renderVoiceRun (v, seqPtrs, seqChannels, i, end, sequence);
                else
                    renderVoiceRun (v, drumPtrs, drumChannels, i, end, drums * 1.0f);
            }
            // The fade voice is not refreshed from the pad, so it ends with the settings it was
            // copied with.
            auto& f = fadeVoices[(size_t) k];
            if (f.active)
            {
                if (f.fromSequence)
                    renderVoiceRun (f, seqPtrs, seqChannels, i, end, sequence);
                else
                    renderVoiceRun (f, drumPtrs, drumChannels, i, end, drums * 1.0f);
            }
        }
        i = end;
    }

    // fireStep can stop the clock within this block and leaves playStep as it was, so it is
    // cleared here.
    if (! playing)
        playStep.store (-1);

    // Worked out while rackLock is still held, so no hit can start a voice between the checks.
    quietAfterBlock = ! playing
                      && std::none_of (voices.begin(), voices.end(), [] (const Voice& v) { return v.active; })
                      && std::none_of (fadeVoices.begin(), fadeVoices.end(), [] (const Voice& v) { return v.active; });
}
