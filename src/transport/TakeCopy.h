#pragma once

#include <cstdint>

// The recorder's copy into its take, which measures the samples on their way
// so the take's peaks need no second pass over them.
namespace TakeCopy
{
    // Which vector width a copy uses.
    enum class Width { plain, avx2, avx512 };

    // The widest this processor runs; plain when SimdDispatch has vectors
    // switched off.
    Width widest() noexcept;

    // Copies n samples of each of `channels` channels (1 or 2) from src to
    // dst (a channel may be copied onto itself) and returns the largest bit
    // pattern of their absolute values. Absolute values order as their bit
    // patterns do and a NaN's lie above them all, so the result is the
    // largest absolute sample when it is at most `largestNumber`, and says a
    // NaN is there when it is above. 0 for n < 1.
    using Run = std::uint32_t (*) (float* const* dst, const float* const* src, int channels, int n) noexcept;
    Run runFor (Width) noexcept;

    constexpr std::uint32_t largestNumber = 0x7f800000u;   // infinity's bits
}
