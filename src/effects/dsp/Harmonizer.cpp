/*
 * Adds up to four pitch-shifted copies of the input back onto it, each at an interval that can
 * follow a musical scale. Harmonizer::process works in chunks of at most 256 samples: it mixes the
 * input to mono, feeds the history ring and the pitch tracker, and lets an analysis change the
 * note and the shift window from that sample on. The voices then run one after another through
 * their shifters into separate sums, which reach the buffer last. prepare sizes the tracker's and
 * shifters' buffers; until then the tracker reports nothing and the shifters pass their input
 * through.
 */
#include "effects/dsp/Harmonizer.h"
#include "effects/dsp/DspCommon.h"
#include "base/ScaleTable.h"

#include "effects/dsp/SimdDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <limits>

namespace
{
    // Both ring sizes must stay powers of two: indices wrap with a mask, which also turns the
    // index -1 into the last slot.
    constexpr int historySize = 8192;
    constexpr int historyMask = historySize - 1;
    constexpr int ringSize = 2048;
    constexpr int ringMask = ringSize - 1;
    // Bound by the history: a refinement reads refineLength + lag + 1 samples, so 1024 + 7165 + 1
    // = 8190 of the 8192 kept. Raising this or refineLength needs a larger historySize, or the
    // oldest reads would wrap onto the newest samples.
    constexpr int maxRefineLag = 7165;
    // How many of the newest samples a period refinement correlates, and
    // the most lags it compares (0.96 to 1.04 of a period under maxRefineLag).
    constexpr int refineLength = 1024;
    constexpr int maxRefineSpan = 600;
    // The refinement's scratch (doubles): each lag's correlation, its two
    // sums, then the newest samples in order.
    constexpr int refineSumsAt = maxRefineSpan, refineSamplesAt = 3 * maxRefineSpan;
    constexpr int refineScratchSize = refineSamplesAt + refineLength + maxRefineLag + 8;

    // NaN and infinities become 0, so a broken setting turns its control down instead of spreading
    // through the filter states.
    float clampUnit (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; }

    // Stricter than ==: it tells +0 from -0, and a NaN matches itself when its bits do. The early
    // exits in process rely on this to prove that a further step would change nothing.
    template <typename T>
    bool sameBits (T a, T b) noexcept
    {
        return std::memcmp (&a, &b, sizeof (T)) == 0;
    }

    // YIN's difference function d(tau) = sum over k of (y(k) - y(k + tau))^2
    // for tau = first .. last, y(j) = recent[j]: each lag sums its terms in
    // the order of k, as a plain loop does; the lags run side by side.
    void differences (const double* y, int window, int first, int last, double* out) noexcept
    {
        // The loop runs while both lags of a pair are within last; an odd lag left over goes to
        // the scalar loop below. Results go to out[tau], counted from lag 0 and not from first.
        int tau = first;
        for (; tau + 2 <= last + 1; tau += 2)
        {
            __m128d sum = _mm_setzero_pd();
            for (int k = 0; k < window; ++k)
            {
                const __m128d diff = _mm_sub_pd (_mm_set1_pd (y[k]), _mm_loadu_pd (y + k + tau));
                sum = _mm_add_pd (sum, _mm_mul_pd (diff, diff));
            }
            _mm_storeu_pd (out + tau, sum);
        }
        for (; tau <= last; ++tau)
        {
            double d = 0.0;
            for (int k = 0; k < window; ++k)
            {
                const double diff = y[k] - y[k + tau];
                d += diff * diff;
            }
            out[tau] = d;
        }
    }

    // Groups of lags lanes wide, side by side, so that their sums' additions
    // overlap rather than wait on each other.
    template <int groups>
    __attribute__ ((target ("avx2"), always_inline)) inline void differenceLanes (const double* y, int window, int tau, double* out) noexcept
    {
        // One running sum per group of four lags. Multiply and add stay separate operations, as in
        // the scalar loop, so each term rounds the same way there and here.
        __m256d sum[groups];
        for (int g = 0; g < groups; ++g)
            sum[g] = _mm256_setzero_pd();
        for (int k = 0; k < window; ++k)
        {
            const __m256d a = _mm256_set1_pd (y[k]);
            const double* b = y + k + tau;
            for (int g = 0; g < groups; ++g)
            {
                const __m256d diff = _mm256_sub_pd (a, _mm256_loadu_pd (b + 4 * g));
                sum[g] = _mm256_add_pd (sum[g], _mm256_mul_pd (diff, diff));
            }
        }
        for (int g = 0; g < groups; ++g)
            _mm256_storeu_pd (out + tau + 4 * g, sum[g]);
    }

    __attribute__ ((target ("avx2"))) void differencesAvx2 (const double* y, int window, int first, int last, double* out) noexcept
    {
        int tau = first;
        for (; tau + 16 <= last + 1; tau += 16)
            differenceLanes<4> (y, window, tau, out);
        // With first = 1 and last = 10, groups start at 1 and 5, which leaves lags 9 and 10. The
        // overlapping group then starts at 7 and computes 7 and 8 again. With fewer than four lags
        // in total such a group would start before first, so the plain version takes them.
        for (; tau + 4 <= last + 1; tau += 4)
            differenceLanes<1> (y, window, tau, out);
        // The last few lags in one more group that overlaps the one before
        // (a lag computed twice gets the same bits twice).
        if (tau <= last && last - 3 >= first)
            differenceLanes<1> (y, window, last - 3, out);
        else
            differences (y, window, tau, last, out);
    }
}

namespace
{
    // The sums a period refinement correlates with: for tau = first .. last,
    // ab = sum over k < n of y(k) * y(k + tau) and bb = sum of y(k + tau)^2,
    // each added in the order of k as a plain loop adds them; the lags run
    // side by side. Stored at tau - first.
    void correlations (const double* y, int n, int first, int last, double* ab, double* bb) noexcept
    {
        // Unlike differences, the results are stored from index 0 for the lag first, so the
        // caller's arrays need only last - first + 1 entries.
        int tau = first;
        for (; tau + 2 <= last + 1; tau += 2)
        {
            __m128d sab = _mm_setzero_pd(), sbb = _mm_setzero_pd();
            for (int k = 0; k < n; ++k)
            {
                const __m128d a = _mm_set1_pd (y[k]);
                const __m128d b = _mm_loadu_pd (y + k + tau);
                sab = _mm_add_pd (sab, _mm_mul_pd (a, b));
                sbb = _mm_add_pd (sbb, _mm_mul_pd (b, b));
            }
            _mm_storeu_pd (ab + (tau - first), sab);
            _mm_storeu_pd (bb + (tau - first), sbb);
        }
        for (; tau <= last; ++tau)
        {
            double sumAb = 0.0, sumBb = 0.0;
            for (int k = 0; k < n; ++k)
            {
                const double a = y[k], b = y[k + tau];
                sumAb += a * b;
                sumBb += b * b;
            }
            ab[tau - first] = sumAb;
            bb[tau - first] = sumBb;
        }
    }

    template <int groups>
    __attribute__ ((target ("avx2"), always_inline)) inline void correlationLanes (const double* y, int n, int tau, double* ab,
                                                                                 double* bb) noexcept
    {
        // ab and bb arrive already moved to this group's first lag, so the stores below add only
        // the lane offset.
        __m256d sab[groups], sbb[groups];
        for (int g = 0; g < groups; ++g)
            sab[g] = sbb[g] = _mm256_setzero_pd();
        for (int k = 0; k < n; ++k)
        {
            const __m256d a = _mm256_set1_pd (y[k]);
            const double* p = y + k + tau;
            for (int g = 0; g < groups; ++g)
            {
                const __m256d b = _mm256_loadu_pd (p + 4 * g);
                sab[g] = _mm256_add_pd (sab[g], _mm256_mul_pd (a, b));
                sbb[g] = _mm256_add_pd (sbb[g], _mm256_mul_pd (b, b));
            }
        }
        for (int g = 0; g < groups; ++g)
        {
            _mm256_storeu_pd (ab + 4 * g, sab[g]);
            _mm256_storeu_pd (bb + 4 * g, sbb[g]);
        }
    }

    __attribute__ ((target ("avx2"))) void correlationsAvx2 (const double* y, int n, int first, int last, double* ab,
                                                             double* bb) noexcept
    {
        // For lags 104 to 114 there is no room for a group of 12; groups of four start at 104 and
        // 108, and the remaining 112 to 114 are covered by one starting at 111. No load goes past
        // y[n - 1 + last], so the caller needs no padding for the vector width.
        int tau = first;
        for (; tau + 12 <= last + 1; tau += 12)
            correlationLanes<3> (y, n, tau, ab + (tau - first), bb + (tau - first));
        for (; tau + 4 <= last + 1; tau += 4)
            correlationLanes<1> (y, n, tau, ab + (tau - first), bb + (tau - first));
        if (tau <= last && last - 3 >= first)
            correlationLanes<1> (y, n, last - 3, ab + (last - 3 - first), bb + (last - 3 - first));
        else
            correlations (y, n, tau, last, ab + (tau - first), bb + (tau - first));
    }
}

// ---- PitchTracker -----------------------------------------------------------

void PitchTracker::prepare (double newRate)
{
    // The analysis runs on a decimated signal near 12 kHz. At 48000 Hz the decimation is 4 and the
    // rate 12000, so the lags span 10 to 200 (about 1100 down to 60 Hz) and the window is max(360,
    // 400) = 400 samples, two of the longest periods. The ring must hold more than window + maxLag
    // samples, here 600.
    sampleRate = EffectDsp::workingRate (newRate);
    decimation = std::max (1, (int) std::lround (sampleRate / 12000.0));
    rate = sampleRate / decimation;
    minLag = std::max (2, (int) std::floor (rate / 1100.0));
    maxLag = std::max (16, (int) std::ceil (rate / 60.0));
    window = std::max ((int) std::ceil (0.03 * rate), 2 * maxLag);
    ring.assign (ringSize, 0.0f);
    cmndf.assign ((size_t) maxLag + 2, 0.0f);
    recent.assign ((size_t) (window + maxLag + 8), 0.0);
    difference.assign ((size_t) maxLag + 2, 0.0);
    clear();
}

// Emptying the ring also resets filled, so no analysis runs again until enough new samples have
// arrived. The frequency of 0 means no pitch, which the range test in Harmonizer::process rejects.
void PitchTracker::clear() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = filled = decimCount = hopCount = 0;
    accum = lowpass = energy = 0.0f;
    frequency.store (0.0f, std::memory_order_release);
}

// Takes one sample at the full rate and returns true when an analysis has just run, even one that
// found no pitch, so the caller still has to check frequency and confidence.
bool PitchTracker::push (float x) noexcept
{
    if (ring.empty())
        return false;
    // Smoothing before the average over each group of decimation samples reduces what would fold
    // down into the pitch range at the lower rate.
    lowpass += 0.35f * (x - lowpass);
    accum += lowpass;
    if (++decimCount < decimation)
        return false;

    const float v = accum / (float) decimation;
    accum = 0.0f;
    decimCount = 0;
    ring[(size_t) writeIndex] = v;
    writeIndex = (writeIndex + 1) & ringMask;
    // Capped so that the count cannot grow without end; it stops at ringSize.
    const int fillBefore = std::min (filled, ringSize - 1);
    filled = fillBefore + 1;
    energy += 0.01f * (v * v - energy);

    const int h = hopCount;
    hopCount = h + 1;
    // An analysis runs every 48 decimated samples, 4 ms at 12 kHz. After a clear, hopCount simply
    // runs on until the ring holds more than maxLag + window earlier samples, and the first
    // analysis follows at once.
    if (h >= 47 && fillBefore > maxLag + window)
    {
        hopCount = 0;
        update();
        return true;
    }
    return false;
}

// Finds the period with YIN: the first lag whose normalised difference dips low enough, followed
// down to its local minimum and refined between lags. Near-silence or no such dip stores 0 for
// both frequency and confidence.
void PitchTracker::update() noexcept
{
    // The smoothed power limit of 1e-6 matches an RMS level of about 0.001.
    if (energy < 1.0e-6f || cmndf.size() < 3)
    {
        frequency.store (0.0f, std::memory_order_release);
        confidence.store (0.0f, std::memory_order_release);
        return;
    }

    const int K = std::min ((int) cmndf.size() - 2, maxLag);
    const int newest = writeIndex - 1;
    auto y = [&] (int k) { return ring[(size_t) ((newest - k) & ringMask)]; };

    // The newest window + K samples in order, then every lag's difference.
    const int span = std::min (window + K + 1, (int) recent.size());
    // Copying the ring into a straight, newest-first array lets the vector loops load neighbouring
    // lags without wrapping.
    for (int j = 0; j < span; ++j)
        recent[(size_t) j] = y (j);
    if (SimdDispatch::avx2())
        differencesAvx2 (recent.data(), window, 1, K, difference.data());
    else
        differences (recent.data(), window, 1, K, difference.data());

    // Each difference is divided by the mean of the differences up to its lag. This keeps small
    // lags, whose differences are small for any smooth signal, from passing as periods. Where the
    // running sum is practically zero the value is set to 1, so a constant signal shows no dip.
    cmndf[0] = 1.0f;
    double running = 0.0;
    for (int tau = 1; tau <= K; ++tau)
    {
        const double d = difference[(size_t) tau];
        running += d;
        cmndf[(size_t) tau] = running > 1.0e-12 ? (float) (d * tau / running) : 1.0f;
    }

    int m = -1;
    // Taking the first dip under the threshold, not the deepest, avoids choosing a multiple of the
    // period, which can match just as well. Stopping below K leaves cmndf[m + 1] available to the
    // parabola.
    for (int tau = minLag; tau < K; ++tau)
    {
        if (cmndf[(size_t) tau] < 0.18f)
        {
            m = tau;
            while (m + 1 < K && cmndf[(size_t) m + 1] < cmndf[(size_t) m])
                ++m;
            break;
        }
    }
    if (m < 0)
    {
        frequency.store (0.0f, std::memory_order_release);
        confidence.store (0.0f, std::memory_order_release);
        return;
    }

    // A parabola through the minimum and its neighbours gives a fraction of a lag. With 0.10, 0.05
    // and 0.08 the curve is 0.08 and the shift 0.02 * 0.5 / 0.08 = 0.125. At 12 kHz a whole lag is
    // coarse: 27 gives 444 Hz and 28 gives 429 Hz.
    double best = m;
    if (m >= 2)
    {
        const double c0 = cmndf[(size_t) m - 1], c1 = cmndf[(size_t) m], c2 = cmndf[(size_t) m + 1];
        const double curve = c0 - 2.0 * c1 + c2;
        if (std::abs (curve) > 1.0e-9)
            best = m + (c0 - c2) * 0.5 / curve;
    }
    frequency.store ((float) (rate / std::max (best, 1.0)), std::memory_order_release);
    confidence.store (std::clamp (1.0f - cmndf[(size_t) m], 0.0f, 1.0f), std::memory_order_release);
}

// ---- PitchShifter -----------------------------------------------------------

void PitchShifter::prepare (double newRate)
{
    sampleRate = EffectDsp::workingRate (newRate);
    // The line holds at least a quarter second, rounded up to a power of two for the mask: 12000
    // samples at 48 kHz become 16384. shiftRun limits its window to 0.1 s, so its taps stay well
    // inside.
    int length = 1;
    const int wanted = (int) (0.25 * sampleRate);
    while (length < wanted)
        length <<= 1;
    buffer.allocateZeroed ((size_t) length);
    mask = length - 1;
    clear();
}

void PitchShifter::clear() noexcept
{
    buffer.clear();
    writeIndex = 0;
    phase = 0.0;
    windowSamples = 0.04 * sampleRate;
    // The whole line has just been zeroed, so the run of zeros starts at its full length and
    // silence can take the short path from the first sample.
    zeroRun = (int) buffer.size();
}

namespace
{
// Shifts count samples, each at its own ratio, over one window length.
void shiftRun (PitchShifter& shifter, const float* in, float* out, int count, const double* ratios, double windowSeconds) noexcept
{
    auto& buffer = shifter.buffer;
    const int mask = shifter.mask;
    const double sampleRate = shifter.sampleRate;
    // Before prepare there is no delay line, so the input passes through unshifted.
    if (buffer.empty())
    {
        std::copy (in, in + count, out);
        return;
    }

    // The state is worked on in locals and written back once.
    float* const line = buffer.data();
    const int size = (int) buffer.size();
    const double length = (double) size;
    const bool shortcuts = EffectDsp::silenceShortcuts.load (std::memory_order_relaxed);
    const double ws = std::isfinite (windowSeconds) ? std::clamp (windowSeconds, 0.004, 0.1) : 0.035;
    const double wsTarget = ws * sampleRate;
    int w = shifter.writeIndex, zeros = shifter.zeroRun;
    double ph = shifter.phase, span = shifter.windowSamples;
    double sRatio = shifter.stepRatio, sWindow = shifter.stepWindow, st = shifter.step;

    for (int i = 0; i < count; ++i)
    {
        const float x = in[i];
        line[w] = x;

        // The window glides to its target, since a jump would move both taps at once and click.
        // The phase is a fraction of the window, so it stays valid while the span changes.
        span += 0.002 * (wsTarget - span);
        const double ratio = ratios[i];
        const double r = std::isfinite (ratio) ? std::clamp (ratio, 0.25, 4.0) : 1.0;
        // The phase moves by (1 - r) / span, so the delay changes by 1 - r samples per sample and
        // a tap reads at speed r. With r = 2 and a span of 1680 the step is -1/1680: the delay
        // shrinks by one each sample and the tap advances by two. The division is redone only when
        // ratio or span changes; the negated test also catches a NaN in the stored values.
        if (! (r == sRatio && span == sWindow))
        {
            sRatio = r;
            sWindow = span;
            st = (1.0 - r) / std::max (span, 8.0);
        }
        // The step is under 3/8 of a cycle, so the phase stays within -1 .. 2
        // and its floor is -1, 0 or 1 (a phase of zero ends as +0, as
        // subtracting the floor leaves it).
        ph += st;
        ph -= ph >= 1.0 ? 1.0 : (ph < 0.0 ? -1.0 : 0.0);
        if (ph == 0.0)
            ph = 0.0;

        // A buffer of +0 only: both taps read +0 and so does their crossfade
        // (its gains are squares), whatever the phase.
        zeros = EffectDsp::isPlusZero (x) ? std::min (zeros + 1, size) : 0;
        // The sample has been written and the phase advanced by now, so leaving early skips only
        // the reading, and the state is the same as after a full step.
        if (zeros >= size && shortcuts)
        {
            w = (w + 1) & mask;
            out[i] = 0.0f;
            continue;
        }

        const auto tap = [&] (double p)
        {
            // The extra 2 samples of delay keep both interpolation points on samples already
            // written: at p = 0 they are w - 2 and w - 1. The masks below wrap the second point at
            // the end of the line.
            double pos = (double) w - (p * span + 2.0);
            while (pos < 0.0)
                pos += length;
            const int i0 = (int) pos;
            const double frac = pos - i0;
            const float a = line[i0 & mask];
            const float b = line[(i0 + 1) & mask];
            return a + (float) frac * (b - a);
        };

        // The taps sit half a cycle apart, and their gains are sin squared and cos squared of the
        // same angle, so they add up to 1. A tap's gain is 0 just where its phase wraps, which
        // hides the jump of a whole window in its delay.
        const double p1 = ph;
        double p2 = ph + 0.5;
        p2 = EffectDsp::wrapCycles (p2);
        const double g1 = EffectDsp::sinCycles (0.5 * p1);
        const double g2 = EffectDsp::sinCycles (0.5 * p2);
        out[i] = (float) (g1 * g1 * tap (p1) + g2 * g2 * tap (p2));
        w = (w + 1) & mask;
    }

    shifter.writeIndex = w;
    shifter.zeroRun = zeros;
    shifter.phase = ph;
    shifter.windowSamples = span;
    shifter.stepRatio = sRatio;
    shifter.stepWindow = sWindow;
    shifter.step = st;
}
}

// A run of one sample; the state it leaves is the same as that of a longer run, so the two can be
// mixed.
float PitchShifter::process (float x, double ratio, double windowSeconds) noexcept
{
    float y = x;
    shiftRun (*this, &x, &y, 1, &ratio, windowSeconds);
    return y;
}

// ---- Harmonizer -------------------------------------------------------------

Harmonizer::Harmonizer()
    : history ((size_t) historySize, 0.0f),
      refineScratch ((size_t) refineScratchSize, 0.0)
{
    restart();
}

void Harmonizer::prepare (double rate)
{
    sampleRate = EffectDsp::workingRate (rate);
    tracker.prepare (sampleRate);
    for (auto& s : shifters)
        s.prepare (sampleRate);
    restart();
}

// Returns the tracker, the shifters and the voices' smoothing to their start. A detectedNote of -1
// means that no note is known yet, and in-key voices then use their plain semitones.
void Harmonizer::restart() noexcept
{
    tracker.clear();
    for (auto& s : shifters)
        s.clear();
    for (int v = 0; v < 4; ++v)
    {
        glide[v] = 0.0;
        toneState[v] = 0.0f;
        panState[v] = 0.0f;
    }
    detectedNote = -1.0;
    window = 0.035;
    for (int v = 0; v < 4; ++v)
    {
        // NaN equals nothing, so the first comparison in process fails and the ratio and pan gains
        // are computed before their first use.
        ratioGlide[v] = std::numeric_limits<double>::quiet_NaN();
        panFor[v] = std::numeric_limits<float>::quiet_NaN();
    }
}

// The mix is tested with a negated comparison so that a NaN counts as inaudible. process returns
// at once when this is false, so neither the history nor the tracker moves on meanwhile.
bool Harmonizer::audible (const HarmonySettings& s) noexcept
{
    if (! s.on || ! (s.mix > 0.0001f))
        return false;
    for (const auto& v : s.voices)
        if (v.on && v.level > 0.0001f)
            return true;
    return false;
}

// Returns the shift in semitones from the sung pitch d, which may lie between notes, to a scale
// note; the result therefore also corrects the tuning. If d = 60.3 has 60 as its nearest scale
// note and 62 and 64 are the next ones, two steps up give 64 - 60.3 = 3.7.
double Harmonizer::stepInKey (MidiFxSettings settings, int steps, double d) noexcept
{
    const int mask = settings.scaleMask();
    if (mask == 0)
        return (double) steps;  // an empty scale counts as no scale

    const int n = nearestScaleNote (d, settings.key, mask);
    if (steps == 0 || n == 0 || n == 127)
        return n - d;

    const int dir = steps > 0 ? 1 : -1;
    const int wanted = std::abs (steps);
    int count = 0;
    int note = n;
    // Walks by semitones but counts only scale notes. At 0 or 127 it gives up with fewer steps
    // than asked, which keeps the loop finite.
    while (count < wanted)
    {
        if ((dir > 0 && note >= 127) || (dir < 0 && note <= 0))
            break;
        note += dir;
        if (noteInScale (note, settings.key, mask))
            ++count;
    }
    return note - d;
}

// Sharpens a period given in full-rate samples by normalised correlation over the lags within 4
// percent of it, since the tracker measured it on a decimated signal. It returns P unchanged when
// the range is too narrow or too wide, or when the match is weak. For P = 109.09 it compares lags
// 104 to 114.
double Harmonizer::refinePeriod (double P) noexcept
{
    if (! std::isfinite (P))
        return P;
    const int lo = std::max (2, (int) std::floor (0.96 * P));
    const int hi = std::min ((int) std::ceil (1.04 * P), maxRefineLag);
    if (hi <= lo + 1 || hi - lo >= maxRefineSpan)
        return P;

    // The newest refineLength + hi samples in order, newest first.
    const int newest = historyWrite - 1;
    double* y = refineScratch.data() + refineSamplesAt;
    for (int j = 0; j < refineLength + hi + 1; ++j)
        y[j] = history[(size_t) ((newest - j) & historyMask)];
    double aa = 0.0;
    for (int k = 0; k < refineLength; ++k)
        aa += y[k] * y[k];
    // The scratch holds three blocks of maxRefineSpan before the samples: the correlations, ab and
    // bb. The limit on hi - lo above keeps each within its block.
    double* ab = refineScratch.data() + refineSumsAt;
    double* bb = ab + maxRefineSpan;
    if (SimdDispatch::avx2())
        correlationsAvx2 (y, refineLength, lo, hi, ab, bb);
    else
        correlations (y, refineLength, lo, hi, ab, bb);

    int best = lo;
    for (int tau = lo; tau <= hi; ++tau)
    {
        // The floor under the root avoids dividing by zero in silence; the correlation then comes
        // out as 0 and fails the 0.6 test below.
        const double r = ab[tau - lo] / std::sqrt (std::max (aa * bb[tau - lo], 1.0e-12));
        refineScratch[(size_t) (tau - lo)] = r;
        if (r > refineScratch[(size_t) (best - lo)])
            best = tau;
    }
    auto r = [&] (int tau) { return refineScratch[(size_t) (tau - lo)]; };
    if (r (best) < 0.6)
        return P;
    double delta = 0.0;
    // At either end of the range one neighbour is missing, so the lag is used as it stands.
    if (best > lo && best < hi)
    {
        const double curve = r (best - 1) - 2.0 * r (best) + r (best + 1);
        if (std::abs (curve) > 1.0e-12)
            delta = std::clamp ((r (best - 1) - r (best + 1)) * 0.5 / curve, -0.5, 0.5);
    }
    return best + delta;
}

void Harmonizer::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                          const HarmonySettings& s) noexcept
{
    if (! audible (s) || numSamples < 1 || buffer.getNumChannels() < 1 || sampleRate < 1000.0)
        return;
    const juce::ScopedNoDenormals noDenormals;

    MidiFxSettings scale;
    if (s.inKey)
        scale = sharedMidiScale().get();

    const float m = clampUnit (s.mix);
    // The glide's time constant runs from 5 ms to 305 ms, and the detune reaches a quarter
    // semitone. The tone sets a lowpass from 1500 Hz to about 19950 Hz, skipped near the top of
    // its range.
    const double kG = 1.0 - std::exp (-1.0 / (sampleRate * (0.005 + 0.3 * clampUnit (s.glide))));
    const double dt = 0.25 * clampUnit (s.detune);
    const float tone = clampUnit (s.tone);
    const bool useTone = tone < 0.999f;
    const float kT = (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 1500.0
                                              * std::pow (13.3, (double) tone) / sampleRate));
    const double offsets[4] = { dt, -dt, 0.6 * dt, -0.6 * dt };

    const bool stereo = buffer.getNumChannels() >= 2;
    float* left = buffer.getWritePointer (0);
    float* right = stereo ? buffer.getWritePointer (1) : nullptr;

    // Each chunk runs in passes: the history and the tracker over its input
    // (noting where an analysis changed the note and the window), then each
    // voice on its own, adding into the sums in voice order as a
    // sample-by-sample run does.
    constexpr int chunk = 256;
    float mono[chunk], voiceOut[chunk], sumL[chunk], sumR[chunk];
    double ratios[chunk];
    int segmentStart[chunk + 1];
    double segmentNote[chunk], segmentWindow[chunk];

    for (int first = startSample; first < startSample + numSamples; first += chunk)
    {
        const int n = std::min (chunk, startSample + numSamples - first);
        int segments = 0;
        segmentStart[0] = 0;
        // The first segment starts with the note and window left by the previous chunk, so results
        // do not depend on where chunks begin.
        segmentNote[0] = detectedNote;
        segmentWindow[0] = window;
        for (int i = 0; i < n; ++i)
        {
            const float x = stereo ? 0.5f * (left[first + i] + right[first + i]) : left[first + i];
            mono[i] = x;
            history[(size_t) historyWrite] = x;
            historyWrite = (historyWrite + 1) & historyMask;

            if (tracker.push (x))
            {
                const float f = tracker.frequency.load (std::memory_order_acquire);
                const float c = tracker.confidence.load (std::memory_order_acquire);
                // The lower limit also rejects the 0 that stands for no pitch; the last note and
                // window then stay in use.
                if (f > 50.0f && f < 1200.0f && c > 0.5f)
                {
                    detectedNote = 69.0 + 12.0 * std::log2 (f / 440.0);
                    const double P = refinePeriod (sampleRate / f);
                    // The window becomes an even number of periods near 35 ms, so that the two
                    // taps, half a window apart, read the wave at the same point of its cycle and
                    // do not cancel. At 48 kHz and P = 109.09, 840 / P rounds to 8, giving 16
                    // periods or 36.4 ms.
                    const int N = (int) std::round (0.0175 * sampleRate / P);
                    window = P * 2.0 * std::max (1, N) / sampleRate;
                    // An analysis at the first sample of the chunk overwrites segment 0 instead of
                    // leaving an empty one before it.
                    if (segmentStart[segments] < i)
                        ++segments;
                    segmentStart[segments] = i;
                    segmentNote[segments] = detectedNote;
                    segmentWindow[segments] = window;
                }
            }
        }
        // Closes the last segment and turns segments from an index into a count; segmentStart has
        // one extra entry for this mark.
        segmentStart[++segments] = n;

        std::fill (sumL, sumL + n, 0.0f);
        std::fill (sumR, sumR + n, 0.0f);
        for (int v = 0; v < 4; ++v)
        {
            // A skipped voice keeps its glide, tone, pan and shifter state as they were and goes
            // on from there when it returns.
            const auto& voice = s.voices[(size_t) v];
            if (! voice.on || ! (voice.level > 0.0001f))
                continue;
            const double semitones = std::isfinite (voice.semitones) ? std::clamp ((double) voice.semitones, -12.0, 12.0) : 0.0;
            for (int g = 0; g < segments; ++g)
            {
                double semis = semitones;
                // In key, the voice's semitones are rounded and read as scale steps: 2 means two
                // scale notes up, not two semitones.
                if (s.inKey && segmentNote[g] > 0.0)
                    semis = stepInKey (scale, (int) std::round (semis), segmentNote[g]);
                const double target = semis + offsets[v];
                // Once a step leaves the glide as it was, bit for bit, with
                // its ratio made, every later step of the segment does too.
                double glided = glide[v];
                int i = segmentStart[g];
                while (i < segmentStart[g + 1])
                {
                    const double next = glided + kG * (target - glided);
                    const bool still = sameBits (next, glided) && next == ratioGlide[v];
                    glided = next;
                    if (! (glided == ratioGlide[v]))
                    {
                        ratioGlide[v] = glided;
                        ratioValue[v] = std::exp2 (glided / 12.0);
                    }
                    ratios[i++] = ratioValue[v];
                    if (still)
                        break;
                }
                std::fill (ratios + i, ratios + segmentStart[g + 1], ratioValue[v]);
                glide[v] = glided;
                shiftRun (shifters[v], mono + segmentStart[g], voiceOut + segmentStart[g], segmentStart[g + 1] - segmentStart[g],
                                 ratios + segmentStart[g], segmentWindow[g]);
            }

            const float pan = std::isfinite (voice.pan) ? std::clamp (voice.pan, -1.0f, 1.0f) : 0.0f;
            const float gain = m * clampUnit (voice.level);
            float toned = toneState[v], panned = panState[v];
            int i = 0;
            // Runs sample by sample only while the pan still moves. Centre gives theta = 0.125
            // cycles and about 0.7071 on both sides; -1 gives theta = 0, all left.
            while (i < n)
            {
                float y = voiceOut[i];
                if (useTone)
                {
                    toned += kT * (y - toned);
                    y = toned;
                }
                const float before = panned;
                panned += 0.001f * (pan - panned);
                if (! (panned == panFor[v]))
                {
                    // The pan angle (pan + 1) * pi / 4, in cycles.
                    const double theta = (panned + 1.0f) * 0.125;
                    panFor[v] = panned;
                    panLeft[v] = (float) EffectDsp::sinCycles (theta + 0.25);
                    panRight[v] = (float) EffectDsp::sinCycles (theta);
                }
                sumL[i] += y * panLeft[v] * gain;
                sumR[i] += y * panRight[v] * gain;
                ++i;
                if (sameBits (panned, before))
                    break;
            }
            // The pan holds still from here: its gains stay.
            const float gainL = panLeft[v], gainR = panRight[v];
            // The products keep the order of the loop above, so the output does not depend on the
            // sample at which the pan settled.
            if (useTone)
            {
                for (; i < n; ++i)
                {
                    toned += kT * (voiceOut[i] - toned);
                    sumL[i] += toned * gainL * gain;
                    sumR[i] += toned * gainR * gain;
                }
            }
            else
            {
                for (; i < n; ++i)
                {
                    sumL[i] += voiceOut[i] * gainL * gain;
                    sumR[i] += voiceOut[i] * gainR * gain;
                }
            }
            toneState[v] = toned;
            panState[v] = panned;
        }

        // The sums are added only now because every voice must work from the dry input. In mono a
        // centred voice gives 0.7071 * (0.7071 + 0.7071), about 1, and so keeps its level.
        if (stereo)
        {
            for (int i = 0; i < n; ++i)
            {
                left[first + i] += sumL[i];
                right[first + i] += sumR[i];
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
                left[first + i] += 0.7071f * (sumL[i] + sumR[i]);
        }
    }
}
