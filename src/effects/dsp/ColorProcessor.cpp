/*
 * Colours a block in place through up to four stages in a fixed order, amp, tape, exciter and
 * crush, with an optional drive ahead of them. prepare sizes the tape lines and has to come before
 * process, which otherwise returns at once. The amp, tape and exciter methods redesign their
 * filters from the settings at the start of a call, then run on memories kept in the object, so
 * consecutive blocks join without a break. Silent input takes shortcuts that skip samples whose
 * processing would change nothing. After the stages the state is checked, and a non-finite value
 * clears it.
 */
#include "effects/dsp/ColorProcessor.h"

#include <array>
#include <cstring>
#include "effects/dsp/DspCommon.h"

#include <cmath>
#include <immintrin.h>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    // As the Q of the high and low passes this gives a Butterworth response: no bump at the
    // corner, which lies 3 dB down.
    constexpr double invSqrt2 = 0.70710678118654752440;

    using Section = ColorProcessor::Section;

    // Designs keep their frequency below Nyquist so that very low device
    // rates still give stable sections.
    double designW0 (double f, double rate) noexcept
    {
        return 2.0 * pi * std::clamp (f, 1.0, 0.45 * rate) / rate;
    }

    // Divides by a0 so that tick needs no division. The memories z1 and z2 are left alone, which
    // lets a running filter be redesigned between blocks without a jump to silence.
    void setNormalised (Section& s, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
    {
        s.b0 = b0 / a0;
        s.b1 = b1 / a0;
        s.b2 = b2 / a0;
        s.a1 = a1 / a0;
        s.a2 = a2 / a0;
    }

    void highPass (Section& s, double f, double q, double rate) noexcept
    {
        const double w = designW0 (f, rate), cw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        setNormalised (s, (1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
    }

    void lowPass (Section& s, double f, double q, double rate) noexcept
    {
        const double w = designW0 (f, rate), cw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        setNormalised (s, (1.0 - cw) / 2.0, 1.0 - cw, (1.0 - cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
    }

    void peaking (Section& s, double f, double q, double gainDb, double rate) noexcept
    {
        const double w = designW0 (f, rate), cw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        // The square root of the linear gain, because the numerator gains A and the denominator
        // loses it: at the centre the two multiply to A squared. For 12 dB A is about 2 and the
        // centre gain about 4. At 0 dB A is 1, both sides are equal and the section passes its
        // input through.
        const double A = std::pow (10.0, gainDb / 40.0);
        setNormalised (s, 1.0 + alpha * A, -2.0 * cw, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cw, 1.0 - alpha / A);
    }

    // The gain is A squared, the full gainDb, towards zero frequency and 1 towards Nyquist.
    void lowShelf (Section& s, double f, double gainDb, double rate) noexcept
    {
        // This is the shelf alpha for a slope of 1, where the term that depends on the gain drops
        // out.
        const double w = designW0 (f, rate), cw = std::cos (w), alpha = std::sin (w) / std::sqrt (2.0);
        const double A = std::pow (10.0, gainDb / 40.0), beta = 2.0 * std::sqrt (A) * alpha;
        setNormalised (s,
                       A * ((A + 1) - (A - 1) * cw + beta),
                       2 * A * ((A - 1) - (A + 1) * cw),
                       A * ((A + 1) - (A - 1) * cw - beta),
                       (A + 1) + (A - 1) * cw + beta,
                       -2 * ((A - 1) + (A + 1) * cw),
                       (A + 1) + (A - 1) * cw - beta);
    }

    // The mirror image of lowShelf: the signs of the cosine terms are swapped, so the full gain
    // lies towards Nyquist and zero frequency passes at 1.
    void highShelf (Section& s, double f, double gainDb, double rate) noexcept
    {
        const double w = designW0 (f, rate), cw = std::cos (w), alpha = std::sin (w) / std::sqrt (2.0);
        const double A = std::pow (10.0, gainDb / 40.0), beta = 2.0 * std::sqrt (A) * alpha;
        setNormalised (s,
                       A * ((A + 1) + (A - 1) * cw + beta),
                       -2 * A * ((A - 1) + (A + 1) * cw),
                       A * ((A + 1) + (A - 1) * cw - beta),
                       (A + 1) - (A - 1) * cw + beta,
                       2 * ((A - 1) - (A + 1) * cw),
                       (A + 1) - (A - 1) * cw - beta);
    }

    struct Cabinet
    {
        double highPass, lowPass, presenceHz, presenceDb, lowHz, lowDb;
    };

    // Indexed by the ampCabinet setting. Row 0 stands for no cabinet and must stay unread, as its
    // zero frequencies describe no filter; processAmp skips the cabinet sections for it. Row 1 has
    // a lowDb of 0, so its low peak passes the signal unchanged.
    constexpr Cabinet cabinets[5] = {
        { 0, 0, 0, 0, 0, 0 },
        { 150, 3800, 2200, 5, 200, 0 },
        { 90, 4800, 1800, 4, 140, 1 },
        { 80, 5200, 1600, 3, 120, 2.5 },
        { 70, 5500, 1400, 3, 100, 4 },
    };

    float unit (float v, float fallback) noexcept
    {
        return (float) EffectDsp::clampTo (v, fallback, 0.0, 1.0);
    }

    // Looks at the memories alone: they feed back into later samples, while the coefficients are
    // written anew from the settings.
    bool sectionFinite (const Section& s) noexcept
    {
        return EffectDsp::allFinite (s.z1, 2) && EffectDsp::allFinite (s.z2, 2);
    }

    // One sample's step of the tape's wow and flutter phases.
    void stepTapePhases (double& wowPhase, double& flutterPhase, double wowStep, double flutterStep) noexcept
    {
        constexpr double twoPi = 2.0 * pi;
        wowPhase += wowStep;
        // One subtraction is enough because a step is a tiny part of a turn: at 48000 Hz the
        // flutter step is about 0.0009 radians. Wrapping keeps the phase small, so its precision
        // does not fade over a long run.
        if (wowPhase > twoPi)
            wowPhase -= twoPi;
        flutterPhase += flutterStep;
        if (flutterPhase > twoPi)
            flutterPhase -= twoPi;
    }
}

void ColorProcessor::prepare (double rate)
{
    sampleRate = EffectDsp::workingRate (rate);
    // Four milliseconds of line, 192 samples at 48000 Hz. The deepest modulation there reaches
    // back 1 + 72 + 5.76 = 78.76 samples, so the read stays well inside.
    tapeDelayLength = std::max ((int) std::ceil (0.004 * sampleRate), 16);
    for (auto& line : tapeDelay)
        line.assign ((size_t) tapeDelayLength, 0.0f);
    prepared = true;
    reset();
}

// Clears in place without allocating. Filter coefficients are kept, since the stages design them
// again before use.
void ColorProcessor::reset() noexcept
{
    for (auto* s : { &ampInput, &ampBass, &ampMid, &ampTreble, &cabinetHighPass, &cabinetLowPass,
                     &cabinetPresence, &cabinetLow, &tapeWarmth, &exciterBand, &exciterOut })
        s->clear();
    for (int ch = 0; ch < 2; ++ch)
        tapeLow1[ch] = tapeLow2[ch] = exciterEnvelope[ch] = 0.0f;
    crusher.reset();
    for (auto& line : tapeDelay)
        std::fill (line.begin(), line.end(), 0.0f);
    tapeWrite = 0;
    wowPhase = flutterPhase = 0.0;
}

// Covers the filters, roll-off, envelopes and both whole tape lines, so its cost grows with the
// line length. The crusher's state is not part of the check.
bool ColorProcessor::stateFinite() const noexcept
{
    for (auto* s : { &ampInput, &ampBass, &ampMid, &ampTreble, &cabinetHighPass, &cabinetLowPass,
                     &cabinetPresence, &cabinetLow, &tapeWarmth, &exciterBand, &exciterOut })
        if (! sectionFinite (*s))
            return false;
    if (! EffectDsp::allFinite (tapeLow1, 2) || ! EffectDsp::allFinite (tapeLow2, 2)
        || ! EffectDsp::allFinite (exciterEnvelope, 2))
        return false;
    for (auto& line : tapeDelay)
        if (! EffectDsp::allFinite (line.data(), (int) line.size()))
            return false;
    return true;
}

void ColorProcessor::process (juce::AudioBuffer<float>& buffer, int start, int count, const ColorSettings& s) noexcept
{
    const auto range = EffectDsp::clipRange (buffer, start, count);
    if (range.count < 1 || ! prepared || buffer.getNumChannels() < 1
        || ! (s.ampOn || s.tapeOn || s.exciterOn || s.crushOn))
        return;

    // Decaying filter memories would otherwise sink into denormal numbers, which can be very slow
    // to compute with.
    juce::ScopedNoDenormals noDenormals;
    // Amp, tape and exciter keep memories for two channels, so they must not be given more.
    const int channels = std::min (buffer.getNumChannels(), 2);
    // Silence through filters that hold still stays silence: such samples
    // are skipped (see EffectDsp::runOverSilence).
    if (s.ampOn)
        EffectDsp::runOverSilence (buffer, range.start, range.count, channels,
                                   [this] { return std::array<Section, 8> { ampInput, ampBass, ampMid, ampTreble, cabinetHighPass,
                                                                             cabinetLowPass, cabinetPresence, cabinetLow }; },
                                   [&] (int first, int n) { processAmp (buffer, first, n, channels, s); });
    // The tape has its own silence handling because its wow and flutter phases move on even when
    // nothing is heard; a snapshot containing them would differ after each sample.
    if (s.tapeOn)
        processTapeOverSilence (buffer, range.start, range.count, channels, s);
    if (s.exciterOn)
    {
        // The envelope belongs in the snapshot beside the filters: while it is still falling, the
        // exciter has not come to rest.
        struct ExciterState { Section band, out; float envelope[2]; };
        EffectDsp::runOverSilence (buffer, range.start, range.count, channels,
                                   [this] { return ExciterState { exciterBand, exciterOut, { exciterEnvelope[0], exciterEnvelope[1] } }; },
                                   [&] (int first, int n) { processExciter (buffer, first, n, channels, s); });
    }
    if (s.crushOn)
    {
        // A default-built settings object supplies the replacement for any value that is not
        // finite.
        const ColorSettings d;
        crusher.process (buffer, range.start, range.count, s.crushStyle, s.crushFilter,
                         EffectDsp::finiteOr (s.crushBits, d.crushBits), EffectDsp::finiteOr (s.crushRate, d.crushRate),
                         EffectDsp::finiteOr (s.crushTone, d.crushTone), EffectDsp::finiteOr (s.crushMix, d.crushMix),
                         sampleRate);
    }

    // One NaN in a recursive filter or the tape line would come back in later samples, so the
    // whole state is dropped before the next block.
    if (! stateFinite())
        reset();
}

// Signal path per sample: high pass, gain, waveshaper, three tone sections, optional cabinet, then
// the mix with the dry input. Mono runs through Section::tick, stereo through a two-lane version
// of the same sums; a change to one path has to be made in the other too.
void ColorProcessor::processAmp (juce::AudioBuffer<float>& buffer, int start, int count, int channels, const ColorSettings& s) noexcept
{
    const ColorSettings d;
    const double rate = sampleRate;
    const float gainKnob = unit (s.ampGain, d.ampGain);
    // Takes out the lows ahead of the waveshaper, where they would otherwise dominate the
    // distortion.
    highPass (ampInput, 90.0, invSqrt2, rate);
    // The tone knobs map 0 to 1 onto -12 to +12 dB, so 0.5 is flat: (0.75 - 0.5) * 24 gives +6 dB.
    lowShelf (ampBass, 120.0, (unit (s.ampBass, d.ampBass) - 0.5) * 24.0, rate);
    peaking (ampMid, 700.0, 0.8, (unit (s.ampMid, d.ampMid) - 0.5) * 24.0, rate);
    highShelf (ampTreble, 3200.0, (unit (s.ampTreble, d.ampTreble) - 0.5) * 24.0, rate);

    // Large values fall back to the last row. Zero and negative values fail the test for 1 below
    // and leave the cabinet out.
    const int cabinet = std::min (s.ampCabinet, 4);
    if (cabinet >= 1)
    {
        const auto& c = cabinets[cabinet];
        highPass (cabinetHighPass, c.highPass, invSqrt2, rate);
        lowPass (cabinetLowPass, c.lowPass, invSqrt2, rate);
        peaking (cabinetPresence, c.presenceHz, 1.0, c.presenceDb, rate);
        peaking (cabinetLow, c.lowHz, 0.9, c.lowDb, rate);
    }

    // The drive runs from 1 to 31. The output factor below divides by up to 2.5 to hold back the
    // loudness this adds: full gain at a level of 0 dB gives 1 / 2.5 = 0.4.
    const float p = 1.0f + 30.0f * gainKnob;
    // The cap limits the factor to 1000 before the gain compensation, so a huge level cannot
    // overflow. At -100 dB or less the wet part is fully muted.
    const float level = std::min (EffectDsp::finiteOr (s.ampLevel, d.ampLevel), 60.0f);
    const float o = level <= -100.0f ? 0.0f : (float) (std::pow (10.0, level / 20.0) / (1.0 + 1.5 * gainKnob));
    const float m = unit (s.ampMix, d.ampMix);

    // One channel's sample through the amp.
    const auto shapeAmp = [] (float v) { return v >= 0.0f ? std::tanh (v) : std::tanh (0.7f * v) / 0.7f * 0.9f; };
    // The value is rounded to float after each section from the shaper on. The stereo path copies
    // these roundings, so dropping one here would make the two paths differ. Only the first high
    // pass hands its result on in double.
    const auto amp = [&] (int ch, float x)
    {
        const double h = ampInput.tick (ch, x);
        float v = shapeAmp ((float) (p * h));
        v = (float) ampBass.tick (ch, v);
        v = (float) ampMid.tick (ch, v);
        v = (float) ampTreble.tick (ch, v);
        if (cabinet >= 1)
        {
            v = (float) cabinetHighPass.tick (ch, v);
            v = (float) cabinetLowPass.tick (ch, v);
            v = (float) cabinetPresence.tick (ch, v);
            v = (float) cabinetLow.tick (ch, v);
        }
        return x * (1.0f - m) + m * o * v;
    };

    float* left = buffer.getWritePointer (0, start);
    // Mono works directly on channel 0 of the stored sections, so there is nothing to write back.
    if (channels < 2)
    {
        for (int i = 0; i < count; ++i)
            left[i] = amp (0, left[i]);
        return;
    }

    // Both channels side by side, one in each lane, with the same
    // arithmetic per lane as the channel-by-channel form.
    struct Lanes
    {
        // The low lane is the left channel and the high lane the right, the same order as z1[0],
        // z1[1] in a Section, so one load or store moves both.
        __m128d b0, b1, b2, a1, a2, z1, z2;
        Section* section;

        __m128d tick (__m128d x) noexcept
        {
            const __m128d y = _mm_add_pd (_mm_mul_pd (b0, x), z1);
            // z1 takes the old z2, so it has to be updated before z2 is overwritten.
            z1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, x), _mm_mul_pd (a1, y)), z2);
            z2 = _mm_sub_pd (_mm_mul_pd (b2, x), _mm_mul_pd (a2, y));
            return y;
        }
        // A section's output as floats, back in doubles for the next one.
        __m128d tickRounded (__m128d x) noexcept { return _mm_cvtps_pd (_mm_cvtpd_ps (tick (x))); }
    };
    // Works on a copy of the memories and keeps the pointer, through which they are stored again
    // after the loop.
    const auto lanesOf = [] (Section& sec)
    {
        return Lanes { _mm_set1_pd (sec.b0), _mm_set1_pd (sec.b1), _mm_set1_pd (sec.b2), _mm_set1_pd (sec.a1),
                       _mm_set1_pd (sec.a2), _mm_loadu_pd (sec.z1), _mm_loadu_pd (sec.z2), &sec };
    };
    Lanes chain[8] = { lanesOf (ampInput), lanesOf (ampBass), lanesOf (ampMid), lanesOf (ampTreble),
                       lanesOf (cabinetHighPass), lanesOf (cabinetLowPass), lanesOf (cabinetPresence), lanesOf (cabinetLow) };
    // Without a cabinet the last four sections neither run nor get stored, so their memories stay
    // as they were.
    const int sections = cabinet >= 1 ? 8 : 4;
    const __m128d gain = _mm_set1_pd ((double) p);
    float* right = buffer.getWritePointer (1, start);
    for (int i = 0; i < count; ++i)
    {
        const float xl = left[i], xr = right[i];
        // Plain tick instead of tickRounded: the gain is applied to the double result, as in the
        // mono path.
        const __m128d h = chain[0].tick (_mm_cvtps_pd (_mm_setr_ps (xl, xr, 0.0f, 0.0f)));
        const __m128 driven = _mm_cvtpd_ps (_mm_mul_pd (gain, h));
        // The shaper uses the scalar tanh, so the two lanes are taken apart here and joined again
        // after it.
        alignas (16) float shaped[4];
        _mm_store_ps (shaped, driven);
        __m128d v = _mm_cvtps_pd (_mm_setr_ps (shapeAmp (shaped[0]), shapeAmp (shaped[1]), 0.0f, 0.0f));
        for (int k = 1; k < sections; ++k)
            v = chain[k].tickRounded (v);
        alignas (16) float out[4];
        _mm_store_ps (out, _mm_cvtpd_ps (v));
        left[i] = xl * (1.0f - m) + m * o * out[0];
        right[i] = xr * (1.0f - m) + m * o * out[1];
    }
    // Without this store the next block would start from the memories of the block before and
    // click.
    for (int k = 0; k < sections; ++k)
    {
        _mm_storeu_pd (chain[k].section->z1, chain[k].z1);
        _mm_storeu_pd (chain[k].section->z2, chain[k].z2);
    }
}

// Has to agree with the test in processTape. It tells the silence path whether the line is in use,
// and so whether its contents matter and its write position must move.
bool ColorProcessor::tapeModulated (const ColorSettings& s) const noexcept
{
    const double wowDepth = 0.0015 * unit (s.tapeAge, ColorSettings().tapeAge) * sampleRate;
    return wowDepth > 0.05 && tapeDelayLength >= 4
           && (int) tapeDelay[0].size() == tapeDelayLength && (int) tapeDelay[1].size() == tapeDelayLength;
}

// Adds the steps one at a time, since a single multiplication would round differently and leave
// phases other than those processTape reaches over the same samples.
void ColorProcessor::advanceTapeClock (int samples, bool modulated) noexcept
{
    const double wowStep = pi / sampleRate, flutterStep = 14.0 * pi / sampleRate;
    for (int i = 0; i < samples; ++i)
    {
        stepTapePhases (wowPhase, flutterPhase, wowStep, flutterStep);
    }
    // The position moves only when the line is in use, as in processTape. The sum is taken in 64
    // bits so that a long run cannot overflow it.
    if (modulated)
        tapeWrite = (int) (((juce::int64) tapeWrite + samples) % tapeDelayLength);
}

// Tries one sample for real. If that changes neither the filters nor the roll-off and gives +0,
// the remaining samples would do the same, so they are replaced by a step of the clock; otherwise
// they are processed normally.
void ColorProcessor::processTapeOverSilence (juce::AudioBuffer<float>& buffer, int start, int count, int channels,
                                             const ColorSettings& s) noexcept
{
    // Over +0 input with a line of +0 only, a sample that leaves the filters
    // and the roll-off as they were writes +0 and reads +0 wherever the
    // wow puts the read: the later samples only move the clock.
    const bool modulated = tapeModulated (s);
    // With fewer than two samples there is nothing to skip. Sound still inside a line in use also
    // rules the shortcut out, because the moving read position could reach it later.
    if (count < 2 || ! EffectDsp::silenceShortcuts.load (std::memory_order_relaxed)
        || ! EffectDsp::allPlusZero (buffer, start, count, channels)
        || (modulated && ! (EffectDsp::allPlusZero (tapeDelay[0].data(), tapeDelayLength)
                            && EffectDsp::allPlusZero (tapeDelay[1].data(), tapeDelayLength))))
    {
        processTape (buffer, start, count, channels, s);
        return;
    }
    // Nine doubles and four floats leave no padding bytes, which the comparison with memcmp relies
    // on. Section includes its coefficients, so a changed warmth setting counts as a difference
    // too.
    struct TapeState { Section warmth; float low1[2], low2[2]; };
    const auto snapshot = [this] { return TapeState { tapeWarmth, { tapeLow1[0], tapeLow1[1] }, { tapeLow2[0], tapeLow2[1] } }; };
    const auto before = snapshot();
    processTape (buffer, start, 1, channels, s);
    const auto after = snapshot();
    // The write position has already moved on, so the slot just written is one back: with a length
    // of 192 and a position of 0 it is 191. A bytewise comparison also tells -0 from +0.
    if (std::memcmp (&before, &after, sizeof (before)) == 0 && EffectDsp::allPlusZero (buffer, start, 1, channels)
        && (! modulated || (EffectDsp::isPlusZero (tapeDelay[0][(size_t) ((tapeWrite + tapeDelayLength - 1) % tapeDelayLength)])
                            && EffectDsp::isPlusZero (tapeDelay[1][(size_t) ((tapeWrite + tapeDelayLength - 1) % tapeDelayLength)]))))
    {
        advanceTapeClock (count - 1, modulated);
        return;
    }
    processTape (buffer, start + 1, count - 1, channels, s);
}

// Signal path per sample: low peak, saturation, two one-pole low passes, then a delay line whose
// length sways with wow and flutter.
void ColorProcessor::processTape (juce::AudioBuffer<float>& buffer, int start, int count, int channels, const ColorSettings& s) noexcept
{
    const ColorSettings d;
    const double rate = sampleRate;
    const float drive = unit (s.tapeDrive, d.tapeDrive);
    const float age = unit (s.tapeAge, d.tapeAge);
    peaking (tapeWarmth, 80.0, 0.9, 4.0 * unit (s.tapeWarmth, d.tapeWarmth), rate);
    // One-pole coefficient for a corner that falls from 20 kHz at age 0 to 7 kHz at age 1.
    const float c = (float) (1.0 - std::exp (-2.0 * pi * (20000.0 - 13000.0 * age) / rate));
    // tanh(p * v) / p keeps quiet signals near their level and lowers the ceiling to 1 / p. At
    // full drive p is 5 and outFactor 1.25, so the output stays within 0.25.
    const double p = 1.0 + 4.0 * drive;
    const double outFactor = 1.0 + 0.25 * drive;
    const double wowDepth = 0.0015 * age * rate;
    const double flutterDepth = 0.00012 * age * rate;
    // Below a depth of 0.05 samples the sway is dropped together with the line, so the output then
    // has no delay.
    const bool modulated = wowDepth > 0.05 && tapeDelayLength >= 4
                           && (int) tapeDelay[0].size() == tapeDelayLength && (int) tapeDelay[1].size() == tapeDelayLength;
    // Half a turn per second for the wow and seven turns for the flutter, that is 0.5 Hz and 7 Hz.
    const double wowStep = pi / rate, flutterStep = 14.0 * pi / rate;
    // Two short of the line length, so that both points of the interpolation stay on the old side
    // of the write position.
    const double maxDelay = tapeDelayLength - 2;

    float* data[2] = { buffer.getWritePointer (0, start), channels > 1 ? buffer.getWritePointer (1, start) : nullptr };

    for (int i = 0; i < count; ++i)
    {
        double delay = 0.0;
        // The sines are shifted to run from 0 to 1, so the delay is at least one sample and the
        // read cannot pass the sample being written.
        if (modulated)
            delay = 1.0 + wowDepth * (0.5 + 0.5 * std::sin (wowPhase)) + flutterDepth * (0.5 + 0.5 * std::sin (flutterPhase));
        // Stepped once per sample outside the channel loop, so both channels sway together, and
        // also when unmodulated, so the clock does not stop.
        stepTapePhases (wowPhase, flutterPhase, wowStep, flutterStep);

        for (int ch = 0; ch < channels; ++ch)
        {
            const double v = tapeWarmth.tick (ch, data[ch][i]);
            const float sat = (float) (std::tanh (p * v) / p * outFactor);
            tapeLow1[ch] += c * (sat - tapeLow1[ch]);
            tapeLow2[ch] += c * (tapeLow1[ch] - tapeLow2[ch]);
            const float y = tapeLow2[ch];
            if (! modulated)
            {
                data[ch][i] = y;
                continue;
            }
            float* line = tapeDelay[ch].data();
            // Written before the read: at a delay of exactly one sample the second interpolation
            // point is this very slot.
            line[tapeWrite] = y;
            double r = tapeWrite - std::min (maxDelay, delay);
            // Wraps a read from before the start. With position 10, delay 30.25 and length 192, r
            // goes from -20.25 to 171.75: slots 171 and 172 are blended with t = 0.75.
            if (r < 0.0)
                r += tapeDelayLength;
            int i0 = (int) std::floor (r);
            const float t = (float) (r - i0);
            i0 = std::clamp (i0, 0, tapeDelayLength - 1);
            const int i1 = (i0 + 1) % tapeDelayLength;
            data[ch][i] = line[i0] + (line[i1] - line[i0]) * t;
        }
        // Moves after both channels are done, because they share the position.
        if (modulated)
            tapeWrite = (tapeWrite + 1) % tapeDelayLength;
    }
}

// Makes new overtones from the band above the chosen frequency and adds them to the untouched
// input, along with a little of the band itself.
void ColorProcessor::processExciter (juce::AudioBuffer<float>& buffer, int start, int count, int channels, const ColorSettings& s) noexcept
{
    const ColorSettings d;
    const double rate = sampleRate;
    const double from = EffectDsp::clampTo (s.exciterFrom, d.exciterFrom, 1000.0, 10000.0);
    highPass (exciterBand, from, invSqrt2, rate);
    highPass (exciterOut, from, invSqrt2, rate);
    // The envelope rises with a time constant of 1 ms and falls with one of 60 ms.
    const float attack = (float) std::exp (-1.0 / (0.001 * rate));
    const float release = (float) std::exp (-1.0 / (0.06 * rate));
    const float m = unit (s.exciterAmount, d.exciterAmount);

    for (int ch = 0; ch < channels; ++ch)
    {
        float* data = buffer.getWritePointer (ch, start);
        float env = exciterEnvelope[ch];
        for (int i = 0; i < count; ++i)
        {
            const float x = data[i];
            const float h = (float) exciterBand.tick (ch, x);
            const float a = std::abs (h);
            const float factor = a > env ? attack : release;
            env += (1.0f - factor) * (a - env);
            // Dividing by the envelope makes the harmonic content largely independent of loudness.
            // The floor prevents a division by zero in silence, and the clamp tames onsets that
            // the envelope has not caught up with.
            const float n = std::clamp (h / std::max (env, 0.00001f), -1.5f, 1.5f);
            // For a cosine of height 1, n * n - 0.5 is half its second harmonic and n * n * n -
            // 0.75 * n a quarter of its third, with no constant or fundamental left. Multiplying
            // by env restores the loudness.
            const float harmonics = (0.6f * (n * n - 0.5f) + 0.4f * (n * n * n - 0.75f * n)) * env;
            // Real signals still give offsets and low difference tones in the products; the second
            // high pass removes what falls below the band.
            const float q = (float) exciterOut.tick (ch, harmonics);
            data[i] = x + m * (1.6f * q + 0.35f * h);
        }
        exciterEnvelope[ch] = env;
    }
}

// ---- ColorDevice ----------------------------------------------------------------

void ColorDevice::prepare (double rate)
{
    // The drive is reset explicitly, while ColorProcessor::prepare ends with its own reset. ready
    // is set last, once both parts can run.
    driveProcessor.prepare (rate);
    driveProcessor.reset();
    colorProcessor.prepare (rate);
    ready = true;
}

void ColorDevice::reset() noexcept
{
    driveProcessor.reset();
    colorProcessor.reset();
}

bool ColorDevice::driveActive (const DriveSettings& s) noexcept
{
    // A NaN amount or mix fails its comparison and so counts as off.
    return s.driveOn && s.driveAmount > 0.001f && s.driveMix > 0.001f;
}

bool ColorDevice::active (const ColorDeviceSettings& s) noexcept
{
    return driveActive (s) || s.color.ampOn || s.color.tapeOn || s.color.exciterOn || s.color.crushOn;
}

void ColorDevice::process (juce::AudioBuffer<float>& buffer, int start, int count, const ColorDeviceSettings& s) noexcept
{
    if (! ready || buffer.getNumChannels() < 1 || ! active (s))
        return;
    if (driveActive (s))
    {
        auto& d = driveProcessor;
        // The drive's memories for two channels, gathered for the silence test. The copies go by
        // the sizes given here, so these arrays must keep the shape of those in DriveProcessor; a
        // new memory there has to be added here too.
        struct DriveState { float lowPass[2], band[2], dcIn[2], dcOut[2], svf[2][4]; };
        const int channels = std::min (buffer.getNumChannels(), 2);
        EffectDsp::runOverSilence (buffer, start, count, channels,
                                   [&d]
                                   {
                                       DriveState state;
                                       std::memcpy (state.lowPass, d.lowPass, sizeof (state.lowPass));
                                       std::memcpy (state.band, d.band, sizeof (state.band));
                                       std::memcpy (state.dcIn, d.dcIn, sizeof (state.dcIn));
                                       std::memcpy (state.dcOut, d.dcOut, sizeof (state.dcOut));
                                       std::memcpy (state.svf, d.svf, sizeof (state.svf));
                                       return state;
                                   },
                                   [&] (int first, int n) { d.process (buffer, first, n, s); });
    }
    // Takes the driven signal as its input, and returns by itself when no colour part is on.
    colorProcessor.process (buffer, start, count, s.color);
}
