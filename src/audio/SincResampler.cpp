/*
 * Converts audio between two sample rates with a windowed-sinc low-pass. The constructor tabulates
 * one half of the kernel and, for suitable whole-number rates, also a ready row of weights for
 * each fractional position that can occur. A caller asks inputRange which input samples a stretch
 * of output needs, then passes them to render. Where the full window fits inside the input, render
 * uses a ready row; elsewhere renderEdge computes the weights on the spot. Both sum through the
 * same dot products, in plain or AVX2 form.
 */
#include "audio/SincResampler.h"
#include "effects/dsp/SimdDispatch.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
    // Kernel table points per input sample of distance.
    constexpr int perSample = 512;

    // Float samples against double weights, summed in double. Four running
    // sums keep the additions independent of one another.
    double dotBaseline (const float* x, const double* w, int n) noexcept
    {
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            s0 += (double) x[i] * w[i];
            s1 += (double) x[i + 1] * w[i + 1];
            s2 += (double) x[i + 2] * w[i + 2];
            s3 += (double) x[i + 3] * w[i + 3];
        }
        double sum = (s0 + s1) + (s2 + s3);
        for (; i < n; ++i)
            sum += (double) x[i] * w[i];
        return sum;
    }

    // Two channels against one row of weights: each sum takes exactly the
    // steps of dotBaseline, the two only share the weight loads.
    void dotPairBaseline (const float* x, const float* y, const double* w, int n, double& a, double& b) noexcept
    {
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0, t0 = 0, t1 = 0, t2 = 0, t3 = 0;
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            s0 += (double) x[i] * w[i];
            s1 += (double) x[i + 1] * w[i + 1];
            s2 += (double) x[i + 2] * w[i + 2];
            s3 += (double) x[i + 3] * w[i + 3];
            t0 += (double) y[i] * w[i];
            t1 += (double) y[i + 1] * w[i + 1];
            t2 += (double) y[i + 2] * w[i + 2];
            t3 += (double) y[i + 3] * w[i + 3];
        }
        double sa = (s0 + s1) + (s2 + s3), sb = (t0 + t1) + (t2 + t3);
        for (; i < n; ++i)
        {
            sa += (double) x[i] * w[i];
            sb += (double) y[i] * w[i];
        }
        a = sa;
        b = sb;
    }

    // Adds the eight partial sums: first the two registers, then the upper half onto the lower,
    // then the last two lanes. The target attribute lets these functions use AVX2 whatever the
    // rest is built for, so they may run only after SimdDispatch::avx2() has said yes.
    __attribute__ ((target ("avx2"))) inline double sumLanes (__m256d s0, __m256d s1) noexcept
    {
        const __m256d s = _mm256_add_pd (s0, s1);
        const __m128d h = _mm_add_pd (_mm256_castpd256_pd128 (s), _mm256_extractf128_pd (s, 1));
        return _mm_cvtsd_f64 (_mm_add_sd (h, _mm_unpackhi_pd (h, h)));
    }

    // Widens four floats to double before multiplying, as the plain version does. The loads are
    // unaligned because a window can begin at any sample.
    __attribute__ ((target ("avx2"))) inline __m256d product (const float* x, const double* w) noexcept
    {
        return _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (x)), _mm256_loadu_pd (w));
    }

    // Groups the terms into eight sums instead of four, so its result may differ from dotBaseline
    // in the last bits.
    __attribute__ ((target ("avx2"))) double dotAvx2 (const float* x, const double* w, int n) noexcept
    {
        __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            s0 = _mm256_add_pd (s0, product (x + i, w + i));
            s1 = _mm256_add_pd (s1, product (x + i + 4, w + i + 4));
        }
        // Takes one remaining group of four, leaving at most three samples for the scalar loop.
        if (i + 4 <= n)
        {
            s0 = _mm256_add_pd (s0, product (x + i, w + i));
            i += 4;
        }
        double sum = sumLanes (s0, s1);
        for (; i < n; ++i)
            sum += (double) x[i] * w[i];
        return sum;
    }

    // dotAvx2 of two channels at once (the same steps for each).
    __attribute__ ((target ("avx2"))) void dotPairAvx2 (const float* x, const float* y, const double* w, int n,
                                                         double& a, double& b) noexcept
    {
        __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
        __m256d t0 = _mm256_setzero_pd(), t1 = _mm256_setzero_pd();
        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            const __m256d w0 = _mm256_loadu_pd (w + i), w1 = _mm256_loadu_pd (w + i + 4);
            s0 = _mm256_add_pd (s0, _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (x + i)), w0));
            s1 = _mm256_add_pd (s1, _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (x + i + 4)), w1));
            t0 = _mm256_add_pd (t0, _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (y + i)), w0));
            t1 = _mm256_add_pd (t1, _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (y + i + 4)), w1));
        }
        if (i + 4 <= n)
        {
            s0 = _mm256_add_pd (s0, product (x + i, w + i));
            t0 = _mm256_add_pd (t0, product (y + i, w + i));
            i += 4;
        }
        double sa = sumLanes (s0, s1), sb = sumLanes (t0, t1);
        for (; i < n; ++i)
        {
            sa += (double) x[i] * w[i];
            sb += (double) y[i] * w[i];
        }
        a = sa;
        b = sb;
    }

    using Dot = double (*) (const float*, const double*, int) noexcept;
    using DotPair = void (*) (const float*, const float*, const double*, int, double&, double&) noexcept;
}

// Here a is the rate of the input and b the rate of the output. All tables are built here, so
// rendering has nothing to allocate.
SincResampler::SincResampler (int inputLength, double a, double b)
    : n (std::max (inputLength, 0))
{
    // Rates below 1000 Hz, an empty input or rates less than 0.5 Hz apart switch conversion off,
    // and render then copies.
    active = ! (a < 1000 || b < 1000 || n < 1 || std::abs (a - b) < 0.5);
    outLength = n;
    if (! active)
        return;

    // Input samples per output sample. From 96000 to 48000 Hz it is 2, so 1000 input samples
    // become 500.
    ratio = a / b;
    outLength = std::max (1, (int) std::llround ((double) n / ratio));
    // The cutoff as a fraction of the input's Nyquist frequency, 8 % below the lower of the two
    // Nyquist frequencies, to leave room for the filter's slope and keep aliasing down. The kernel
    // spans 24 zero crossings on each side, so it widens as the cutoff falls: at ratio 2, e is
    // 0.46, halfWidth about 52.2, reach 53 and span 107.
    const double e = 0.92 * std::min (1.0 / ratio, 1.0);
    const double halfWidth = 24.0 / e;
    tableLength = (int) std::ceil (halfWidth * perSample);
    reach = (int) std::ceil (halfWidth);
    span = 2 * reach + 1;

    const int g = tableLength;
    // Two entries beyond tableLength - 1, because interpolation at index g also reads g + 1. Both
    // hold zero.
    table.resize ((size_t) g + 2);
    for (int j = 0; j < g + 2; ++j)
    {
        const double x = (double) j / perSample;

        if (x >= halfWidth)
        {
            table[(size_t) j] = 0.0f;
            continue;
        }

        const double px = juce::MathConstants<double>::pi * e * x;
        // Avoids 0 / 0 at the centre, where the sinc is 1.
        const double sinc = x < 1e-9 ? 1.0 : std::sin (px) / px;
        // Runs from pi at the centre to 2 pi at the edge, the falling half of a four-term
        // Blackman-Harris window. The terms add up to 1 at the centre and 0.00006 at the edge.
        const double phi = 2.0 * juce::MathConstants<double>::pi * (0.5 * x / halfWidth + 0.5);
        const double w = 0.35875 - 0.48829 * std::cos (phi) + 0.14128 * std::cos (2 * phi) - 0.01168 * std::cos (3 * phi);
        // The factor e brings the sum of the weights close to 1, so the level is kept at any
        // ratio.
        table[(size_t) j] = (float) (e * sinc * w);
    }

    const float* t = table.data();
    // The weight of an input sample `distance` samples from the output
    // position, read from the table between its points.
    auto weight = [t, g] (double distance) noexcept
    {
        // A distance of 1.501 samples gives u = 768.512, so the weight lies 0.512 of the way from
        // entry 768 to entry 769.
        const double u = std::abs (distance) * perSample;
        const auto q = (juce::int64) u;
        if (q > g)
            return 0.0;
        const float frac = (float) (u - (double) q);
        return (double) (t[q] + (t[q + 1] - t[q]) * frac);
    };

    // With whole-number rates the fractional positions repeat. From 44100 to 48000 Hz the common
    // divisor is 300, so step is 147 and phases 160: output k sits at input position k * 147 /
    // 160, and 160 rows cover every case.
    if (a == std::floor (a) && b == std::floor (b) && a < 1e7 && b < 1e7)
    {
        const auto ia = (juce::int64) a, ib = (juce::int64) b;
        const auto common = std::gcd (ia, ib);
        // Caps the rows at 2^20 doubles, 8 MB; ratios that need more go through renderEdge.
        if (ib / common <= 4096 && (ib / common) * span <= (1 << 20))
        {
            step = ia / common;
            phases = ib / common;
            rows.resize ((size_t) (phases * span));
            for (juce::int64 j = 0; j < phases; ++j)
            {
                const double fraction = (double) j / (double) phases;
                for (int i = 0; i < span; ++i)
                    rows[(size_t) (j * span + i)] = weight (fraction + reach - i);
            }
        }
    }
    // Room for the widest window. renderEdge writes here although it is const, so two renders on
    // one object must not overlap.
    scratch.resize ((size_t) span + 1);
}

// The half-open range of input samples needed for outputs k0..k1-1, cut to the input. At ratio 2
// with reach 53, outputs 100..199 need 146..452, so the range ends at 453.
juce::Range<int> SincResampler::inputRange (int k0, int k1) const noexcept
{
    if (k1 <= k0)
        return {};
    if (! active)
        return { std::clamp (k0, 0, n), std::clamp (k1, 0, n) };
    // Whole-number positions may floor one sample apart from the double
    // product, so the range takes a sample more on each side.
    const auto floorAt = [this] (int k) { return (juce::int64) std::floor (ratio * k); };
    const auto first = std::clamp<juce::int64> (floorAt (k0) - reach - 1, 0, n);
    // Using first as the lower limit keeps the range from turning negative past the end of the
    // input.
    const auto end = std::clamp<juce::int64> (floorAt (k1 - 1) + reach + 2, first, n);
    return { (int) first, (int) end };
}

void SincResampler::renderEdge (const float* const* in, int inputStart, int channels, float* const* out, int k,
                                int at) const
{
    // Near the ends (or at any other ratio) the window is cut to the input
    // and its weights are computed here.
    const float* t = table.data();
    const int g = tableLength;
    const double p = ratio * k;
    const auto c0 = (juce::int64) std::floor (p);
    const int first = (int) std::max<juce::int64> (c0 - reach, 0);
    const int last = (int) std::min<juce::int64> (c0 + reach, n - 1);
    // Zero when the window misses the input completely; the sum, and so the output, is then 0.
    const int taps = std::max (0, last - first + 1);

    for (int i = 0; i < taps; ++i)
    {
        const double u = std::abs (p - (first + i)) * perSample;
        const auto q = (juce::int64) u;
        if (q > g)
        {
            scratch[(size_t) i] = 0.0;
            continue;
        }
        const float frac = (float) (u - (double) q);
        scratch[(size_t) i] = (double) (t[q] + (t[q + 1] - t[q]) * frac);
    }

    const Dot dot = SimdDispatch::avx2() ? dotAvx2 : dotBaseline;
    // in[ch] points at input sample inputStart, hence the shift. The cut window is not rescaled,
    // so samples beyond the ends count as silence.
    for (int ch = 0; ch < channels; ++ch)
        out[ch][at] = (float) dot (in[ch] + (first - inputStart), scratch.data(), taps);
}

void SincResampler::render (const float* const* in, int inputStart, int channels, float* const* out, int k0,
                            int k1) const
{
    if (channels < 1 || k1 <= k0)
        return;
    if (! active)
    {
        // Copies without clamping, so k0..k1 must lie within the samples passed in.
        for (int ch = 0; ch < channels; ++ch)
            std::copy (in[ch] + (k0 - inputStart), in[ch] + (k1 - inputStart), out[ch]);
        return;
    }

    const bool avx2 = SimdDispatch::avx2();
    const Dot dot = avx2 ? dotAvx2 : dotBaseline;
    const DotPair dotPair = avx2 ? dotPairAvx2 : dotPairBaseline;
    for (int k = k0; k < k1; ++k)
    {
        const int at = k - k0;
        if (phases > 0)
        {
            // Position in units of 1 / phases, exact in integers, so long renders gather no
            // rounding error. With step 147 and phases 160, output 1000 is at 147000: whole part
            // 918, row 120, a fraction of 0.75.
            const juce::int64 position = step * k;
            const juce::int64 first = position / phases - reach;
            // A ready row always covers the full span, so it is usable only if no tap falls
            // outside the input.
            if (first >= 0 && first + span <= n)
            {
                const double* w = rows.data() + (position % phases) * span;
                const auto offset = first - inputStart;
                int ch = 0;
                // Channels go in pairs to share the weight loads; an odd last one is done alone
                // below.
                for (; ch + 2 <= channels; ch += 2)
                {
                    double a = 0.0, b = 0.0;
                    dotPair (in[ch] + offset, in[ch + 1] + offset, w, span, a, b);
                    out[ch][at] = (float) a;
                    out[ch + 1][at] = (float) b;
                }
                for (; ch < channels; ++ch)
                    out[ch][at] = (float) dot (in[ch] + offset, w, span);
                continue;
            }
        }
        renderEdge (in, inputStart, channels, out, k, at);
    }
}
