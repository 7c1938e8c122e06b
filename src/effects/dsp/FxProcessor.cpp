/*
 * Applies reverb, delay, chorus and a harmonizer to an audio buffer in place, and estimates the
 * reverb's ring time from its settings. FxProcessor::process clips the range, runs the harmonizer
 * first, then either the switched-on blocks in the order reverb, delay, chorus, or one engine
 * picked by kind. The reverb and chorus load their state into a run struct, go through the samples
 * in short chunks with AVX2 or baseline code, and store the state back afterwards. The delay works
 * directly on the members, sample by sample. Buffers get their sizes in prepare, which has to come
 * before process, and the settings are clamped again at the point of use.
 */
#include "effects/dsp/FxProcessor.h"
#include "effects/dsp/ReverbRing.h"
#include "effects/dsp/DspCommon.h"
#include "effects/dsp/SimdDispatch.h"

#include <algorithm>
#include <immintrin.h>
#include <cmath>

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // NaN and both infinities become 0, since std::clamp would hand a NaN straight through.
    // Positive infinity therefore gives 0 and not 1.
    float unit (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; }

    // Factors that one reverb type puts on the shared design: size scales the line and diffuser
    // delays, diffusion is the all-pass gain, decay multiplies the decay time, damping multiplies
    // the damping cutoff and width scales the side signal.
    struct ReverbType { double size, diffusion, decay, damping, width; };
    constexpr ReverbType reverbTypeTable[4] = {
        { 0.45, 0.62, 0.55, 0.8, 0.85 },  // Room
        { 1.0, 0.70, 1.25, 0.9, 1.0 },    // Hall
        { 0.7, 0.78, 1.0, 1.4, 1.0 },     // Plate
        { 0.35, 0.5, 0.8, 1.2, 0.35 },    // Spring
    };
    // Line delays in seconds before size scaling. For Hall with a = 0 the first line is 0.0297 x
    // 0.55 s, about 784 samples at 48 kHz. With a = 1 the last is 0.0731 x 1.65 = 0.121 s, which
    // fits the 0.16 s that ReverbState::prepare allocates.
    constexpr double lineBase[8] = { 0.0297, 0.0371, 0.0411, 0.0437, 0.0533, 0.0599, 0.0679, 0.0731 };
    // Diffuser delays in seconds, used for the left and the right chain alike; process makes the
    // right chain's delays 7 samples longer.
    constexpr double diffuserTimes[4] = { 0.00477, 0.00359, 0.01273, 0.00931 };

    // sinCycles for 0 <= x < 2^31, where truncation is the floor.
    inline double sinCyclesNonNegative (double x) noexcept
    {
        x -= (double) (int) x;
        const double pos = x * EffectDsp::SineTable::size;
        // With x = 0.25 and a table of size N, pos is N / 4. The index stops at size - 1, so the
        // read of i + 1 below needs the table to hold size + 1 values.
        int i = (int) pos;
        if (i >= EffectDsp::SineTable::size)
            i = EffectDsp::SineTable::size - 1;
        const double frac = pos - i;
        const double* values = EffectDsp::sineTable.values;
        return values[i] + frac * (values[i + 1] - values[i]);
    }

    // readLine for a delay already within 1 .. length - 2.
    inline float readClampedLine (const float* line, int length, int write, double delay) noexcept
    {
        // With length 100, write 2 and delay 5.25, pos is -3.25 and wraps to 96.75, which gives
        // index 96 and a fraction of 0.75 towards sample 97.
        double pos = (double) write - delay;
        if (pos < 0.0)
            pos += length;
        // A pos just below zero can round to exactly length when length is added. The index is
        // then held at length - 1 with a fraction of 1, so the result is line[0], the sample the
        // exact position lies next to.
        int i0 = (int) pos;
        if (i0 >= length)
            i0 = length - 1;
        const double frac = pos - i0;
        const int i1 = i0 + 1 < length ? i0 + 1 : 0;
        return line[i0] + (float) frac * (line[i1] - line[i0]);
    }

    // Every sample of the line is +0 (read only: a line never written is not read).
    inline bool linePlusZero (const Dsp::ZeroedBuffer<float>& line) noexcept
    {
        return line.holdsOnlyZeros() || EffectDsp::allPlusZero (line.data(), (int) line.size());
    }

    // Linear interpolation read `delay` samples behind the write index.
    inline float readLine (const Dsp::ZeroedBuffer<float>& line, int write, double delay) noexcept
    {
        // The lower bound of 1 keeps the read behind the slot about to be written: at exactly 1
        // the second sample is that slot, but its fraction is 0. The upper bound needs a line of
        // at least 3 samples for the clamp range to be valid.
        const int length = (int) line.size();
        return readClampedLine (line.data(), length, write, std::clamp (delay, 1.0, (double) length - 2.0));
    }

    // One all-pass stage over a raw buffer, its delay clamped once per block.
    struct AllpassRun
    {
        // Borrowed from the Allpass, which has to outlive the run and keep its buffer. The write
        // index below is a private copy, so whoever drives the run must store it back into the
        // Allpass.
        float* data;
        int length;
        int write;
        int delay;

        // Leaves the members unset, which lets ReverbRun hold arrays of stages;
        // ReverbState::process assigns all of them before the loop starts.
        AllpassRun() noexcept = default;
        // The delay is held to 1 .. size - 1, so the slot read is never the slot written in the
        // same step. The inner max keeps the clamp's range valid even for a buffer of one sample.
        AllpassRun (Allpass& a, int wanted) noexcept
            : data (a.buffer.data()), length ((int) a.buffer.size()), write (a.write),
              delay (std::clamp (wanted, 1, std::max (1, (int) a.buffer.size() - 1)))
        {
        }

        // Schroeder all-pass: the line stores v = u + g r and the output is r - g v. For an
        // impulse of 1 with g = 0.5 the output is -0.5 at once, 0.75 after one delay and 0.375
        // after two. The squares add up to 1, so the stage smears energy in time without adding or
        // losing any.
        inline float process (float u, float g) noexcept
        {
            int readIndex = write - delay;
            if (readIndex < 0)
                readIndex += length;
            const float r = data[readIndex];
            const float v = u + g * r;
            data[write] = v;
            if (++write >= length)
                write = 0;
            return r - g * v;
        }
    };

    // Interpolated reads of one reverb line, `delay[k]` samples behind
    // `writes[k]`, for samples first .. n - 1. A delay never exceeds the
    // line, so one wrap is enough; adding 0.0 leaves p as it is (p is never -0).
    inline void readReverbLine (const float* data, int L, const int* writes, const double* delay,
                                float* out, int first, int n) noexcept
    {
        const double lineLength = L;
        for (int k = first; k < n; ++k)
        {
            double p = (double) writes[k] - delay[k];
            p += p < 0.0 ? lineLength : 0.0;
            // The min covers a slightly negative p that rounds up to L after the wrap. The
            // fraction is then 1 and i1 is 0, so the read stays inside the line.
            const int i0 = std::min ((int) p, L - 1);
            const int i1 = i0 + 1 < L ? i0 + 1 : 0;
            const float frac = (float) (p - i0);
            const float a = data[i0];
            out[k] = a + frac * (data[i1] - a);
        }
    }

    // The same reads four at a time, with the same operations per lane.
    __attribute__ ((target ("avx2"))) void readReverbLineAvx2 (const float* data, int L, const int* writes,
                                                               const double* delay, float* out, int n) noexcept
    {
        // Needs a processor with AVX2; the path here goes through reverbRunAvx2 or chorusRunAvx2,
        // which are chosen after SimdDispatch::avx2() says yes.
        const __m256d zero = _mm256_setzero_pd();
        const __m256d lineLength = _mm256_set1_pd ((double) L);
        const __m128i last = _mm_set1_epi32 (L - 1);
        const __m128i length = _mm_set1_epi32 (L);
        const __m128i one = _mm_set1_epi32 (1);
        int k = 0;
        for (; k + 4 <= n; k += 4)
        {
            const __m128i w = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (writes + k));
            __m256d p = _mm256_sub_pd (_mm256_cvtepi32_pd (w), _mm256_loadu_pd (delay + k));
            // The comparison yields all ones in lanes where p is negative, so the mask adds either
            // L or +0.0, just as the scalar expression does.
            p = _mm256_add_pd (p, _mm256_and_pd (_mm256_cmp_pd (p, zero, _CMP_LT_OQ), lineLength));
            const __m128i i0 = _mm_min_epi32 (_mm256_cvttpd_epi32 (p), last);
            __m128i i1 = _mm_add_epi32 (i0, one);
            // Lanes where i0 + 1 equals L are cleared to 0, which is the wrap to the start of the
            // line.
            i1 = _mm_andnot_si128 (_mm_cmpeq_epi32 (i1, length), i1);
            const __m128 frac = _mm256_cvtpd_ps (_mm256_sub_pd (p, _mm256_cvtepi32_pd (i0)));
            const __m128 a = _mm_i32gather_ps (data, i0, 4);
            const __m128 b = _mm_i32gather_ps (data, i1, 4);
            _mm_storeu_ps (out + k, _mm_add_ps (a, _mm_mul_ps (frac, _mm_sub_ps (b, a))));
        }
        // The scalar version finishes the remaining samples: for n = 10 the vectors cover 0 .. 7
        // and this call does 8 and 9. Equal arithmetic in both keeps the result independent of
        // where the split falls.
        readReverbLine (data, L, writes, delay, out, k, n);
    }

    // The reverb's sample loop, run chunk by chunk. Every step does the same
    // arithmetic in the same order as a plain per-sample loop, so the output
    // is the same; only independent work is regrouped: each all-pass stage
    // runs over the whole chunk before the next, and the eight lines' reads
    // for the chunk come before its feedback writes.
    struct ReverbRun
    {
        // Size of the stack arrays in process, so chunk must never exceed it.
        static constexpr int maxChunk = 64;

        // Settings in the units of the loop: d and modDepth are in samples, modRate is in cycles
        // per sample, and g is the feedback gain of one pass through a line.
        double d[8];
        float g[8];
        float* line[8];
        float damp[8];
        double modDepth, modRate;
        float diffusion, aD, aL, width, dry, wet;
        int L, P, preLength;
        bool spring, stereo;
        float* left;
        // Null for a mono buffer; the loop touches it only when stereo is set.
        float* right;
        float* preL;
        float* preR;
        // Stages 0 .. 3 form the left chain and 4 .. 7 the right one. The spring stages below
        // split the same way, 0 .. 7 and 8 .. 15.
        AllpassRun diffuse[8];
        AllpassRun springs[16];
        // This and the fields down to lowR, like damp and the stages' write indices, change while
        // the loop runs, and the caller must copy them back to ReverbState or the next block
        // starts from old state.
        int preWrite, write;
        double phase;
        float lowL, lowR;
        // Samples handled per pass, 1 .. maxChunk. It must also stay below the shortest modulated
        // line delay, because all line reads of a chunk happen before its writes.
        int chunk;

        template <bool avx2>
        __attribute__ ((always_inline)) inline void process (int start, int count) noexcept
        {
            alignas (32) float xL[maxChunk], xR[maxChunk], uL[maxChunk], uR[maxChunk];
            alignas (32) double phases[maxChunk];
            alignas (32) float value[8][maxChunk];
            int writes[maxChunk];

            for (int done = 0; done < count;)
            {
                const int n = std::min (chunk, count - done);
                const int first = start + done;

                for (int k = 0; k < n; ++k)
                {
                    // The input is copied first because the outputs overwrite left and right,
                    // while the dry part is still needed at the end of the chunk. A mono input
                    // feeds both chains.
                    xL[k] = left[first + k];
                    xR[k] = stereo ? right[first + k] : xL[k];
                }
                for (int k = 0; k < n; ++k)
                {
                    // Writing before reading makes P = 0 return the current sample. P is at most
                    // preLength - 2, so one wrap of the read index is enough.
                    preL[preWrite] = xL[k];
                    preR[preWrite] = xR[k];
                    int readIndex = preWrite - P;
                    if (readIndex < 0)
                        readIndex += preLength;
                    uL[k] = preL[readIndex];
                    uR[k] = preR[readIndex];
                    if (++preWrite >= preLength)
                        preWrite = 0;
                }

                // A stage reads only its own earlier samples and the stage
                // before it at the same sample.
                if (spring)
                {
                    // The spring type sends the signal through eight very short all-pass stages
                    // per side ahead of the ordinary diffusers. The stages keep their state in
                    // springs, so the chunk boundary does not show.
                    for (int s = 0; s < 8; ++s)
                        for (int k = 0; k < n; ++k)
                            uL[k] = springs[s].process (uL[k], 0.62f);
                    for (int s = 8; s < 16; ++s)
                        for (int k = 0; k < n; ++k)
                            uR[k] = springs[s].process (uR[k], 0.62f);
                }
                for (int j = 0; j < 4; ++j)
                    for (int k = 0; k < n; ++k)
                        uL[k] = diffuse[j].process (uL[k], diffusion);
                for (int j = 4; j < 8; ++j)
                    for (int k = 0; k < n; ++k)
                        uR[k] = diffuse[j].process (uR[k], diffusion);

                for (int k = 0; k < n; ++k)
                {
                    // One subtraction is enough for the wrap, since the rate is at most 0.85
                    // cycles per second and a step is far below 1. The phase and write position
                    // are stored per sample because all eight lines share them.
                    phase += modRate;
                    if (phase >= 1.0)
                        phase -= 1.0;
                    phases[k] = phase;
                    writes[k] = write;
                    if (++write >= L)
                        write = 0;
                }

                for (int i = 0; i < 8; ++i)
                {
                    alignas (32) double delay[maxChunk];
                    // Even lines are swept and odd lines keep a fixed delay. The offsets 0, 0.26,
                    // 0.52 and 0.78 of a cycle keep the four sweeps apart, and phase plus offset
                    // stays below 1.78, within what sinCyclesNonNegative accepts.
                    if ((i & 1) == 0)
                    {
                        const double offset = 0.13 * i;
                        for (int k = 0; k < n; ++k)
                            delay[k] = d[i] + modDepth * sinCyclesNonNegative (phases[k] + offset);
                    }
                    else
                    {
                        for (int k = 0; k < n; ++k)
                            delay[k] = d[i];
                    }
                    // Chosen at compile time, so the baseline instantiation contains no call to
                    // the AVX2 reader.
                    if constexpr (avx2)
                        readReverbLineAvx2 (line[i], L, writes, delay, value[i], n);
                    else
                        readReverbLine (line[i], L, writes, delay, value[i], 0, n);
                }

                for (int k = 0; k < n; ++k)
                {
                    float y[8];
                    for (int i = 0; i < 8; ++i)
                    {
                        // One-pole low-pass inside the feedback loop: the new state is (1 - aD) x
                        // value + aD x old state. High frequencies lose more on each pass and so
                        // die away sooner than low ones.
                        damp[i] = value[i][k] + aD * (damp[i] - value[i][k]);
                        y[i] = g[i] * damp[i];
                    }
                    float sum = 0.0f;
                    for (int i = 0; i < 8; ++i)
                        sum += y[i];
                    const float s = 0.25f * sum;
                    const int w = writes[k];
                    for (int i = 0; i < 8; i += 2)
                    {
                        // The left input enters the even lines and the right input the odd ones;
                        // the mixing above then spreads both over all lines.
                        line[i][w] = (y[i] - s) + 0.35f * uL[k];
                        line[i + 1][w] = (y[i + 1] - s) + 0.35f * uR[k];
                    }

                    // The outputs are tapped after damping and gain, with alternating signs, left
                    // from the even lines and right from the odd ones.
                    const float outL = y[0] - y[2] + y[4] - y[6];
                    const float outR = y[1] - y[3] + y[5] - y[7];
                    // The low cut: a one-pole low-pass follows the output, and subtracting it
                    // leaves what lies above its cutoff.
                    lowL = outL + aL * (lowL - outL);
                    lowR = outR + aL * (lowR - outR);
                    const float hL = outL - lowL;
                    const float hR = outR - lowR;
                    // With a width of 1, mid + side is hL and mid - side is hR, so the channels
                    // pass unchanged. With 0 both get the same mid signal.
                    const float mid = 0.5f * (hL + hR);
                    const float side = width * 0.5f * (hL - hR);
                    if (stereo)
                    {
                        left[first + k] = dry * xL[k] + wet * (mid + side);
                        right[first + k] = dry * xR[k] + wet * (mid - side);
                    }
                    else
                    {
                        // A mono buffer gets the mid signal, so the right lines are heard as well.
                        left[first + k] = dry * xL[k] + wet * mid;
                    }
                }
                done += n;
            }
        }
    };

    __attribute__ ((target ("avx2"))) void reverbRunAvx2 (ReverbRun& run, int start, int count) noexcept
    {
        // The always_inline loop is compiled inside this AVX2 function, so the whole loop may use
        // those instructions. Call it only where the processor has them.
        run.process<true> (start, count);
    }

    void reverbRunBaseline (ReverbRun& run, int start, int count) noexcept
    {
        run.process<false> (start, count);
    }

    // The chorus's delay for each phase of a chunk: base + sweep x (0.5 +
    // 0.5 x sin (phase + offset)), clamped to 1 .. maxDelay.
    inline double chorusDelay (double phase, double base, double sweep, double maxDelay) noexcept
    {
        // With base 576 and sweep 38.4 samples the delay moves between 576 and 614.4. The sweep
        // only adds to the base, and processChorus relies on that when it picks the chunk length.
        return std::clamp (base + sweep * (0.5 + 0.5 * sinCyclesNonNegative (phase)), 1.0, maxDelay);
    }

    void chorusDelays (const float* phases, double offset, double base, double sweep, double maxDelay,
                       double* out, int first, int n) noexcept
    {
        // The float phase is widened before the offset is added, as in the AVX2 version; adding in
        // float would round differently.
        for (int k = first; k < n; ++k)
            out[k] = chorusDelay ((double) phases[k] + offset, base, sweep, maxDelay);
    }

    // The same four at a time, with the same operations per lane (the
    // phases lie in 0 .. 2, where truncation is the floor; no delay is NaN).
    __attribute__ ((target ("avx2"))) void chorusDelaysAvx2 (const float* phases, double offset, double base, double sweep,
                                                             double maxDelay, double* out, int n) noexcept
    {
        const __m256d size = _mm256_set1_pd ((double) EffectDsp::SineTable::size), half = _mm256_set1_pd (0.5);
        const __m256d baseV = _mm256_set1_pd (base), sweepV = _mm256_set1_pd (sweep), offsetV = _mm256_set1_pd (offset);
        const __m256d lo = _mm256_set1_pd (1.0), hi = _mm256_set1_pd (maxDelay);
        const __m128i lastIndex = _mm_set1_epi32 (EffectDsp::SineTable::size - 1), one = _mm_set1_epi32 (1);
        const double* table = EffectDsp::sineTable.values;
        int k = 0;
        for (; k + 4 <= n; k += 4)
        {
            __m256d x = _mm256_add_pd (_mm256_cvtps_pd (_mm_loadu_ps (phases + k)), offsetV);
            // Truncation is the floor here because x is not negative, so this leaves the fraction
            // of a cycle.
            x = _mm256_sub_pd (x, _mm256_round_pd (x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
            const __m256d pos = _mm256_mul_pd (x, size);
            const __m128i i = _mm_min_epi32 (_mm256_cvttpd_epi32 (pos), lastIndex);
            const __m256d frac = _mm256_sub_pd (pos, _mm256_cvtepi32_pd (i));
            // Scale 8 is the size of a double in bytes. The second gather reads one entry further,
            // up to index size, as the scalar sine read does.
            const __m256d v0 = _mm256_i32gather_pd (table, i, 8);
            const __m256d v1 = _mm256_i32gather_pd (table, _mm_add_epi32 (i, one), 8);
            const __m256d s = _mm256_add_pd (v0, _mm256_mul_pd (frac, _mm256_sub_pd (v1, v0)));
            const __m256d d = _mm256_add_pd (baseV, _mm256_mul_pd (sweepV, _mm256_add_pd (half, _mm256_mul_pd (half, s))));
            _mm256_storeu_pd (out + k, _mm256_min_pd (_mm256_max_pd (d, lo), hi));
        }
        // Takes the last n % 4 delays, starting at the k where the vectors stopped.
        chorusDelays (phases, offset, base, sweep, maxDelay, out, k, n);
    }

    // The chorus's sample loop, run chunk by chunk: the phases and delays of
    // a chunk, its line reads, then its line writes and outputs. A chunk is
    // shorter than the shortest delay, so every read lies before the chunk's
    // writes and the output is that of a plain per-sample loop.
    struct ChorusRun
    {
        static constexpr int maxChunk = 64;

        // The delay lines and the audio channels, left first. channels[1] is null for a mono
        // buffer, and channelCount keeps the loop off it.
        float* lines[2];
        float* channels[2];
        // One write position serves both lines, so they must have the same length and advance
        // together.
        int channelCount, length, write, chunk;
        float phase, step, fbk, dry, wet;
        double base, sweep, maxDelay;

        template <bool avx2>
        __attribute__ ((always_inline)) inline void process (int start, int count) noexcept
        {
            alignas (32) float phases[maxChunk], wetValues[maxChunk];
            alignas (32) double delays[maxChunk];
            int writes[maxChunk];
            for (int done = 0; done < count;)
            {
                const int n = std::min (chunk, count - done);
                for (int k = 0; k < n; ++k)
                {
                    // A step stays well below 1: the fastest note rate is 100 Hz and processChorus
                    // refuses rates under 1000 Hz, so a single subtraction wraps the phase.
                    phase += step;
                    if (phase >= 1.0f)
                        phase -= 1.0f;
                    phases[k] = phase;
                    writes[k] = write;
                    if (++write >= length)
                        write = 0;
                }
                // Both channels use the same stored phases, and the right one runs 0.37 of a cycle
                // ahead, so the two delays differ at most moments and the sound widens.
                for (int c = 0; c < channelCount; ++c)
                {
                    const double offset = c == 0 ? 0.0 : 0.37;
                    if constexpr (avx2)
                    {
                        chorusDelaysAvx2 (phases, offset, base, sweep, maxDelay, delays, n);
                        readReverbLineAvx2 (lines[c], length, writes, delays, wetValues, n);
                    }
                    else
                    {
                        chorusDelays (phases, offset, base, sweep, maxDelay, delays, 0, n);
                        readReverbLine (lines[c], length, writes, delays, wetValues, 0, n);
                    }
                    float* line = lines[c];
                    float* data = channels[c] + start + done;
                    // The wet values for the whole chunk have been read already, so these writes
                    // cannot change them. The line takes the input plus feedback, while the output
                    // mixes the input with the plain wet value.
                    for (int k = 0; k < n; ++k)
                    {
                        const float x = data[k];
                        line[writes[k]] = x + fbk * wetValues[k];
                        data[k] = dry * x + wet * wetValues[k];
                    }
                }
                done += n;
            }
        }
    };

    __attribute__ ((target ("avx2"))) void chorusRunAvx2 (ChorusRun& run, int start, int count) noexcept
    {
        run.process<true> (start, count);
    }

    void chorusRunBaseline (ChorusRun& run, int start, int count) noexcept
    {
        run.process<false> (start, count);
    }

    // The values an engine reads, clamped where they are used.
    FxBlock clampedBlock (const FxBlock& b)
    {
        // Starts from a full copy, so the flags pass through unchanged. The type is only kept from
        // going negative; its upper end is left to the engines, which each treat a large type in
        // their own way.
        FxBlock c = b;
        c.type = std::max (0, b.type);
        c.mix = unit (b.mix);
        c.a = unit (b.a);
        c.b = unit (b.b);
        for (auto& e : c.extra)
            e = unit (e);
        c.freeTime = unit (b.freeTime);
        return c;
    }
}

// ---- Note values ------------------------------------------------------------

const std::array<NoteValue, 12>& noteValueTable()
{
    // Lengths in beats, with a quarter note as 1. A triplet is two thirds of its note and a dotted
    // note one and a half times it: 1/4T is 0.667 and 1/4. is 1.5.
    static const std::array<NoteValue, 12> table { {
        { "1/16", 0.25 }, { "1/16T", 1.0 / 6.0 }, { "1/16.", 0.375 }, { "1/8", 0.5 },
        { "1/8T", 1.0 / 3.0 }, { "1/8.", 0.75 }, { "1/4", 1.0 }, { "1/4T", 2.0 / 3.0 },
        { "1/4.", 1.5 }, { "1/2", 2.0 }, { "1/2.", 3.0 }, { "1/1", 4.0 },
    } };
    return table;
}

int noteValueIndex (float v) noexcept
{
    // Tested first because rounding a NaN or an infinity to an integer has no defined result; such
    // a value selects entry 0.
    if (! std::isfinite (v))
        return 0;
    // Spreads 0 .. 1 evenly over the 12 entries. For v = 0.5 the product is 5.5, which lround
    // takes away from zero to 6, the 1/4 note.
    return std::clamp ((int) std::lround (11.0 * (double) v), 0, 11);
}

double noteValueBpm (double bpm) noexcept
{
    // A tempo that is zero, negative or not finite counts as 120, which also keeps the division in
    // noteValueSeconds away from zero.
    if (! std::isfinite (bpm) || bpm <= 0.0)
        return 120.0;
    return std::clamp (bpm, 20.0, 300.0);
}

double noteValueSeconds (float v, double bpm) noexcept
{
    // At 120 bpm a 1/8 note gives 0.5 x 60 / 120 = 0.25 s. At the slowest tempo of 20 bpm a 1/1
    // note would last 12 s and is cut to 8 s, the length of the delay lines that prepare
    // allocates.
    const double seconds = noteValueTable()[(size_t) noteValueIndex (v)].beats * 60.0 / noteValueBpm (bpm);
    return std::clamp (seconds, 0.01, 8.0);
}

// ---- Allpass and reverb -----------------------------------------------------

double reverbDecaySeconds (float decay, int type) noexcept
{
    // The setting runs exponentially from 0.25 s to 15 s before the type's factor; 0.5 gives about
    // 1.94 s. Hall multiplies by 1.25 and so reaches 18.75 s. An out-of-range type uses the
    // nearest table row.
    return 0.25 * std::pow (60.0, (double) unit (decay)) * reverbTypeTable[std::clamp (type, 0, 3)].decay;
}

double reverbRingSeconds (const FxBlock& raw) noexcept
{
    // The reverb's lines with the settings' delays, feedback gains, damping
    // and low cut, as ReverbState::process builds them at 48 kHz (the
    // damping is set in Hz and the lines in seconds, so the rate hardly
    // matters).
    const FxBlock block = clampedBlock (raw);
    // The derivations from here to aL repeat those in ReverbState::process and the line length in
    // prepare. A change to one side needs the same change here, or the estimate drifts from what
    // is heard.
    constexpr double sr = 48000.0;
    const auto& F = reverbTypeTable[std::clamp (block.type, 0, 3)];
    const double sizeScale = F.size * (0.55 + 1.1 * block.a);
    const double modDepth = block.extra[4] * 0.0012 * sr;
    const double rt60 = reverbDecaySeconds (block.extra[1], block.type);
    const double L = std::ceil (0.16 * sr) + 8.0;
    double d[8], totalDelay = 0.0;
    for (int i = 0; i < 8; ++i)
    {
        d[i] = std::clamp (lineBase[i] * sr * sizeScale, 8.0, std::max (8.0, L - modDepth - 4.0));
        totalDelay += d[i];
    }
    double fc = 1200.0 * std::pow (15.0, (double) block.b) * F.damping;
    fc = fc < 800.0 ? 800.0 : std::min (fc, 0.45 * sr);
    const double aD = std::exp (-twoPi * fc / sr);
    const double aL = std::exp (-twoPi * 20.0 * std::pow (40.0, (double) block.extra[2]) / sr);

    // The diffusers before the lines ring too: an all-pass stage of gain g
    // and delay D passes g^2 of an impulse's energy at once and the rest as
    // a tail fading at rho = -2 ln g / D. Their chain's energy response is
    // h0 at once plus sum c_j exp (-rho_j t) (partial fractions of the
    // product of the stages' responses).
    const double k = 0.6 + 0.4 * sizeScale;
    const double gain = F.diffusion, g2 = gain * gain;
    double rho[4], c[4], h0 = 1.0;
    for (int j = 0; j < 4; ++j)
    {
        // The delay is cut to whole samples as the real stages do, then turned back into seconds
        // so that rho is a rate per second.
        const double D = std::max (2, (int) (k * sr * diffuserTimes[j])) / sr;
        rho[j] = -2.0 * std::log (gain) / D * (1.0 + 1.0e-6 * j);  // kept apart from each other
        h0 *= g2;
    }
    for (int j = 0; j < 4; ++j)
    {
        // The stage's own tail, multiplied below by the response of the other three stages
        // evaluated at this decay rate. The differences rho[i] - rho[j] stand in a denominator, so
        // no two rates may be equal.
        c[j] = (1.0 - g2) * rho[j];
        for (int i = 0; i < 4; ++i)
            if (i != j)
                c[j] *= g2 + (1.0 - g2) * rho[i] / (rho[i] - rho[j]);
    }

    // Each frequency of an impulse's tail fades at its own rate: every pass
    // through a line loses the feedback gain (60 dB per rt60 in all), the
    // damping filter's loss and the loss of reading between two samples (a
    // fixed fraction on the still lines, every fraction on the swept ones).
    // The lines share their energy through the mixing, so a frequency fades
    // by the lines' summed loss over their summed length. What reaches the
    // output starts out white, through one damping filter and the low cut,
    // and follows the diffusers' response into the lines. Below, each
    // frequency's share of the backward integral of the output's energy is
    // weight x exp (-rate t), and the diffusers' tails add tail_j x exp (-rho_j t).
    constexpr int bins = 384;
    double weight[bins], rate[bins], tail[4] {};
    for (int n = 0; n < bins; ++n)
    {
        // The middle of each band, from just above 0 to just below half the sample rate. Staying
        // off w = 0 avoids a bin that the low cut removes entirely.
        const double w = juce::MathConstants<double>::pi * (n + 0.5) / bins;
        const double cw = 1.0 - std::cos (w);
        // Power response of the one-pole damping filter. The low cut next to it is the signal
        // minus such a filter, which gives aL (1 - z^-1) / (1 - aL z^-1) and hence the factor 2 (1
        // - cos w).
        const double damp = (1.0 - aD) * (1.0 - aD) / (1.0 + aD * aD - 2.0 * aD * std::cos (w));
        const double lowCut = aL * aL * 2.0 * cw / (1.0 + aL * aL - 2.0 * aL * std::cos (w));
        // Energy lost, in dB, by linear interpolation at fraction f. At f = 0 nothing is lost; at
        // f = 0.5 and the top frequency the two samples cancel, and the floor of 1e-12 holds the
        // loss at 120 dB in place of infinity.
        const auto readLoss = [cw] (double f) { return -10.0 * std::log10 (std::max (1.0e-12, 1.0 - 2.0 * f * (1.0 - f) * cw)); };
        double sweptLoss = 0.0;
        constexpr int steps = 16;
        // Averages the loss over 16 fractions between 0 and 1, standing for a sweep that passes
        // through all of them.
        for (int j = 0; j < steps; ++j)
            sweptLoss += readLoss ((j + 0.5) / steps) / steps;
        double lossDb = -80.0 * std::log10 (damp);  // the eight lines' damping, in dB of energy
        // Even lines count as swept once the depth reaches a full sample; below that they are
        // treated like the still ones, with the fraction of their own delay.
        for (int i = 0; i < 8; ++i)
            lossDb += (i & 1) == 0 && modDepth >= 1.0 ? sweptLoss : readLoss (d[i] - std::floor (d[i]));
        // The first part is the feedback gain: an rt60 of 2 s gives 30 dB per second. The second
        // is the loss of all eight lines divided by their summed length in seconds.
        const double dbPerSecond = 60.0 / rt60 + lossDb * sr / totalDelay;
        double r = dbPerSecond * std::log (10.0) / 10.0;   // energy fades as exp (-r t)
        // The terms below divide by r - rho[j], so a rate that lands on a diffuser's rate is moved
        // by one part in 100000.
        for (int j = 0; j < 4; ++j)
            if (std::abs (r - rho[j]) < 1.0e-6 * r)
                r *= 1.0 + 1.0e-5;
        const double start = damp * lowCut;
        double own = h0;
        for (int j = 0; j < 4; ++j)
        {
            // Convolving the lines' decay exp (-r t) with a diffuser term c_j exp (-rho_j t) gives
            // c_j / (r - rho_j) times the difference of the two exponentials. The part that fades
            // with r is taken from own, and the part that fades with rho_j goes to tail, divided
            // by rho_j for the backward integral.
            own -= c[j] / (r - rho[j]);
            tail[j] += start * c[j] / (r - rho[j]) / rho[j];
        }
        rate[n] = r;
        weight[n] = start * own / r;
    }

    // The backward (Schroeder) integral of the summed energy, in dB, and the
    // usual reading of it: the slope of its straight fit from -5 to -35 dB,
    // taken down to -60 dB.
    const auto integral = [&] (double t)
    {
        double sum = 0.0;
        for (int n = 0; n < bins; ++n)
            sum += weight[n] * std::exp (-rate[n] * t);
        for (int j = 0; j < 4; ++j)
            sum += tail[j] * std::exp (-rho[j] * t);
        return sum;
    };
    const double total = integral (0.0);
    // Written as a negation so that a NaN also ends here, returning the nominal decay time.
    if (! (total > 0.0))
        return rt60;
    // The level relative to time 0, so it starts at 0 dB. The floor of 1e-300 keeps the logarithm
    // finite once the tail has underflowed.
    const auto level = [&] (double t) { return 10.0 * std::log10 (std::max (integral (t) / total, 1.0e-300)); };
    const auto timeOf = [&] (double db)
    {
        // Doubles hi until the level has dropped to db, with a stop at 10000 s so the search ends
        // in any case, then halves the bracket 48 times. The level falls with time, which is why a
        // reading above db moves lo.
        double lo = 0.0, hi = 1.0;
        while (level (hi) > db && hi < 1.0e4)
            hi *= 2.0;
        for (int n = 0; n < 48; ++n)
        {
            const double mid = 0.5 * (lo + hi);
            (level (mid) > db ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    };
    const double t5 = timeOf (-5.0), t35 = timeOf (-35.0);
    // Equal or NaN times would leave the line fit without a spread in t and its denominator at
    // zero.
    if (! (t35 > t5))
        return rt60;
    constexpr int points = 32;
    double st = 0.0, sl = 0.0, stt = 0.0, stl = 0.0;
    for (int n = 0; n < points; ++n)
    {
        // 32 evenly spaced times from t5 to t35 inclusive, collected as sums for a least-squares
        // line of level against time.
        const double t = t5 + (t35 - t5) * n / (points - 1);
        const double l = level (t);
        st += t;
        sl += l;
        stt += t * t;
        stl += t * l;
    }
    const double slope = (points * stl - st * sl) / (points * stt - st * st);
    // The slope is in dB per second, so -30 gives 2 s. A slope that is not negative describes no
    // decay, and the nominal time is returned.
    return slope < 0.0 ? -60.0 / slope : rt60;
}

float Allpass::process (float u, float g, int delay) noexcept
{
    // With fewer than 2 samples there is no room for a delay, and the input passes unchanged.
    if (buffer.size() < 2)
        return u;
    // Runs the same step as the block code on a temporary, whose advanced write index has to be
    // copied back.
    AllpassRun run (*this, delay);
    const float y = run.process (u, g);
    write = run.write;
    return y;
}

void Allpass::clear() noexcept
{
    buffer.clear();
    write = 0;
}

void ReverbState::prepare (double rate)
{
    sampleRate = EffectDsp::workingRate (rate);
    // The pre-delay reaches 0.25 s at most, so 0.26 s leaves a margin. The diffusers need about
    // 0.016 s plus 7 samples at the largest size, and the spring stages at most 11 samples.
    for (auto& p : preDelay)
        p.allocateZeroed ((size_t) std::ceil (0.26 * sampleRate) + 4);
    for (auto& l : lines)
        l.allocateZeroed ((size_t) std::ceil (0.16 * sampleRate) + 8);
    for (auto& d : diffusers)
        d.buffer.allocateZeroed ((size_t) std::ceil (0.03 * sampleRate) + 4);
    for (auto& s : springStages)
        s.buffer.allocateZeroed ((size_t) std::ceil (0.004 * sampleRate) + 4);
    // Resets the write indices too; one left from a longer buffer could lie beyond the end of a
    // new one.
    clear();
}

void ReverbState::clear() noexcept
{
    for (auto& p : preDelay)
        p.clear();
    for (auto& l : lines)
        l.clear();
    for (auto& d : diffusers)
        d.clear();
    for (auto& s : springStages)
        s.clear();
    preDelayWrite = lineWrite = 0;
    std::fill (std::begin (dampState), std::end (dampState), 0.0f);
    lowCutState[0] = lowCutState[1] = 0.0f;
    modPhase = 0.0;
    // The remembered silence described the old state, so it has to be proved again after a clear.
    silenceSeen = false;
    silentBlocks = 0;
}

// Covers everything that can feed the output: the delay memories, the damping states and the
// low-cut states. The modulation phase and write indices are left out because they carry no
// signal. The chain stops at the first part that is not zero, so a ringing reverb is usually found
// out early.
bool ReverbState::holdsSilence() const noexcept
{
    const auto silent = [] (const Dsp::ZeroedBuffer<float>& v) { return linePlusZero (v); };
    return std::all_of (preDelay.begin(), preDelay.end(), silent) && std::all_of (lines.begin(), lines.end(), silent)
        && std::all_of (diffusers.begin(), diffusers.end(), [&] (const Allpass& a) { return silent (a.buffer); })
        && std::all_of (springStages.begin(), springStages.end(), [&] (const Allpass& a) { return silent (a.buffer); })
        && EffectDsp::allPlusZero (dampState, 8) && EffectDsp::allPlusZero (lowCutState, 2);
}

// Leaves the phase and write indices where a full process call over the same silent samples would,
// so skipping the loop cannot be heard later. It expects an already clamped block.
void ReverbState::advanceClocks (int samples, const FxBlock& block) noexcept
{
    const double modRate = (0.25 + 0.6 * block.extra[4]) / sampleRate;
    // Repeated addition, not one multiplication, because it rounds exactly as the sample loop does
    // and ends on the same phase.
    for (int i = 0; i < samples; ++i)
    {
        modPhase += modRate;
        if (modPhase >= 1.0)
            modPhase -= 1.0;
    }
    // The sum is formed in 64 bits, so a large sample count cannot overflow before the modulo.
    const auto advance = [samples] (int& write, int length) { write = (int) (((juce::int64) write + samples) % length); };
    advance (preDelayWrite, (int) preDelay[0].size());
    advance (lineWrite, (int) lines[0].size());
    for (auto& a : diffusers)
        advance (a.write, (int) a.buffer.size());
    // The sample loop steps the spring stages for this type alone, so they must stand still for
    // the others.
    if (block.type >= 3)
        for (auto& a : springStages)
            advance (a.write, (int) a.buffer.size());
}

void ReverbState::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const FxBlock& raw) noexcept
{
    // This and the checks below leave the buffer untouched when the state has not been prepared or
    // its lines differ in length; the loop uses one length and one write index for all eight.
    const int L = (int) lines[0].size();
    if (L < 16 || preDelay[0].size() < 4)
        return;
    for (const auto& l : lines)
        if ((int) l.size() != L)
            return;
    for (const auto& a : diffusers)
        if (a.buffer.size() < 2)
            return;
    for (const auto& a : springStages)
        if (a.buffer.size() < 2)
            return;
    const FxBlock block = clampedBlock (raw);

    // Silence in, silence kept: only the clocks move. Every 16th block of
    // silence looks whether the state has come to hold +0 only, and when it
    // has and the block leaves it so, that is remembered for these settings.
    const int channels = std::min (buffer.getNumChannels(), 2);
    const bool silentInput = EffectDsp::silenceShortcuts.load (std::memory_order_relaxed)
                             && EffectDsp::allPlusZero (buffer, startSample, numSamples, channels);
    // Any sound at the input ends the remembered silence and restarts the count, so the next
    // silent block is examined at once.
    if (! silentInput)
    {
        silenceSeen = false;
        silentBlocks = 0;
    }
    else if (silenceSeen && block == silenceSettings)
    {
        advanceClocks (numSamples, block);
        return;
    }
    // The order of the terms matters: the counter advances on silent blocks only, and the scan of
    // all buffers runs on the blocks counted 0, 16, 32 and so on.
    const bool lookForSilence = silentInput && (silentBlocks++ % 16) == 0 && holdsSilence();

    const double sr = sampleRate;
    const auto& F = reverbTypeTable[std::clamp (block.type, 0, 3)];

    // Runs from 0.55 to 1.65 times the type's size. The modulation below reaches at most 1.2 ms,
    // which is 57.6 samples at 48 kHz, at 0.25 to 0.85 cycles per second.
    const double sizeScale = F.size * (0.55 + 1.1 * block.a);
    const double modDepth = block.extra[4] * 0.0012 * sr;
    const double modRate = (0.25 + 0.6 * block.extra[4]) / sr;
    const double rt60 = reverbDecaySeconds (block.extra[1], block.type);

    double d[8];
    float g[8];
    for (int i = 0; i < 8; ++i)
    {
        // The upper bound leaves room for the modulation, so the longest swept read still ends 4
        // samples short of the line's length.
        d[i] = std::clamp (lineBase[i] * sr * sizeScale, 8.0, std::max (8.0, L - modDepth - 4.0));
        // Makes the loop lose 60 dB in rt60 whatever the line's length. A line of 4800 samples at
        // 48 kHz with an rt60 of 1 s gets 10^-0.3 = 0.50, or 6 dB per pass, and makes ten passes
        // in that second.
        g[i] = (float) std::pow (10.0, -3.0 * d[i] / (rt60 * sr));
    }

    const double k = 0.6 + 0.4 * sizeScale;
    int diffDelay[4];
    for (int j = 0; j < 4; ++j)
        diffDelay[j] = std::max (2, (int) (k * sr * diffuserTimes[j]));
    const float diffusion = (float) F.diffusion;

    // b moves the cutoff exponentially from 1200 to 18000 Hz before the type's factor. It is then
    // held between 800 Hz and 0.45 of the sample rate.
    double fc = 1200.0 * std::pow (15.0, (double) block.b) * F.damping;
    fc = fc < 800.0 ? 800.0 : std::min (fc, 0.45 * sr);
    const float aD = (float) std::exp (-twoPi * fc / sr);
    // The low cut goes from 20 Hz to 800 Hz, also exponentially.
    const double fL = 20.0 * std::pow (40.0, (double) block.extra[2]);
    const float aL = (float) std::exp (-twoPi * fL / sr);

    const float width = (float) (F.width * block.extra[3]);
    // At full mix the dry signal is still at 0.5 and the wet one at 0.9.
    const float dry = 1.0f - 0.5f * block.mix;
    const float wet = 0.9f * block.mix;
    const int preLength = (int) preDelay[0].size();
    // The square gives finer control of short pre-delays: a setting of 0.5 means 0.0625 s, or 3000
    // samples at 48 kHz.
    const int P = std::clamp ((int) (sr * 0.25 * block.extra[0] * block.extra[0]), 0, preLength - 2);
    const bool spring = block.type >= 3;

    ReverbRun run;
    for (int i = 0; i < 8; ++i)
    {
        run.d[i] = d[i];
        run.g[i] = g[i];
        run.line[i] = lines[(size_t) i].data();
        run.damp[i] = dampState[i];
    }
    run.modDepth = modDepth;
    run.modRate = modRate;
    run.diffusion = diffusion;
    run.aD = aD;
    run.aL = aL;
    run.width = width;
    run.dry = dry;
    run.wet = wet;
    run.L = L;
    run.P = P;
    run.preLength = preLength;
    run.spring = spring;
    run.stereo = buffer.getNumChannels() >= 2;
    run.left = buffer.getWritePointer (0);
    run.right = run.stereo ? buffer.getWritePointer (1) : nullptr;
    run.preL = preDelay[0].data();
    run.preR = preDelay[1].data();
    // The 7 extra samples on the right give the two sides different echo patterns from the same
    // input.
    for (int j = 0; j < 8; ++j)
        run.diffuse[j] = AllpassRun (diffusers[(size_t) j], diffDelay[j % 4] + (j < 4 ? 0 : 7));
    static constexpr int springDelay[16] = { 3, 4, 5, 6, 7, 8, 9, 10, 4, 5, 6, 7, 8, 9, 10, 11 };
    for (int j = 0; j < 16; ++j)
        run.springs[j] = AllpassRun (springStages[(size_t) j], springDelay[j]);
    run.preWrite = preDelayWrite;
    run.write = lineWrite;
    run.phase = modPhase;
    run.lowL = lowCutState[0];
    run.lowR = lowCutState[1];

    // Within a chunk no line read reaches a sample the chunk writes, so the
    // reads of a whole chunk can run before its writes. The shortest read is
    // the shortest line less the modulation depth.
    double shortest = d[0];
    for (int i = 1; i < 8; ++i)
        shortest = std::min (shortest, d[i]);
    // The margin of 3 covers the second sample of the interpolation, which is one sample newer,
    // and rounding. A result of 1 is a plain per-sample loop. At 48 kHz the smallest size still
    // allows more than 200, so the limit of 64 applies.
    run.chunk = std::clamp ((int) (shortest - modDepth) - 3, 1, ReverbRun::maxChunk);

    if (SimdDispatch::avx2())
        reverbRunAvx2 (run, startSample, numSamples);
    else
        reverbRunBaseline (run, startSample, numSamples);

    // Stores back all that the loop advanced. The spring stages that did not run return the index
    // they came with.
    for (int j = 0; j < 8; ++j)
        diffusers[(size_t) j].write = run.diffuse[j].write;
    for (int j = 0; j < 16; ++j)
        springStages[(size_t) j].write = run.springs[j].write;
    preDelayWrite = run.preWrite;
    lineWrite = run.write;
    modPhase = run.phase;
    std::copy (run.damp, run.damp + 8, dampState);
    lowCutState[0] = run.lowL;
    lowCutState[1] = run.lowR;

    // Silence must hold before the block, after it and at the output. Only then does a further
    // silent block with these settings change nothing but the clocks. The clamped settings are
    // kept, since the later comparison is made against a clamped block.
    if (lookForSilence && holdsSilence() && EffectDsp::allPlusZero (buffer, startSample, numSamples, channels))
    {
        silenceSeen = true;
        silenceSettings = block;
    }
}

// ---- FxProcessor ------------------------------------------------------------

FxProcessor::FxProcessor()
{
    for (auto& channel : grains)
        for (auto& g : channel)
            g = GrainSlot();
}

FxProcessor::~FxProcessor() = default;

void FxProcessor::prepare (double rate)
{
    sampleRate = EffectDsp::workingRate (rate);
    // 8 s matches the longest time noteValueSeconds returns. The chorus line's 0.05 s covers its
    // longest delay, 12 ms of base plus 12.8 ms of sweep.
    delayLength = (int) std::ceil (8.0 * sampleRate) + 8;
    chorusLength = (int) std::ceil (0.05 * sampleRate) + 8;
    delayLeft.allocateZeroed ((size_t) delayLength);
    delayRight.allocateZeroed ((size_t) delayLength);
    chorusLeft.allocateZeroed ((size_t) chorusLength);
    chorusRight.allocateZeroed ((size_t) chorusLength);
    delayWrite[0] = delayWrite[1] = 0;
    chorusWrite[0] = chorusWrite[1] = 0;
    chorusPhase = 0.0f;
    reverb.prepare (sampleRate);
    harmonizer.prepare (sampleRate);
    previous = FxSettings();
    prepared = true;
}

void FxProcessor::reset() noexcept
{
    reverb.clear();
    delayLeft.clear();
    delayRight.clear();
    chorusLeft.clear();
    chorusRight.clear();
    delayWrite[0] = delayWrite[1] = chorusWrite[0] = chorusWrite[1] = 0;
    // With no reach, memoryBelow reports quiet until a delay runs again.
    delayReach = 0;
    for (auto& channel : grains)
        for (auto& g : channel)
            g = GrainSlot();
    grainCountdown[0] = grainCountdown[1] = 0;
    chorusPhase = 0.0f;
    delayFilter[0] = delayFilter[1] = 0.0f;
    tapePhase = 0.0;
    harmonizer.restart();
    // Forgets the last settings, so a caller that needs them for comparison must assign previous
    // after this call, as process does.
    previous = FxSettings();
}

bool FxProcessor::memoryBelow (float limit) const noexcept
{
    // The reach comes from the most recent process call, and older samples can no longer be read
    // by the delay. Zero means the delay did not run in that call.
    const int reach = std::min (delayReach, delayLength);
    if (reach <= 0)
        return true;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& line = ch == 0 ? delayLeft : delayRight;
        if (line.holdsOnlyZeros() || (int) line.size() < delayLength)
            continue;
        // The newest `reach` samples before the write position, wrapping.
        const int write = std::clamp (delayWrite[ch], 0, delayLength);
        // With length 100, write 10 and reach 25, the first part is samples 0 .. 9 and the second
        // the 15 samples 85 .. 99.
        const int first = std::min (reach, write);
        const float* x = line.data();
        if (! EffectDsp::allBelow (x + write - first, first, limit)
            || ! EffectDsp::allBelow (x + delayLength - (reach - first), reach - first, limit))
            return false;
    }
    return true;
}

void FxProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                           const FxSettings& settings, double bpm) noexcept
{
    if (numSamples < 1 || ! prepared || buffer.getNumChannels() < 1)
        return;
    const auto range = EffectDsp::clipRange (buffer, startSample, numSamples);
    if (range.count < 1)
        return;
    startSample = range.start;
    numSamples = range.count;

    // Cleared on each call and set again by processDelay, so it describes the current call even
    // when the delay is off.
    delayReach = 0;
    // Any block that is on takes precedence; the single engine runs when all three are off and
    // kind is 1, 2 or 3.
    const bool blockMode = settings.reverb.on || settings.delay.on || settings.chorus.on;
    const bool singleMode = ! blockMode && settings.on && settings.kind >= 1 && settings.kind <= 3;
    const bool harmonyAudible = Harmonizer::audible (settings.harmony);

    if (! blockMode && ! singleMode)
    {
        // A block turned off must start clean when it comes back on, so the
        // on flags follow every call even when nothing else runs.
        previous.reverb.on = settings.reverb.on;
        previous.delay.on = settings.delay.on;
        previous.chorus.on = settings.chorus.on;
        if (! harmonyAudible)
        {
            // Records the gap, so the harmonizer restarts when it is next audible and does not
            // resume with old material.
            harmonizerActive = false;
            return;
        }
    }

    // Fading tails and filter states would otherwise sink into denormal numbers, which many
    // processors handle slowly.
    const juce::ScopedNoDenormals noDenormals;

    if (harmonyAudible)
    {
        // Restarts on the change from inaudible to audible. It runs ahead of the other engines, so
        // they process the harmonies too.
        if (! harmonizerActive)
            harmonizer.restart();
        harmonizer.process (buffer, startSample, numSamples, settings.harmony);
    }
    harmonizerActive = harmonyAudible;

    if (blockMode)
    {
        // A new type also clears the reverb, because the old tail was built with other delays.
        // These comparisons need the settings of the last call, so they must come before previous
        // is replaced.
        if (settings.reverb.on && (! previous.reverb.on || previous.reverb.type != settings.reverb.type))
            reverb.clear();
        if (settings.delay.on && ! previous.delay.on)
        {
            delayLeft.clear();
            delayRight.clear();
            delayWrite[0] = delayWrite[1] = 0;
        }
        if (settings.chorus.on && ! previous.chorus.on)
        {
            chorusLeft.clear();
            chorusRight.clear();
            chorusWrite[0] = chorusWrite[1] = 0;
            chorusPhase = 0.0f;
        }
        previous = settings;

        // In series on one buffer: the delay repeats the reverberated sound and the chorus moves
        // both.
        if (settings.reverb.on)
            processReverb (buffer, startSample, numSamples, settings.reverb, bpm);
        if (settings.delay.on)
            processDelay (buffer, startSample, numSamples, settings.delay, bpm);
        if (settings.chorus.on)
            processChorus (buffer, startSample, numSamples, settings.chorus, bpm);
    }
    else if (singleMode)
    {
        // Changing the engine or its type starts from empty memory. The assignment to previous has
        // to follow, since reset() sets it to defaults and the change would otherwise be seen
        // again on the next call.
        if (settings.kind != previous.kind || settings.type != previous.type)
        {
            reset();
        }
        previous = settings;

        // Builds one block from the single engine's own values, borrowing the extras from the
        // reverb settings and the time and rate choices from the delay settings.
        FxBlock engine;
        engine.type = settings.type;
        engine.mix = settings.mix;
        engine.a = settings.a;
        engine.b = settings.b;
        engine.extra = settings.reverb.extra;
        engine.timeAsNote = settings.delay.timeAsNote;
        engine.freeTime = settings.delay.freeTime;
        engine.rateAsNote = settings.delay.rateAsNote;
        if (settings.kind == 1)
            processReverb (buffer, startSample, numSamples, engine, bpm);
        else if (settings.kind == 2)
            processDelay (buffer, startSample, numSamples, engine, bpm);
        else
            processChorus (buffer, startSample, numSamples, engine, bpm);
    }
}

void FxProcessor::processReverb (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                 const FxBlock& block, double) noexcept
{
    reverb.process (buffer, startSample, numSamples, block);
}

void FxProcessor::processDelay (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                const FxBlock& raw, double bpm) noexcept
{
    if (delayLength <= 3)
        return;
    const FxBlock block = clampedBlock (raw);
    const double sr = sampleRate;
    // A free time runs from 1 ms to 2 s exponentially, and 0.5 gives about 45 ms. The clamp below
    // keeps the read within the line.
    const double T = block.timeAsNote ? noteValueSeconds (block.a, bpm)
                                      : std::pow (2000.0, (double) block.freeTime) * 0.001;
    const double D = std::clamp (sr * T, 1.0, (double) delayLength - 2.0);
    const float wet = block.mix;
    const float dry = 1.0f - 0.35f * block.mix;
    // At most 0.88, so the echoes die away even at the highest setting.
    const float fb = 0.88f * block.b;
    // The tape's wow reads up to 1.2 ms further; grains scatter 50 ms and a
    // reversed one reads back two grain lengths more.
    delayReach = (int) std::ceil (D + (block.type >= 3 ? 0.05 * sr + 2.0 * std::max (64.0, 0.09 * sr) : 0.002 * sr)) + 4;

    if (block.type >= 3)
    {
        processGrainDelay (buffer, startSample, numSamples, wet, dry, fb, D);
        return;
    }

    // Coefficient of the one-pole low-pass in the feedback path, at 3200 Hz for the tape type and
    // 9000 Hz otherwise.
    const float c = (float) (1.0 - std::exp (-twoPi * (block.type == 2 ? 3200.0 : 9000.0) / sr));
    const bool stereo = buffer.getNumChannels() >= 2;
    float* left = buffer.getWritePointer (0);
    float* right = stereo ? buffer.getWritePointer (1) : nullptr;

    // Ping-pong: the summed input enters the left line alone, and each line is fed from the other
    // one's output. A sound is heard left after D, right after 2 D and left again after 3 D. A
    // mono buffer has no second side and falls through to the plain delay below.
    if (block.type == 1 && stereo)
    {
        for (int n = startSample; n < startSample + numSamples; ++n)
        {
            const float xL = left[n], xR = right[n];
            const float dL = readLine (delayLeft, delayWrite[0], D);
            const float dR = readLine (delayRight, delayWrite[1], D);
            delayFilter[0] += c * (dR - delayFilter[0]);
            delayFilter[1] += c * (dL - delayFilter[1]);
            delayLeft[(size_t) delayWrite[0]] = 0.5f * (xL + xR) + fb * delayFilter[0];
            delayRight[(size_t) delayWrite[1]] = fb * delayFilter[1];
            left[n] = dry * xL + wet * dL;
            right[n] = dry * xR + wet * dR;
            if (++delayWrite[0] >= delayLength) delayWrite[0] = 0;
            if (++delayWrite[1] >= delayLength) delayWrite[1] = 0;
        }
        return;
    }

    const bool tape = block.type == 2;
    const int channels = stereo ? 2 : 1;
    for (int n = startSample; n < startSample + numSamples; ++n)
    {
        double w = 0.0;
        if (tape)
        {
            // Advanced once per sample, outside the channel loop, so both channels share the same
            // wow of up to 1.2 ms either way at 0.6 Hz.
            tapePhase += 0.6 / sr;
            if (tapePhase >= 1.0)
                tapePhase -= 1.0;
            w = 0.0012 * sr * EffectDsp::sinCycles (tapePhase);
        }
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& line = ch == 0 ? delayLeft : delayRight;
            float* data = ch == 0 ? left : right;
            const float x = data[n];
            // D + w can fall below 1 for very short delays; readLine clamps it.
            const float d = readLine (line, delayWrite[ch], D + w);
            delayFilter[ch] += c * (d - delayFilter[ch]);
            float f = fb * delayFilter[ch];
            // The tape's saturation: quiet signals pass with a gain of 0.72 x 1.4 = 1.008, and
            // loud ones are held below 0.72. Together with a feedback of at most 0.88 the loop
            // gain stays under 1.
            if (tape)
                f = 0.72f * std::tanh (1.4f * f);
            line[(size_t) delayWrite[ch]] = x + f;
            // The output takes the unfiltered read, so the first echo is bright and later ones
            // darken as they pass through the filter again.
            data[n] = dry * x + wet * d;
            if (++delayWrite[ch] >= delayLength)
                delayWrite[ch] = 0;
        }
    }
}

void FxProcessor::processGrainDelay (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                     float wet, float dry, float fb, double D) noexcept
{
    const double sr = sampleRate;
    // Grains last 90 ms, at least 64 samples, and a new one starts every quarter of that, so about
    // four overlap and the eight slots leave room to spare.
    const int G = std::max (64, (int) (0.09 * sr));
    const int interval = G / 4;
    const double scatter = 0.05 * sr;
    const double maxRead = delayLength - 2.0;
    // Reserves two grain lengths, the extra distance a reversed grain travels back, so its read
    // stays within the line.
    const double maxOffset = std::max (1.0, maxRead - 2.0 * G);
    const float c = (float) (1.0 - std::exp (-twoPi * 7000.0 / sr));
    const int channels = std::min (2, buffer.getNumChannels());

    for (int n = startSample; n < startSample + numSamples; ++n)
    {
        for (int j = 0; j < channels; ++j)
        {
            auto& line = j == 0 ? delayLeft : delayRight;
            float* data = buffer.getWritePointer (j);
            auto* slots = grains[j];

            // The old value is tested and then lowered. A countdown set to 4 triggers on the
            // fourth sample after, and one of 0 triggers at once, so a reset delay starts a grain
            // on its first sample.
            if (grainCountdown[j]-- <= 1)
            {
                grainCountdown[j] = interval;
                // Takes the first free slot; if all eight are busy, no grain starts this time.
                for (int s = 0; s < 8; ++s)
                {
                    if (slots[s].active)
                        continue;
                    slots[s].active = true;
                    slots[s].age = 0;
                    slots[s].length = G;
                    slots[s].reverse = random.nextFloat() < 0.25f;
                    // Scatters the start by up to 50 ms either way. Each channel draws its own
                    // numbers, so left and right get different clouds.
                    const double offset = D + (2.0 * random.nextFloat() - 1.0) * scatter;
                    slots[s].offset = (float) std::clamp (offset, 1.0, maxOffset);
                    break;
                }
            }

            float cloud = 0.0f;
            for (int s = 0; s < 8; ++s)
            {
                auto& g = slots[s];
                if (! g.active)
                    continue;
                // The quarter-cycle shift turns the sine into a cosine, which makes a Hann window:
                // 0 at age 0 and 1 at half the length, so grains begin and end without clicks.
                const double window = 0.5 - 0.5 * EffectDsp::sinCycles ((double) g.age / g.length + 0.25);
                // The write position moves forward one sample per step, so a delay growing by two
                // makes the read position move back by one, which plays the sound reversed at
                // normal speed.
                double readDelay = g.offset + (g.reverse ? 2.0 * g.age : 0.0);
                readDelay = std::clamp (readDelay, 1.0, maxRead);
                cloud += (float) window * readLine (line, delayWrite[j], readDelay);
                if (++g.age >= g.length)
                    g.active = false;
            }

            const float x = data[n];
            // Four Hann windows spaced a quarter length apart add up to 2, and the factor 0.5
            // brings the cloud back to about the input's level.
            delayFilter[j] += c * (0.5f * cloud - delayFilter[j]);
            line[(size_t) delayWrite[j]] = x + fb * delayFilter[j];
            data[n] = dry * x + wet * 0.5f * cloud;
            if (++delayWrite[j] >= delayLength)
                delayWrite[j] = 0;
        }
    }
}

void FxProcessor::processChorus (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                 const FxBlock& raw, double bpm) noexcept
{
    const double sr = sampleRate;
    // Too short a line or too low a rate leaves the buffer untouched, which also covers a line
    // that was never sized.
    if (chorusLength <= 3 || sr < 1000.0)
        return;
    const FxBlock block = clampedBlock (raw);
    const int type = std::min (block.type, 2);

    double rate, baseMs, sweepMs, feedback;
    float dry;
    // Sets the character: type 0 has a 12 ms base, type 1 a 1 ms base with feedback from 0.55 to
    // 0.85, and type 2, which also takes all higher types, drops the dry signal at full mix.
    switch (type)
    {
        case 0:  rate = 0.15 + 4.0 * block.a; baseMs = 12.0; sweepMs = 0.8 + 12.0 * block.b; feedback = 0.0; dry = 1.0f - 0.25f * block.mix; break;
        case 1:  rate = 0.05 + 4.0 * block.a; baseMs = 1.0; sweepMs = 0.2 + 4.0 * block.b; feedback = 0.55 + 0.3 * block.b; dry = 1.0f - 0.25f * block.mix; break;
        default: rate = 0.15 + 7.0 * block.a; baseMs = 6.0; sweepMs = 0.3 + 5.0 * block.b; feedback = 0.0; dry = 1.0f - block.mix; break;
    }
    // One sweep per note: a 1/8 note at 120 bpm lasts 0.25 s and gives 4 Hz. The other values stay
    // as chosen above.
    if (block.rateAsNote)
        rate = 1.0 / noteValueSeconds (block.a, bpm);
    const float wet = block.mix;
    const double base = baseMs * 0.001 * sr;
    const double sweep = sweepMs * 0.001 * sr;
    const float fbk = (float) feedback;
    const float step = (float) (rate / sr);

    const bool stereo = buffer.getNumChannels() >= 2;
    float* left = buffer.getWritePointer (0);
    float* right = stereo ? buffer.getWritePointer (1) : nullptr;

    // Silence in over lines of +0 only: +0 is written and read wherever the
    // sweep is, so only the phase and the write position move.
    const int used = stereo ? 2 : 1;
    // A mono buffer leaves the right line out of the test, as the loop would not read it.
    if (EffectDsp::silenceShortcuts.load (std::memory_order_relaxed)
        && EffectDsp::allPlusZero (buffer, startSample, numSamples, used)
        && linePlusZero (chorusLeft) && (! stereo || linePlusZero (chorusRight)))
    {
        float phase = chorusPhase;
        // Added step by step in float, as ChorusRun does, so the phase ends on the same value as
        // after a full run.
        for (int n = 0; n < numSamples; ++n)
        {
            phase += step;
            if (phase >= 1.0f)
                phase -= 1.0f;
        }
        chorusPhase = phase;
        chorusWrite[0] = chorusWrite[1] = (int) (((juce::int64) chorusWrite[0] + numSamples) % chorusLength);
        return;
    }

    // The phase stays in 0 .. 1 + step, so the sine reads need no floor; the
    // delays are clamped once, as the line reads would clamp them again.
    // Both lines are written at one index.
    ChorusRun run;
    run.lines[0] = chorusLeft.data();
    run.lines[1] = chorusRight.data();
    run.channels[0] = left;
    run.channels[1] = right;
    run.channelCount = stereo ? 2 : 1;
    run.length = chorusLength;
    run.write = chorusWrite[0];
    run.phase = chorusPhase;
    run.step = step;
    run.fbk = fbk;
    run.dry = dry;
    run.wet = wet;
    run.base = base;
    run.sweep = sweep;
    run.maxDelay = chorusLength - 2.0;
    // The shortest delay is the base, and interpolation also reads one sample newer, hence the 1
    // taken off. Type 1 at 48 kHz has a base of 48 samples and gets chunks of 47; type 0 with 576
    // is held to 64.
    run.chunk = std::clamp ((int) std::clamp (base, 1.0, run.maxDelay) - 1, 1, (int) ChorusRun::maxChunk);
    if (SimdDispatch::avx2())
        chorusRunAvx2 (run, startSample, numSamples);
    else
        chorusRunBaseline (run, startSample, numSamples);
    // The loop worked on copies, so the phase and the shared write position go back here, the
    // latter into both slots to keep the lines in step.
    chorusPhase = run.phase;
    chorusWrite[0] = chorusWrite[1] = run.write;
}
