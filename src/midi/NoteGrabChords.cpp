/*
 * Reads a chord progression out of a recording. findChords wraps readChords, which turns the
 * prepared signal into one energy, one bass pitch class and one 12-value chroma per frame, scores
 * each frame against 84 chord templates, and picks the cheapest sequence of states with a Viterbi
 * search. chordsFromPath then cuts that sequence into timed chords, strongestOnsetNear pulls their
 * starts onto attacks, and the chords are written out as blocks of notes. The per-frame vectors
 * share one index, frame m being centred on sample 2048 * m, so they must keep the same length and
 * hop. Early exits leave result.ok false.
 */
#include "midi/NoteGrabInternal.h"
#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace NoteGrab
{
    namespace
    {
        // Index p stands for MIDI note p + 28: p = 0 is note 28 (an E), p = 41 is A at 440 Hz, p =
        // 68 is note 96. Hence the (p + 4) % 12 used below for pitch classes.
        constexpr int numPitches = 69;
        // Must match the seven rows of chordTypes: state 26 is type 2 on root 2 (26 = 12 * 2 + 2).
        // A different number of rows changes this constant and noChord together.
        constexpr int numStates = 85; // 84 chords (12 * type + root) and no chord
        constexpr int noChord = 84;

        const char* const silentText = "No chords found. Try a sample with clear harmony.";
        const char* const noRunsText = "No chords found. Raise Sensitivity, or try a sample with clearer harmony.";

        // Moves a mask of intervals above a root to absolute pitch classes. Bits 0, 4 and 7 with
        // root 9 become bits 9, 1 and 4, since 13 and 16 wrap round the octave.
        uint32_t rotatedMask (uint32_t mask, int root)
        {
            uint32_t out = 0;
            for (int d = 0; d < 12; ++d)
                if (mask & (1u << d))
                    out |= 1u << ((d + root) % 12);
            return out;
        }
    }

    // Walks the path run by run: i is the first frame of a run and j the first frame after it.
    // Runs of no chord, or too short ones, are skipped and leave a gap; neighbours are not joined
    // across it. Each push to chords is paired with one to levels, so the two stay index for
    // index.
    std::vector<Chord> chordsFromPath (const std::vector<int>& path, const std::vector<float>& energy,
                                       const std::vector<int>& bassClass, double h, double duration,
                                       std::vector<double>& levels)
    {
        std::vector<Chord> chords;
        levels.clear();
        const int N = (int) path.size();
        for (int i = 0; i < N;)
        {
            const int s = path[(size_t) i];
            int j = i + 1;
            while (j < N && path[(size_t) j] == s)
                ++j;
            if (s >= 0 && s < noChord)
            {
                // A frame's stretch reaches half a hop either side of its centre, so a run ends
                // exactly where the next begins. With h = 0.1 s, frames 0 to 2 give -0.05 to 0.25,
                // clamped to 0 to 0.25.
                const double from = std::max (0.0, h * (i - 0.5));
                const double to = std::min (duration, h * (j - 0.5));
                if (to - from >= 0.15)
                {
                    Chord c;
                    c.start = from;
                    c.length = to - from;
                    c.root = s % 12;
                    c.type = s / 12;

                    int counts[12] = {};
                    int heard = 0;
                    double sumE = 0.0;
                    for (int m = i; m < j; ++m)
                    {
                        // A missing or out-of-range bass entry counts as not heard, and missing
                        // energy as 0, so vectors shorter than the path are tolerated.
                        const int b = m < (int) bassClass.size() ? bassClass[(size_t) m] : -1;
                        if (b >= 0 && b < 12)
                        {
                            ++counts[b];
                            ++heard;
                        }
                        sumE += m < (int) energy.size() ? (double) energy[(size_t) m] : 0.0;
                    }
                    if (heard > 0)
                    {
                        int b = 0;
                        for (int k = 1; k < 12; ++k)
                            if (counts[k] > counts[b])
                                b = k;
                        const uint32_t mask = rotatedMask (chordTypes[(size_t) c.type].mask, c.root);
                        // The bass must hold a strict majority of the frames where one was heard:
                        // 5 of 10 is not enough, 6 is. It must also be a chord tone other than the
                        // root, so -1 covers a root in the bass as well.
                        if (2 * counts[b] > heard && b != c.root && (mask & (1u << b)) != 0)
                            c.bass = b;
                    }
                    chords.push_back (c);
                    // Root of the mean frame energy, so a long chord is not rated louder than a
                    // short one for its length.
                    levels.push_back (std::sqrt (sumE / (double) (j - i)));
                }
            }
            i = j;
        }
        return chords;
    }

    // Slides a 1024-point window in steps of 256 samples and adds up, bin by bin, how much the log
    // spectrum rose since the step before. The centre with the largest rise wins; when nothing
    // rises, or the input is unusable, the given time comes back unchanged.
    double strongestOnsetNear (double time, const float* signal, int count, double r)
    {
        // Besides bad pointers and rates, this refuses times more than a second beyond the
        // signal's length, which also keeps the conversions to sample positions below in range.
        if (signal == nullptr || count <= 0 || ! (r > 0.0) || ! std::isfinite (r) || ! std::isfinite (time)
            || std::abs (time) * r > (double) count + r)
            return time;
        // Bins below 5 kHz, r / 1024 being the width of one bin. At 10000 Hz that is 9.77 Hz, so B
        // = 512. Bin 0 is left out of the sums, so fewer than two bins leave nothing to compare.
        const int B = std::min (512, (int) (5000.0 / (r / 1024.0)));
        if (B < 2)
            return time;
        const auto window = hannWindow (1024);
        Dsp::Fft<float> fft (1024);
        std::vector<float> previous ((size_t) B), current ((size_t) B);

        auto spectrumAt = [&] (long long centre, std::vector<float>& out)
        {
            const long long first = centre - 512;
            float* frame = fft.input();
            for (int i = 0; i < 1024; ++i)
            {
                const long long idx = first + i;
                // Positions outside the signal read as silence, so windows may hang over either
                // end.
                frame[i] = (idx >= 0 && idx < count) ? signal[idx] * window[(size_t) i] : 0.0f;
            }
            fft.forward();
            for (int k = 1; k < B; ++k)
                out[(size_t) k] = std::log1p (fft.magnitude (k));
        };

        const long long a = (long long) ((time - 0.25) * r);
        // Starting at 256 or later keeps the comparison window, one step earlier, centred at
        // sample 0 or after.
        const long long c0 = std::max (256LL, a);
        const long long end = std::min ((long long) ((time + 0.25) * r), (long long) count);
        spectrumAt (c0 - 256, previous);
        double bestFlux = 0.0, best = time;
        for (long long c = c0; c <= end; c += 256)
        {
            spectrumAt (c, current);
            double flux = 0.0;
            // Falling bins count as 0, so a decaying note cannot cancel the rise of a new one.
            for (int k = 1; k < B; ++k)
                flux += std::max (0.0f, current[(size_t) k] - previous[(size_t) k]);
            if (flux > bestFlux)
            {
                bestFlux = flux;
                // The rise happened between two centres 256 samples apart, so the midpoint is
                // reported. At 10000 Hz a winner at c = 10316 gives 10188 / 10000 = 1.0188 s.
                best = (double) (c - 128) / r;
            }
            std::swap (previous, current);
        }
        return best;
    }

    namespace
    {
        // Does the whole reading and may throw std::bad_alloc, which findChords catches. Chords
        // and notes stay in local vectors until the end, so a stop halfway leaves no partial list
        // in result.
        void readChords (const juce::AudioBuffer<float>& audio, const std::atomic<bool>* stop, double rate,
                         float sensitivity, Result& result)
        {
            PreparedSignal sig;
            if (! startReading (audio, rate, stop, result, sig))
                return;

            const double sens = juce::jlimit (0.0, 1.0, (double) sensitivity);
            const double r = sig.rate;
            const double h = 2048.0 / r;
            const int N = 1 + std::max (0, sig.count / 2048);
            // The reference A follows the measured tuning, so the pitch bands sit on the notes as
            // played: 20 cents sharp gives about 445.1 Hz. Tuning and duration are not set in this
            // function, so startReading has to come first.
            const double a4 = 440.0 * std::pow (2.0, result.tuningCents / 1200.0);

            // 2. Quarter-tone bands of every pitch in the 8192-point spectrum.
            const double binHz = r / 8192.0;
            int lo[numPitches], hi[numPitches];
            for (int p = 0; p < numPitches; ++p)
            {
                const double hz = a4 * std::pow (2.0, (p - 41) / 12.0);
                // The limits 1 and 4094 keep the peak test's k - 1 and k + 1 inside the 4096
                // spectrum values. A band too narrow to hold a whole bin ends up with lo above hi,
                // and its pitch stays at 0.
                lo[p] = std::max (1, (int) std::ceil (hz * std::pow (2.0, -1.0 / 24.0) / binHz));
                hi[p] = std::min (4094, (int) std::floor (hz * std::pow (2.0, 1.0 / 24.0) / binHz));
            }

            std::vector<float> E ((size_t) N, 0.0f);
            std::vector<int> bass ((size_t) N, -1);
            std::vector<std::array<float, 12>> raw ((size_t) N);
            std::vector<std::array<float, 12>> chroma ((size_t) N);
            std::vector<char> silent ((size_t) N, 0);
            std::vector<uint16_t> back ((size_t) N * numStates, 0);
            const auto window = hannWindow (8192);
            Dsp::Fft<float> fft (8192);
            std::vector<float> spectrum (4096);

            // 3. Frames.
            for (int m = 0; m < N; ++m)
            {
                if (stoppedReading (stop, result))
                    return;
                const int centre = 2048 * m;
                float energy = 0.0f;
                for (int i = 0; i < 8192; ++i)
                {
                    // Energy is summed over the plain, unwindowed samples, and those outside the
                    // signal are left out.
                    const long long idx = (long long) centre - 4096 + i;
                    if (idx >= 0 && idx < sig.count)
                        energy += sig.samples[(size_t) idx] * sig.samples[(size_t) idx];
                }
                E[(size_t) m] = energy;

                windowedFrame (sig, centre, window, fft.input());
                fft.forward();
                // The square root narrows the gap between loud and soft partials, so one strong
                // note does not swamp the rest of the chord.
                for (int k = 0; k < 4096; ++k)
                    spectrum[(size_t) k] = std::sqrt (fft.magnitude (k));

                float P[numPitches];
                for (int p = 0; p < numPitches; ++p)
                {
                    float v = 0.0f;
                    // A bin counts when it is a local peak, so the slope of a strong neighbouring
                    // note leaking into the band is not taken for a note.
                    for (int k = lo[p]; k <= hi[p]; ++k)
                        if (spectrum[(size_t) k] >= spectrum[(size_t) k - 1] && spectrum[(size_t) k] >= spectrum[(size_t) k + 1])
                            v = std::max (v, spectrum[(size_t) k]);
                    P[p] = v;
                }
                // Semitone distances of the 2nd to 6th harmonics, with the share of a pitch's
                // level taken off each. upTo is 68 minus the distance, which keeps p + overtone
                // inside the array.
                static constexpr int overtone[5] = { 12, 19, 24, 28, 31 };
                static constexpr float share[5] = { 0.5f, 0.45f, 0.35f, 0.3f, 0.25f };
                static constexpr int upTo[5] = { 56, 49, 44, 40, 37 };
                // Works in place from low to high, so a pitch already reduced as an overtone takes
                // correspondingly less off the pitches above it. Reversing the order would change
                // the result.
                for (int p = 0; p < numPitches; ++p)
                    for (int i = 0; i < 5; ++i)
                        if (p <= upTo[i])
                            P[p + overtone[i]] = std::max (0.0f, P[p + overtone[i]] - share[i] * P[p]);

                float lowMax = 0.0f, highMax = 0.0f;
                for (int p = 0; p <= 24; ++p)
                    lowMax = std::max (lowMax, P[p]);
                for (int p = 25; p < numPitches; ++p)
                    highMax = std::max (highMax, P[p]);
                // The low range, notes 28 to 52, must carry real level next to the rest; then its
                // lowest pitch with at least half the low maximum is the bass, even if a higher
                // one is louder. Otherwise the frame keeps -1.
                if (lowMax > 0.3f * highMax)
                    for (int p = 0; p <= 24; ++p)
                        if (P[p] >= 0.5f * lowMax)
                        {
                            bass[(size_t) m] = (p + 4) % 12;
                            break;
                        }

                auto& c = raw[(size_t) m];
                c.fill (0.0f);
                // Chroma leaves out the lowest octave, which serves the bass alone, and halves
                // pitches above note 84, where leftover overtones are more likely.
                for (int p = 12; p < numPitches; ++p)
                    c[(size_t) ((p + 4) % 12)] += P[p] * (p <= 56 ? 1.0f : 0.5f);
            }

            if (stoppedReading (stop, result))
                return;

            // 4.
            float eMax = 0.0f;
            for (float e : E)
                eMax = std::max (eMax, e);
            // Written as a negated test so that a NaN maximum would also end here.
            if (! (eMax > 0.0f))
            {
                result.status = silentText;
                return;
            }

            // 5. Smoothed, normalised chroma and the key sum.
            std::array<double, 12> keySum {};
            for (int m = 0; m < N; ++m)
            {
                // The limit is a ten-thousandth of the loudest frame's energy, 40 dB below it.
                // Silent frames keep an all-zero chroma and add nothing to the key sum.
                silent[(size_t) m] = E[(size_t) m] < 1e-4f * eMax;
                if (silent[(size_t) m])
                    continue;
                std::array<float, 12> s = raw[(size_t) m];
                for (int k = 0; k < 12; ++k)
                {
                    // Neighbours count half. They are read from raw, not from already smoothed
                    // frames, so smoothing does not spread further along the sound.
                    if (m > 0)
                        s[(size_t) k] += 0.5f * raw[(size_t) m - 1][(size_t) k];
                    if (m + 1 < N)
                        s[(size_t) k] += 0.5f * raw[(size_t) m + 1][(size_t) k];
                }
                double len = 0.0;
                for (float v : s)
                    len += (double) v * (double) v;
                len = std::sqrt (len);
                // A frame may have energy yet no tonal peaks; treating it as silent avoids
                // dividing by nearly 0.
                if (len <= 1e-9)
                {
                    silent[(size_t) m] = 1;
                    continue;
                }
                for (int k = 0; k < 12; ++k)
                {
                    chroma[(size_t) m][(size_t) k] = (float) (s[(size_t) k] / len);
                    // Chroma has unit length here, so loud passages weigh no more than quiet ones
                    // in the key.
                    keySum[(size_t) k] += chroma[(size_t) m][(size_t) k];
                }
            }

            // 6. Key of the whole sound; chords inside it are favoured.
            double bestCorr = -std::numeric_limits<double>::infinity();
            int keyRoot = -1;
            bool keyMinor = false;
            for (int t = 0; t < 12; ++t)
                for (int minor = 0; minor < 2; ++minor)
                {
                    const double c = keyCorrelation (keySum.data(), (minor ? minorProfile : majorProfile).data(), t);
                    if (c > bestCorr)
                    {
                        bestCorr = c;
                        keyRoot = t;
                        keyMinor = minor != 0;
                    }
                }
            uint32_t inKey = 0xfff;
            // A weak match leaves all twelve classes allowed, so no chord is favoured over
            // another. 0xab5 is the major scale; 0xdad is the natural minor plus the raised
            // seventh, which keeps the major chord on the fifth inside a minor key.
            if (bestCorr > 0.5)
                inKey = rotatedMask (keyMinor ? 0xdadu : 0xab5u, keyRoot);

            // Chord templates and priors.
            float templ[noChord][12];
            double prior[noChord];
            for (int s = 0; s < noChord; ++s)
            {
                const auto& type = chordTypes[(size_t) (s / 12)];
                const int root = s % 12;
                float t[12] = {};
                double ones = 0.0, eights = 0.0;
                for (int i = 0; i < type.numIntervals; ++i)
                {
                    const int d = type.intervals[i];
                    // Intervals of 10 and 11, the sevenths, weigh 0.8 because they tend to sound
                    // weaker than the triad. Their square gives the 0.64 in the norm.
                    if (d < 10)
                    {
                        t[(d + root) % 12] = 1.0f;
                        ones += 1.0;
                    }
                    else
                    {
                        t[(d + root) % 12] = 0.8f;
                        eights += 1.0;
                    }
                }
                // Unit length makes the product with a chroma frame a cosine of at most 1, so
                // three-note and four-note chords compare fairly. A triad gets 0.577 per tone.
                const float norm = (float) std::sqrt (ones + 0.64 * eights);
                for (int k = 0; k < 12; ++k)
                    templ[s][k] = t[k] / norm;
                const uint32_t mask = rotatedMask (type.mask, root);
                // The bonus needs every chord tone in the key: in C major a C major chord gets it,
                // while D major does not because of its F sharp.
                prior[s] = type.prior + ((mask & ~inKey & 0xfffu) == 0 ? 0.03 : 0.0);
            }

            // 7-8. Viterbi path with a sensitivity-controlled change penalty.
            const double noChordEmission = 0.85 - 0.2 * sens;
            const double penalty = 0.9 - 0.7 * sens;
            // Scores one frame for all 85 states. In silence no chord gets 1 and the chords 0, so
            // a long enough pause breaks a chord while a very short one can be bridged.
            auto emission = [&] (int m, double* out)
            {
                if (silent[(size_t) m])
                {
                    for (int s = 0; s < noChord; ++s)
                        out[s] = 0.0;
                    out[noChord] = 1.0;
                    return;
                }
                const auto& c = chroma[(size_t) m];
                for (int s = 0; s < noChord; ++s)
                {
                    double dot = 0.0;
                    for (int k = 0; k < 12; ++k)
                        dot += (double) templ[s][k] * (double) c[(size_t) k];
                    out[s] = dot + prior[s] + (bass[(size_t) m] == s % 12 ? 0.04 : 0.0);
                }
                out[noChord] = noChordEmission;
            };

            double prev[numStates], cur[numStates], em[numStates];
            emission (0, prev);
            for (int m = 1; m < N; ++m)
            {
                // A change costs the same between any two states, so the best previous state is
                // the one worth changing from. That needs one search per frame instead of
                // comparing all 85 by 85 pairs.
                int b = 0;
                for (int s = 1; s < numStates; ++s)
                    if (prev[s] > prev[b])
                        b = s;
                const double change = prev[b] - penalty;
                emission (m, em);
                uint16_t* bp = back.data() + (size_t) m * numStates;
                for (int s = 0; s < numStates; ++s)
                {
                    // A tie goes to staying. The best state itself always stays, as the penalty is
                    // at least 0.2.
                    if (prev[s] >= change)
                    {
                        cur[s] = em[s] + prev[s];
                        bp[s] = (uint16_t) s;
                    }
                    else
                    {
                        cur[s] = em[s] + change;
                        bp[s] = (uint16_t) b;
                    }
                }
                std::copy (cur, cur + numStates, prev);
            }
            // The path is known once the last frame is scored: take the best final state, then
            // follow back, whose row m names the state held at frame m - 1. Row 0 is never read.
            int state = 0;
            for (int s = 1; s < numStates; ++s)
                if (prev[s] > prev[state])
                    state = s;
            std::vector<int> path ((size_t) N);
            for (int m = N - 1; m >= 0; --m)
            {
                path[(size_t) m] = state;
                if (m > 0)
                    state = back[(size_t) m * numStates + (size_t) state];
            }

            // 9. Runs become chords.
            std::vector<double> levels;
            auto chords = chordsFromPath (path, E, bass, h, result.duration, levels);

            // 10. Chord starts move to the strongest onset nearby.
            for (size_t i = 0; i < chords.size(); ++i)
            {
                if (stoppedReading (stop, result))
                    return;
                auto& c = chords[i];
                const double t = std::max (0.0, strongestOnsetNear (c.start, sig.samples.data(), sig.count, r));
                const double end = c.start + c.length;
                bool move = true;
                if (i > 0)
                {
                    auto& p = chords[i - 1];
                    // Chords that touch share a border computed from the same frame number; the
                    // tolerance absorbs rounding from storing start and length instead of an end.
                    if (std::abs ((p.start + p.length) - c.start) <= 1e-6)
                    {
                        // The earlier chord must keep at least 0.1 s. If it starts at 1.0 s and
                        // the onset is at 1.05 s, this chord's start stays put.
                        if (t - p.start >= 0.1)
                            p.length = t - p.start;
                        else
                            move = false;
                    }
                }
                // The end stays fixed while the start moves, and the chord must keep 0.1 s too.
                if (move && end - t >= 0.1)
                {
                    c.start = t;
                    c.length = end - t;
                }
            }

            // 12. Each chord as a block of notes.
            double maxLevel = 1e-9;
            for (double l : levels)
                maxLevel = std::max (maxLevel, l);
            std::vector<Note> notes;
            notes.reserve (chords.size() * 5);
            for (size_t i = 0; i < chords.size(); ++i)
            {
                const auto& c = chords[i];
                // Velocities run from 55 to 110 relative to the loudest chord: a quarter of its
                // level gives 0.5 * 55 + 55 = 82.5, rounded to 83.
                const double vel = std::round (std::sqrt (levels[i] / maxLevel) * 55.0 + 55.0);
                const int velocity = (int) juce::jlimit (1.0, 127.0, vel);
                // The bass note lies in 36 to 47 and falls back to the root when no other bass was
                // found.
                notes.push_back ({ c.start, c.length, 36 + (c.bass >= 0 ? c.bass : c.root), velocity });
                const auto& type = chordTypes[(size_t) c.type];
                for (int k = 0; k < type.numIntervals; ++k)
                    notes.push_back ({ c.start, c.length, 55 + (c.root + type.intervals[k] + 5) % 12, velocity });
            }
            std::stable_sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b)
                              { return a.start != b.start ? a.start < b.start : a.note < b.note; });

            // 13.
            if (chords.empty())
            {
                result.status = noRunsText;
                return;
            }
            result.chords = std::move (chords);
            result.notes = std::move (notes);
            // Has to follow the move of the notes, since the key and scale are read from
            // result.notes.
            findKeyAndScale (result);
            result.ok = true;
            const int n = (int) result.chords.size();
            result.status = juce::String (n) + (n == 1 ? " chord found." : " chords found.");
        }
    }

    // Turns running out of memory at any stage into an ordinary failed result with a status text,
    // so that exception does not reach the caller.
    Result findChords (const juce::AudioBuffer<float>& audio, const std::atomic<bool>* stop, double rate,
                       float sensitivity)
    {
        Result result;
        try
        {
            readChords (audio, stop, rate, usableSensitivity (sensitivity), result);
        }
        catch (const std::bad_alloc&)
        {
            result.ok = false;
            result.notes.clear();
            result.chords.clear();
            result.status = noMemoryText;
        }
        return result;
    }
}
