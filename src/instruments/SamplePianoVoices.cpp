// The signal path of one Sampler voice: envelope, play modes with looping,
// glide, LFO, pitch, reading through the half-rate levels and the tone
// low-pass. Audio-thread code: nothing here allocates except
// buildMipLevels, which the loader runs on the message thread.

#include "instruments/SamplePiano.h"

#include "effects/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // Synced LFO lengths in beats, 4 bars down to 1/64.
    constexpr double syncBeats[9] = { 16.0, 8.0, 4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625 };

    // 2^(semitones / 12) for the pitch offsets of the wheels and the LFO:
    // within 1.7 semitones a short series of e^y, exact to about 1e-7
    // (a thousandth of a cent); beyond it the library's power.
    inline double smallPitchRatio (double semitones) noexcept
    {
        // 2^(semitones / 12) is e^y with this y, and 0.1 is about 1.73 semitones. One semitone
        // gives y = 0.05776 and a ratio of 1.05946.
        const double y = semitones * (0.69314718055994530942 / 12.0);
        if (std::abs (y) > 0.1)
            return std::exp2 (semitones / 12.0);
        return 1.0 + y * (1.0 + y * (0.5 + y * (1.0 / 6.0 + y * (1.0 / 24.0))));
    }

    // sin (2 pi phase) for a phase in 0..1, from the shared table.
    inline double sinOfPhase (double phase) noexcept
    {
        const double pos = phase * EffectDsp::SineTable::size;
        int i = (int) pos;
        // Holding i at size - 1 lets phase 1.0 read the last interval with frac 1, so the table
        // must have size + 1 entries.
        if (i >= EffectDsp::SineTable::size)
            i = EffectDsp::SineTable::size - 1;
        if (i < 0)
            i = 0;
        const double frac = pos - i;
        const double* values = EffectDsp::sineTable.values;
        return values[i] + frac * (values[i + 1] - values[i]);
    }

    // The share of the remaining distance a one-pole covers per frame, reaching about 63 % after
    // the given seconds. 10 ms at 48000 Hz gives 1 - e^(-1/480), about 0.0021.
    float rateFromTime (double rate, double seconds) noexcept
    {
        return (float) (1.0 - std::exp (-1.0 / (rate * seconds)));
    }

    // The buffer and position scale that level k reads (see readSample).
    inline const SamplePiano::SampleBuffer* levelBuffer (const SamplePiano::SampleBuffer& smp, const SamplePiano::MipLevels& levels,
                                                         int level, double& scale) noexcept
    {
        constexpr double scales[] = { 1.0, 0.5, 0.25, 0.125, 0.0625, 0.03125 };
        scale = 1.0;
        // Copies are stored from level 1 on, hence the j - 1 below. A level past the last copy
        // reads the last one; level 0 reads the channels' mean if there is one, else the sample
        // itself. The pointer is borrowed from smp or levels.
        if (level >= 1 && levels.count > 0)
        {
            const int j = juce::jmin (level, levels.count);
            scale = scales[j];
            return levels.copies[(size_t) (j - 1)].get();
        }
        return levels.mono != nullptr ? levels.mono.get() : &smp;
    }

    // The cubic read of one buffer (the mean of its channels) at a position
    // held within it.
    inline float readBuffer (const SamplePiano::SampleBuffer& buf, double position) noexcept
    {
        const int frames = buf.getNumSamples();
        const int channels = buf.getNumChannels();
        if (frames < 1 || channels < 1)
            return 0.0f;

        position = juce::jlimit (0.0, (double) (frames - 1), position);
        const int i = (int) position;
        const auto t = (float) (position - i);
        // True when all four points of the cubic lie in the buffer; otherwise the indices are
        // clamped and the edge frame repeats.
        const bool inside = i >= 1 && i + 2 < frames;

        float sum = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = buf.getReadPointer (ch);
            // On a whole frame the cubic equals x[i], so the neighbours need not be read.
            if (t == 0.0f)
            {
                sum += x[i];
                continue;
            }
            const float xm1 = inside ? x[i - 1] : x[juce::jmax (i - 1, 0)];
            const float x0 = x[i];
            const float x1 = inside ? x[i + 1] : x[juce::jmin (i + 1, frames - 1)];
            const float x2 = inside ? x[i + 2] : x[juce::jmin (i + 2, frames - 1)];
            // Catmull-Rom: it passes through x0 at t = 0 and x1 at t = 1, with slopes taken from
            // the frames on either side.
            sum += x0 + t * ((x1 - xm1) * 0.5f
                             + t * ((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2)
                                    + t * ((x2 - xm1) * 0.5f + (x0 - x1) * 1.5f)));
        }
        return channels == 1 ? sum : sum / (float) channels;
    }

    // The levels one render reads, looked up once: each level's buffer, its
    // samples when it has one channel (the channels' mean), its length and
    // its position scale.
    struct LevelView
    {
        const SamplePiano::SampleBuffer* buffer = nullptr;
        const float* mono = nullptr;
        int frames = 0;
        double scale = 1.0;
    };

    struct ReadLevels
    {
        // One more than the copies, as view 0 is the full-rate buffer.
        LevelView views[SamplePiano::maxMipLevels + 1];
        int count = 0;
    };

    // The views hold bare pointers into smp and levels, so both must stay alive and unchanged
    // while the result is in use.
    ReadLevels makeReadLevels (const SamplePiano::SampleBuffer& smp, const SamplePiano::MipLevels& levels) noexcept
    {
        ReadLevels r;
        r.count = juce::jlimit (0, SamplePiano::maxMipLevels, levels.count);
        for (int k = 0; k <= r.count; ++k)
        {
            auto& view = r.views[k];
            view.buffer = levelBuffer (smp, levels, k, view.scale);
            view.frames = view.buffer->getNumSamples();
            // With more than one channel mono stays null, which sends readView to readBuffer for
            // the averaging.
            if (view.buffer->getNumChannels() == 1)
                view.mono = view.buffer->getReadPointer (0);
        }
        return r;
    }

    // readBuffer of one level, with a one-channel buffer read directly.
    inline float readView (const LevelView& view, double position) noexcept
    {
        if (view.mono == nullptr)
            return readBuffer (*view.buffer, position * view.scale);

        const int frames = view.frames;
        if (frames < 1)
            return 0.0f;

        // The position arrives in full-rate frames and is scaled here, so callers use one position
        // for every level. The cubic below must stay the same as in readBuffer, or the sound would
        // depend on the channel count.
        position = juce::jlimit (0.0, (double) (frames - 1), position * view.scale);
        const int i = (int) position;
        const auto t = (float) (position - i);
        const float* x = view.mono;

        float xm1, x1, x2;
        if (i >= 1 && i + 2 < frames)
        {
            xm1 = x[i - 1];
            x1 = x[i + 1];
            x2 = x[i + 2];
        }
        else
        {
            xm1 = x[juce::jmax (i - 1, 0)];
            x1 = x[juce::jmin (i + 1, frames - 1)];
            x2 = x[juce::jmin (i + 2, frames - 1)];
        }
        const float x0 = x[i];
        return x0 + t * ((x1 - xm1) * 0.5f
                         + t * ((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2)
                                + t * ((x2 - xm1) * 0.5f + (x0 - x1) * 1.5f)));
    }

    // readBlended over the looked-up levels.
    inline float readBlendedView (const ReadLevels& r, double levelPos, double position) noexcept
    {
        const int lower = (int) levelPos;
        const double frac = levelPos - lower;
        float out = readView (r.views[lower], position);
        // Level position 1.3 mixes 0.7 of level 1 with 0.3 of level 2. The second read is skipped
        // when its share is negligible or there is no deeper level.
        if (frac > 0.001 && lower + 1 <= r.count)
        {
            const float upper = readView (r.views[lower + 1], position);
            out += (upper - out) * (float) frac;
        }
        return out;
    }
}

// Unchanged up to 0.8, then bent by a tanh whose slope at the knee is 0.25 * 4 = 1, so there is no
// corner. 1.0 becomes about 0.966, and the output stays within 1.05.
float SamplePiano::softClip (float s)
{
    const float a = std::abs (s);
    if (a <= 0.8f)
        return s;
    const float shaped = 0.8f + 0.25f * std::tanh (4.0f * (a - 0.8f));
    return s < 0.0f ? -shaped : shaped;
}

// Turns settings into per-frame rates and positions in source frames. renderSpan caches the
// result, so a setting newly used here must also join the cache's comparison there or be refreshed
// for each span.
SamplePiano::FrameCoefficients SamplePiano::makeCoefficients (const Settings& s, int frames, double srcRate, double rate)
{
    FrameCoefficients c;
    // The 1 ms floor keeps a time of 0 from dividing by zero in rateFromTime.
    c.attackRate = rateFromTime (rate, juce::jmax (0.001, (double) s.attack));
    c.decayRate = rateFromTime (rate, juce::jmax (0.001, (double) s.decay));
    c.releaseRate = rateFromTime (rate, juce::jmax (0.001, (double) s.release));
    c.fastReleaseRate = rateFromTime (rate, 0.008);
    // The time constant is 0.3 of the glide time, so about 96 % of the interval is covered when
    // that time is up.
    c.glideRate = s.glide > 0.001f ? rateFromTime (rate, s.glide * 0.3) : 1.0f;
    c.startPos = juce::jmax (frames - 1, 0) * (double) s.start;
    // Kept at least one frame past the start where the sample allows it, and within the sample:
    // with 1000 frames and start 1.0 the range is 999 to 1000.
    c.endPos = juce::jlimit (juce::jmin (c.startPos + 1.0, (double) frames), (double) frames, frames * (double) s.end);
    // The level offset due to the rates alone: a 44100 Hz sample played at 48000 Hz gives about
    // -0.12.
    c.log2RateRatio = std::log2 (srcRate / rate);
    c.rateRatio = srcRate / rate;
    c.invRate = 1.0 / rate;
    c.invFade = 1.0 / juce::jmax (srcRate * 0.003, 1.0);
    c.lfoHz = lfoHzFor (s, c.tempo);
    return c;
}

// The free rate is returned as it is; a synced one comes from the beat table and the tempo, with
// 120 standing in for an unusable tempo.
double SamplePiano::lfoHzFor (const Settings& s, double tempo)
{
    if (! s.lfoSync)
        return s.lfoRate;

    if (! std::isfinite (tempo) || tempo <= 0.0)
        tempo = 120.0;
    tempo = juce::jlimit (20.0, 300.0, tempo);
    const double pos = std::isfinite (s.lfoRatePosition) ? juce::jmin ((double) s.lfoRatePosition, 1.0) : 0.5;
    // Position 0.5 rounds to index 4, one beat, which at 120 is 2 Hz.
    const int index = juce::jlimit (0, 8, (int) std::nearbyint (pos * 8.0));
    return 1.0 / (syncBeats[index] * 60.0 / tempo);
}

namespace
{
    // One voice over n frames, added to acc. wheel holds the wheels' pitch
    // for each frame (null: c.wheelSemitones for every frame). What cannot
    // change within the span is worked out once; the voice's state lives in
    // locals and is stored back at the end.
    [[gnu::always_inline]] inline void renderVoiceSpan (SamplePiano::Voice& v, const SamplePiano::Settings& s,
                                                        const ReadLevels& levels, const SamplePiano::FrameCoefficients& c,
                                                        double srcRate, double rate, const double* wheel, float* acc, int n)
    {
        const double start = c.startPos;
        const double end = c.endPos;
        const double last = end - 1.0;
        const double span = end - start;
        // Crossfade length: 12 ms of source frames, at most a quarter of the range, so the fade
        // and the wrap past it both fit. Ranges of 64 frames or fewer wrap without a fade.
        const double w = span > 64.0 ? juce::jmin (span * 0.25, srcRate * 0.012) : 0.0;
        const bool loop = s.loop;
        const bool reverse = s.reverse;
        const bool bounce = s.bounce;
        const float sustain = s.sustain;
        const float attackRate = c.attackRate;
        const float decayRate = c.decayRate;
        const float releaseRate = v.arpNote ? c.fastReleaseRate : c.releaseRate;
        const bool glideOn = s.glide > 0.001f;
        const double glideRate = c.glideRate;
        const double note = v.note;
        const double hz = c.lfoHz;
        const bool lfoRuns = std::isfinite (hz);
        const double lfoStep = hz * c.invRate;
        const bool lfoOn = s.lfoDepth > 0.001f;
        const double lfoDepth = s.lfoDepth;
        const bool lfoPitch = s.lfoTarget == 0;
        const bool lfoLevel = s.lfoTarget == 2;
        // Together with 0.5 * lfo this swings the gain between 1 - depth and 1, so the LFO dips
        // the level and does not boost it.
        const double lfoGainBase = 1.0 - 0.5 * lfoDepth;
        const double root = s.root;
        const double tune = s.tune;
        // rootCents is subtracted, like root: a sample marked 10 cents sharp plays 10 cents lower.
        const double cents = (s.fine - s.rootCents) * 0.01;
        const double rateRatio = c.rateRatio;
        const double log2RateRatio = c.log2RateRatio;
        const int levelCount = levels.count;
        const double invFade = c.invFade;
        const bool crossfadeForward = loop && w > 0.0 && ! reverse && ! bounce;
        const bool crossfadeBack = loop && w > 0.0 && reverse && ! bounce;
        // Setting 0.5 with note velocity 0.5 gives 0.75; setting 0 ignores velocity.
        const float velocityGain = 1.0f - s.velocity * (1.0f - v.velocity);

        // Tone: soft notes through two one-pole low-passes.
        const bool toneOn = s.tone > 0.001f && v.velocity < 0.999f;
        if (toneOn && (s.tone != v.toneFor || v.velocity != v.toneVelocityFor || rate != v.toneRateFor))
        {
            // Tone 1 at a velocity near 0 comes down five octaves, to about 560 Hz. The first
            // bound keeps the cutoff below half the output rate.
            const double cutoff = juce::jmin (0.45 * rate, 18000.0 * std::exp2 (-5.0 * s.tone * (1.0 - v.velocity)));
            v.toneCoefficient = (float) (1.0 - std::exp (-twoPi * cutoff / rate));
            v.toneFor = s.tone;
            v.toneVelocityFor = v.velocity;
            v.toneRateFor = rate;
        }
        const float toneA = v.toneCoefficient;

        float envelope = v.envelope;
        // A closed gate forces the release from whatever stage the voice was in, starting at its
        // current envelope.
        int stage = v.gate ? v.stage : 3;
        double position = v.position;
        bool backwards = v.backwards;
        double glidePitch = v.glidePitch;
        double lfoPhase = v.lfoPhase;
        double ratioFor = v.ratioFor;
        double ratio = v.ratio;
        float tone0 = v.toneState[0];
        float tone1 = v.toneState[1];
        double step = v.step;
        bool finished = false;

        // In chunks: first the voice's control path (envelope, play mode,
        // glide, LFO, pitch) frame by frame, then the reads, tone and output
        // of the chunk, whose frames no longer depend on each other's reads.
        constexpr int chunk = 64;
        double readAt[chunk];
        double levelAt[chunk];
        double blendAt[chunk];
        double blendMix[chunk];
        bool blendOn[chunk] {};
        float fadeAt[chunk];
        float gainAt[chunk] {};
        float readOut[chunk];

        // A voice that ends inside a chunk leaves count short; the frames before that point are
        // still read and added below.
        for (int done = 0; done < n && ! finished; done += chunk)
        {
            const int want = juce::jmin (chunk, n - done);
            int count = 0;
            bool anyBlend = false;
            for (; count < want; ++count)
            {
                const int f = done + count;

                // 1. Envelope.
                switch (stage)
                {
                    case 0:
                        envelope += (1.0f - envelope) * attackRate;
                        // The curve approaches 1 without arriving, so 0.98 counts as the top.
                        if (envelope >= 0.98f)
                            stage = 1;
                        break;
                    case 1:
                        envelope += (sustain - envelope) * decayRate;
                        if (std::abs (envelope - sustain) <= 0.02f)
                            stage = 2;
                        break;
                    case 2:
                        // Same motion as the decay, so a sustain setting moved during a held note
                        // is followed smoothly.
                        envelope += (sustain - envelope) * decayRate;
                        break;
                    default:
                        envelope -= envelope * releaseRate;
                        // About -60 dB; the voice ends before this frame is recorded, so it adds
                        // nothing.
                        if (envelope < 0.001f)
                            finished = true;
                        break;
                }
                if (finished)
                    break;

                // 2. Start. Whether the voice has started is told by its
                // step, which every rendered frame sets and which is never 0
                // once it has: a backwards pass runs below position 0 on its
                // way out, so the position cannot tell.
                if (step == 0.0)
                {
                    // Bounce sets off forwards even when reverse is on.
                    backwards = reverse && ! bounce;
                    position = backwards ? last : start;
                }

                // 3. Play mode.
                if (bounce)
                {
                    if (! backwards && position >= last)
                    {
                        backwards = true;
                        // The overshoot is reflected, not cut, which keeps the timing: with last
                        // 1000, position 1002.5 becomes 997.5. The bound holds if the step is
                        // longer than the range.
                        position = juce::jmax (last + (last - position), start);
                    }
                    if (backwards && position < start)
                    {
                        // Without loop, bounce is one trip there and back.
                        if (! loop)
                        {
                            finished = true;
                            break;
                        }
                        backwards = false;
                        position = juce::jmin (start + (start - position), last);
                    }
                }
                else if (reverse)
                {
                    if (position < start)
                    {
                        if (! loop)
                        {
                            finished = true;
                            break;
                        }
                        // Lands w before last because the crossfade has already played the final w
                        // frames; at position start its second read was exactly at last - w.
                        position = juce::jmax (position - start + last - w, start);
                    }
                }
                else
                {
                    if (position < start)
                        position = start;
                    if (position >= end)
                    {
                        if (! loop)
                        {
                            finished = true;
                            break;
                        }
                        // The mirror case: with start 0, end 1000 and w 100, position 1003 goes to
                        // 103, where the second read had got to. fmod handles steps longer than
                        // the loop.
                        position = start + w + std::fmod (position - end, juce::jmax (end - start - w, 1.0));
                    }
                }

                // 4. Glide.
                if (glidePitch < -500.0)
                    glidePitch = note;
                if (glideOn)
                    glidePitch += (note - glidePitch) * glideRate;
                else
                    glidePitch = note;

                // 5. LFO.
                if (lfoRuns)
                {
                    lfoPhase += lfoStep;
                    // Subtracting the floor brings a phase of several turns, or a negative one,
                    // back in a single step.
                    if (lfoPhase >= 1.0 || lfoPhase < 0.0)
                        lfoPhase -= std::floor (lfoPhase);
                }
                const double lfo = lfoOn ? lfoDepth * sinOfPhase (lfoPhase) : 0.0;

                // 6. Pitch. The wheels' pitch (key voices only) joins the
                // voice's own, so one power of two gives the ratio and the
                // level is its logarithm.
                const double own = glidePitch - root + tune + cents;
                // The power is worked out again only when the voice's own pitch moves, as in a
                // glide; modulation goes through the cheaper ratio below.
                if (own != ratioFor)
                {
                    ratioFor = own;
                    ratio = std::exp2 (own / 12.0);
                }
                // Indexed by the frame within the whole span, not within the chunk.
                double modulation = wheel != nullptr ? wheel[f] : c.wheelSemitones;
                // At most two semitones either way at full depth.
                if (lfoPitch)
                    modulation += 2.0 * lfo;
                const double semitones = own + modulation;
                const double frameStep = rateRatio * (modulation != 0.0 ? ratio * smallPitchRatio (modulation) : ratio);

                // 7. The read's position and level: through the half-rate
                // levels for steps above one frame.
                readAt[count] = position;
                // The logarithm of frameStep, got by adding: equal rates and 12 semitones up give
                // a step of 2 and level 1. Steps of one frame or less stay at level 0, as they
                // push nothing above the output's range.
                levelAt[count] = (frameStep > 1.0 && levelCount > 0)
                                     ? juce::jlimit (0.0, (double) levelCount, log2RateRatio + semitones * (1.0 / 12.0))
                                     : 0.0;

                // 8. Loop crossfade: a second read and its share.
                blendOn[count] = false;
                if (crossfadeForward && position >= end - w)
                {
                    blendOn[count] = anyBlend = true;
                    // With end 1000, w 100 and start 0, position 950 mixes in half of the read at
                    // 50. At the end the share is 1 and the read is at start + w, so the wrap is
                    // not heard as a jump.
                    blendMix[count] = (position - (end - w)) / w;
                    blendAt[count] = position - (end - w) + start;
                }
                else if (crossfadeBack && position < start + w)
                {
                    blendOn[count] = anyBlend = true;
                    blendMix[count] = (start + w - position) / w;
                    // Runs the other way: the share grows from 0 at start + w to 1 at start, while
                    // this read falls from last to last - w.
                    blendAt[count] = last - (start + w - position);
                }

                // 9. End fade.
                const bool movingBack = bounce ? backwards : reverse;
                fadeAt[count] = 1.0f;
                // The forward leg of a bounce is left out, because it turns round at last and does
                // not end there.
                if (! loop && ! (bounce && ! backwards))
                {
                    const double d = movingBack ? position - start : end - position;
                    fadeAt[count] = (float) juce::jlimit (0.0, 1.0, d * invFade);
                }

                // 11. Gain and advance.
                float gain = envelope * velocityGain;
                if (lfoLevel)
                    gain *= (float) (lfoGainBase + 0.5 * lfo);
                gainAt[count] = gain;

                // Advanced after the frame is recorded, so the stored position is that of the next
                // frame. The sign follows the direction of travel.
                step = movingBack ? -frameStep : frameStep;
                position += step;
            }

            float* out = acc + done;
            for (int k = 0; k < count; ++k)
                readOut[k] = readBlendedView (levels, levelAt[k], readAt[k]);

            if (anyBlend)
                for (int k = 0; k < count; ++k)
                    if (blendOn[k])
                    {
                        const double mix = blendMix[k];
                        // Both reads use the same level, as they move at the same step.
                        const float other = readBlendedView (levels, levelAt[k], blendAt[k]);
                        readOut[k] = (float) (readOut[k] * (1.0 - mix) + other * mix);
                    }

            if (! loop)
                for (int k = 0; k < count; ++k)
                    readOut[k] *= fadeAt[k];

            // 10. Tone, then the gain.
            if (toneOn)
            {
                // Filtered before the gain, so the low-pass does not smear the envelope or the
                // LFO's level changes.
                float a0 = tone0;
                float a1 = tone1;
                for (int k = 0; k < count; ++k)
                {
                    a0 += toneA * (readOut[k] - a0);
                    a1 += toneA * (a0 - a1);
                    out[k] += a1 * gainAt[k];
                }
                tone0 = a0;
                tone1 = a1;
            }
            else
            {
                for (int k = 0; k < count; ++k)
                    out[k] += readOut[k] * gainAt[k];
            }
        }

        // Stored back for a finished voice too; after that the cleared active flag keeps
        // sumVoiceSpan from rendering it.
        v.envelope = envelope;
        v.stage = stage;
        v.position = position;
        v.backwards = backwards;
        v.glidePitch = glidePitch;
        v.lfoPhase = lfoPhase;
        v.ratioFor = ratioFor;
        v.ratio = ratio;
        v.toneState[0] = tone0;
        v.toneState[1] = tone1;
        v.step = step;
        if (finished)
            v.active = false;
    }
}

// Renders one source's voices into out, replacing what was there. It takes no lock itself: the
// caller must hold the one guarding sample and settings for the whole call.
void SamplePiano::renderSpan (std::uint8_t source, double rate, const double* wheel, float* out, int n)
{
    if (sample == nullptr || sample->getNumSamples() < 2 || sampleRate < 1000.0 || ! (rate >= 1000.0))
    {
        // Silence is written out, as the buffer would otherwise keep its old contents.
        std::fill (out, out + n, 0.0f);
        return;
    }

    // The settings cannot change while the lock is held, so the span reads
    // them in place; the coefficients are made again only when their inputs
    // changed.
    const Settings& s = settings;
    const int frames = sample->getNumSamples();
    // The settings built into the cached coefficients. The LFO rate also depends on settings and
    // on the tempo, so it is refreshed below for each span.
    const float from[6] = { s.attack, s.decay, s.release, s.glide, s.start, s.end };
    if (frames != cachedFrames || sampleRate != cachedSrcRate || rate != cachedRate
        || ! std::equal (std::begin (from), std::end (from), std::begin (cachedFrom)))
    {
        cachedCoefficients = makeCoefficients (s, frames, sampleRate, rate);
        std::copy (std::begin (from), std::end (from), std::begin (cachedFrom));
        cachedFrames = frames;
        cachedSrcRate = sampleRate;
        cachedRate = rate;
    }

    // A copy, so that the values set for this span stay out of the cache.
    auto c = cachedCoefficients;
    c.wheelSemitones = 0.0;
    c.tempo = tempo.load (std::memory_order_relaxed);
    c.lfoHz = lfoHzFor (s, c.tempo);

    sumVoiceSpan (voices.data(), numVoices, source, s, *sample, mipLevels, c, sampleRate, rate,
                  source == keysSource ? wheel : nullptr, out, n);

    // Applied after the soft clip, so turning the level down doesn't change how hard the summed
    // voices are clipped. The second factor is for the keys alone.
    const float gain = juce::jlimit (0.0f, 1.0f, s.level) * (source == keysSource ? level.load (std::memory_order_relaxed) : 1.0f);
    for (int f = 0; f < n; ++f)
        out[f] = softClip (out[f]) * gain;
}

float SamplePiano::renderFrame (std::uint8_t source, double rate)
{
    float y = 0.0f;
    // A one-frame span, with the current key pitch serving as a one-element wheel array.
    renderSpan (source, rate, &keyPitchSemitones, &y, 1);
    return y;
}

// Overwrites out with the sum of the active voices of one source; a negative source takes them
// all. The levels are looked up once and shared by the voices.
void SamplePiano::sumVoiceSpan (Voice* pool, int count, int source, const Settings& s, const SampleBuffer& smp,
                                const MipLevels& levels, const FrameCoefficients& c, double srcRate, double rate,
                                const double* wheel, float* out, int n)
{
    std::fill (out, out + n, 0.0f);
    const auto read = makeReadLevels (smp, levels);
    for (int i = 0; i < count; ++i)
        if (pool[i].active && (source < 0 || pool[i].source == source))
            renderVoiceSpan (pool[i], s, read, c, srcRate, rate, wheel, out, n);
}

float SamplePiano::sumVoices (Voice* pool, int count, int source, const Settings& s, const SampleBuffer& smp,
                              const MipLevels& levels, const FrameCoefficients& c, double srcRate, double rate)
{
    float sum = 0.0f;
    // The plain sum of one frame, without soft clip or level. The null wheel makes the voices use
    // c.wheelSemitones.
    sumVoiceSpan (pool, count, source, s, smp, levels, c, srcRate, rate, nullptr, &sum, 1);
    return sum;
}

// Advances the voice by one frame without looking at its active flag or source, so the caller
// decides whether it should sound.
float SamplePiano::renderVoice (Voice& v, const Settings& s, const SampleBuffer& smp, const MipLevels& levels,
                                const FrameCoefficients& c, double srcRate, double rate)
{
    float out = 0.0f;
    renderVoiceSpan (v, s, makeReadLevels (smp, levels), c, srcRate, rate, nullptr, &out, 1);
    return out;
}

// Reads a single level without blending; position is in full-rate frames whatever the level.
float SamplePiano::readSample (const SampleBuffer& smp, const MipLevels& levels, int level, double position)
{
    double scale = 1.0;
    const auto* buf = levelBuffer (smp, levels, level, scale);
    return readBuffer (*buf, position * scale);
}

// Builds each copy by filtering the one before it and keeping every second frame, so fast playback
// can read a level whose high content is already gone.
SamplePiano::MipLevels SamplePiano::buildMipLevels (const SampleBuffer& smp)
{
    // A 31-tap half-band low-pass with a Blackman window, normalised to unit gain.
    double h[31];
    double total = 0.0;
    for (int m = 0; m < 31; ++m)
    {
        const int n = m - 15;
        // The ideal filter cutting at a quarter of the sample rate, half of what the input holds,
        // since the copy has half the frames.
        const double ideal = n == 0 ? 0.5 : std::sin (n * juce::MathConstants<double>::halfPi) / (n * juce::MathConstants<double>::pi);
        const double window = 0.42 - 0.5 * std::cos (twoPi * m / 30.0) + 0.08 * std::cos (2.0 * twoPi * m / 30.0);
        h[m] = ideal * window;
        total += h[m];
    }
    // With the taps summing to 1, a constant signal keeps its level through the copies and
    // blending between levels doesn't change loudness.
    for (auto& tap : h)
        tap /= total;

    MipLevels levels;
    const SampleBuffer* current = &smp;

    // The channels' mean: what every read returns, and what the copies filter.
    if (smp.getNumChannels() > 1)
    {
        const int frames = smp.getNumSamples();
        const int channels = smp.getNumChannels();
        auto mono = std::make_shared<SampleBuffer> (1, frames);
        float* out = mono->getWritePointer (0);
        for (int i = 0; i < frames; ++i)
        {
            float sum = 0.0f;
            for (int ch = 0; ch < channels; ++ch)
                sum += smp.getSample (ch, i);
            out[i] = sum / (float) channels;
        }
        levels.mono = mono;
        current = mono.get();
    }

    // 1000 frames give copies of 500 and 250 and then stop. A sample of 255 frames or fewer gets
    // none and is read at full rate for any step.
    while (current->getNumSamples() > 255 && levels.count < maxMipLevels)
    {
        const int frames = current->getNumSamples();
        const int half = frames / 2;
        auto next = std::make_shared<SampleBuffer> (current->getNumChannels(), half);
        for (int ch = 0; ch < current->getNumChannels(); ++ch)
        {
            const float* in = current->getReadPointer (ch);
            float* out = next->getWritePointer (ch);
            for (int j = 0; j < half; ++j)
            {
                double acc = 0.0;
                // The index of the first tap; tap 15 falls on frame 2 * j. Output j thus lines up
                // with input 2 * j, which is why a position needs scaling only, with no delay to
                // correct.
                const int centre = 2 * j - 15;
                if (centre >= 0 && centre + 30 < frames)
                {
                    for (int m = 0; m < 31; ++m)
                        acc += h[m] * in[centre + m];
                }
                else
                {
                    // Near the ends the first or last frame is repeated, so the copy does not fade
                    // towards zero there.
                    for (int m = 0; m < 31; ++m)
                        acc += h[m] * in[juce::jlimit (0, frames - 1, centre + m)];
                }
                out[j] = (float) acc;
            }
        }
        // levels holds the copy, so the bare pointer in current stays valid after next goes out of
        // scope.
        levels.copies[(size_t) levels.count++] = next;
        current = next.get();
    }
    return levels;
}
