/*
 * Finds notes in audio by reading frames 256 samples apart. readNotes fills two tables with a row
 * per frame and a column per pitch, S for pitch strength and L for attack energy, then thresholds
 * and smooths S before trackNotesToEnd joins its rows into notes. The frame loop has to finish
 * first, because thresholds and velocities are relative to the whole sound. The notes are then
 * sorted, stored and handed to findKeyAndScale. findNotes wraps the reading so that running out of
 * memory becomes a status text, and a raised stop flag ends it between frames or stages.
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
        constexpr int numPitches = 69; // MIDI 28 (E1) .. 96 (C7)
        constexpr int lowPitches = 20; // MIDI 28..47 read the 8192-point spectrum
        constexpr int maxHarmonics = 8;

        const char* const noNotesText = "No notes found. Try a sample with a clear melody or chords.";
        const char* const noTrackedNotesText = "No notes found. Raise Sensitivity, or try a sample with a clearer melody.";

        // Bin of harmonic k (1-based) of each pitch in one transform size; -1 = missing.
        struct BinTable
        {
            int bins[numPitches][maxHarmonics];

            BinTable (double a4, double rate, int size, int harmonics, int firstBin, int belowBin)
            {
                for (int p = 0; p < numPitches; ++p)
                {
                    // Pitch index 41 is MIDI 69, the A whose frequency is a4. With a4 = 440 at
                    // 22050 Hz, harmonic 1 falls on bin 81.7 of the 4096-point transform, stored
                    // as 82, and harmonic 2 on 163.5, stored as 163.
                    const double hz = a4 * std::pow (2.0, (p - 41) / 12.0);
                    for (int k = 0; k < maxHarmonics; ++k)
                    {
                        int b = -1;
                        if (k < harmonics)
                        {
                            const double exact = (k + 1) * hz / (rate / size);
                            const double r = std::round (exact);
                            // The range is tested before the cast. Harmonics rise in frequency, so
                            // once one passes the upper limit the later ones are missing too, and
                            // loops may stop at the first -1.
                            if (r >= firstBin && r < belowBin)
                                b = (int) r;
                        }
                        bins[p][k] = b;
                    }
                }
            }

            int count (int p) const noexcept
            {
                int d = 0;
                while (d < maxHarmonics && bins[p][d] >= 0)
                    ++d;
                return d;
            }
        };

        // Largest of bin b and its neighbours, so a partial that rounding or slight detuning has
        // put one bin off still counts. Only the neighbours are range-checked; b itself must lie
        // inside the spectrum.
        inline float peakAround (const float* x, int size, int b) noexcept
        {
            float v = x[b];
            if (b > 0)
                v = std::max (v, x[b - 1]);
            if (b + 1 < size)
                v = std::max (v, x[b + 1]);
            return v;
        }

        const float harmonicWeight[maxHarmonics] = { 1.0f, 0.84f, 0.7056f, 0.592704f, 0.49787136f,
                                                     0.4182119424f, 0.351298031616f, 0.29509034655744f };
    }

    // Removes one picked pitch's harmonics from a spectrum.
    void subtractHarmonics (float* x, int size, const int* bins)
    {
        // All peaks are read before anything is subtracted, so harmonics that lie close together
        // do not change each other's amounts.
        int d = 0;
        float v[maxHarmonics + 2];
        while (d < maxHarmonics && bins[d] >= 0)
        {
            v[d + 1] = peakAround (x, size, bins[d]);
            ++d;
        }
        if (d == 0)
            return;
        v[0] = v[1];
        v[d + 1] = v[d];
        float amount[maxHarmonics];
        // A harmonic gives up no more than the mean of itself and its neighbours. Peaks 3, 9, 3
        // yield amounts 3, 5, 3: the extra 4 in the middle stays, as it may belong to another note
        // sharing that bin. The end values were repeated above so that the first and last harmonic
        // have two neighbours as well.
        for (int i = 1; i <= d; ++i)
            amount[i - 1] = std::min ((v[i - 1] + v[i] + v[i + 1]) / 3.0f, v[i]);
        static constexpr float shape[5] = { 0.4f, 0.8f, 1.0f, 0.8f, 0.4f };
        for (int i = 0; i < d; ++i)
            for (int o = -2; o <= 2; ++o)
            {
                const int pos = bins[i] + o;
                if (pos >= 0 && pos < size)
                    x[pos] = std::max (0.0f, x[pos] - shape[o + 2] * amount[i]);
            }
    }

    std::vector<Note> trackNotes (const std::vector<float>& S, const std::vector<float>& L, int N, double h,
                                  const std::atomic<bool>* stop)
    {
        return trackNotesToEnd (S, L, N, h, stop, -1.0);
    }

    std::vector<Note> trackNotesToEnd (const std::vector<float>& S, const std::vector<float>& L, int N, double h,
                                       const std::atomic<bool>* stop, double soundEnd)
    {
        std::vector<Note> notes;
        if (N <= 0 || ! (h > 0.0))
            return notes;

        const int minLen = std::max (2, (int) std::ceil (0.05 / h));
        const int win = (int) std::ceil (0.25 / h);
        float sMax = 0.0f, lMax = 0.0f;
        for (float v : S)
            sMax = std::max (sMax, v);
        for (float v : L)
            lMax = std::max (lMax, v);
        const double sScale = std::max ((double) sMax, 1e-9);

        for (int p = 0; p < numPitches && ! stopRaised (stop); ++p)
        {
            // The transforms behind S reach 8 frames to each side, or 16 for low pitches, so a
            // pitch shows in S before it starts and after it stops. The search for the onset looks
            // ahead a little further than that reach, and lag takes half of it off the end.
            const int lag = p < lowPitches ? 8 : 4;
            const int ahead = p < lowPitches ? 18 : 10;

            // Frames outside the table read as 0, which lets the onset tests look back past frame
            // 0 without checks of their own.
            auto Lat = [&] (int m) -> double
            { return (m < 0 || m >= N) ? 0.0 : (double) L[(size_t) m * numPitches + (size_t) p]; };
            auto rise = [&] (int m) { return Lat (m) - Lat (m - 1); };
            auto strongestRise = [&] (int a, int b)
            {
                int best = -1;
                double bestRise = 0.0;
                for (int i = a; i <= b; ++i)
                {
                    const double r = rise (i);
                    if (r > bestRise)
                    {
                        bestRise = r;
                        best = i;
                    }
                }
                return best;
            };
            // Tells a repeated attack from a pitch that merely keeps sounding. With L at 3.0 now,
            // 2.0 four frames ago and no higher in the quarter second before that, the rise of 1.0
            // beats 0.3 * 3.0 = 0.9 and 3.0 beats 1.15 * 2.0 = 2.3, so both tests pass.
            auto isNewOnset = [&] (int m)
            {
                const double c = Lat (m);
                const double up = std::max (c - Lat (m - 4), 0.0);
                if (up <= 0.3 * c || c <= 0.01 * (double) lMax)
                    return false;
                // The rise must also crest at this frame. Where two neighbouring frames tie, the
                // earlier one fails and the later one passes.
                if (up < std::max (Lat (m - 1) - Lat (m - 5), 0.0))
                    return false;
                if (up <= std::max (Lat (m + 1) - Lat (m - 3), 0.0))
                    return false;
                double before = 0.0;
                for (int i = m - win - 4; i <= m - 4; ++i)
                    before = std::max (before, Lat (i));
                return c > 1.15 * before;
            };

            int start = -1, last = -1;
            float peak = 0.0f;
            auto emitNote = [&] (double lengthFrames)
            {
                if (lengthFrames >= minLen)
                {
                    // A peak equal to the strongest in the whole table gives 127; a quarter of it
                    // gives 0.5 * 97 + 30 = 78.5, rounded to 79.
                    const double vel = std::round (std::sqrt ((double) peak / sScale) * 97.0 + 30.0);
                    notes.push_back ({ h * start, h * lengthFrames, 28 + p, (int) juce::jlimit (1.0, 127.0, vel) });
                }
                // Reset even when the note was too short to keep, or the next one would inherit
                // its start and peak.
                start = -1;
                peak = 0.0f;
            };

            for (int m = 0; m < N; ++m)
            {
                const float y = S[(size_t) m * numPitches + (size_t) p];
                if (y > 0.0f)
                {
                    if (start < 0)
                    {
                        // The onset moves to the strongest rise in L, which readNotes takes from a
                        // short window that places attacks more sharply than S. The search begins
                        // at frame 1, since frame 0 would be compared with an assumed 0.
                        const int a = std::max (1, m - 2);
                        const int b = std::min (m + ahead, N - 1);
                        const int e = a <= b ? strongestRise (a, b) : -1;
                        start = e >= 0 ? e : m;
                    }
                    else if (m > start + minLen && isNewOnset (m))
                    {
                        const int e = strongestRise (std::max (1, m - 4), std::min (m, N - 1));
                        if (e >= 0 && e > start + minLen)
                        {
                            // The new attack itself marks where the old note ends, so no lag is
                            // taken off. emitNote clears start, which is why it is set afterwards.
                            emitNote (e - start);
                            start = e;
                        }
                    }
                    peak = std::max (peak, y);
                    last = m;
                }
                else if (start >= 0 && m - last >= 3)
                {
                    // Gaps of one or two frames are bridged. With start 20, last 40 and lag 4,
                    // frames 41 and 42 may be empty; at 43 the note closes with a length of 41 - 4
                    // - 20 = 17 frames.
                    emitNote ((last + 1 - lag) - start);
                }
            }
            // A note still sounding at the last frame ends with the sound:
            // the frames stop half a window before it does.
            if (start >= 0)
                emitNote (std::max ((double) (last + 1 - lag), soundEnd) - start);
        }
        return notes;
    }

    void dropShortQuietNotes (std::vector<Note>& notes)
    {
        // Both conditions must hold: a short loud note stays, and so does a long quiet one.
        notes.erase (std::remove_if (notes.begin(), notes.end(),
                                     [] (const Note& n) { return n.length < 0.09 && n.velocity < 85; }),
                     notes.end());
    }

    namespace
    {
        void readNotes (const juce::AudioBuffer<float>& audio, bool mono, const std::atomic<bool>* stop,
                        double rate, float sensitivity, Result& result)
        {
            PreparedSignal sig;
            if (! startReading (audio, rate, stop, result, sig))
                return;

            const double r = sig.rate;
            const double h = 256.0 / r;
            // Frame m is centred on sample 256 * m, and signals under 2304 samples get a single
            // frame.
            const int N = 1 + std::max (0, (sig.count - 2048) / 256);
            // The pitch grid follows the sample's own tuning: +20 cents moves a4 to about 445.1
            // Hz.
            const double a4 = 440.0 * std::pow (2.0, result.tuningCents / 1200.0);

            const auto w1024 = hannWindow (1024);
            const auto w4096 = hannWindow (4096);
            const auto w8192 = hannWindow (8192);
            const BinTable fineBins (a4, r, 4096, 8, 0, 2045);
            const BinTable lowBins (a4, r, 8192, 8, 0, 4093);
            const BinTable coarseBins (a4, r, 1024, 4, 1, 510);

            // Everything the frame loop needs is reserved here; the salience
            // and energy rows are cleared as the frames reach them, so the stop
            // flag is never kept waiting by one long clearing.
            std::vector<float> S, L, medianCopy;
            S.reserve ((size_t) N * numPitches);
            L.reserve ((size_t) N * numPitches);
            medianCopy.reserve ((size_t) N * numPitches);
            std::vector<double> E ((size_t) N, 0.0);
            std::vector<float> T ((size_t) N, 0.0f);
            std::vector<float> tops;
            tops.reserve ((size_t) N);
            Dsp::Fft<float> fft4096 (4096), fft8192 (8192), fft1024 (1024);
            std::vector<float> fine (2048), low (4096), coarse (512);

            for (int m = 0; m < N; ++m)
            {
                if (stoppedReading (stop, result))
                    return;
                S.resize (S.size() + numPitches, 0.0f);
                L.resize (L.size() + numPitches, 0.0f);
                const int centre = 256 * m;

                double energy = 0.0;
                for (int i = 0; i < 4096; ++i)
                {
                    const long long idx = (long long) centre - 2048 + i;
                    if (idx >= 0 && idx < sig.count)
                        energy += (double) sig.samples[(size_t) idx] * (double) sig.samples[(size_t) idx];
                }
                E[(size_t) m] = energy;

                windowedFrame (sig, centre, w4096, fft4096.input());
                fft4096.forward();
                // The square root compresses the range, so weak harmonics and quieter notes still
                // count beside a strong one.
                for (int k = 0; k < 2048; ++k)
                    fine[(size_t) k] = std::sqrt (fft4096.magnitude (k));

                windowedFrame (sig, centre, w8192, fft8192.input());
                fft8192.forward();
                // A window twice as long doubles the magnitude of a steady tone, which the root
                // turns into a factor of 1.414. Multiplying by 0.7071 undoes that, so low and high
                // pitches compete on one scale.
                for (int k = 0; k < 4096; ++k)
                    low[(size_t) k] = std::sqrt (fft8192.magnitude (k)) * 0.70710677f;

                windowedFrame (sig, centre, w1024, fft1024.input());
                fft1024.forward();
                // peakAround reads bin 0 as the neighbour of bin 1, and a constant offset in the
                // signal must not count as attack energy.
                coarse[0] = 0.0f;
                for (int k = 1; k < 512; ++k)
                    coarse[(size_t) k] = fft1024.magnitude (k);

                float* Lrow = L.data() + (size_t) m * numPitches;
                for (int p = 0; p < numPitches; ++p)
                {
                    float sum = 0.0f;
                    for (int k = 0; k < 4 && coarseBins.bins[p][k] >= 0; ++k)
                        sum += peakAround (coarse.data(), 512, coarseBins.bins[p][k]);
                    Lrow[p] = sum;
                }

                // Iterative picking with harmonic subtraction.
                bool taken[numPitches] = {};
                float firstSalience = 0.0f;
                float* Srow = S.data() + (size_t) m * numPitches;
                const int maxPicks = mono ? 1 : 6;
                for (int pick = 0; pick < maxPicks; ++pick)
                {
                    int best = -1;
                    float bestSalience = 0.0f;
                    for (int p = 0; p < numPitches; ++p)
                    {
                        if (taken[p])
                            continue;
                        const bool useLow = p < lowPitches;
                        const float* x = useLow ? low.data() : fine.data();
                        const int size = useLow ? 4096 : 2048;
                        const int* bins = useLow ? lowBins.bins[p] : fineBins.bins[p];
                        // Even the fundamental can lie beyond the spectrum: at a rate of 4000 Hz,
                        // pitch 68 at about 2093 Hz has no bin.
                        if (bins[0] < 0)
                            continue;
                        float sum = 0.0f, g = 0.0f, v1 = 0.0f;
                        for (int k = 0; k < maxHarmonics && bins[k] >= 0; ++k)
                        {
                            const float v = peakAround (x, size, bins[k]);
                            if (k == 0)
                                v1 = v;
                            g = std::max (g, v);
                            sum += harmonicWeight[k] * v;
                        }
                        // A pitch an octave below a real note collects that note's harmonics while
                        // its own fundamental is nearly empty. When the fundamental is under a
                        // quarter of the strongest harmonic, the sum drops to 35 percent so that
                        // the real note can win.
                        const float salience = v1 < 0.25f * g ? sum * 0.35f : sum;
                        if (salience > bestSalience)
                        {
                            bestSalience = salience;
                            best = p;
                        }
                    }
                    if (best < 0)
                        break;
                    // If the first pick scored 10, a best remaining pitch below 3.2 ends the
                    // frame.
                    if (pick > 0 && bestSalience < 0.32f * firstSalience)
                        break;
                    if (pick == 0)
                    {
                        firstSalience = bestSalience;
                        T[(size_t) m] = bestSalience;
                    }
                    Srow[best] = bestSalience;
                    taken[best] = true;
                    // Both spectra are reduced, whichever one the pick came from, since the
                    // remaining pitches read either of them.
                    subtractHarmonics (fine.data(), 2048, fineBins.bins[best]);
                    subtractHarmonics (low.data(), 4096, lowBins.bins[best]);
                }
            }

            if (stoppedReading (stop, result))
                return;

            // Silence and the threshold relative to the sound's own frame tops.
            double eMax = 0.0;
            for (double e : E)
                eMax = std::max (eMax, e);
            // Frames 50 dB or more below the loudest are left out, so long pauses cannot pull the
            // percentile down.
            for (int m = 0; m < N; ++m)
                if (E[(size_t) m] > 1e-5 * eMax && T[(size_t) m] > 0.0f)
                    tops.push_back (T[(size_t) m]);
            if (tops.empty() || ! (eMax > 0.0))
            {
                result.status = noNotesText;
                return;
            }
            std::sort (tops.begin(), tops.end());
            // The 95th percentile keeps a few extreme frames from setting the level: of 101 sorted
            // tops it takes index 95.
            const double P = tops[(tops.size() - 1) * 95 / 100];
            // Sensitivity 0 gives 0.55 * P, 0.5 gives 0.335 * P, and 1 or more gives 0.12 * P; a
            // negative value acts like 0.
            const double theta = sensitivity >= 0.0f ? P * (0.55 - 0.43 * std::min ((double) sensitivity, 1.0))
                                                     : P * 0.55;
            for (int m = 0; m < N; ++m)
            {
                if (stoppedReading (stop, result))
                    return;
                const bool silent = E[(size_t) m] <= 1e-5 * eMax;
                float* row = S.data() + (size_t) m * numPitches;
                for (int p = 0; p < numPitches; ++p)
                    if (silent || (double) row[p] < theta)
                        row[p] = 0.0f;
            }

            // Median of three over time (the ends keep their values).
            if (N >= 3)
            {
                for (int m = 0; m < N; ++m)
                {
                    if (stoppedReading (stop, result))
                        return;
                    const auto row = S.begin() + (std::ptrdiff_t) m * numPitches;
                    medianCopy.insert (medianCopy.end(), row, row + numPitches);
                }
                // The copy is needed because, in place, row m - 1 would already hold its median
                // when row m reads it.
                const auto& before = medianCopy;
                for (int m = 1; m < N - 1; ++m)
                {
                    if (stoppedReading (stop, result))
                        return;
                    for (int p = 0; p < numPitches; ++p)
                    {
                        const float a = before[(size_t) (m - 1) * numPitches + (size_t) p];
                        const float b = before[(size_t) m * numPitches + (size_t) p];
                        const float c = before[(size_t) (m + 1) * numPitches + (size_t) p];
                        // Values 0, 5, 0 give 0, which removes a one-frame blip; 5, 0, 6 give 5,
                        // which fills a one-frame gap.
                        S[(size_t) m * numPitches + (size_t) p] = std::max (std::min (a, b), std::min (std::max (a, b), c));
                    }
                }
            }

            // Weak octave, twelfth and double-octave echoes of a stronger pitch go.
            for (int m = 0; m < N; ++m)
            {
                if (stoppedReading (stop, result))
                    return;
                float* row = S.data() + (size_t) m * numPitches;
                for (int p = 0; p < numPitches; ++p)
                {
                    if (! (row[p] > 0.0f))
                        continue;
                    // The row is walked upwards, so an echo already zeroed is skipped by the test
                    // above and erases nothing itself. Below a pitch of strength 10, an octave at
                    // 5 goes and one at 6 stays.
                    const float limit = 0.55f * row[p];
                    const int offsets[3] = { 12, 19, 24 };
                    // Highest p whose echo still lies in the row: 56 + 12, 49 + 19 and 44 + 24 all
                    // reach 68, the last pitch. These depend on numPitches.
                    const int maxP[3] = { 56, 49, 44 };
                    for (int i = 0; i < 3; ++i)
                        if (p <= maxP[i] && row[p + offsets[i]] > 0.0f && row[p + offsets[i]] < limit)
                            row[p + offsets[i]] = 0.0f;
                }
            }

            // Where the sound ends, in frames: one past its last sample within
            // 40 dB of its loudest.
            float loudest = 0.0f;
            for (int i = 0; i < sig.count; ++i)
                loudest = std::max (loudest, std::abs (sig.samples[(size_t) i]));
            int end = sig.count;
            while (end > 0 && std::abs (sig.samples[(size_t) end - 1]) < 0.01f * loudest)
                --end;
            auto notes = trackNotesToEnd (S, L, N, h, stop, end / 256.0);
            // A stopped tracker returns just the notes it had gathered so far, so this check comes
            // before they are used.
            if (stoppedReading (stop, result))
                return;
            if (! mono)
                dropShortQuietNotes (notes);
            // The tracker delivers notes pitch by pitch; this puts them in order of time, with the
            // lower pitch first at equal starts.
            std::stable_sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b)
                              { return a.start != b.start ? a.start < b.start : a.note < b.note; });
            if (notes.empty())
            {
                result.status = noTrackedNotesText;
                return;
            }
            // findKeyAndScale reads result.notes, so the list moves in first. The returns above
            // leave before ok is set, with a status that says why.
            result.notes = std::move (notes);
            findKeyAndScale (result);
            result.ok = true;
            result.status = juce::String ((int) result.notes.size()) + " notes found.";
        }
    }

    Result findNotes (const juce::AudioBuffer<float>& audio, bool mono, const std::atomic<bool>* stop,
                      double rate, float sensitivity)
    {
        Result result;
        try
        {
            readNotes (audio, mono, stop, rate, usableSensitivity (sensitivity), result);
        }
        catch (const std::bad_alloc&)
        {
            // Memory can run out after result.notes is filled, for instance in findKeyAndScale, so
            // the lists are emptied rather than returned beside a failure.
            result.ok = false;
            result.notes.clear();
            result.chords.clear();
            result.status = noMemoryText;
        }
        return result;
    }
}
