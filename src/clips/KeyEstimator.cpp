/*
 * Estimates the musical key of a stretch of audio and returns a name such as "Am", or an empty
 * string when the evidence is too thin. keyOf takes windowed spectra spread over the region, picks
 * their peaks, works out how far the recording is off pitch and folds the corrected peaks into
 * twelve pitch-class sums. correlate scores those sums against rotated major and minor profiles,
 * and the best score indexes keyNames. estimateKey is the entry point and turns a failed
 * allocation into the empty answer.
 */
#include "clips/MainHelpersAnalysis.h"
#include "dsp/Fft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace MainHelpers
{
    // The position is the key number used in keyOf: 0 to 11 are the major keys from C upwards, 12
    // to 23 the minor keys on the same tonics. Reordering would mislabel results; 21 is 12 + 9,
    // tonic A, so "Am".
    const juce::StringArray& keyNames()
    {
        static const juce::StringArray names { "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B",
                                               "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm" };
        return names;
    }

    namespace
    {
        using Profile = std::array<double, 12>;
        // Entries count semitones above the tonic, so index 7 is the fifth. The scales are matched
        // against the whole region, the triads against its opening.
        constexpr Profile majorScale { 1.15, 0, 0.7, 0, 1, 0.7, 0, 1, 0, 0.7, 0, 0.7 };
        constexpr Profile minorScale { 1.15, 0, 0.7, 1, 0, 0.7, 0, 1, 0.7, 0, 0.7, 0.3 };
        constexpr Profile majorTriad { 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0 };
        constexpr Profile minorTriad { 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0 };

        struct Peak
        {
            // Fractional MIDI note, 69 being A4 at the reference pitch, before the tuning
            // correction.
            float note;
            float weight;
        };

        // One NaN or infinity would spread through a frame's whole transform, so such samples
        // count as silence.
        inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

        inline int pitchClassOf (double note) noexcept
        {
            const double r = std::round (note);
            // fmod keeps the sign of its input, so -1 is lifted to 11 below, while 69 gives 9,
            // which is A.
            int pc = (int) std::fmod (r, 12.0);
            return pc < 0 ? pc + 12 : pc;
        }

        // Pearson correlation of x[i] with profile[(i - k) mod 12].
        double correlate (const std::array<double, 12>& x, const Profile& profile, int k)
        {
            double mx = 0.0, mp = 0.0;
            for (int i = 0; i < 12; ++i)
            {
                mx += x[(size_t) i];
                // Adding 12 before the modulo keeps the index non-negative: with k = 7 and i = 2
                // it is 7, as D is the fifth of G.
                mp += profile[(size_t) ((i - k + 12) % 12)];
            }
            mx /= 12.0;
            mp /= 12.0;
            double sxy = 0.0, sxx = 0.0, spp = 0.0;
            for (int i = 0; i < 12; ++i)
            {
                const double dx = x[(size_t) i] - mx;
                const double dp = profile[(size_t) ((i - k + 12) % 12)] - mp;
                sxy += dx * dp;
                sxx += dx * dx;
                spp += dp * dp;
            }
            // A flat input has no variance to divide by; zero stands for no match either way.
            if (sxx < 1e-12 || spp < 1e-12)
                return 0.0;
            return sxy / std::sqrt (sxx * spp);
        }

        juce::String keyOf (const juce::AudioBuffer<float>& buffer, int startSample, int endSample,
                            int maxFrames, double sampleRate, double a4Hz)
        {
            // 1. Gates.
            if (! (sampleRate >= 4000.0 && sampleRate <= 1000000.0))
                return {};
            const int numChannels = buffer.getNumChannels();
            const int numSamples = buffer.getNumSamples();
            if (numChannels < 1 || numSamples < 1)
                return {};
            // NaN fails this test too, so an unusable reference pitch falls back to 440 Hz instead
            // of ending the estimate.
            if (! (a4Hz > 300.0 && a4Hz < 600.0))
                a4Hz = 440.0;
            const int start = juce::jlimit (0, numSamples, startSample);
            const int end = std::min (endSample, numSamples);
            // A region reversed or outside the buffer counts as empty. The 2048 minimum also keeps
            // f at 1024 or more when it is halved to fit.
            const int L = (endSample < startSample || end < start) ? 0 : end - start;
            if (L < 2048)
                return {};

            // 2. Transform size and window.
            int f = 1024;
            // Finds a power of two covering 0.17 seconds. At 44100 Hz that is 7497 samples, so f
            // becomes 8192 and a bin is about 5.4 Hz wide.
            while (0.17 * sampleRate > (double) f)
                f *= 2;
            while (f > L)
                f /= 2;
            std::vector<float> window ((size_t) f);
            for (int k = 0; k < f; ++k)
                window[(size_t) k] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * k / f));
            const double binWidth = sampleRate / (double) f;

            // 3. Frames spread evenly over the whole region.
            int Q = (L - f) / (f / 4) + 1;
            // Frames start a quarter window apart; when the cap applies they spread wider, so the
            // last still ends at the region's end. With f = 8192, L = 441000 and a cap of 96, 212
            // frames become 96, about 4556 samples apart.
            Q = std::min (Q, maxFrames);
            // A maxFrames of zero or less still gives one frame, at the region's start.
            const int count = std::max (Q, 1);
            const double spacing = Q >= 2 ? (double) (L - f) / (double) (Q - 1) : 0.0;

            // 4. Bin range 50 Hz .. 5 kHz.
            const int lowest = std::max ((int) (50.0 / binWidth), 2);
            // Starting at bin 2 or later and stopping short of the top lets findPeaks read both
            // neighbours of a bin without a range check.
            const int highest = std::min ((int) (5000.0 / binWidth), f / 2 - 2);
            if (! (highest > lowest + 4))
                return {};

            // 5. Peaks of every frame.
            std::vector<std::vector<Peak>> framePeaks ((size_t) count);
            std::vector<double> frameEnergy ((size_t) count, 0.0);
            std::vector<double> frameCentre ((size_t) count, 0.0);
            Dsp::Fft<float> fft (f);
            std::vector<float> mag ((size_t) f / 2 + 1);
            const float inv = 1.0f / (float) numChannels;

            auto fillFrame = [&] (float* dst, int k)
            {
                const int first = start + (int) std::round (k * spacing);
                std::fill (dst, dst + f, 0.0f);
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    const float* src = buffer.getReadPointer (ch);
                    for (int i = 0; i < f; ++i)
                        dst[(size_t) i] += finiteOrZero (src[first + i]) * inv;
                }
                for (int i = 0; i < f; ++i)
                    dst[(size_t) i] *= window[(size_t) i];
                // Measured from the region's start, not the buffer's, to match openingEnd.
                frameCentre[(size_t) k] = k * spacing + f / 2;
            };

            auto findPeaks = [&] (int k)
            {
                double sumSq = 0.0;
                float top = 0.0f;
                for (int i = lowest; i <= highest; ++i)
                {
                    sumSq += (double) mag[(size_t) i] * (double) mag[(size_t) i];
                    top = std::max (top, mag[(size_t) i]);
                }
                frameEnergy[(size_t) k] = std::sqrt (sumSq);
                if (top <= 1e-7f)
                    return;
                auto& peaks = framePeaks[(size_t) k];
                for (int i = lowest; i <= highest; ++i)
                {
                    const float m = mag[(size_t) i];
                    // The left test is strict and the right one is not, so a top of two equal bins
                    // counts once, at its left bin.
                    if (! (m >= 0.003f * top && m > mag[(size_t) i - 1] && m >= mag[(size_t) i + 1]))
                        continue;
                    // The neighbourhood widens with frequency: bin 100 is held against the mean of
                    // bins 81 to 119, itself included, and must reach 2.5 times that mean. This
                    // drops ripples on a broad noise floor.
                    int h = (int) (0.19 * i);
                    if (h <= 4)
                        h = 4;
                    const int lo = std::max (i - h, 0);
                    const int hi = std::min (i + h, f / 2);
                    double s = 0.0;
                    for (int j = lo; j <= hi; ++j)
                        s += mag[(size_t) j];
                    if (2.5 * (s / (double) (hi - lo + 1)) > (double) m)
                        continue;
                    const double lnL = std::log ((double) mag[(size_t) i - 1] + 1e-12);
                    const double lnC = std::log ((double) m + 1e-12);
                    const double lnR = std::log ((double) mag[(size_t) i + 1] + 1e-12);
                    const double den = lnL - 2.0 * lnC + lnR;
                    double offset = 0.0;
                    // Fits a parabola through three log magnitudes to place the peak between bins.
                    // For -1, 0 and -2, den is -3 and the offset 0.5 * 1 / -3, about -0.17, toward
                    // the louder left neighbour.
                    if (den < -1e-12)
                        offset = juce::jlimit (-0.5, 0.5, 0.5 * (lnL - lnR) / den);
                    const double note = 69.0 + 12.0 * std::log2 ((i + offset) * binWidth / a4Hz);
                    peaks.push_back ({ (float) note, std::sqrt (m) });
                }
            };

            for (int k = 0; k < count; ++k)
            {
                fillFrame (fft.input(), k);
                fft.forward();
                fft.magnitudes (mag.data(), f / 2 + 1);
                findPeaks (k);
            }

            // 6. Tuning of the recording from all peaks.
            size_t totalPeaks = 0;
            double cosSum = 0.0, sinSum = 0.0, total = 0.0;
            for (const auto& peaks : framePeaks)
            {
                totalPeaks += peaks.size();
                for (const auto& p : peaks)
                {
                    if (p.note >= 40.0f && p.note <= 100.0f)
                    {
                        // A semitone is a full turn, so the angle keeps just the deviation from
                        // the grid: notes 60.2 and 67.2 point the same way. A plain average would
                        // go wrong where +0.5 meets -0.5.
                        const double angle = 2.0 * juce::MathConstants<double>::pi * (double) p.note;
                        cosSum += (double) p.weight * std::cos (angle);
                        sinSum += (double) p.weight * std::sin (angle);
                        total += (double) p.weight;
                    }
                }
            }
            if (totalPeaks < 4)
                return {};
            if (! (total > 0.0) || ! std::isfinite (total) || ! std::isfinite (cosSum) || ! std::isfinite (sinSum))
                return {};
            const double tuning = std::atan2 (sinSum, cosSum) / (2.0 * juce::MathConstants<double>::pi);
            // R is 1 when the counted peaks all deviate alike and near 0 when they scatter; below
            // 0.5 the decision gives up.
            const double R = std::sqrt (cosSum * cosSum + sinSum * sinSum) / total;

            // 7-9. Gate frames, link harmonics, fold into chroma.
            double maxEnergy = 0.0;
            for (double e : frameEnergy)
                maxEnergy = std::max (maxEnergy, e);
            // The opening is a quarter of the region but at most 2.5 seconds, so 1 second of a
            // 4-second region.
            const double openingEnd = std::min (2.5 * sampleRate, (double) L / 4.0);
            std::array<double, 12> chromaA {}, chromaB {};
            int framesUsed = 0;
            long long peaksUsed = 0;
            std::vector<double> corrected;
            std::vector<int> link;

            static constexpr double octaves[] = { 12.0, 24.0, 36.0 };
            // Semitones from a fundamental to its 3rd, 5th, 6th and 7th harmonics, 12 * log2(n):
            // 19.02 for n = 3.
            static constexpr double harmonics[] = { 19.02, 27.86, 31.02, 33.69 };

            for (int k = 0; k < count; ++k)
            {
                // Leaves out frames about 30 dB or more below the loudest one.
                if (frameEnergy[(size_t) k] < 0.03 * maxEnergy)
                    continue;
                const auto& peaks = framePeaks[(size_t) k];
                ++framesUsed;
                peaksUsed += (long long) peaks.size();

                const size_t np = peaks.size();
                corrected.resize (np);
                link.assign (np, -1);
                for (size_t i = 0; i < np; ++i)
                    corrected[i] = (double) peaks[i].note - tuning;

                // Looks for a lower peak that this one may be an overtone of. Peaks were stored in
                // bin order, so the search runs from the lowest note up and ends at the first
                // match.
                for (size_t i = 0; i < np; ++i)
                {
                    for (size_t j = 0; j < i; ++j)
                    {
                        const double d = corrected[i] - corrected[j];
                        if (d < 11.6 || d > 36.4 || peaks[j].weight < 0.25f * peaks[i].weight)
                            continue;
                        bool decided = false;
                        // An octave has the same pitch class, so link stays -1 and the peak keeps
                        // its full weight.
                        for (double o : octaves)
                            if (std::abs (d - o) <= 0.35)
                                decided = true;
                        if (! decided)
                            for (double hm : harmonics)
                                if (std::abs (d - hm) <= 0.35)
                                {
                                    link[i] = (int) j;
                                    decided = true;
                                    break;
                                }
                        if (decided)
                            break;
                    }
                }

                const bool opening = frameCentre[(size_t) k] <= openingEnd;
                for (size_t i = 0; i < np; ++i)
                {
                    const double nearest = std::round (corrected[i]);
                    // Full weight on the semitone, half at a quarter semitone off, none midway
                    // between two notes.
                    const double c = std::cos (juce::MathConstants<double>::pi * (corrected[i] - nearest));
                    const double w = c * c * (double) peaks[i].weight;
                    const int pc = pitchClassOf (corrected[i]);
                    auto add = [&] (int cls, double amount)
                    {
                        chromaA[(size_t) cls] += amount;
                        if (opening)
                            chromaB[(size_t) cls] += amount;
                    };
                    if (link[i] < 0)
                        add (pc, w);
                    else
                    {
                        // Most of an overtone is credited to its fundamental: a peak at 67.02 over
                        // one at 48 with w = 2 gives 0.7 to G and 1.3 to C.
                        add (pc, 0.35 * w);
                        add (pitchClassOf (corrected[(size_t) link[i]]), 0.65 * w);
                    }
                }
            }

            // Decision.
            if (framesUsed < 1 || R < 0.5 || (double) peaksUsed / (double) framesUsed < 8.0)
                return {};
            double H = 0.0;
            for (double v : chromaA)
                H = std::max (H, v);
            if (! (H > 0.0) || ! std::isfinite (H))
                return {};
            std::array<double, 12> a {}, b {};
            int strong = 0;
            for (int i = 0; i < 12; ++i)
            {
                // The square root lifts weaker classes, so the 0.45 limit is met from about a
                // fifth of the strongest sum.
                a[(size_t) i] = std::sqrt (std::max (0.0, chromaA[(size_t) i]) / H);
                if (a[(size_t) i] >= 0.45)
                    ++strong;
            }
            if (strong < 3)
                return {};
            double J = 0.0;
            for (double v : chromaB)
                J = std::max (J, v);
            double openingWeight = 0.0;
            // In a short region the only frame can have its centre past openingEnd; chromaB is
            // then empty and the opening has no say.
            if (J > 0.0)
            {
                for (int i = 0; i < 12; ++i)
                    b[(size_t) i] = std::sqrt (std::max (0.0, chromaB[(size_t) i]) / J);
                openingWeight = 0.2;
            }

            int winner = 0;
            double bestScore = -std::numeric_limits<double>::infinity();
            for (int key = 0; key < 24; ++key)
            {
                const int k = key % 12;
                const bool minor = key >= 12;
                const double score = correlate (a, minor ? minorScale : majorScale, k)
                                     + openingWeight * correlate (b, minor ? minorTriad : majorTriad, k);
                // On a tie the lower key number stays, so a major key wins over a minor one.
                if (score > bestScore)
                {
                    bestScore = score;
                    winner = key;
                }
            }
            // Tests the scale match alone: the opening may tip the choice between keys but can't
            // carry a poor fit over the limit.
            if (correlate (a, winner >= 12 ? minorScale : majorScale, winner % 12) < 0.5)
                return {};
            return keyNames()[winner];
        }
    }

    juce::String estimateKey (const juce::AudioBuffer<float>& buffer, int startSample, int endSample,
                              int maxFrames, double sampleRate, double a4Hz)
    {
        // The buffers grow with the sample rate and the frame count, so allocation can fail; that
        // reads as no key. Other exceptions pass through.
        try
        {
            return keyOf (buffer, startSample, endSample, maxFrames, sampleRate, a4Hz);
        }
        catch (const std::bad_alloc&)
        {
            return {};
        }
    }
}
