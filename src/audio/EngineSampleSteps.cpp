/*
 * Holds the arithmetic behind three effects: one filter sample, the choice of an auto-tune note,
 * and the design of the vocoder's filters. The functions keep nothing themselves; filter memories,
 * tracked notes and coefficients live in the structs the caller passes in. A filter sample goes
 * through the drive curve, then one or two filter stages, then a finish that depends on the model.
 */
#include "audio/EngineSampleSteps.h"
#include "base/ScaleTable.h"
#include "audio/AutoTune.h"
#include "audio/VocoderBank.h"

#include <algorithm>
#include <cmath>

namespace
{
    struct SvfStage
    {
        double low, band;
    };

    // One sample through a trapezoidal state-variable stage with memories m[0], m[1].
    inline SvfStage svfStep (double* m, double x, double g, double k) noexcept
    {
        // Dividing by 1 + g * (g + k) solves the feedback within the same sample, with no delay in
        // the loop. From empty memories with g = k = 1 and x = 1, low and band are both 1/3 and
        // both memories become 2/3.
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = g * a1;
        const double a3 = g * a2;
        const double e = x - m[1];
        const double bp = a1 * m[0] + a2 * e;
        const double lp = m[1] + a2 * m[0] + a3 * e;
        m[0] = 2.0 * bp - m[0];
        m[1] = 2.0 * lp - m[1];
        return { lp, bp };
    }

    inline double svfOutput (int type, double x, const SvfStage& s, double k) noexcept
    {
        // 1 is high-pass, 2 band-pass, 3 notch, the rest low-pass. The factor k brings the band's
        // peak to a gain of 1.
        switch (type)
        {
            case 1:  return x - k * s.band - s.low;
            case 2:  return k * s.band;
            case 3:  return x - k * s.band;
            default: return s.low;
        }
    }

    inline double onePoleStep (double& s, double x, double G, int type) noexcept
    {
        const double v = G * (x - s);
        const double lp = s + v;
        s = lp + v;
        return type == 1 ? x - lp : lp;
    }

    inline double driveStage (int model, double x, double drive, double makeUp) noexcept
    {
        // Dividing by the factor inside tanh keeps quiet signals near their level. Model 2
        // subtracts tanh (0.08) so that silence stays silence; model 3 bends positive halves
        // sooner, at 1/1.3 against 1/0.9.
        const double t = x * drive;
        switch (model)
        {
            case 1: return std::tanh (1.15 * t) / 1.15 * makeUp;
            case 2: return (std::tanh (1.1 * t + 0.08) - std::tanh (0.08)) / 1.1 * makeUp;
            case 3:
            {
                const double w = t >= 0.0 ? 1.3 : 0.9;
                return std::tanh (w * t) / w * makeUp;
            }
            case 4: return std::clamp (t, -1.0, 1.0) * makeUp;
            default: return drive > 1.001 ? std::tanh (t) * makeUp : x;
        }
    }
}

double xyFilterSample (XyFilterMemory& m, int channel, int poles, int type, int model,
                       bool takeSample, int holdLength, double x, float drive, float makeUp,
                       double g, double k, double k2, double onePoleG,
                       double tapeCoefficient, double tubePole, double levels) noexcept
{
    const int ch = channel == 1 ? 1 : 0;
    const int p = std::clamp (poles, 1, 4);
    const int ty = std::clamp (type, 0, 3);
    // A NaN or infinity would stay in the recursive memories and spoil all later samples.
    if (! std::isfinite (x))
        x = 0.0;

    const double y = driveStage (model, x, (double) drive, (double) makeUp);
    const bool lowOrHigh = ty <= 1;

    double out;
    if (p == 1 && lowOrHigh)
    {
        out = onePoleStep (m.onePole[ch], y, onePoleG, ty);
    }
    else
    {
        const SvfStage s1 = svfStep (m.stage1[ch], y, g, k);
        if (model == 1)
            m.stage1[ch][0] = 1.6 * std::tanh (m.stage1[ch][0] / 1.6);
        out = svfOutput (ty, y, s1, k);

        // Band and notch exist only in two-pole stages, so 1 pole runs as 2 and 3 as 4. Low and
        // high reach 3 by adding a one-pole step.
        if (p == 4 || (p == 3 && ! lowOrHigh))
            out = svfOutput (ty, out, svfStep (m.stage2[ch], out, g, k2), k2);
        else if (p == 3)
            out = onePoleStep (m.onePoleAfter[ch], out, onePoleG, ty);
    }

    switch (model)
    {
        case 2:
            m.tape[ch] += (out - m.tape[ch]) * tapeCoefficient;
            return m.tape[ch];
        case 3:
        {
            // The square makes the wave lopsided and adds an offset, which the difference below
            // removes again.
            const double b = out + 0.18 * out * out;
            const double o = b - m.tubeIn[ch] + tubePole * m.tubeOut[ch];
            m.tubeIn[ch] = b;
            m.tubeOut[ch] = o;
            return o;
        }
        case 4:
            // Between takes the held value repeats. With 8 levels, 0.3 becomes round (2.4) / 8 =
            // 0.25.
            if (takeSample || holdLength < 2)
                m.held[ch] = std::round (std::clamp (out, -1.0, 1.0) * levels) / levels;
            return m.held[ch];
        default:
            return out;
    }
}

void autoTuneTargetNote (AutoTuneState& state, const AutoTuneSettings& settings, const MidiFxSettings& scale) noexcept
{
    const double f = state.tracker.frequency.load();
    const double c = state.tracker.confidence.load();
    // Written as negated ranges so that NaN fails too. The target note is kept, so it still holds
    // after a gap.
    if (! (f >= 50.0 && f <= 1500.0) || ! (c >= 0.5))
    {
        state.detectedPitch.store (-1.0f, std::memory_order_release);
        state.targetPitch.store (-1.0f, std::memory_order_release);
        return;
    }

    state.window = std::clamp (1.0 / f, 0.006, 0.04);
    const double reference = std::isfinite (settings.concertA) ? std::clamp ((double) settings.concertA, 400.0, 480.0) : 440.0;
    const double note = 69.0 + 12.0 * std::log2 (f / reference);
    // The scale note nearest the sung pitch itself (not the nearest
    // semitone's nearest scale note, which can lie further away).
    const int key = std::clamp ((int) scale.key, 0, 11);
    const int mask = scaleMaskOf (std::clamp ((int) scale.scale, 0, customScaleIndex), scale.customMask) & 0xFFF;
    int n = nearestScaleNote (note, key, mask);

    if (state.targetNote >= 0)
    {
        if (n != state.targetNote)
        {
            // Hysteresis against flutter between neighbours: from note 60, a pitch of 60.55 stays
            // at 60 although 61 is nearer, while 60.7 moves on.
            if (std::abs (note - state.targetNote) < 0.62)
            {
                n = state.targetNote;
            }
            else
            {
                state.targetNote = n;
                state.noteAge = 0;
            }
        }
    }
    else
    {
        state.targetNote = n;
        state.noteAge = 0;
    }

    // Semitones from the sung pitch to the note; settings.pitch is added only to the published
    // target.
    state.targetShift = n - note;
    state.detectedPitch.store ((float) note, std::memory_order_release);
    state.targetPitch.store ((float) (n + std::clamp (settings.pitch, -12, 12)), std::memory_order_release);
}

void setVocoderBandwidth (VocoderBank& bank, float q) noexcept
{
    if (! std::isfinite (q) || q <= 0.0f)
        return;
    // Compared with the last designed q, so small changes add up until they cause a redesign.
    if (std::abs (q - bank.designedQ) < 0.01f)
        return;
    bank.designedQ = q;

    constexpr double twoPi = 6.283185307179586476925;
    const double rate = bank.sampleRate;
    auto bandPass = [] (double w0, double alpha)
    {
        const double a0 = 1.0 + alpha;
        return VocoderSection { (float) (alpha / a0), 0.0f, (float) (-alpha / a0),
                                (float) (-2.0 * std::cos (w0) / a0), (float) ((1.0 - alpha) / a0) };
    };

    for (int j = 0; j < VocoderBank::numBands; ++j)
    {
        const double w0 = twoPi * bank.centre[j] / rate;
        const double s = std::sin (w0);
        bank.analysis.set (j, bandPass (w0, s / (2.0 * q)));
        // 1.6 in place of 2 makes the synthesis bands wider: a q of 5 acts as 4.
        bank.synthesis.set (j, bandPass (w0, s / (1.6 * q)));
    }

    // The 0.4 factor keeps the corner below half the sample rate: 6400 Hz at 16000, 7000 Hz at
    // 48000.
    const float fh = (float) std::min (0.4 * rate, 7000.0);
    const double w0 = twoPi * fh / rate;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / 1.4142;
    const double a0 = 1.0 + alpha;
    bank.highPass = { (float) ((1.0 + c) / 2.0 / a0), (float) (-(1.0 + c) / a0), (float) ((1.0 + c) / 2.0 / a0),
                      (float) (-2.0 * c / a0), (float) ((1.0 - alpha) / a0) };
}
