/*
 * Turns equaliser points into second-order filter sections, runs a buffer through them and
 * computes the matching magnitude curve. Both process and eqResponseDb clean the points with
 * sanitized and build their sections with eqPointSections, so the curve comes from the same float
 * coefficients as the sound. Each point gives one to eight sections, which process strings into a
 * chain and runs in groups of up to four. Coefficients are rebuilt on every call, while the filter
 * memory persists, addressed by point, channel and section.
 */
#include "effects/dsp/EqProcessor.h"

#include <cstring>
#include "effects/dsp/DspCommon.h"

#include <cmath>
#include <complex>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    struct Conditioned
    {
        double rate, f0, w0, q, gainDb, a;
        int shape;
    };

    // Brings a point into the range the design formulas can work with. The frequency stops at 0.45
    // of the rate (21600 Hz at 48000 Hz), which keeps w0 below pi. The value a is the square root
    // of the linear gain, so 12 dB gives a = 1.995 and a * a = 3.98.
    Conditioned condition (const EqPoint& p, double sampleRate) noexcept
    {
        Conditioned c {};
        c.rate = EffectDsp::workingRate (sampleRate);
        c.f0 = EffectDsp::clampTo (p.freq, 1000.0f, 20.0, 0.45 * c.rate);
        c.w0 = 2.0 * pi * c.f0 / c.rate;
        c.q = EffectDsp::clampTo (p.q, 0.7f, 0.2, 12.0);
        c.gainDb = EffectDsp::clampTo (p.gain, 0.0f, -12.0, 12.0);
        c.a = std::pow (10.0, c.gainDb / 40.0);
        c.shape = std::clamp (p.shape, 0, 5);
        return c;
    }

    // A denominator with the terms needed to evaluate its squared magnitude. A0 is that value at
    // DC and A1 at half the sample rate; phi0 to phi2 are the weights at w0, so matched() is the
    // squared magnitude of the denominator at the point's frequency.
    struct PolePair
    {
        double a1, a2, phi0, phi1, phi2, A0, A1, A2;
        double matched() const noexcept { return A0 * phi0 + A1 * phi1 + A2 * phi2; }
    };

    // Places the digital poles by mapping the analogue ones through the exponential, which avoids
    // the frequency warping of a bilinear transform. Above zeta = 1 the poles are real and the
    // cosine becomes a hyperbolic cosine; both forms give 1 at zeta = 1. A low q with a deep cut
    // gets there: q = 0.2 and a = 0.5 give zeta = 5.
    PolePair polePair (double zeta, double w0) noexcept
    {
        PolePair p {};
        const double r = std::exp (-zeta * w0);
        const double c = zeta <= 1.0 ? std::cos (w0 * std::sqrt (1.0 - zeta * zeta))
                                     : std::cosh (w0 * std::sqrt (zeta * zeta - 1.0));
        p.a1 = -2.0 * r * c;
        p.a2 = r * r;
        const double s = std::sin (w0 / 2.0);
        p.phi1 = s * s;
        p.phi0 = 1.0 - p.phi1;
        p.phi2 = 4.0 * p.phi0 * p.phi1;
        p.A0 = (1.0 + p.a1 + p.a2) * (1.0 + p.a1 + p.a2);
        p.A1 = (1.0 - p.a1 + p.a2) * (1.0 - p.a1 + p.a2);
        p.A2 = -4.0 * p.a2;
        return p;
    }

    EqCoefficients store (double b0, double b1, double b2, double a1, double a2) noexcept
    {
        return { (float) b0, (float) b1, (float) b2, (float) a1, (float) a2 };
    }

    EqCoefficients design (const Conditioned& c) noexcept
    {
        const double w0 = c.w0, Q = c.q, A = c.a;
        const double cosw = std::cos (w0), sinw = std::sin (w0);

        switch (c.shape)
        {
            case 0: // Bell
            {
                const auto p = polePair (1.0 / (2.0 * Q * A), w0);
                // N / D is the squared gain of the analogue bell at half the sample rate, with v
                // that frequency relative to f0.
                const double v = (c.rate / 2.0) / c.f0;
                const double u = (1.0 - v * v) * (1.0 - v * v);
                const double N = u + (v * A / Q) * (v * A / Q);
                const double D = u + (v / (Q * A)) * (v / (Q * A));
                // The numerator is fixed by its squared magnitude at three frequencies: B0 gives
                // unity gain at DC, B1 the analogue gain at half the rate, and B2 the full gain at
                // f0. There the squared gain is A to the fourth: 12 dB gives about 15.85.
                const double B0 = p.A0;
                const double B1 = p.A1 * N / D;
                const double A4 = A * A * A * A;
                const double B2 = (A4 * p.matched() - B0 * p.phi0 - B1 * p.phi1) / std::max (p.phi2, 1e-12);
                const double W = (std::sqrt (B0) + std::sqrt (B1)) / 2.0;
                // Real coefficients exist only while the root is real, and W must be above zero
                // because b0 is divided by below. Otherwise the bilinear-transform bell after this
                // block is used.
                if (W * W + B2 >= 0.0 && W > 1e-12)
                {
                    // Solves for coefficients with b0 + b1 + b2 = sqrt (B0), b0 - b1 + b2 = sqrt
                    // (B1) and b0 * b2 = -B2 / 4.
                    const double b0 = (W + std::sqrt (W * W + B2)) / 2.0;
                    const double b1 = (std::sqrt (B0) - std::sqrt (B1)) / 2.0;
                    const double b2 = -B2 / (4.0 * b0);
                    return store (b0, b1, b2, p.a1, p.a2);
                }
                const double alpha = sinw / (2.0 * Q);
                const double d = 1.0 + alpha / A;
                const double k = d == 0.0 ? 1.0 : 1.0 / d;
                return store ((1.0 + alpha * A) * k, -2.0 * cosw * k, (1.0 - alpha * A) * k,
                              -2.0 * cosw * k, (1.0 - alpha / A) * k);
            }
            case 1: // Notch
            {
                const auto p = polePair (1.0 / (2.0 * Q), w0);
                // Scales the zeros on the unit circle at w0 so that the gain at DC is 1. The lower
                // bound guards the division when w0 is very small.
                const double k = (1.0 + p.a1 + p.a2) / std::max (2.0 - 2.0 * cosw, 1e-12);
                return store (k, -2.0 * cosw * k, k, p.a1, p.a2);
            }
            case 2: // Low cut
            {
                const auto p = polePair (1.0 / (2.0 * Q), w0);
                // A double zero at DC, scaled so that the gain at f0 equals Q: 0.7071 gives -3 dB.
                const double b0 = Q * std::sqrt (std::max (p.matched(), 0.0)) / (4.0 * std::max (p.phi1, 1e-12));
                return store (b0, -2.0 * b0, b0, p.a1, p.a2);
            }
            case 3: // High cut
            {
                const auto p = polePair (1.0 / (2.0 * Q), w0);
                // R is the squared numerator magnitude at half the rate that makes the gain at f0
                // equal Q. When it would be negative it is taken as 0, and the gain at f0 then
                // differs from Q. The sum b0 + b1 = sqrt (A0) keeps unity gain at DC either way.
                const double R = (Q * Q * p.matched() - p.A0 * p.phi0) / std::max (p.phi1, 1e-12);
                const double b0 = (std::sqrt (p.A0) + std::sqrt (std::max (R, 0.0))) / 2.0;
                return store (b0, std::sqrt (p.A0) - b0, 0.0, p.a1, p.a2);
            }
            default: // Shelves
            {
                // Q sets the shelf's slope: 0.35 or less gives S = 0.5, and 0.7 or more gives S =
                // 1, so a higher Q does not add an overshoot.
                const double S = std::clamp (Q / 0.7, 0.5, 1.0);
                const double alpha = (sinw / 2.0) * std::sqrt (std::max ((A + 1.0 / A) * (1.0 / S - 1.0) + 2.0, 0.0));
                const double beta = 2.0 * std::sqrt (A) * alpha;
                double b0, b1, b2, a0, a1, a2;
                // Shape 4 reaches the gain A * A at DC and 1 at half the rate. The other branch
                // mirrors it, with the signs of the cosine terms swapped, and lifts or lowers the
                // high end.
                if (c.shape == 4)
                {
                    a0 = (A + 1) + (A - 1) * cosw + beta;
                    b0 = A * ((A + 1) - (A - 1) * cosw + beta);
                    b1 = 2 * A * ((A - 1) - (A + 1) * cosw);
                    b2 = A * ((A + 1) - (A - 1) * cosw - beta);
                    a1 = -2 * ((A - 1) + (A + 1) * cosw);
                    a2 = (A + 1) + (A - 1) * cosw - beta;
                }
                else
                {
                    a0 = (A + 1) - (A - 1) * cosw + beta;
                    b0 = A * ((A + 1) + (A - 1) * cosw + beta);
                    b1 = -2 * A * ((A - 1) + (A + 1) * cosw);
                    b2 = A * ((A + 1) + (A - 1) * cosw - beta);
                    a1 = 2 * ((A - 1) - (A + 1) * cosw);
                    a2 = (A + 1) - (A - 1) * cosw - beta;
                }
                if (a0 != 0.0)
                    return store (b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0);
                return store (b0, b1, b2, a1, a2);
            }
        }
    }

    // The largest result, 8, is what the per-point arrays and the 64 entries of the chain are
    // sized for.
    int sectionCount (int slope) noexcept
    {
        return slope < 24 ? 1 : (slope < 96 ? 2 : 8);
    }

    // A point whose settings are not finite numbers falls back to the
    // defaults of its place in the rack.
    EqPoint sanitized (const EqPoint& p, int index) noexcept
    {
        // Runs before condition, whose own fallbacks are the same for every point (1000 Hz, 0 dB,
        // 0.7) and so ignore the point's place.
        const auto d = defaultEqPoint (index);
        EqPoint s = p;
        s.freq = EffectDsp::finiteOr (p.freq, d.freq);
        s.gain = EffectDsp::finiteOr (p.gain, d.gain);
        s.q = EffectDsp::finiteOr (p.q, d.q);
        return s;
    }

    bool anyPointOn (const EqPointArray& points) noexcept
    {
        for (const auto& p : points)
            if (p.on)
                return true;
        return false;
    }
}

// The active sections in processing order, each with the point and section number of its memory.
// Since memory is not addressed by chain position, switching one point on or off does not shift
// the memory of the others. 64 entries are enough for 8 points of 8 sections.
struct EqProcessor::Chain
{
    EqCoefficients coefficients[64];
    int point[64] {};
    int section[64] {};
    int size = 0;

    void add (const EqCoefficients& c, int p, int s) noexcept
    {
        coefficients[size] = c;
        point[size] = p;
        section[size] = s;
        ++size;
    }
};

// Runs one to four consecutive sections over the range in a single pass. Coefficients and memory
// are copied to locals first and the memory is stored back afterwards, so the members are out of
// date while the loop runs. With one channel, right may be null because it is never read.
template <int Channels>
void EqProcessor::runGroup (const Chain& chain, int first, int group, float* left, float* right, int count) noexcept
{
    float* data[2] = { left, right };
    EqCoefficients c[4];
    float m1[4][2] {}, m2[4][2] {};
    for (int k = 0; k < group; ++k)
    {
        c[k] = chain.coefficients[first + k];
        for (int ch = 0; ch < Channels; ++ch)
        {
            m1[k][ch] = z1[chain.point[first + k]][ch][chain.section[first + k]];
            m2[k][ch] = z2[chain.point[first + k]][ch][chain.section[first + k]];
        }
    }

    const auto tick = [] (const EqCoefficients& q, float& s1, float& s2, float x) noexcept
    {
        // Transposed direct form II with two memory words. s1 has to be updated before s2, because
        // it needs the old s2.
        const float y = q.b0 * x + s1;
        s1 = s2 + q.b1 * x - q.a1 * y;
        s2 = q.b2 * x - q.a2 * y;
        return y;
    };

    for (int i = 0; i < count; ++i)
        for (int ch = 0; ch < Channels; ++ch)
        {
            float x = data[ch][i];
            x = tick (c[0], m1[0][ch], m2[0][ch], x);
            if (group > 1)
                x = tick (c[1], m1[1][ch], m2[1][ch], x);
            if (group > 2)
                x = tick (c[2], m1[2][ch], m2[2][ch], x);
            if (group > 3)
                x = tick (c[3], m1[3][ch], m2[3][ch], x);
            data[ch][i] = x;
        }

    for (int k = 0; k < group; ++k)
        for (int ch = 0; ch < Channels; ++ch)
        {
            z1[chain.point[first + k]][ch][chain.section[first + k]] = m1[k][ch];
            z2[chain.point[first + k]][ch][chain.section[first + k]] = m2[k][ch];
        }
}

EqCoefficients eqPointCoefficients (const EqPoint& point, double sampleRate)
{
    return design (condition (point, sampleRate));
}

// Writes the point's sections and returns their number; the caller provides room for 8. Bells,
// notches and shelves take one section, the two cuts take as many as the slope asks for.
int eqPointSections (const EqPoint& point, double sampleRate, EqCoefficients* sections)
{
    const auto c = condition (point, sampleRate);
    if (c.shape != 2 && c.shape != 3)
    {
        sections[0] = design (c);
        return 1;
    }

    const int n = sectionCount (point.slope);
    // A q below 0.7 softens the corner of a steep cut by scaling every section's Q, while a higher
    // q leaves the Butterworth values alone.
    const double m = c.q < 0.7 ? c.q / 0.7 : 1.0;
    Conditioned s = c;
    s.gainDb = 0.0;
    s.a = 1.0;
    for (int k = 0; k < n; ++k)
    {
        if (n == 1)
            s.q = std::min (c.q, 0.7071067811865476);
        else
        {
            // Q values of a Butterworth cascade: n = 2 gives about 1.307 and 0.541. With q = 0.35,
            // m is 0.5 and they become 0.653 and 0.5, the second held up by the lower limit.
            const double butterworth = 1.0 / (2.0 * std::sin (std::max ((2 * k + 1) * pi / (4.0 * n), 0.0001)));
            s.q = std::clamp (std::clamp (butterworth, 0.5, 12.0) * m, 0.5, 12.0);
        }
        sections[k] = design (s);
    }
    // For a cut, the gain setting is a plain level change. It goes into the numerator of the first
    // section only, as applying it to each would multiply it by n.
    const double level = std::pow (10.0, c.gainDb / 20.0);
    sections[0].b0 = (float) (sections[0].b0 * level);
    sections[0].b1 = (float) (sections[0].b1 * level);
    sections[0].b2 = (float) (sections[0].b2 * level);
    return n;
}

void eqResponseDb (bool eqOn, const EqPointArray& points, double sampleRate, double* out, int count)
{
    if (count < 1 || out == nullptr)
        return;
    const double rate = EffectDsp::workingRate (sampleRate);

    // Packed without gaps: each point's sections start at the current total. With the equaliser
    // off the total stays 0 and the curve is flat at 0 dB.
    EqCoefficients all[64];
    int total = 0;
    if (eqOn)
        for (int i = 0; i < 8; ++i)
            if (points[(size_t) i].on)
                total += eqPointSections (sanitized (points[(size_t) i], i), rate, all + total);

    for (int i = 0; i < count; ++i)
    {
        // Frequencies are spaced evenly in octaves from 20 to 20000 Hz: three points give 20,
        // about 632 and 20000. They are held just below half the rate, and a single point avoids
        // the division by count - 1 = 0.
        const double f = count == 1 ? 20.0
                                    : std::min (0.4999 * rate, 20.0 * std::pow (1000.0, (double) i / (double) (count - 1)));
        const double w = 2.0 * pi * f / rate;
        const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
        double magnitude = 1.0;
        for (int s = 0; s < total; ++s)
        {
            const auto& c = all[s];
            const auto num = (double) c.b0 + (double) c.b1 * z1 + (double) c.b2 * z2;
            const auto den = 1.0 + (double) c.a1 * z1 + (double) c.a2 * z2;
            const double d2 = std::norm (den);
            // A section whose denominator is almost zero here is passed over, which avoids
            // dividing by it.
            if (d2 >= 1e-12)
                magnitude *= std::sqrt (std::norm (num) / d2);
        }
        // The floor keeps the logarithm finite; the lowest value returned is -180 dB.
        out[i] = 20.0 * std::log10 (std::max (magnitude, 1e-9));
    }
}

void EqProcessor::process (juce::AudioBuffer<float>& buffer, int start, int count,
                           bool eqOn, const EqPointArray& points, double sampleRate) noexcept
{
    // Returning here leaves the filter memory as it was, so a later call with the equaliser on
    // continues from it.
    const auto range = EffectDsp::clipRange (buffer, start, count);
    if (range.count < 1 || buffer.getNumChannels() < 1 || ! eqOn || ! anyPointOn (points))
        return;

    juce::ScopedNoDenormals noDenormals;
    const double rate = EffectDsp::workingRate (sampleRate);

    EqCoefficients sections[8][8];
    int counts[8] {};
    for (int i = 0; i < 8; ++i)
        if (points[(size_t) i].on)
            counts[i] = eqPointSections (sanitized (points[(size_t) i], i), rate, sections[i]);

    // The sections in the order a sample meets them.
    Chain chain;
    // The point order is fixed by index, and only points that are on contribute, since counts
    // stays 0 for the others.
    for (int p = 0; p < 8; ++p)
        for (int s = 0; s < counts[p]; ++s)
            chain.add (sections[p][s], p, s);

    // Up to four sections run together over the range, both channels at
    // once: every section still sees exactly the samples and arithmetic of
    // the sample-by-sample chain, but the independent recurrences overlap.
    // Silence through sections that hold still stays silence: such samples
    // are skipped (see EffectDsp::runOverSilence).
    struct Memory { float z1[8][2][8], z2[8][2][8]; };
    const bool stereo = buffer.getNumChannels() > 1;
    EffectDsp::runOverSilence (buffer, range.start, range.count, stereo ? 2 : 1,
                               [this]
                               {
                                   Memory m;
                                   // The snapshot has to hold all the memory, because
                                   // runOverSilence compares it bit for bit to decide whether the
                                   // rest of a silent range can be skipped. Memory consists of
                                   // float arrays only, so no padding can disturb the comparison.
                                   std::memcpy (m.z1, z1, sizeof (z1));
                                   std::memcpy (m.z2, z2, sizeof (z2));
                                   return m;
                               },
                               [&] (int from, int n)
                               {
                                   float* left = buffer.getWritePointer (0, from);
                                   float* right = stereo ? buffer.getWritePointer (1, from) : nullptr;
                                   // Each group covers the whole range before the next one starts
                                   // and leaves its output in the buffer as the next group's
                                   // input. Ten sections run as 4, 4 and 2.
                                   for (int first = 0; first < chain.size; first += 4)
                                   {
                                       const int group = std::min (4, chain.size - first);
                                       if (right != nullptr)
                                           runGroup<2> (chain, first, group, left, right, n);
                                       else
                                           runGroup<1> (chain, first, group, left, nullptr, n);
                                   }
                               });

    // One bad sample must not leave the memory ringing with NaN for ever.
    if (! EffectDsp::allFinite (&z1[0][0][0], 128) || ! EffectDsp::allFinite (&z2[0][0][0], 128))
        reset();
}

void EqProcessor::reset() noexcept
{
    // 128 is 8 points x 2 channels x 8 sections, the full size of each memory array.
    std::fill (&z1[0][0][0], &z1[0][0][0] + 128, 0.0f);
    std::fill (&z2[0][0][0], &z2[0][0][0] + 128, 0.0f);
}
