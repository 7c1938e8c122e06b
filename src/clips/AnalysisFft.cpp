/*
 * Turns blocks of samples into spectra with an in-place radix-2 transform whose tables are worked
 * out once, in the constructor. A transform reorders its input by reversed index bits, then merges
 * blocks of doubling length until one block spans the full size. The tables are only read after
 * construction. A second entry point gets the magnitudes of two real signals out of a single
 * complex transform.
 */
#include "clips/MainHelpersAnalysis.h"

#include <cmath>

namespace MainHelpers
{
    // The size has to be a power of two, since the bit reversal and the doubling stages rely on
    // it. Zero or a negative n becomes size 1, for which a transform changes nothing.
    Fft::Fft (int n) : size (n > 0 ? n : 1)
    {
        int bits = 0;
        while ((1 << bits) < size)
            ++bits;

        bitReversed.resize ((size_t) size);
        for (int i = 0; i < size; ++i)
        {
            // At size 8 there are 3 bits, so index 1 (001) maps to 4 (100) and index 6 (110) to 3
            // (011).
            int r = 0;
            for (int b = 0; b < bits; ++b)
                if (i & (1 << b))
                    r |= 1 << (bits - 1 - b);
            bitReversed[(size_t) i] = r;
        }

        const int half = size / 2;
        cosTable.resize ((size_t) half);
        sinTable.resize ((size_t) half);
        for (int k = 0; k < half; ++k)
        {
            const double angle = -2.0 * juce::MathConstants<double>::pi * (double) k / (double) size;
            cosTable[(size_t) k] = (float) std::cos (angle);
            sinTable[(size_t) k] = (float) std::sin (angle);
        }

        // The same twiddles laid out stage by stage (stage of half-length h at
        // offset h - 1), so the butterfly loops read them contiguously.
        stageCos.resize ((size_t) std::max (size - 1, 0));
        stageSin.resize ((size_t) std::max (size - 1, 0));
        for (int len = 2; len <= size; len <<= 1)
        {
            // The base table covers the full size, so a shorter stage takes every stride-th entry.
            // At size 8 the stage of len 4 has h 2 and stride 2, and copies entries 0 and 2 to
            // slots 1 and 2.
            const int h = len / 2;
            const int stride = size / len;
            for (int k = 0; k < h; ++k)
            {
                stageCos[(size_t) (h - 1 + k)] = cosTable[(size_t) (k * stride)];
                stageSin[(size_t) (h - 1 + k)] = sinTable[(size_t) (k * stride)];
            }
        }
    }

    void Fft::perform (float* re, float* im) const
    {
        for (int i = 0; i < size; ++i)
        {
            const int j = bitReversed[(size_t) i];
            // Each pair is met twice, from both ends; swapping at both would put the values back.
            if (i < j)
            {
                std::swap (re[i], re[j]);
                std::swap (im[i], im[j]);
            }
        }

        // First stage: the twiddle is 1.
        for (int b = 0; b + 1 < size; b += 2)
        {
            const float xr = re[b], xi = im[b];
            const float yr = re[b + 1], yi = im[b + 1];
            re[b] = xr + yr;
            im[b] = xi + yi;
            re[b + 1] = xr - yr;
            im[b + 1] = xi - yi;
        }

        for (int len = 4; len <= size; len <<= 1)
        {
            const int half = len / 2;
            const float* ct = stageCos.data() + (half - 1);
            const float* st = stageSin.data() + (half - 1);
            for (int b = 0; b < size; b += len)
            {
                float* r0 = re + b;
                float* i0 = im + b;
                float* r1 = re + b + half;
                float* i1 = im + b + half;
                for (int k = 0; k < half; ++k)
                {
                    const float c = ct[k];
                    const float d = st[k];
                    const float tr = r1[k] * c - i1[k] * d;
                    const float ti = r1[k] * d + i1[k] * c;
                    const float xr = r0[k];
                    const float xi = i0[k];
                    r0[k] = xr + tr;
                    i0[k] = xi + ti;
                    r1[k] = xr - tr;
                    i1[k] = xi - ti;
                }
            }
        }
    }

    void Fft::magnitudesOfTwo (std::vector<float>& a, std::vector<float>& b,
                               std::vector<float>& magA, std::vector<float>& magB) const
    {
        // Packs a as the real and b as the imaginary part. Both vectors are overwritten and must
        // hold at least `size` values.
        perform (a.data(), b.data());

        const int bins = size / 2 + 1;
        magA.resize ((size_t) bins);
        magB.resize ((size_t) bins);
        const float* re = a.data();
        const float* im = b.data();

        for (int k = 0; k < bins; ++k)
        {
            // The modulo makes bin 0 its own mirror; at size 8, bin 3 pairs with 5.
            const int j = (size - k) % size;
            // The spectrum of a real signal is conjugate symmetric, so half sums and half
            // differences of mirrored bins separate a from b. The sign of bi is flipped, which its
            // square hides.
            const float ar = (re[k] + re[j]) / 2.0f;
            const float ai = (im[k] - im[j]) / 2.0f;
            const float br = (im[k] + im[j]) / 2.0f;
            const float bi = (re[k] - re[j]) / 2.0f;
            magA[(size_t) k] = std::sqrt (ar * ar + ai * ai);
            magB[(size_t) k] = std::sqrt (br * br + bi * bi);
        }
    }
}
