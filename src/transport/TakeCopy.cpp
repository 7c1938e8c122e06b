/*
 * Copies float channels and finds their largest absolute sample in the same pass, so the data is
 * read only once. The plain, AVX2 and AVX-512 versions share one signature and return the same
 * value: the largest bit pattern with the sign bit removed, taken over all channels together.
 * Integer maxima do not depend on order, so the split into lanes can not change the result. widest
 * picks a width for this machine and runFor turns a width into the function to call.
 */
#include "transport/TakeCopy.h"
#include "effects/dsp/SimdDispatch.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>

namespace
{
    constexpr std::uint32_t absMask = 0x7fffffffu;

    // The CPU check is set up explicitly because this runs during static initialisation.
    const bool avx512Present = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx512f") != 0;
    }();

    // Floats from p to the next multiple of `bytes` (0 when p is on one).
    int floatsToBoundary (const float* p, int bytes) noexcept
    {
        // With bytes = 32 and an address 20 past a boundary, 12 bytes remain, which is 3 floats.
        // The outer mask turns a full step of 32 into 0. `bytes` must be a power of two.
        return (int) (((std::uintptr_t) bytes - (reinterpret_cast<std::uintptr_t> (p) & (std::uintptr_t) (bytes - 1)))
                      & (std::uintptr_t) (bytes - 1)) / (int) sizeof (float);
    }

    // Samples move as integers, so every bit survives, NaN payloads included. Without the sign
    // bit, patterns order as their magnitudes do; a result above 0x7f800000 means a NaN was
    // copied, and n = 0 gives 0.
    std::uint32_t copyPlain (float* const* dst, const float* const* src, int channels, int n) noexcept
    {
        std::uint32_t largest = 0;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                std::uint32_t bits;
                std::memcpy (&bits, src[ch] + i, sizeof (bits));
                std::memcpy (dst[ch] + i, &bits, sizeof (bits));
                largest = std::max (largest, bits & absMask);
            }
        return largest;
    }

    __attribute__ ((target ("avx2"))) std::uint32_t copyAvx2 (float* const* dst, const float* const* src, int channels,
                                                              int n) noexcept
    {
        const __m256i mask = _mm256_set1_epi32 ((int) absMask);
        // These running maxima carry over from channel to channel, while `rest` gathers what the
        // plain copy handles at both ends.
        __m256i a = _mm256_setzero_si256(), b = a;
        std::uint32_t rest = 0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* s = src[ch];
            float* d = dst[ch];
            // The vector stores start at the destination's next 32-byte
            // boundary.
            int i = std::min (n, floatsToBoundary (d, 32));
            if (i > 0)
            {
                float* headDst[1] = { d };
                const float* headSrc[1] = { s };
                rest = std::max (rest, copyPlain (headDst, headSrc, 1, i));
            }
            for (; i + 16 <= n; i += 16)
            {
                const __m256i x = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (s + i));
                const __m256i y = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (s + i + 8));
                _mm256_storeu_si256 (reinterpret_cast<__m256i*> (d + i), x);
                _mm256_storeu_si256 (reinterpret_cast<__m256i*> (d + i + 8), y);
                a = _mm256_max_epu32 (a, _mm256_and_si256 (x, mask));
                b = _mm256_max_epu32 (b, _mm256_and_si256 (y, mask));
            }
            if (i < n)
            {
                float* tailDst[1] = { d + i };
                const float* tailSrc[1] = { s + i };
                rest = std::max (rest, copyPlain (tailDst, tailSrc, 1, n - i));
            }
        }
        const __m256i m = _mm256_max_epu32 (a, b);
        // Folds eight lanes to one: the upper half onto the lower, then 0x4e swaps the 64-bit
        // halves and 0xb1 the neighbouring lanes, leaving the maximum in lane 0.
        __m128i q = _mm_max_epu32 (_mm256_castsi256_si128 (m), _mm256_extracti128_si256 (m, 1));
        q = _mm_max_epu32 (q, _mm_shuffle_epi32 (q, 0x4e));
        q = _mm_max_epu32 (q, _mm_shuffle_epi32 (q, 0xb1));
        return std::max (rest, (std::uint32_t) _mm_cvtsi128_si32 (q));
    }

    __attribute__ ((target ("avx512f"))) std::uint32_t copyAvx512 (float* const* dst, const float* const* src, int channels,
                                                                   int n) noexcept
    {
        const __m512i mask = _mm512_set1_epi32 ((int) absMask);
        // (The all-lanes mask forms: GCC 12 warns about the plain ones.)
        const __mmask16 all = 0xffff;
        __m512i a = _mm512_setzero_si512(), b = a;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* s = src[ch];
            float* d = dst[ch];
            // The stores go whole cache lines at a time: the first ones up to
            // the destination's next 64-byte boundary.
            int i = std::min (n, floatsToBoundary (d, 64));
            if (i > 0)
            {
                // At most 15 floats lie before the boundary, so the shift fits the mask: i = 3
                // gives 7, the lowest three lanes. The masked load and store leave memory beyond
                // those lanes untouched, and the zeroed lanes can not raise the maximum.
                const auto lanes = (__mmask16) ((1u << i) - 1u);
                const __m512i x = _mm512_maskz_loadu_epi32 (lanes, s);
                _mm512_mask_storeu_epi32 (d, lanes, x);
                a = _mm512_maskz_max_epu32 (all, a, _mm512_and_si512 (x, mask));
            }
            for (; i + 32 <= n; i += 32)
            {
                const __m512i x = _mm512_loadu_si512 (s + i);
                const __m512i y = _mm512_loadu_si512 (s + i + 16);
                _mm512_storeu_si512 (d + i, x);
                _mm512_storeu_si512 (d + i + 16, y);
                a = _mm512_maskz_max_epu32 (all, a, _mm512_and_si512 (x, mask));
                b = _mm512_maskz_max_epu32 (all, b, _mm512_and_si512 (y, mask));
            }
            for (; i < n; i += 16)
            {
                // Up to 31 floats are left, so this takes at most two passes: 20 left means one
                // full pass, then 4 lanes with mask 15.
                const __mmask16 lanes = n - i >= 16 ? all : (__mmask16) ((1u << (n - i)) - 1u);
                const __m512i x = _mm512_maskz_loadu_epi32 (lanes, s + i);
                _mm512_mask_storeu_epi32 (d + i, lanes, x);
                a = _mm512_maskz_max_epu32 (all, a, _mm512_and_si512 (x, mask));
            }
        }
        const __m512i m = _mm512_maskz_max_epu32 (all, a, b);
        const __m256i h = _mm256_max_epu32 (_mm512_maskz_extracti64x4_epi64 (0xff, m, 0), _mm512_maskz_extracti64x4_epi64 (0xff, m, 1));
        __m128i q = _mm_max_epu32 (_mm256_castsi256_si128 (h), _mm256_extracti128_si256 (h, 1));
        q = _mm_max_epu32 (q, _mm_shuffle_epi32 (q, 0x4e));
        q = _mm_max_epu32 (q, _mm_shuffle_epi32 (q, 0xb1));
        return (std::uint32_t) _mm_cvtsi128_si32 (q);
    }
}

TakeCopy::Width TakeCopy::widest() noexcept
{
    // This comes first, so a false avx2() gives the plain copy even where AVX-512 is present.
    if (! SimdDispatch::avx2())
        return Width::plain;
    return avx512Present ? Width::avx512 : Width::avx2;
}

TakeCopy::Run TakeCopy::runFor (Width width) noexcept
{
    // Never a width the processor lacks.
    if (width == Width::avx512 && avx512Present)
        return &copyAvx512;
    // An AVX-512 request the processor can not meet lands here too and gets AVX2 if present,
    // otherwise the plain copy.
    if (width != Width::plain && SimdDispatch::avx2Present)
        return &copyAvx2;
    return &copyPlain;
}
