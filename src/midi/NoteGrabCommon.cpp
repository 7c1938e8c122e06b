/*
 * Prepares audio for reading and later turns the found notes into a key and a scale. startReading
 * runs the first half in a fixed order: prepareSignal mixes to mono at a reduced rate, then
 * estimateTuning measures that signal against A = 440 Hz. findKeyAndScale is the closing half and
 * needs result.notes filled; it builds pitch-class weights, ranks keys through keyCorrelation and
 * picks a scale for the winner. The long loops poll the caller's stop flag and then return a
 * partial signal or a neutral tuning, so the flag has to be checked again afterwards.
 */
#include "midi/NoteGrabInternal.h"
#include "base/ScaleTable.h"
#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace NoteGrab
{
    // The mask repeats the intervals as bits, and the count says how many of the four slots are in
    // use: a triad's last 0 is padding, not a second root. In the first row 0, 4 and 7 give 1 + 16
    // + 128 = 0x91. Change intervals, count and mask together.
    const std::array<ChordType, 7> chordTypes { {
        { "", { 0, 4, 7, 0 }, 3, 0x91u, 0.0 },
        { "m", { 0, 3, 7, 0 }, 3, 0x89u, 0.0 },
        { "7", { 0, 4, 7, 10 }, 4, 0x491u, -0.02 },
        { "maj7", { 0, 4, 7, 11 }, 4, 0x891u, -0.02 },
        { "m7", { 0, 3, 7, 10 }, 4, 0x489u, -0.02 },
        { "sus4", { 0, 5, 7, 0 }, 3, 0xa1u, -0.04 },
        { "dim", { 0, 3, 6, 0 }, 3, 0x49u, -0.05 },
    } };

    // Indexed by semitones above the tonic, not by pitch class, so entry 7 is the fifth in any
    // key; keyCorrelation does the turning.
    const std::array<double, 12> majorProfile { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
    const std::array<double, 12> minorProfile { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

    const char* const tooShortText = "That sample is too short to read.";
    const char* const stoppedText = "Stopped.";
    const char* const noMemoryText = "Not enough memory to read this sample.";

    std::vector<float> hannWindow (int n)
    {
        std::vector<float> w ((size_t) n);
        const float twoPi = 2.0f * juce::MathConstants<float>::pi;
        for (int i = 0; i < n; ++i)
            w[(size_t) i] = 0.5f - 0.5f * std::cos (twoPi * (float) i / (float) (n - 1));
        return w;
    }

    void windowedFrame (const PreparedSignal& sig, int centre, const std::vector<float>& window, float* out)
    {
        const int n = (int) window.size();
        const long long first = (long long) centre - n / 2;
        for (int i = 0; i < n; ++i)
        {
            const long long idx = first + i;
            out[i] = (idx >= 0 && idx < sig.count) ? sig.samples[(size_t) idx] * window[(size_t) i] : 0.0f;
        }
    }

    void prepareSignal (const juce::AudioBuffer<float>& audio, double rate, PreparedSignal& out,
                        const std::atomic<bool>* stop)
    {
        if (! std::isfinite (rate) || rate < 1.0)
        {
            out.samples.clear();
            out.count = 0;
            out.rate = 0.0;
            return;
        }
        const int channels = audio.getNumChannels();
        const int total = audio.getNumSamples();
        const double cap = std::floor (rate * 600.0);
        const int n = (double) total < cap ? total : (int) cap;

        // Decimation by a whole number that keeps the new rate at 20 kHz or more: 44100 gives
        // floor (2.205) = 2 and 22050 Hz, 96000 gives 4 and 24000 Hz, and rates under 40000 stay
        // as they are. The clamp keeps the cast to int in range.
        const double ratio = std::floor (rate / 20000.0);
        const int f = ratio >= 2.0 ? (int) std::min (ratio, 1.0e9) : 1;

        out.rate = rate / f;
        out.count = channels > 0 ? n / f : 0;
        // Reserved whole, filled a block at a time: clearing a long signal in
        // one go would keep the stop flag waiting.
        out.samples.clear();
        out.samples.reserve ((size_t) out.count);
        if (out.count == 0)
            return;

        // Mix, filter and keep every f-th sample, a block at a time, so the
        // full-rate mono signal is never held whole.
        juce::IIRFilter first, second;
        if (f >= 2)
        {
            // The cutoff lies below half the new rate, so content that would fold back as false
            // pitches is weakened before samples are dropped. Two filters in series give a steeper
            // slope, and both carry their state across blocks; a reset would disturb the signal at
            // block edges.
            const auto c = juce::IIRCoefficients::makeLowPass (rate, 0.45 * out.rate);
            first.setCoefficients (c);
            second.setCoefficients (c);
        }

        constexpr int block = 8192;
        std::vector<float> mono ((size_t) block);
        const int used = out.count * f; // samples past the last kept one are never read
        const int last = std::min (n, used);
        for (int pos = 0; pos < last; pos += block)
        {
            if (stopRaised (stop))
            {
                out.count = (int) out.samples.size();
                return;
            }
            const int len = std::min (block, last - pos);
            for (int i = 0; i < len; ++i)
            {
                float s = 0.0f;
                for (int ch = 0; ch < channels; ++ch)
                {
                    // A NaN or infinity would linger in the state of the recursive filters and
                    // spoil the samples after it, so it counts as silence.
                    const float v = audio.getReadPointer (ch)[pos + i];
                    s += (std::isfinite (v) ? v : 0.0f) / (float) channels;
                }
                mono[(size_t) i] = s;
            }
            if (f >= 2)
            {
                first.processSamples (mono.data(), len);
                second.processSamples (mono.data(), len);
            }
            // Keep the samples whose index is a multiple of f.
            const long long kept = ((long long) pos + len + f - 1) / f;
            // Both counts round up so that blocks join without a gap when f does not divide 8192.
            // With f = 3 the first block keeps (8192 + 2) / 3 = 2731 samples, the last from index
            // 8190; the second starts at k = 2731, index 8193, which is mono[1].
            out.samples.resize ((size_t) std::min ((long long) out.count, kept), 0.0f);
            int k = (pos + f - 1) / f;
            for (long long idx = (long long) k * f; idx < pos + len; idx += f, ++k)
                out.samples[(size_t) k] = mono[(size_t) (idx - pos)];
        }
        out.samples.resize ((size_t) out.count, 0.0f);
    }

    // Spectral peaks vote with their distance from the nearest semitone, and the votes are
    // averaged as angles on a circle 100 cents round. The answer lies between -50 and 50 cents; it
    // is 0 for an empty signal, a raised stop flag or votes that disagree.
    double estimateTuning (const float* signal, int count, const std::atomic<bool>* stop, double rate)
    {
        if (signal == nullptr || count <= 0 || ! (rate > 0.0))
            return 0.0;

        const int frames = 1 + std::max (0, (count - 2048) / 256);
        const int step = std::max (1, frames / 400);
        const auto window = hannWindow (4096);
        Dsp::Fft<float> fft (4096);
        std::vector<float> mag (2048);
        const double binHz = rate / 4096.0;
        const int kLow = std::max (2, (int) std::ceil (100.0 / binHz));
        double X = 0.0, Y = 0.0, W = 0.0;

        for (int m = 0; m < frames; m += step)
        {
            if (stopRaised (stop))
                return 0.0;
            const long long first = 256LL * m - 2048;
            float* frame = fft.input();
            for (int i = 0; i < 4096; ++i)
            {
                const long long idx = first + i;
                frame[i] = (idx >= 0 && idx < count) ? signal[idx] * window[(size_t) i] : 0.0f;
            }
            fft.forward();
            fft.magnitudes (mag.data(), 2048);
            float M = 0.0f;
            for (float v : mag)
                M = std::max (M, v);
            for (int k = kLow; k <= 2045; ++k)
            {
                const float v = mag[(size_t) k];
                if (! (v >= 0.2f * M && v > mag[(size_t) k - 1] && v >= mag[(size_t) k + 1]))
                    continue;
                const double a = std::log ((double) mag[(size_t) k - 1] + 1e-12);
                const double b = std::log ((double) v + 1e-12);
                const double c = std::log ((double) mag[(size_t) k + 1] + 1e-12);
                const double d = a - 2.0 * b + c;
                // Offset, in bins, of the top of a parabola through three log magnitudes. At 22050
                // Hz a bin is about 5.4 Hz wide, some 21 cents at 440 Hz, too coarse for tuning
                // without this.
                const double delta = d < 0.0 ? juce::jlimit (-0.5, 0.5, 0.5 * (a - c) / d) : 0.0;
                const double hz = rate * (k + delta) / 4096.0;
                const double cents = 1200.0 * std::log2 (hz / 440.0);
                const double dev = cents - 100.0 * std::round (cents / 100.0);
                // +49 and -49 cents mean nearly the same tuning. As angles of 176.4 and -176.4
                // degrees they reinforce each other, where a plain average would give 0.
                const double phi = 2.0 * juce::MathConstants<double>::pi * dev / 100.0;
                X += (double) v * std::cos (phi);
                Y += (double) v * std::sin (phi);
                W += (double) v;
            }
        }
        // The summed vector must exceed a quarter of the total vote. Equal votes at +20 and -30
        // cents lie half a turn apart, cancel out and yield 0.
        if (W > 0.0 && std::sqrt (X * X + Y * Y) > 0.25 * W)
        {
            const double cents = std::atan2 (Y, X) / (2.0 * juce::MathConstants<double>::pi) * 100.0;
            return std::isfinite (cents) ? cents : 0.0;
        }
        return 0.0;
    }

    bool startReading (const juce::AudioBuffer<float>& audio, double rate, const std::atomic<bool>* stop,
                       Result& result, PreparedSignal& sig)
    {
        const int samples = audio.getNumSamples();
        // The minimum length is compared in double: a huge rate cannot overflow it.
        if (! std::isfinite (rate) || rate < 4000.0 || audio.getNumChannels() < 1
            || (double) samples < std::floor (rate * 0.1))
        {
            result.status = tooShortText;
            return false;
        }
        result.duration = (double) samples / rate;
        prepareSignal (audio, rate, sig, stop);
        if (! stopRaised (stop))
            result.tuningCents = estimateTuning (sig.samples.data(), sig.count, stop, sig.rate);
        // Checked after both steps, since a stop inside either one leaves a partial signal or a
        // tuning of 0 that must not be used.
        if (stoppedReading (stop, result))
            return false;
        return true;
    }

    // Pearson correlation of the weights with the profile, turned so that its entry 0 falls on the
    // tonic. With tonic 7, weight 2 meets profile[(2 - 7 + 12) % 12] = profile[7], the fifth. Flat
    // input has no shape to compare and scores 0 instead of dividing by zero.
    double keyCorrelation (const double* weights, const double* profile, int tonic)
    {
        tonic = ((tonic % 12) + 12) % 12;
        double mw = 0.0, mp = 0.0;
        for (int k = 0; k < 12; ++k)
        {
            mw += weights[k];
            mp += profile[(k - tonic + 12) % 12];
        }
        mw /= 12.0;
        mp /= 12.0;
        double sxy = 0.0, sxx = 0.0, syy = 0.0;
        for (int k = 0; k < 12; ++k)
        {
            const double dx = weights[k] - mw;
            const double dy = profile[(k - tonic + 12) % 12] - mp;
            sxy += dx * dy;
            sxx += dx * dx;
            syy += dy * dy;
        }
        if (! (sxx > 1e-12) || ! (syy > 1e-12))
            return 0.0;
        return sxy / std::sqrt (sxx * syy);
    }

    void findKeyAndScale (Result& result)
    {
        std::array<double, 12> w {};
        for (const auto& n : result.notes)
        {
            const int pc = ((n.note % 12) + 12) % 12;
            const double add = n.length * ((double) n.velocity * 0.7 / 127.0 + 0.3);
            if (std::isfinite (add))
                w[(size_t) pc] += add;
        }

        double v = 0.0;
        for (double x : w)
            v = std::max (v, x);

        result.pitchClassWeights = {};
        result.scaleMask = 0;
        result.keys.clear();
        result.scaleIndex = -1;
        if (! (v > 0.0))
            return;

        for (int k = 0; k < 12; ++k)
        {
            w[(size_t) k] /= v;
            if (w[(size_t) k] >= 0.08)
                result.scaleMask |= 1u << k;
        }
        result.pitchClassWeights = w;

        std::vector<KeyCandidate> all;
        all.reserve (24);
        for (int t = 0; t < 12; ++t)
        {
            all.push_back ({ t, false, keyCorrelation (w.data(), majorProfile.data(), t) });
            all.push_back ({ t, true, keyCorrelation (w.data(), minorProfile.data(), t) });
        }
        // Stable, so equal scores keep their insertion order: lower root first, major before
        // minor.
        std::stable_sort (all.begin(), all.end(),
                          [] (const KeyCandidate& a, const KeyCandidate& b) { return a.score > b.score; });
        result.keys.assign (all.begin(), all.begin() + 3);

        const auto& best = result.keys.front();
        double bestScore = -std::numeric_limits<double>::infinity();
        for (int j = 0; j < 12; ++j)
        {
            const int mask = scaleTable()[(size_t) j].mask;
            double in = 0.0, out = 0.0;
            int missing = 0;
            for (int d = 0; d < 12; ++d)
            {
                // Scale masks count semitones from the root, while scaleMask counts from pitch
                // class 0, hence the shift by best.root.
                const double wd = w[(size_t) ((best.root + d) % 12)];
                if (mask & (1 << d))
                {
                    in += wd;
                    if (wd < 0.08)
                        ++missing;
                }
                else
                    out += wd;
            }
            const bool hasMinorThird = (mask & (1 << 3)) != 0;
            const double bonus = hasMinorThird == best.minor ? 0.25 : 0.0;
            // Weight outside the scale costs far more than unused degrees. Weights 1.0, 0.8 and
            // 0.6 that all fit a seven-note mask score 2.4 - 0.12 * 4 = 1.92 before the bonus; a
            // five-note mask that holds them scores 2.16, so the tighter fit wins.
            const double score = in - 2.5 * out - 0.12 * missing + bonus;
            if (score > bestScore)
            {
                bestScore = score;
                result.scaleIndex = j;
            }
        }
    }
}
