/*
 * Estimates the tempo of a stretch of audio in BPM, with 0 meaning that none was found. The audio
 * is mixed to mono, cut into overlapping spectral frames and reduced to one onset value per frame;
 * the autocorrelation of that curve then shows at which spacing the onsets repeat. A coarse search
 * weighs the candidate tempos, a fine search refines the winner, and the result may be fitted to a
 * whole number of bars or a whole BPM. Each stage can give up early, and later stages rely on the
 * checks before them.
 */
#include "clips/MainHelpersAnalysis.h"
#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace MainHelpers
{
    namespace
    {
        // A single NaN or infinite sample would spread through the whole transform of its frame,
        // so it counts as silence.
        inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

        // Linear interpolation into the normalised autocorrelation; 0 outside 0..maxLag.
        struct Acf
        {
            // Held by reference, so the vector must outlive this object. It needs maxLag + 2
            // entries, because at (maxLag) also reads the entry after it.
            const std::vector<double>& v;
            int maxLag;

            double at (double y) const noexcept
            {
                if (y < 0.0 || y > (double) maxLag)
                    return 0.0;
                // For example, y = 10.25 gives three quarters of entry 10 plus one quarter of
                // entry 11.
                const int i = (int) std::floor (y);
                const double frac = y - (double) i;
                return v[(size_t) i] + (v[(size_t) i + 1] - v[(size_t) i]) * frac;
            }
        };

        double tempoOf (const juce::AudioBuffer<float>& buffer, int startSample, int endSample,
                        double sampleRate, double maxSeconds)
        {
            // 1. Validation.
            if (! (sampleRate >= 4000.0 && sampleRate <= 1000000.0))
                return 0.0;
            // The negated comparison also turns away NaN, which would pass a plain "maxSeconds <=
            // 0" test.
            if (! (maxSeconds > 0.0) || ! std::isfinite (maxSeconds))
                return 0.0;
            const int numChannels = buffer.getNumChannels();
            const int numSamples = buffer.getNumSamples();
            if (numChannels < 1 || numSamples < 1)
                return 0.0;

            const int start = juce::jlimit (0, numSamples, startSample);
            const int end = std::min (endSample, numSamples);
            // A reversed range, or one that starts past the end of the buffer, counts as empty and
            // fails the one-second minimum below.
            const long long regionLength = (endSample < startSample || end < start) ? 0 : (long long) end - start;
            if ((double) regionLength < std::round (sampleRate))
                return 0.0;

            // 2. Sizes.
            int N = 256;
            // Finds the smallest power of two, from 256 up, that covers 20 ms. At 44100 Hz that is
            // 882 samples, so N is 1024, the hop H is 256 and F is about 172.3 frames a second.
            while (0.02 * sampleRate > (double) N)
                N *= 2;
            const int H = N / 4;
            const double F = sampleRate / (double) H;
            const double maxAnalysed = std::round (sampleRate * maxSeconds);
            const int A = (int) std::min ((double) regionLength, maxAnalysed);
            // When the region is longer than maxSeconds, its middle is analysed, with the same
            // amount left out on either side.
            const int analysedStart = start + (int) ((regionLength - A) / 2);
            if (A < 1)
                return 0.0;

            // 3. Mono mix.
            std::vector<float> mono ((size_t) A, 0.0f);
            const float inv = 1.0f / (float) numChannels;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float* src = buffer.getReadPointer (ch, analysedStart);
                for (int k = 0; k < A; ++k)
                    mono[(size_t) k] += finiteOrZero (src[k]) * inv;
            }

            // 4. Band layout: single bins low down, third octaves higher up.
            const int halfN = N / 2;
            // Bins outside 30 Hz..topHz keep -1 and add to no band.
            std::vector<int> bandOf ((size_t) halfN + 1, -1);
            const double topHz = std::min (0.45 * sampleRate, 15000.0);
            int band = -1, binsInBand = 0;
            double edge = 30.0;
            for (int k = 1; k <= halfN; ++k)
            {
                const double hz = (double) k * sampleRate / (double) N;
                if (hz < 30.0 || hz > topHz)
                    continue;
                if (band < 0)
                {
                    band = 0;
                    binsInBand = 0;
                }
                else if (hz >= edge && binsInBand > 0)
                {
                    ++band;
                    binsInBand = 0;
                }
                // Moves the edge past this bin in third-octave steps, however many that takes, so
                // band numbers stay consecutive where bins are wider than a band. At 44100 Hz the
                // bins at 43, 86 and 129 Hz become bands 0, 1 and 2.
                while (hz >= edge)
                    edge *= 1.2599210498948732;
                bandOf[(size_t) k] = band;
                ++binsInBand;
            }
            const int numBands = band + 1;
            if (numBands < 4)
                return 0.0;

            // 5. Frames; band energy = sum of bin magnitudes.
            const int M = A / H;
            // One frame for each multiple of H from 0 to M, both included.
            const int n = M + 1;
            std::vector<float> window ((size_t) N);
            for (int k = 0; k < N; ++k)
                window[(size_t) k] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * k / N));

            std::vector<float> energy ((size_t) n * (size_t) numBands, 0.0f);
            Dsp::Fft<float> fft (N);
            std::vector<float> mag ((size_t) halfN + 1);

            auto fillFrame = [&] (float* dst, int j)
            {
                // Frames are centred on j * H, so the first and last ones reach beyond the audio.
                // Those positions are filled with zeros.
                const int first = j * H - N / 2;
                for (int k = 0; k < N; ++k)
                {
                    const int idx = first + k;
                    dst[(size_t) k] = (idx >= 0 && idx < A) ? mono[(size_t) idx] * window[(size_t) k] : 0.0f;
                }
            };
            auto addBands = [&] (int j)
            {
                // Energies lie frame after frame, numBands values to a frame; logE below uses the
                // same layout.
                float* row = energy.data() + (size_t) j * (size_t) numBands;
                for (int k = 1; k <= halfN; ++k)
                {
                    const int b = bandOf[(size_t) k];
                    if (b >= 0)
                        row[b] += mag[(size_t) k];
                }
            };

            for (int j = 0; j <= M; ++j)
            {
                // The three steps share the transform's input buffer and mag, so each frame must
                // be finished before the next one is filled.
                fillFrame (fft.input(), j);
                fft.forward();
                fft.magnitudes (mag.data(), halfN + 1);
                addBands (j);
            }

            // 6. Silence.
            float eMax = 0.0f;
            for (float e : energy)
                eMax = std::max (eMax, e);
            // This also protects the division by eMax that follows.
            if (! (eMax > 1e-9f))
                return 0.0;

            // 7. Onset strength: rise of log band energy over the last three frames.
            std::vector<float> logE (energy.size());
            // The loudest band value becomes 1000 before the logarithm, about 6.9 after it, so the
            // fixed 0.1 threshold below does not depend on the recording level.
            const float scale = 1000.0f / eMax;
            for (size_t i = 0; i < energy.size(); ++i)
                logE[i] = std::log1p (scale * energy[i]);

            std::vector<double> onset ((size_t) n, 0.0);
            for (int j = 0; j < n; ++j)
            {
                float sum = 0.0f;
                for (int b = 0; b < numBands; ++b)
                {
                    float ref = 0.0f;
                    // Comparing with the loudest of up to three earlier frames keeps a brief dip
                    // from counting as a new onset. Frame 0 has none before it, so its whole level
                    // counts as a rise; step 8 caps that.
                    for (int back = 1; back <= 3 && j - back >= 0; ++back)
                        ref = std::max (ref, logE[(size_t) (j - back) * (size_t) numBands + (size_t) b]);
                    const float v = logE[(size_t) j * (size_t) numBands + (size_t) b];
                    sum += std::max (v - ref - 0.1f, 0.0f);
                }
                onset[(size_t) j] = (double) sum;
            }

            // 8. Local-mean removal, small values out, a loud start held down.
            const int k0 = std::max ((int) std::round (0.1 * F), 2);
            std::vector<double> x ((size_t) n, 0.0);
            for (int i = 0; i < n; ++i)
            {
                // The window is cut short at both ends of the curve, hence the division by hi -
                // lo. At 172.3 frames a second k0 is 17, a window of 35 frames in the middle.
                const int lo = std::max (i - k0, 0);
                const int hi = std::min (i + k0 + 1, n);
                double s = 0.0;
                for (int k = lo; k < hi; ++k)
                    s += onset[(size_t) k];
                x[(size_t) i] = std::max (onset[(size_t) i] - s / (double) (hi - lo), 0.0);
            }
            double xMax = 0.0;
            for (double v : x)
                xMax = std::max (xMax, v);
            for (double& v : x)
                if (v < 0.04 * xMax)
                    v = 0.0;
            const int s0 = std::max ((int) std::round (0.06 * F), 2);
            double laterMax = 0.0;
            // The first 60 ms or so may not stand higher than the strongest onset after them.
            // Otherwise audio that starts abruptly would dominate the autocorrelation.
            for (int i = s0; i < n; ++i)
                laterMax = std::max (laterMax, x[(size_t) i]);
            for (int i = 0, e = std::max (std::min (n, s0), 1); i < e; ++i)
                x[(size_t) i] = std::min (x[(size_t) i], laterMax);

            // 9. Enough beat evidence?
            const int w = std::max ((int) std::round (0.05 * F), 1);
            int peaks = 0, firstPeak = -1, lastPeak = -1;
            for (int m = 0; m < n; ++m)
            {
                const double v = x[(size_t) m];
                if (! (v > 0.0))
                    continue;
                bool isPeak = true;
                // Strictly greater than the frames before but only not smaller than those after,
                // so a flat top counts as one peak, at its first frame.
                for (int k = std::max (m - w, 0); k < m && isPeak; ++k)
                    if (! (v > x[(size_t) k]))
                        isPeak = false;
                for (int k = m + 1; k <= std::min (m + w, M) && isPeak; ++k)
                    if (v < x[(size_t) k])
                        isPeak = false;
                if (isPeak)
                {
                    ++peaks;
                    if (firstPeak < 0)
                        firstPeak = m;
                    lastPeak = m;
                }
            }
            // Needs four peaks, with the first and last at least 40% of the frames apart; a short
            // burst in a long region is not enough.
            if (peaks < 4 || (double) (lastPeak - firstPeak) / (double) n < 0.4)
                return 0.0;

            // 10. Autocorrelation of the onset curve.
            double mean = 0.0;
            // Without its mean removed, the curve would correlate with itself at every lag and
            // hide the repetition.
            for (double v : x)
                mean += v;
            mean /= (double) n;
            for (double& v : x)
                v -= mean;

            const int maxLag = std::min ((int) std::round (12.0 * F), (int) (0.75 * n));
            // There must be room for about two beats at 220 BPM, the fastest tempo searched.
            if (maxLag < 2 * (int) (F * 60.0 / 220.0))
                return 0.0;
            // The entry past maxLag is there for the interpolation in Acf::at().
            std::vector<double> acf ((size_t) maxLag + 2, 0.0);
            for (int lag = 0, last = std::min (maxLag + 1, M); lag <= last; ++lag)
            {
                double s = 0.0;
                const double* a = x.data();
                const double* b = x.data() + lag;
                for (int i = 0, e = n - lag; i < e; ++i)
                    s += a[i] * b[i];
                // Divided by the number of overlapping frames, so long lags are not marked down
                // for having fewer products.
                acf[(size_t) lag] = s / (double) (n - lag);
            }
            // Lag 0 is the curve's variance. A nearly flat curve has no rhythm to find, and the
            // division below would blow up.
            if (! (acf[0] > 1e-12))
                return 0.0;
            const double acf0 = acf[0];
            for (double& v : acf)
                v /= acf0;

            // Staying one frame below maxLag keeps the y + 1.0 probe in the coarse search inside
            // the table.
            const double limit = std::min (0.7 * n, (double) maxLag - 1.0);
            const Acf ac { acf, maxLag };

            // 11. Coarse search, 50..220 BPM in quarter steps.
            double bestScore = -1.0, bestBpm = 0.0, bestComb = 0.0;
            bool scored = false;
            for (int c = 0; c <= 680; ++c)
            {
                const double bpm = 50.0 + 0.25 * c;
                const double lag = 60.0 * F / bpm;
                if (lag > limit)
                    continue;
                double comb = 0.0;
                int terms = 0;
                // A real beat also repeats after two and four periods. Multiples past the limit
                // are left out and the average taken over the rest; the check above ensures at
                // least one term.
                for (int mult : { 1, 2, 4 })
                {
                    const double y = mult * lag;
                    if (y > limit)
                        break;
                    // Takes the best of three neighbouring positions, as the true period rarely
                    // falls on a whole frame or on a quarter BPM step.
                    comb += std::max ({ ac.at (y - 1.0), ac.at (y), ac.at (y + 1.0) });
                    ++terms;
                }
                comb /= (double) terms;
                if (! (comb > 0.0))
                    continue;
                // Looks for onsets around the half-way point between beats, which favours the
                // tempo whose beats are subdivided. Starting from 0 means that a negative
                // correlation there costs nothing.
                double offBeat = 0.0;
                for (double y = 0.375 * lag; y <= 0.625 * lag; y += 0.5)
                    offBeat = std::max (offBeat, ac.at (y));
                // Weighs candidates by their distance from 125 BPM in octaves, to choose between
                // half and double tempo. At 125 the factor is 1; at 62.5, one octave down, it is
                // about 0.54.
                const double octaves = std::log2 (bpm / 125.0);
                const double prior = std::exp (-0.5 * octaves * octaves / 0.81);
                const double score = (comb + 0.4 * offBeat) / 1.4 * prior;
                scored = true;
                // With equal scores the slower tempo stays, since candidates run upwards.
                if (score > bestScore)
                {
                    bestScore = score;
                    bestBpm = bpm;
                    bestComb = comb;
                }
            }
            // The test uses the plain comb value, so the weighting by tempo cannot rule out a
            // clear beat.
            if (! scored || bestComb < 0.2)
                return 0.0;

            // 12. Fine search around the winner, in hundredths.
            const int count = std::max ((int) std::floor (limit / (60.0 * F / (0.985 * bestBpm))), 1);
            // The slowest candidate has the longest period, and count was taken from it so that
            // all candidates sum equally many multiples. Distant multiples magnify small errors:
            // at the eighth beat, a period that is off by 0.1 frame is off by 0.8.
            const double lo = 0.985 * bestBpm;
            const double hi = 1.015 * bestBpm;
            double bestSum = -std::numeric_limits<double>::infinity();
            double tempo = bestBpm;
            for (int i = 0;; ++i)
            {
                // Computed from the index so that rounding errors do not add up. For 120 BPM this
                // runs from 118.2 to 121.8.
                const double cand = lo + 0.01 * i;
                if (cand > hi + 1e-9)
                    break;
                double s = 0.0;
                for (int m = 1; m <= count; ++m)
                    s += ac.at (m * 60.0 * F / cand);
                if (s > bestSum)
                {
                    bestSum = s;
                    tempo = cand;
                }
            }

            // 13. Loop-length snap when the whole region was read.
            if ((double) regionLength <= maxAnalysed)
                tempo = TempoSteps::snapToLoopLength (tempo, (double) regionLength / sampleRate, n);

            // 14.
            return TempoSteps::roundNearWhole (tempo);
        }
    }

    namespace TempoSteps
    {
        // Assumes the region is a loop of whole 4/4 bars and returns the tempo that fits exactly,
        // if it is close enough. For 8 seconds at 119.6 BPM there are 15.95 beats, so 4 bars,
        // which fit at 120; the difference of 0.4 is within 0.5%.
        double snapToLoopLength (double bpm, double seconds, int frameCount)
        {
            if (! (seconds > 0.0) || frameCount < 1)
                return bpm;
            const double beats = seconds * bpm / 60.0;
            const double bars = std::round (beats / 4.0);
            if (bars >= 1.0)
            {
                const double fitted = bars * 4.0 * 60.0 / seconds;
                // Fewer than 600 frames widen the tolerance beyond 0.5%, as a short region gives a
                // coarser estimate.
                const double tolerance = std::max (3.0 / (double) frameCount, 0.005);
                if (std::abs (fitted - bpm) <= tolerance * bpm)
                    return fitted;
            }
            // About two beats in the region are read as one bar of four at double tempo, up to 200
            // BPM. For example, 1.5 seconds at 80 BPM gives 160.
            if (std::abs (beats - 2.0) <= 0.06 && 2.0 * bpm <= 200.0)
                return 240.0 / seconds;
            return bpm;
        }

        double roundNearWhole (double bpm)
        {
            if (! std::isfinite (bpm))
                return 0.0;
            // 127.8 becomes 128, while 127.6 is too far from a whole number and stays as it is.
            const double whole = std::round (bpm);
            return std::abs (bpm - whole) <= 0.3 ? whole : bpm;
        }
    }

    // Running out of memory for the work buffers gives 0, the same answer as finding no tempo.
    double estimateTempo (const juce::AudioBuffer<float>& buffer, int startSample, int endSample,
                          double sampleRate, double maxSeconds)
    {
        try
        {
            return tempoOf (buffer, startSample, endSample, sampleRate, maxSeconds);
        }
        catch (const std::bad_alloc&)
        {
            return 0.0;
        }
    }
}
