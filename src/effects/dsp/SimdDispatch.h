#pragma once

#include <atomic>

// Which vector path the DSP units take. Code built for AVX2 runs only on
// processors that have it; benchmarks switch it off to time the baseline
// path in the same run.
namespace SimdDispatch
{
    inline const bool avx2Present = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();

    inline std::atomic<bool> avx2Allowed { true };

    inline bool avx2() noexcept
    {
        return avx2Present && avx2Allowed.load (std::memory_order_relaxed);
    }
}
