#pragma once

#include <algorithm>
#include <cmath>

namespace EffectDsp
{
    // Trapezoidal state-variable filter coefficients (two memories ic1, ic2
    // kept by the caller). Damping k = 1/Q.
    struct SvfCoefficients
    {
        float k = 1.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;

        static SvfCoefficients make (double frequency, double damping, double sampleRate) noexcept
        {
            constexpr double pi = 3.14159265358979323846;
            const double f = ! (frequency >= 20.0) ? 20.0 : std::min (frequency, 0.45 * sampleRate);
            const double g = std::tan (pi * f / sampleRate);
            const double a1 = 1.0 / (1.0 + g * (g + damping));
            const double a2 = g * a1;
            return { (float) damping, (float) a1, (float) a2, (float) (g * a2) };
        }
    };

    struct SvfOut
    {
        float low, band;
    };

    // One sample through the filter with memories ic[0] (ic1) and ic[1] (ic2).
    inline SvfOut svfTick (const SvfCoefficients& c, float* ic, float s) noexcept
    {
        const float t = s - ic[1];
        const float band = c.a1 * ic[0] + c.a2 * t;
        const float low = ic[1] + c.a2 * ic[0] + c.a3 * t;
        ic[0] = 2.0f * band - ic[0];
        ic[1] = 2.0f * low - ic[1];
        return { low, band };
    }
}
