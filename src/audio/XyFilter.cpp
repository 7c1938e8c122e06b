/*
 * Filters a stretch of a buffer in place with a smoothed cutoff, resonance and wet amount, an
 * optional LFO, and a choice of poles, type and model. For each sample, process derives one set of
 * filter values and gives it to xyFilterSample for up to two channels. When the configuration
 * changes, the old one keeps running on a copy of the filter memory and is crossfaded into the new
 * one. All running values live in XyFilterState, which needs prepare before the first block; reset
 * makes the next active block start directly at its targets.
 */
#include "audio/XyFilter.h"
#include "effects/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Quarter notes per LFO cycle of the sync values.
    constexpr double syncNoteValues[9] = { 16.0, 8.0, 4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625 };

    // Which filter memories a configuration runs, so that a change of configuration can tell live
    // memories from idle ones.
    struct StagesUsed
    {
        bool stage1, stage2, onePole, onePoleAfter;
    };

    StagesUsed stagesOf (int poles, int type) noexcept
    {
        // Only types 0 and 1 have odd-order forms. For types 2 and 3, 1 pole runs the first stage
        // alone, as 2 poles do, and 3 poles run both stages, as 4 do.
        const bool lowOrHigh = type <= 1;
        if (poles == 1 && lowOrHigh)
            return { false, false, true, false };
        if (poles == 3 && lowOrHigh)
            return { true, false, false, true };
        return { true, poles >= 3, false, false };
    }

    // The running configuration changes: the old one keeps a copy of every
    // memory and fades out; the new one continues from the stages both use.
    void beginCrossfade (XyFilterState& s, int poles, int type, int model) noexcept
    {
        // The copy has to precede the clearing below, because the outgoing configuration still
        // needs its model memories during the fade.
        s.previousMemory = s.memory;
        s.previousPoles = s.poles;
        s.previousType = s.type;
        s.previousModel = s.model;

        // Evaluated for the outgoing poles and type, so before they are replaced. A stage that the
        // old configuration did not run starts from zero instead of from leftover values.
        const auto used = stagesOf (s.poles, s.type);
        auto& m = s.memory;
        for (int ch = 0; ch < 2; ++ch)
        {
            if (! used.stage1)
                m.stage1[ch][0] = m.stage1[ch][1] = 0.0;
            if (! used.stage2)
                m.stage2[ch][0] = m.stage2[ch][1] = 0.0;
            if (! used.onePole)
                m.onePole[ch] = 0.0;
            if (! used.onePoleAfter)
                m.onePoleAfter[ch] = 0.0;
            if (model != s.model)
                m.tape[ch] = m.tubeIn[ch] = m.tubeOut[ch] = m.held[ch] = 0.0;
        }

        s.poles = poles;
        s.type = type;
        s.model = model;
        // 20 ms, or 960 samples at 48000 Hz; the minimum of 1 keeps the later division by
        // fadeLength valid.
        s.fadeLength = std::max (1, (int) std::lround (s.sampleRate * 0.02));
        s.fadeRemaining = s.fadeLength;
    }

    double lfoShapeValue (int shape, double phase, double step) noexcept
    {
        switch (shape)
        {
            // Triangle: -1 at phase 0, +1 at 0.5 and back to -1 at the end of the cycle.
            case 1:  return 1.0 - 4.0 * std::abs (phase - 0.5);
            case 2:  return phase < 0.5 ? 1.0 : -1.0;
            case 3:  return step;
            default: return EffectDsp::sinCycles (phase);
        }
    }
}

namespace XyFilter
{
    void prepare (XyFilterState& state, double sampleRate) noexcept
    {
        state.sampleRate = EffectDsp::workingRate (sampleRate);
        reset (state);
    }

    void reset (XyFilterState& s) noexcept
    {
        // A cutoff that is not positive tells process to jump to the targets instead of gliding
        // from an old setting.
        s.cutoff = -1.0;
        s.resonance = 0.0;
        s.wet = 0.0;
        s.lfoPhase = s.lfoValue = s.randomStep = 0.0;
        s.tapePhase1 = s.tapePhase2 = 0.0;
        s.holdCounter = 0;
        // -1 means no configuration yet; process then adopts the first one without a crossfade.
        s.poles = s.type = s.model = -1;
        s.previousPoles = s.previousType = s.previousModel = -1;
        s.memory.clear();
        s.previousMemory.clear();
        s.fadeLength = 1;
        s.fadeRemaining = 0;
    }

    double cutoffFor (float x, double sampleRate) noexcept
    {
        const double rate = EffectDsp::workingRate (sampleRate);
        const double across = EffectDsp::clampTo (x, 0.75f, 0.0, 1.0);
        // Exponential sweep, equal distances being equal ratios: 0 gives 20 Hz, 0.5 about 632 Hz
        // and 1 gives 20000 Hz, unless 0.45 of the rate is lower (19845 Hz at 44100).
        return std::clamp (20.0 * std::pow (1000.0, across), 20.0, 0.45 * rate);
    }

    double lfoRateHz (const XyFilterSettings& settings) noexcept
    {
        const double rate = EffectDsp::clampTo (settings.lfoRate, 0.45f, 0.0, 1.0);
        // Free-running rate from 0.05 Hz at 0, through 1 Hz at 0.5, to 20 Hz at 1.
        if (! settings.lfoSync)
            return 0.05 * std::pow (400.0, rate);
        // The same knob picks one of nine note values: 0.45 x 8 = 3.6 rounds to index 4, a quarter
        // note, which is 2 Hz at 120 BPM.
        const int index = std::clamp ((int) std::lround (rate * 8.0), 0, 8);
        double tempo = settings.tempo;
        if (! std::isfinite (tempo) || tempo <= 0.0)
            tempo = 120.0;
        const double secondsPerQuarter = tempo < 20.0 ? 3.0 : 60.0 / std::min (tempo, 300.0);
        return 1.0 / (syncNoteValues[index] * secondsPerQuarter);
    }

    void process (XyFilterState& s, juce::AudioBuffer<float>& buffer, int start, int n,
                  const XyFilterSettings& settings) noexcept
    {
        if (n < 1 || buffer.getNumChannels() < 1)
            return;
        const auto range = EffectDsp::clipRange (buffer, start, n);
        if (range.count < 1)
            return;

        const juce::ScopedNoDenormals noDenormals;
        const double rate = s.sampleRate;

        // 1. Wet target; an off filter whose fade-out has ended is bypassed.
        const double mix = EffectDsp::clampTo (settings.mix, 1.0f, 0.0, 1.0);
        const double wetTarget = (settings.on && mix > 0.0001) ? mix : 0.0;
        // Switching off only sets the target to zero; filtering continues until the wet amount has
        // faded, about 4600 samples from fully wet, so there is no abrupt cut. The test runs once
        // per block.
        if (wetTarget == 0.0 && s.wet <= 0.0001)
        {
            s.wet = 0.0;
            return;
        }

        // 2..3. Targets and smoothing.
        const double cutoffTarget = cutoffFor (settings.cutoff, rate);
        const double resonanceTarget = EffectDsp::clampTo (settings.resonance, 0.2f, 0.0, 1.0);
        if (! (s.cutoff > 0.0))
        {
            s.cutoff = cutoffTarget;
            s.resonance = resonanceTarget;
        }
        const double glide = 1.0 - std::exp (-1.0 / (rate * 0.012));

        // 4. Configuration.
        const int poles = std::clamp (settings.poles, 1, 4);
        const int type = std::clamp (settings.type, 0, 3);
        // An unknown model falls back to 0, whereas poles and type are held to the nearest valid
        // value.
        const int model = (settings.model >= 0 && settings.model <= 4) ? settings.model : 0;
        if (s.poles < 0 || s.type < 0 || s.model < 0)
        {
            s.poles = poles;
            s.type = type;
            s.model = model;
            s.fadeRemaining = 0;
        }
        else if (poles != s.poles || type != s.type || model != s.model)
        {
            beginCrossfade (s, poles, type, model);
        }

        // 5..7. Drive, LFO and model constants.
        const double drive = EffectDsp::clampTo (settings.drive, 0.0f, 0.0, 1.0);
        const double k = 1.0 + 7.0 * drive;
        const double makeUp = 1.0 / std::sqrt (k);
        // Depth is in octaves, since it ends up in exp2: at full depth an LFO value of 1 turns
        // 1000 Hz into 8000 Hz.
        const double depth = settings.lfoOn ? 3.0 * EffectDsp::clampTo (settings.lfoDepth, 0.0f, 0.0, 1.0) : 0.0;
        const double lfoStep = lfoRateHz (settings) / rate;
        // 4 ms smoothing rounds off the jumps of the square and random shapes, which would
        // otherwise step the cutoff.
        const double lfoSmooth = 1.0 - std::exp (-1.0 / (rate * 0.004));
        const int shape = std::clamp (settings.lfoShape, 0, 3);
        const double levels = std::exp2 (11.0 - 7.0 * drive);
        const int hold = (int) std::lround (drive * 11.0);
        const double tapeCoefficient = 1.0 - std::exp (-2.0 * pi * std::min (0.45 * rate, 11000.0) / rate);
        const double tubePole = 1.0 - 2.0 * pi * 10.0 / rate;
        const double maxCutoff = 0.45 * rate;
        const double minG = std::tan (pi * 20.0 / rate);
        constexpr double sqrt2 = 1.41421356237309504880;

        const int channels = std::min (2, buffer.getNumChannels());
        float* data[2] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };

        // Gliding in the log domain makes the cutoff move by equal ratios, so sweeps are even in
        // pitch up and down.
        double logCutoff = std::log (s.cutoff);
        const double logTarget = std::log (cutoffTarget);
        double baseCutoff = std::exp (logCutoff);
        // The last cutoff's prewarped gain, kept while the cutoff holds.
        double warpedFor = std::numeric_limits<double>::quiet_NaN(), warped = 0.0;

        for (int i = range.start; i < range.start + range.count; ++i)
        {
            const double nextLog = logCutoff + (logTarget - logCutoff) * glide;
            if (nextLog != logCutoff)
            {
                logCutoff = nextLog;
                baseCutoff = std::exp (logCutoff);
            }
            s.resonance += (resonanceTarget - s.resonance) * glide;
            s.wet += (wetTarget - s.wet) * 0.002;
            double fc = baseCutoff;

            if (depth > 0.0)
            {
                s.lfoPhase += lfoStep;
                if (s.lfoPhase >= 1.0)
                {
                    s.lfoPhase -= std::floor (s.lfoPhase);
                    // A new random value is drawn only when the phase wraps, so it holds for a
                    // whole LFO cycle.
                    if (shape == 3)
                        s.randomStep = s.random.nextDouble() * 2.0 - 1.0;
                }
                s.lfoValue += (lfoShapeValue (shape, s.lfoPhase, s.randomStep) - s.lfoValue) * lfoSmooth;
                fc *= std::exp2 (depth * s.lfoValue);
            }

            if (s.model == 2)
            {
                s.tapePhase1 += 0.7 / rate;
                s.tapePhase2 += 6.3 / rate;
                s.tapePhase1 -= std::floor (s.tapePhase1);
                s.tapePhase2 -= std::floor (s.tapePhase2);
                // Two slow sines at 0.7 and 6.3 Hz shift the cutoff by at most 1.5 percent in
                // total.
                fc *= 1.0 + 0.012 * EffectDsp::sinCycles (s.tapePhase1) + 0.003 * EffectDsp::sinCycles (s.tapePhase2);
            }

            double g = minG;
            if (! (fc < 20.0))
            {
                const double limited = std::min (fc, maxCutoff);
                // warpedFor starts as NaN, which equals nothing, so the first use computes the
                // tangent; later samples repeat it only when the cutoff changes.
                if (! (limited == warpedFor))
                {
                    warpedFor = limited;
                    warped = std::tan (pi * limited / rate);
                }
                g = warped;
            }
            // Resonance lowers the damping from 2 at 0 to 1 / 15.5, about 0.065, at 1; the 0.5
            // keeps the divisor above zero.
            const double damping = 1.0 / (s.resonance * s.resonance * 15.0 + 0.5);
            const double onePoleG = g / (g + 1.0);

            // With hold 5, one sample in six is taken; with hold 0, every sample. This is decided
            // once per frame, before the channel loop, so both channels and both configurations
            // take the same samples.
            const bool take = s.holdCounter >= hold || hold + 1 < 2;
            s.holdCounter = s.holdCounter >= hold ? 0 : s.holdCounter + 1;

            const double fade = s.fadeRemaining > 0 ? 1.0 - (double) s.fadeRemaining / s.fadeLength : 1.0;
            for (int ch = 0; ch < channels; ++ch)
            {
                double x = data[ch][i];
                if (! std::isfinite (x))
                    x = 0.0;
                double y = xyFilterSample (s.memory, ch, s.poles, s.type, s.model, take, hold + 1, x,
                                           (float) k, (float) makeUp, g, damping, sqrt2, onePoleG,
                                           tapeCoefficient, tubePole, levels);
                // The outgoing configuration gets the same input and controls but its own memory,
                // so the two filters do not disturb each other.
                if (s.fadeRemaining > 0)
                {
                    const double y0 = xyFilterSample (s.previousMemory, ch, s.previousPoles, s.previousType, s.previousModel,
                                                      take, hold + 1, x, (float) k, (float) makeUp, g, damping, sqrt2,
                                                      onePoleG, tapeCoefficient, tubePole, levels);
                    y = y0 + (y - y0) * fade;
                }
                data[ch][i] = (float) (x + (y - x) * s.wet);
            }

            // Counted down after the channel loop so that left and right share one fade value.
            if (s.fadeRemaining > 0)
                --s.fadeRemaining;
        }

        // Stores the glided cutoff without LFO or model modulation; otherwise the modulation would
        // feed into the next block's starting point.
        s.cutoff = baseCutoff;
    }
}
