// The recorder's measuring copy at every vector width this processor runs:
// the samples arrive bit for bit and the result is the largest absolute bit
// pattern, whatever the length, the alignment, the channel count and the
// special values (NaN of either sign, infinities, negative zero, subnormals).

#include "effects/dsp/SimdDispatch.h"
#include "transport/TakeCopy.h"

#include <gtest/gtest.h>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
    // The bytes are copied rather than converted, so an exact pattern such as a NaN with payload
    // reaches the buffer. A plain conversion of 0x7fc12345 would give a large ordinary number
    // instead.
    float fromBits (std::uint32_t bits)
    {
        float f;
        std::memcpy (&f, &bits, sizeof (f));
        return f;
    }

    // The slow, plain reference for the result. With the sign bit masked off, float patterns order
    // as unsigned integers just as their magnitudes do, and NaNs lie above infinity (0x7f800000).
    // So -7.5f, 0xc0f00000, counts as 0x40f00000. No samples give 0.
    std::uint32_t largestAbsoluteBits (const float* x, int n)
    {
        std::uint32_t largest = 0;
        for (int i = 0; i < n; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, x + i, sizeof (bits));
            largest = std::max (largest, bits & 0x7fffffffu);
        }
        return largest;
    }
}

TEST (TakeCopy, CopiesExactlyAndFindsTheLargestAbsoluteBitsAtEveryWidth)
{
    // The plain width runs on any processor. The wider ones join only when the processor has their
    // instructions, since calling them elsewhere would stop the test with an illegal instruction.
    std::vector<TakeCopy::Width> widths { TakeCopy::Width::plain };
    if (SimdDispatch::avx2Present)
        widths.push_back (TakeCopy::Width::avx2);
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx512f"))
        widths.push_back (TakeCopy::Width::avx512);

    // Each case: special values placed at offsets into channel 1 (or 0 for
    // mono), and the largest bit pattern the search must give.
    struct Case
    {
        const char* name;
        // A negative offset counts back from the end and both kinds are held inside the n samples:
        // with n = 1, both -2 and 5 land on sample 0.
        std::vector<std::pair<int, float>> placed;
        bool nan;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases {
        { "plain noise", {}, false },
        { "negative NaN last", { { -1, -nan } }, true },
        { "NaN with payload first", { { 0, fromBits (0x7fc12345u) } }, true },
        { "signalling NaN", { { 5, fromBits (0xff800001u) } }, true },
        { "negative infinity", { { 3, -std::numeric_limits<float>::infinity() } }, false },
        { "loud negative", { { -2, -7.5f } }, false },
    };

    // The fixed seed repeats the same samples on each run, so a failing case can be reproduced
    // from its trace.
    std::mt19937 random (5);
    std::uniform_real_distribution<float> sample (-0.9f, 0.9f);
    for (const auto width : widths)
        for (const int channels : { 1, 2 })
            for (const int n : { 0, 1, 7, 15, 16, 17, 31, 32, 33, 100, 255, 256, 257 })
                for (const int offset : { 0, 3 })
                    for (const auto& c : cases)
                    {
                        SCOPED_TRACE (::testing::Message() << "width " << (int) width << ", " << channels << " channels, n " << n
                                                           << ", offset " << offset << ", " << c.name);
                        std::vector<float> src[2], dst[2];
                        for (int ch = 0; ch < 2; ++ch)
                        {
                            // The 16 spare samples keep the guard at offset + n inside the vector,
                            // even for the longest length.
                            src[ch].resize ((size_t) (n + offset + 16));
                            for (auto& x : src[ch])
                                x = sample (random);
                            // The source noise stays within 0.9 and no placed value is 42, so a 42
                            // that is still there marks a sample the copy did not write.
                            dst[ch].assign (src[ch].size(), 42.0f);
                        }
                        if (n > 0)
                        {
                            // The special values go in after these two and may replace them. With
                            // n = 1 both lines hit the same sample and the subnormal stays.
                            src[0][(size_t) offset] = -0.0f;
                            src[0][(size_t) (offset + n / 2)] = fromBits (0x00000003u);   // subnormal
                        }
                        for (const auto& [at, value] : c.placed)
                            if (n > 0)
                                src[channels - 1][(size_t) (offset + (at < 0 ? std::max (0, n + at) : std::min (at, n - 1)))] = value;

                        const float* from[2] = { src[0].data() + offset, src[1].data() + offset };
                        float* into[2] = { dst[0].data() + offset, dst[1].data() + offset };
                        const auto largest = TakeCopy::runFor (width) (into, from, channels, n);

                        std::uint32_t expected = 0;
                        for (int ch = 0; ch < channels; ++ch)
                        {
                            expected = std::max (expected, largestAbsoluteBits (from[ch], n));
                            // Bytes are compared because float equality would fail on a copied NaN
                            // and would accept 0.0 in place of -0.0.
                            ASSERT_EQ (std::memcmp (into[ch], from[ch], sizeof (float) * (size_t) n), 0) << "channel " << ch;
                            EXPECT_EQ (dst[ch][(size_t) (offset + n)], 42.0f) << "nothing past the end is written";
                            if (offset > 0)
                                EXPECT_EQ (dst[ch][(size_t) offset - 1], 42.0f) << "nothing before the start is written";
                        }
                        if (channels == 1)
                            EXPECT_EQ (dst[1][(size_t) offset], 42.0f) << "a mono copy leaves the second channel alone";
                        ASSERT_EQ (largest, expected);
                        // NaN patterns are the ones above largestNumber, so one comparison tells
                        // whether a chunk holds a NaN. With n = 0 nothing was placed, and the
                        // answer must be false even in the NaN cases.
                        EXPECT_EQ (largest > TakeCopy::largestNumber, c.nan && n > 0);

                        // Copied onto itself (the recorder measures a silent
                        // chunk where it lies): the same answer, nothing moved.
                        const auto before = dst[0];
                        // Source and destination are the same pointers here. The samples already
                        // equal the source after the first copy, so the expected result still
                        // applies.
                        float* same[2] = { into[0], into[1] };
                        EXPECT_EQ (TakeCopy::runFor (width) (same, same, channels, n), expected);
                        EXPECT_EQ (std::memcmp (before.data(), dst[0].data(), sizeof (float) * before.size()), 0);
                    }
}
