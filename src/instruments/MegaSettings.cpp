/*
 * Clamps, builds and compares the FM synth's settings records. deriveFromSimple turns the few
 * Simple controls into four operators, arranged as two pairs of modulator and carrier, and passes
 * the result through sanitizeSettings, so the record it returns is within range. The functions
 * read their arguments by const reference and return new values, so they share no state and need
 * no order of calls.
 */
#include "instruments/MegaSettings.h"

#include <algorithm>
#include <cmath>

namespace Mega
{
namespace
{
int clampInt (int v, int lo, int hi) { return std::clamp (v, lo, hi); }

float clampUnit (float v)
{
    // std::clamp would hand NaN back, since both its comparisons fail, so NaN is turned into 0
    // first.
    if (std::isnan (v))
        return 0.0f;
    return std::clamp (v, 0.0f, 1.0f);
}

// Nearest integer with halves to even, of a product formed in single precision.
int roundEven (float v) { return (int) std::nearbyint (v); }

bool nearlyEqual (float a, float b) { return std::fabs (a - b) < 0.0005f; }
} // namespace

// op counts from 0. Algorithm 4 gives true for 1 and 3, the two operators that deriveFromSimple
// shapes as carriers.
bool isCarrier (int algorithm, int op)
{
    const int a = std::clamp (algorithm, 0, 7);
    switch (op)
    {
        case 0: return a == 7;
        case 1: return a >= 4;
        case 2: return a >= 5;
        case 3: return true;
        default: return false;
    }
}

Settings sanitizeSettings (const Settings& in)
{
    Settings s = in;
    s.algorithm = clampInt (s.algorithm, 0, 7);
    s.feedback = clampInt (s.feedback, 0, 7);
    for (auto& o : s.operators)
    {
        o.ar = clampInt (o.ar, 0, 31);
        o.d1r = clampInt (o.d1r, 0, 31);
        o.sl = clampInt (o.sl, 0, 15);
        o.d2r = clampInt (o.d2r, 0, 31);
        o.rr = clampInt (o.rr, 0, 15);
        o.tl = clampInt (o.tl, 0, 127);
        o.mul = clampInt (o.mul, 0, 15);
        o.dt = clampInt (o.dt, -3, 3);
        o.rs = clampInt (o.rs, 0, 3);
        o.am = o.am > 0 ? 1 : 0;
        o.ssg = clampInt (o.ssg, 0, 8);
        o.vel = clampInt (o.vel, 0, 10);
        o.ksl = clampInt (o.ksl, 0, 99);
    }
    s.lfo = clampInt (s.lfo, 0, 8);
    s.ams = clampInt (s.ams, 0, 3);
    s.fms = clampInt (s.fms, 0, 7);
    s.voices = clampInt (s.voices, 1, 12);
    s.octave = clampInt (s.octave, -2, 2);
    s.tone = clampInt (s.tone, 0, 2);
    s.wave = clampInt (s.wave, 0, 5);
    s.layer = clampInt (s.layer, 0, 4);
    for (float* f : { &s.glide, &s.bright, &s.bite, &s.pluck, &s.attack, &s.decay, &s.sustain,
                      &s.release, &s.wobble, &s.velocity, &s.bend, &s.vibrato, &s.level })
        *f = clampUnit (*f);
    return s;
}

Settings deriveFromSimple (const Settings& in)
{
    Settings s = in;
    // One row per wave: the modulator's ratio, then the carrier's.
    static constexpr int ratios[6][2] = { { 1, 1 }, { 2, 1 }, { 3, 1 }, { 1, 2 }, { 7, 2 }, { 9, 1 } };
    const int w = std::clamp (s.wave, 0, 5);
    const int m1 = ratios[w][0], m2 = ratios[w][1];
    // Clamped here because sanitizeSettings runs only at the end, and a NaN or a negative base for
    // pow would have spoiled the whole numbers by then.
    const float bite = clampUnit (s.bite), wobble = clampUnit (s.wobble), attack = clampUnit (s.attack);
    const float decay = clampUnit (s.decay), sustain = clampUnit (s.sustain), release = clampUnit (s.release);
    const float bright = clampUnit (s.bright), pluck = clampUnit (s.pluck);

    s.algorithm = 4;
    s.feedback = roundEven (7.0f * bite);
    s.lfo = wobble > 0.001f ? 3 : 0;
    s.ams = 0;
    s.fms = roundEven (4.0f * wobble);

    const int AR = roundEven (31.0f - 25.0f * attack);
    const int D1R = roundEven (2.0f + 24.0f * (1.0f - decay));
    const int SL = roundEven (15.0f * (1.0f - sustain));
    const int RR = roundEven (15.0f - 13.0f * release);

    // Brighter means a smaller M, which drives the modulators harder: bright 0.55 gives x = 68 and
    // M = 59, while bright 0 gives 127, their lowest level.
    const int x = roundEven (104.0f * std::pow (bright, 0.7f));
    const int M = x > 111 ? 16 : std::min (127 - x, 127);

    int PD = 0, PS = 0;
    // Pluck makes the modulators decay faster than the carriers: a D1R of 15 gives a PD of 21, and
    // the cap of 25 keeps PD within 31. Pluck 0.5 gives 7.5, which rounds to the even 8.
    if (pluck > 0.01f)
    {
        PD = D1R < -6 ? 0 : std::min (D1R, 25) + 6;
        PS = roundEven (15.0f * pluck);
    }

    const int layer = std::clamp (s.layer, 0, 4);
    Operator op1;
    op1.ar = AR; op1.d1r = PD; op1.sl = PS; op1.d2r = 0; op1.rr = RR; op1.tl = M; op1.mul = m1;
    op1.dt = layer == 1 ? -2 : 0; op1.rs = 1; op1.am = 0; op1.ssg = 0; op1.vel = 3; op1.ksl = 0;

    Operator op2 = op1;
    // The carrier keeps op1's attack, release and detune, and has its own decay, sustain, level
    // and ratio.
    op2.d1r = D1R; op2.sl = SL; op2.tl = 0; op2.mul = m2; op2.vel = 6;

    Operator op3 = op1, op4 = op2;
    if (layer == 0)
    {
        // 127 is the Level fader's 0, so a single sound leaves the second pair turned right down.
        op3.tl = 127; op3.dt = 0;
        op4.tl = 127; op4.dt = 0;
    }
    else
    {
        int r1 = m1, r2 = m2;
        // Scaling both ratios alike moves the copy's pitch and keeps its tone, until the field's
        // top of 15 cuts in: 9 doubled becomes 15, not 18. An octave down turns 1 into 0, the half
        // ratio.
        if (layer == 2) { r1 = m1 == 0 ? 1 : std::min (2 * m1, 15); r2 = std::min (2 * m2, 15); }
        else if (layer == 3) { r1 = std::max (m1, 1) / 2; r2 = std::max (m2, 1) / 2; }
        else if (layer == 4) { r1 = m1 == 0 ? 1 : std::min (3 * m1, 15); r2 = std::min (3 * m2, 15); }
        op3.mul = r1; op3.dt = layer == 1 ? 3 : 0;
        op4.mul = r2; op4.dt = layer == 1 ? 3 : 0; op4.tl = layer == 1 ? 2 : 6;
    }
    s.operators = { op1, op2, op3, op4 };
    s.simple = true;
    return sanitizeSettings (s);
}

// Whole numbers and flags must match exactly; the 0..1 values may differ by less than 0.0005.
bool sameSettings (const Settings& a, const Settings& b)
{
    if (a.algorithm != b.algorithm || a.feedback != b.feedback || a.lfo != b.lfo || a.ams != b.ams
        || a.fms != b.fms || a.voices != b.voices || a.octave != b.octave || a.tone != b.tone
        || a.retrig != b.retrig || a.simple != b.simple || a.wave != b.wave || a.layer != b.layer)
        return false;
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& x = a.operators[i];
        const auto& y = b.operators[i];
        if (x.ar != y.ar || x.d1r != y.d1r || x.sl != y.sl || x.d2r != y.d2r || x.rr != y.rr
            || x.tl != y.tl || x.mul != y.mul || x.dt != y.dt || x.rs != y.rs || x.am != y.am
            || x.ssg != y.ssg || x.vel != y.vel || x.ksl != y.ksl)
            return false;
    }
    return nearlyEqual (a.glide, b.glide) && nearlyEqual (a.bright, b.bright) && nearlyEqual (a.bite, b.bite)
        && nearlyEqual (a.pluck, b.pluck) && nearlyEqual (a.attack, b.attack) && nearlyEqual (a.decay, b.decay)
        && nearlyEqual (a.sustain, b.sustain) && nearlyEqual (a.release, b.release)
        && nearlyEqual (a.wobble, b.wobble) && nearlyEqual (a.velocity, b.velocity)
        && nearlyEqual (a.bend, b.bend) && nearlyEqual (a.vibrato, b.vibrato) && nearlyEqual (a.level, b.level);
}
} // namespace Mega
