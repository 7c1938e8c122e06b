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
    [[gnu::always_inline]] inline float renderVoiceInline (SamplePiano::Voice& v, const SamplePiano::Settings& s,
                                                            const SamplePiano::SampleBuffer& smp, const SamplePiano::MipLevels& levels,
                                                            const SamplePiano::FrameCoefficients& c, double srcRate, double rate);
}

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
        if (i >= EffectDsp::SineTable::size)
            i = EffectDsp::SineTable::size - 1;
        if (i < 0)
            i = 0;
        const double frac = pos - i;
        const double* values = EffectDsp::sineTable.values;
        return values[i] + frac * (values[i + 1] - values[i]);
    }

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
        const bool inside = i >= 1 && i + 2 < frames;

        float sum = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = buf.getReadPointer (ch);
            if (t == 0.0f)
            {
                sum += x[i];
                continue;
            }
            const float xm1 = inside ? x[i - 1] : x[juce::jmax (i - 1, 0)];
            const float x0 = x[i];
            const float x1 = inside ? x[i + 1] : x[juce::jmin (i + 1, frames - 1)];
            const float x2 = inside ? x[i + 2] : x[juce::jmin (i + 2, frames - 1)];
            sum += x0 + t * ((x1 - xm1) * 0.5f
                             + t * ((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2)
                                    + t * ((x2 - xm1) * 0.5f + (x0 - x1) * 1.5f)));
        }
        return channels == 1 ? sum : sum / (float) channels;
    }

    // The read through the half-rate levels: level may have a fraction, which
    // blends the two levels around it.
    inline float readBlended (const SamplePiano::SampleBuffer& smp, const SamplePiano::MipLevels& levels,
                              double levelPos, double position) noexcept
    {
        const int lower = (int) levelPos;
        const double frac = levelPos - lower;
        double scale = 1.0;
        const auto* buf = levelBuffer (smp, levels, lower, scale);
        float out = readBuffer (*buf, position * scale);
        if (frac > 0.001 && lower + 1 <= levels.count)
        {
            buf = levelBuffer (smp, levels, lower + 1, scale);
            const float upper = readBuffer (*buf, position * scale);
            out += (float) ((upper - out) * frac);
        }
        return out;
    }
}

float SamplePiano::softClip (float s)
{
    const float a = std::abs (s);
    if (a <= 0.8f)
        return s;
    const float shaped = 0.8f + 0.25f * std::tanh (4.0f * (a - 0.8f));
    return s < 0.0f ? -shaped : shaped;
}

SamplePiano::FrameCoefficients SamplePiano::makeCoefficients (const Settings& s, int frames, double srcRate, double rate)
{
    FrameCoefficients c;
    c.attackRate = rateFromTime (rate, juce::jmax (0.001, (double) s.attack));
    c.decayRate = rateFromTime (rate, juce::jmax (0.001, (double) s.decay));
    c.releaseRate = rateFromTime (rate, juce::jmax (0.001, (double) s.release));
    c.fastReleaseRate = rateFromTime (rate, 0.008);
    c.glideRate = s.glide > 0.001f ? rateFromTime (rate, s.glide * 0.3) : 1.0f;
    c.startPos = juce::jmax (frames - 1, 0) * (double) s.start;
    c.endPos = juce::jlimit (juce::jmin (c.startPos + 1.0, (double) frames), (double) frames, frames * (double) s.end);
    c.log2RateRatio = std::log2 (srcRate / rate);
    c.rateRatio = srcRate / rate;
    c.invRate = 1.0 / rate;
    c.invFade = 1.0 / juce::jmax (srcRate * 0.003, 1.0);
    c.lfoHz = lfoHzFor (s, c.tempo);
    return c;
}

double SamplePiano::lfoHzFor (const Settings& s, double tempo)
{
    if (! s.lfoSync)
        return s.lfoRate;

    if (! std::isfinite (tempo) || tempo <= 0.0)
        tempo = 120.0;
    tempo = juce::jlimit (20.0, 300.0, tempo);
    const double pos = std::isfinite (s.lfoRatePosition) ? juce::jmin ((double) s.lfoRatePosition, 1.0) : 0.5;
    const int index = juce::jlimit (0, 8, (int) std::nearbyint (pos * 8.0));
    return 1.0 / (syncBeats[index] * 60.0 / tempo);
}

float SamplePiano::renderFrame (std::uint8_t source, double rate)
{
    if (sample == nullptr || sample->getNumSamples() < 2 || sampleRate < 1000.0 || ! (rate >= 1000.0))
        return 0.0f;

    // The settings cannot change while the lock is held, so the frame reads
    // them in place; the coefficients are made again only when their inputs
    // changed.
    const Settings& s = settings;
    const int frames = sample->getNumSamples();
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

    auto c = cachedCoefficients;
    c.wheelSemitones = source == keysSource ? keyPitchSemitones : 0.0;
    c.tempo = tempo.load (std::memory_order_relaxed);
    c.lfoHz = lfoHzFor (s, c.tempo);

    const float sum = sumVoices (voices.data(), numVoices, source, s, *sample, mipLevels, c, sampleRate, rate);

    const float gain = juce::jlimit (0.0f, 1.0f, s.level) * (source == keysSource ? level.load (std::memory_order_relaxed) : 1.0f);
    return softClip (sum) * gain;
}

float SamplePiano::sumVoices (Voice* pool, int count, int source, const Settings& s, const SampleBuffer& smp,
                               const MipLevels& levels, const FrameCoefficients& c, double srcRate, double rate)
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        if (pool[i].active && (source < 0 || pool[i].source == source))
            sum += renderVoiceInline (pool[i], s, smp, levels, c, srcRate, rate);
    return sum;
}

float SamplePiano::renderVoice (Voice& v, const Settings& s, const SampleBuffer& smp, const MipLevels& levels,
                                const FrameCoefficients& c, double srcRate, double rate)
{
    return renderVoiceInline (v, s, smp, levels, c, srcRate, rate);
}

namespace
{
[[gnu::always_inline]] inline float renderVoiceInline (SamplePiano::Voice& v, const SamplePiano::Settings& s,
                                                        const SamplePiano::SampleBuffer& smp, const SamplePiano::MipLevels& levels,
                                                        const SamplePiano::FrameCoefficients& c, double srcRate, double rate)
{
    using Voice = SamplePiano::Voice;
    // 1. Envelope.
    if (! v.gate)
        v.stage = 3;

    switch (v.stage)
    {
        case 0:
            v.envelope += (1.0f - v.envelope) * c.attackRate;
            if (v.envelope >= 0.98f)
                v.stage = 1;
            break;
        case 1:
            v.envelope += (s.sustain - v.envelope) * c.decayRate;
            if (std::abs (v.envelope - s.sustain) <= 0.02f)
                v.stage = 2;
            break;
        case 2:
            v.envelope += (s.sustain - v.envelope) * c.decayRate;
            break;
        default:
            v.envelope -= v.envelope * (v.arpNote ? c.fastReleaseRate : c.releaseRate);
            if (v.envelope < 0.001f)
            {
                v.active = false;
                return 0.0f;
            }
            break;
    }

    const double start = c.startPos;
    const double end = c.endPos;
    const double last = end - 1.0;
    const double span = end - start;
    const double w = span > 64.0 ? juce::jmin (span * 0.25, srcRate * 0.012) : 0.0;

    // 2. Start.
    if (v.position < 0.0)
    {
        if (s.reverse && ! s.bounce)
        {
            v.position = last;
            v.backwards = true;
        }
        else
        {
            v.position = start;
            v.backwards = false;
        }
    }

    // 3. Play mode.
    auto finish = [&v]
    {
        v.active = false;
        return 0.0f;
    };

    if (s.bounce)
    {
        if (! v.backwards && v.position >= last)
        {
            v.backwards = true;
            v.position = juce::jmax (last + (last - v.position), start);
        }
        if (v.backwards && v.position < start)
        {
            if (! s.loop)
                return finish();
            v.backwards = false;
            v.position = juce::jmin (start + (start - v.position), last);
        }
    }
    else if (s.reverse)
    {
        if (v.position < start)
        {
            if (! s.loop)
                return finish();
            v.position = juce::jmax (v.position - start + last - w, start);
        }
    }
    else
    {
        if (v.position < start)
            v.position = start;
        if (v.position >= end)
        {
            if (! s.loop)
                return finish();
            v.position = start + w + std::fmod (v.position - end, juce::jmax (end - start - w, 1.0));
        }
    }

    // 4. Glide.
    if (v.glidePitch < -500.0)
        v.glidePitch = v.note;
    if (s.glide > 0.001f)
        v.glidePitch += (v.note - v.glidePitch) * c.glideRate;
    else
        v.glidePitch = v.note;

    // 5. LFO.
    const double hz = c.lfoHz;
    if (std::isfinite (hz))
    {
        v.lfoPhase += hz * c.invRate;
        if (v.lfoPhase >= 1.0 || v.lfoPhase < 0.0)
            v.lfoPhase -= std::floor (v.lfoPhase);
    }
    const double lfo = s.lfoDepth > 0.001f ? s.lfoDepth * sinOfPhase (v.lfoPhase) : 0.0;

    // 6. Pitch.
    // The wheels' pitch (key voices only) joins the voice's own, so one
    // power of two gives the ratio and the level is its logarithm.
    const double own = v.glidePitch - s.root + s.tune + (s.fine - s.rootCents) * 0.01;
    if (own != v.ratioFor)
    {
        v.ratioFor = own;
        v.ratio = std::exp2 (own / 12.0);
    }
    double modulation = c.wheelSemitones;
    if (s.lfoTarget == 0)
        modulation += 2.0 * lfo;
    const double semitones = own + modulation;
    const double step = c.rateRatio * (modulation != 0.0 ? v.ratio * smallPitchRatio (modulation) : v.ratio);

    // 7. Read, through the half-rate levels for steps above one frame.
    const double levelPos = (step > 1.0 && levels.count > 0)
                                ? juce::jlimit (0.0, (double) levels.count, c.log2RateRatio + semitones * (1.0 / 12.0))
                                : 0.0;
    float out = readBlended (smp, levels, levelPos, v.position);

    // 8. Loop crossfade.
    if (s.loop && w > 0.0)
    {
        if (! s.reverse && ! s.bounce && v.position >= end - w)
        {
            const double n = (v.position - (end - w)) / w;
            const float head = readBlended (smp, levels, levelPos, v.position - (end - w) + start);
            out = (float) (out * (1.0 - n) + head * n);
        }
        else if (s.reverse && ! s.bounce && v.position < start + w)
        {
            const double n = (start + w - v.position) / w;
            const float tail = readBlended (smp, levels, levelPos, last - (start + w - v.position));
            out = (float) (out * (1.0 - n) + tail * n);
        }
    }

    // 9. End fade.
    const bool movingBack = s.bounce ? v.backwards : s.reverse;
    if (! s.loop && ! (s.bounce && ! v.backwards))
    {
        const double d = movingBack ? v.position - start : end - v.position;
        out *= (float) juce::jlimit (0.0, 1.0, d * c.invFade);
    }

    // 10. Tone: soft notes through two one-pole low-passes.
    if (s.tone > 0.001f && v.velocity < 0.999f)
    {
        if (s.tone != v.toneFor || v.velocity != v.toneVelocityFor || rate != v.toneRateFor)
        {
            const double cutoff = juce::jmin (0.45 * rate, 18000.0 * std::exp2 (-5.0 * s.tone * (1.0 - v.velocity)));
            v.toneCoefficient = (float) (1.0 - std::exp (-twoPi * cutoff / rate));
            v.toneFor = s.tone;
            v.toneVelocityFor = v.velocity;
            v.toneRateFor = rate;
        }
        const float a = v.toneCoefficient;
        v.toneState[0] += a * (out - v.toneState[0]);
        v.toneState[1] += a * (v.toneState[0] - v.toneState[1]);
        out = v.toneState[1];
    }

    // 11. Output and advance.
    float gain = v.envelope * (1.0f - s.velocity * (1.0f - v.velocity));
    if (s.lfoTarget == 2)
        gain *= (float) (1.0 - 0.5 * s.lfoDepth + 0.5 * lfo);

    v.step = movingBack ? -step : step;
    v.position += v.step;
    return out * gain;
}

}

float SamplePiano::readSample (const SampleBuffer& smp, const MipLevels& levels, int level, double position)
{
    double scale = 1.0;
    const auto* buf = levelBuffer (smp, levels, level, scale);
    return readBuffer (*buf, position * scale);
}

SamplePiano::MipLevels SamplePiano::buildMipLevels (const SampleBuffer& smp)
{
    // A 31-tap half-band low-pass with a Blackman window, normalised to unit gain.
    double h[31];
    double total = 0.0;
    for (int m = 0; m < 31; ++m)
    {
        const int n = m - 15;
        const double ideal = n == 0 ? 0.5 : std::sin (n * juce::MathConstants<double>::halfPi) / (n * juce::MathConstants<double>::pi);
        const double window = 0.42 - 0.5 * std::cos (twoPi * m / 30.0) + 0.08 * std::cos (2.0 * twoPi * m / 30.0);
        h[m] = ideal * window;
        total += h[m];
    }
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
                const int centre = 2 * j - 15;
                if (centre >= 0 && centre + 30 < frames)
                {
                    for (int m = 0; m < 31; ++m)
                        acc += h[m] * in[centre + m];
                }
                else
                {
                    for (int m = 0; m < 31; ++m)
                        acc += h[m] * in[juce::jlimit (0, frames - 1, centre + m)];
                }
                out[j] = (float) acc;
            }
        }
        levels.copies[(size_t) levels.count++] = next;
        current = next.get();
    }
    return levels;
}
