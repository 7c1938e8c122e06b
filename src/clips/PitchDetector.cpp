/*
 * Finds the pitch of a stretch of sound in two independent ways, both giving 0 for none. The
 * wavelet tracker needs init first; then track sends each block through rawPitch, which looks for
 * a period on ever coarser copies of the signal, and through smooth, which bridges gaps and octave
 * jumps. The smoother's history lives in previousPitch and confidence, so blocks must come in the
 * order of the sound. pitchByAutocorrelation keeps no state and works on its own reduced copy of
 * the samples.
 */
#include "clips/MainHelpersAnalysis.h"

#include <algorithm>
#include <cmath>

namespace MainHelpers
{
    namespace
    {
        // Comparisons in the smoother use the single-precision value of 0.4.
        constexpr double closeRatio = (double) 0.4f;

        constexpr double levelMaxHz[] = { 3000.0, 6000.0, 12000.0, 24000.0, 48000.0, 96000.0 };
    }

    void WaveletPitchTracker::init (int requestedSamples)
    {
        int n = 0;
        if (requestedSamples >= 1)
        {
            n = 1;
            // Comparing with half the request keeps the doubling from overflowing. A request of
            // 1000 gives 512; one below 1 gives 0, and rawPitch then finds nothing.
            while (n <= requestedSamples / 2)
                n *= 2;
        }
        sampleCount = n;
        distances.assign ((size_t) n, 0);
        minima.assign ((size_t) n, 0);
        maxima.assign ((size_t) n, 0);
        previousPitch = -1.0;
        confidence = -1;
    }

    double WaveletPitchTracker::rawPitch (double* x)
    {
        const int N = sampleCount;
        if (N < 2 || x == nullptr || (int) distances.size() < N)
            return 0.0;

        double mean = 0.0, hi = 0.0, lo = 0.0;
        for (int i = 0; i < N; ++i)
        {
            if (! std::isfinite (x[i]))
                x[i] = 0.0;
            mean += x[i];
            hi = std::max (hi, x[i]);
            lo = std::min (lo, x[i]);
        }
        mean /= (double) N;
        // Mean and threshold come from the full-rate block and serve all levels. A tone that the
        // averaging has weakened too far therefore yields no extrema, and the search ends.
        const double threshold = 0.75 * std::max (hi - mean, mean - lo);

        int n = N;
        double previousMode = -1.0;

        for (int level = 0;; ++level)
        {
            if (n < 2)
                return 0.0;
            // The least spacing of like extrema and the tolerance of the mode, in samples of this
            // level: 14, 7, 3, 1, then 0. It shrinks because each level has half the samples of
            // the one before.
            const int delta = (int) (44100.0 / levelMaxHz[std::min (level, 5)]);

            // Extrema gated by zero crossings and the amplitude threshold. The
            // threshold is tested on the turning sample itself (j - 1): the sample
            // after it can fall below 0.75 of the peak when a period spans only
            // a dozen samples, and high tones would lose every other extremum.
            int numMin = 0, numMax = 0;
            // A zero crossing arms the search for one extremum and recording it disarms it, so
            // ripples within one half-wave are not counted again.
            bool findMax = false, findMin = false;
            int lastMin = -1000000, lastMax = -1000000;
            double previousSlope = -1000.0;
            for (int j = 2; j < n; ++j)
            {
                const double s = x[j] - mean;
                const double s1 = x[j - 1] - mean;
                if (s > 0.0 && s1 <= 0.0)
                    findMax = true;
                if (s < 0.0 && s1 >= 0.0)
                    findMin = true;
                const double slope = s - s1;
                // The start value marks that no earlier slope exists yet; a turn needs two slopes.
                if (previousSlope > -1000.0)
                {
                    if (findMin && previousSlope < 0.0 && slope >= 0.0 && std::abs (s1) >= threshold && j > lastMin + delta)
                    {
                        minima[(size_t) numMin++] = j;
                        lastMin = j;
                        findMin = false;
                    }
                    else if (findMax && previousSlope > 0.0 && slope <= 0.0 && std::abs (s1) >= threshold && j > lastMax + delta)
                    {
                        maxima[(size_t) numMax++] = j;
                        lastMax = j;
                        findMax = false;
                    }
                }
                previousSlope = slope;
            }
            // Silence ends here, since without a zero crossing no search is armed.
            if (numMin == 0 && numMax == 0)
                return 0.0;

            // Histogram of the distances to the next two extrema of the same kind.
            std::fill (distances.begin(), distances.begin() + N, 0);
            // Minima at 100, 201 and 300 count the distances 101, 200 and 99 once each. Real
            // periods scatter like this, which is why the mode below pools neighbours.
            auto addDistances = [this] (const std::vector<int>& idx, int count)
            {
                for (int i = 0; i < count; ++i)
                    for (int step = 1; step <= 2 && i + step < count; ++step)
                        ++distances[(size_t) std::abs (idx[(size_t) i] - idx[(size_t) (i + step)])];
            };
            addDistances (minima, numMin);
            addDistances (maxima, numMax);

            // Mode, summed over +-delta; a tie moves only to twice the distance.
            int bestSum = -1, bestDistance = -1;
            for (int d = 0; d < n; ++d)
            {
                // The tolerance never spans more than a quarter of the distance,
                // so one and two periods of a high tone are not pooled.
                const int tol = std::min (delta, d / 4);
                int summed = 0;
                for (int k = std::max (d - tol, 0), e = std::min (d + tol, n - 1); k <= e; ++k)
                    summed += distances[(size_t) k];
                if (summed > bestSum || (summed == bestSum && d == 2 * bestDistance))
                {
                    bestSum = summed;
                    bestDistance = d;
                }
            }

            // The first window to reach the highest sum wins, so bestDistance tends to lie low.
            // With distances 99 and 101 and a delta of 14, 87 wins because its window runs from 73
            // to 101; the weighted mean over that window gives 100.
            long long weight = 0;
            double weighted = 0.0;
            const int bestTol = std::min (delta, bestDistance / 4);
            for (int k = std::max (bestDistance - bestTol, 0), e = std::min (bestDistance + bestTol, N - 1); k <= e; ++k)
            {
                const int c = distances[(size_t) k];
                if (c > 0)
                {
                    weight += c;
                    weighted += (double) c * (double) k;
                }
            }
            if (weight == 0)
                return 0.0; // this level recorded no distance near its mode
            const double mode = weighted / (double) weight;

            // A period must halve from one level to the next to be believed. A mode of 100 at
            // level 0 and 50 at level 1 agree, giving 44100 / 100 = 441 Hz. The earlier mode is
            // used because it was measured at the finer resolution.
            if (previousMode > -1.0 && std::abs (2.0 * mode - previousMode) <= 2.0 * delta)
                return 44100.0 / (std::pow (2.0, level - 1) * previousMode);

            previousMode = mode;
            if (level >= 5)
                return 0.0;
            const int next = std::max (n / 2, 1);
            // Halving in place works because x[k] is written only after the samples at 2k and 2k +
            // 1 are read, and neither is needed again. This is what overwrites the caller's
            // samples.
            for (int k = 0; k < next; ++k)
                x[k] = (x[2 * k] + x[2 * k + 1]) / 2.0;
            n = next;
        }
    }

    double WaveletPitchTracker::smooth (double p)
    {
        if (! std::isfinite (p) || p <= 0.0)
            p = -1.0;

        if (p < 0.0)
        {
            if (previousPitch < 0.0)
                return 0.0;
            // Missing estimates are bridged while confidence lasts. From 3, two misses still
            // return the previous pitch, the third returns 0, and a fourth clears the history.
            if (confidence >= 1)
            {
                --confidence;
                return confidence > 0 ? previousPitch : 0.0;
            }
            previousPitch = -1.0;
            confidence = 0;
            return 0.0;
        }

        if (previousPitch < 0.0)
        {
            previousPitch = p;
            confidence = 1;
            return p;
        }

        // The difference is measured against the new estimate: a step from 200 to 300 Hz is 0.33
        // and passes, one from 200 to 400 Hz is 0.5 and does not. Confidence stops at 5.
        if (std::abs (previousPitch - p) / p < closeRatio)
        {
            previousPitch = p;
            confidence = std::min (confidence, 4) + 1;
            return p;
        }

        // After enough agreement, a jump by an octave is taken as a misreading and folded back.
        // With 200 Hz before, both 100 and 400 return 200; confidence stays as it is.
        if (confidence >= 3)
        {
            if (std::abs (previousPitch - 2.0 * p) / (2.0 * p) < closeRatio)
            {
                previousPitch = 2.0 * p;
                return previousPitch;
            }
            if (std::abs (previousPitch - p / 2.0) / (p / 2.0) < closeRatio)
            {
                previousPitch = p / 2.0;
                return previousPitch;
            }
        }

        // Any other jump costs confidence while the old pitch is held. Once it has reached 0, the
        // next estimate that does not fit starts a new track.
        if (confidence >= 1)
        {
            --confidence;
            return confidence > 0 ? previousPitch : 0.0;
        }
        previousPitch = p;
        confidence = 1;
        return p;
    }

    double WaveletPitchTracker::track (double* samples)
    {
        return smooth (rawPitch (samples));
    }

    double pitchByAutocorrelation (int numChannels, const float* const* channels, int startSample,
                                   int numSamples, double sampleRate)
    {
        if (! std::isfinite (sampleRate) || sampleRate <= 0.0 || numSamples <= 0 || startSample < 0)
            return 0.0;

        // 1-2. Decimation and lag range.
        const int D = std::max ((int) std::min (sampleRate / 4000.0, 1.0e6), 1);
        const int B = numSamples / D;
        if (B < 64)
            return 0.0;
        // At 44100 Hz, D is 11 and R about 4009 Hz, so the lags run from 8 to at most 160. T is
        // also held to half the reduced signal, so a short stretch cannot reach down to 25 Hz.
        const double R = sampleRate / D;
        const int shortest = std::max ((int) (R / 500.0), 2);
        const int T = std::min ((int) std::min (R / 25.0, 1.0e9), B / 2);
        if (! (T > shortest + 2))
            return 0.0;

        // 3. Box-decimated mono signal without its mean.
        std::vector<double> x ((size_t) B, 0.0);
        const int channelsRead = (channels != nullptr) ? std::max (numChannels, 0) : 0;
        for (int ch = 0; ch < channelsRead; ++ch)
        {
            const float* src = channels[ch];
            if (src == nullptr)
                continue;
            for (int j = 0; j < B; ++j)
            {
                double s = 0.0;
                const float* p = src + startSample + (size_t) D * (size_t) j;
                for (int i = 0; i < D; ++i)
                    s += std::isfinite (p[i]) ? (double) p[i] : 0.0;
                x[(size_t) j] += s;
            }
        }
        // Null channels are counted here as well. That only scales the signal, and the normalised
        // difference below does not depend on scale.
        const double norm = (double) D * (double) std::max (numChannels, 1);
        double mean = 0.0;
        for (double& v : x)
        {
            v /= norm;
            mean += v;
        }
        mean /= (double) B;
        for (double& v : x)
            v -= mean;

        // 4. Difference function and its cumulative-mean normalisation.
        std::vector<double> cmnd ((size_t) T + 1, 1.0);
        double running = 0.0;
        // Each lag compares the same number of pairs, and the largest index read, span - 1 + T, is
        // the last sample.
        const int span = B - T;
        for (int t = 1; t <= T; ++t)
        {
            double diff = 0.0;
            const double* a = x.data();
            const double* b = x.data() + t;
            for (int i = 0; i < span; ++i)
            {
                const double d = a[i] - b[i];
                diff += d * d;
            }
            running += diff;
            // Each difference is divided by the mean of those up to its lag, so values near 0 mark
            // a period. Silence gives 1 throughout and is turned down in step 5.
            cmnd[(size_t) t] = running != 0.0 ? diff * t / running : 1.0;
        }

        // 5. First dip under 0.2, followed down; else the global minimum.
        int t = -1;
        // The first dip is preferred to the deepest because multiples of the period dip too, and
        // would read as a lower pitch.
        for (int k = shortest; k < T; ++k)
        {
            if (cmnd[(size_t) k] < 0.2)
            {
                t = k;
                while (t + 1 < T && cmnd[(size_t) t + 1] < cmnd[(size_t) t])
                    ++t;
                break;
            }
        }
        if (t < 0)
        {
            t = shortest;
            for (int k = shortest + 1; k < T; ++k)
                if (cmnd[(size_t) k] < cmnd[(size_t) t])
                    t = k;
            // Without a clear dip the best lag is still accepted up to 0.35; above that the sound
            // counts as unpitched.
            if (cmnd[(size_t) t] > 0.35)
                return 0.0;
        }

        // 6. Parabolic refinement.
        double offset = 0.0;
        if (t >= 2 && t < T)
        {
            // The vertex of a parabola through three neighbours gives a fraction of a lag. Values
            // 0.12, 0.05 and 0.10 around lag 40 give an offset of 0.083, so R = 4009 reads as
            // about 100.0 instead of 100.2 Hz. A nearly flat curve keeps the whole lag.
            const double den = cmnd[(size_t) t - 1] - 2.0 * cmnd[(size_t) t] + cmnd[(size_t) t + 1];
            if (std::abs (den) > 1e-12)
                offset = juce::jlimit (-0.5, 0.5, 0.5 * (cmnd[(size_t) t - 1] - cmnd[(size_t) t + 1]) / den);
        }
        const double hz = R / (t + offset);
        return std::isfinite (hz) && hz > 0.0 ? hz : 0.0;
    }
}
