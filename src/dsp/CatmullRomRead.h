#pragma once

#include <algorithm>
#include <cmath>

// Catmull-Rom read at one position of a buffer of len samples: the indices
// and the fraction are worked out once and used for every channel. Positions
// outside 0 .. len - 1 read the nearest end.
struct CatmullRomRead
{
    int im, i0, i1, i2;
    float t;

    template <typename T>
    static T limit (T v, T lo, T hi) noexcept { return std::min (std::max (v, lo), hi); }

    CatmullRomRead (double p, int len) noexcept
    {
        const double q = limit (p, 0.0, (double) (len - 1));
        const int j = (int) std::floor (q);
        t = (float) (q - j);
        im = limit (j - 1, 0, len - 1);
        i0 = limit (j, 0, len - 1);
        i1 = limit (j + 1, 0, len - 1);
        i2 = limit (j + 2, 0, len - 1);
    }

    float read (const float* x) const noexcept
    {
        const float y0 = x[i0];
        if (t <= 0.0f)
            return y0;
        const float ym = x[im], y1 = x[i1], y2 = x[i2];
        return y0 + t * (0.5f * (y1 - ym) + t * ((ym - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) + t * (0.5f * (y2 - ym) + 1.5f * (y0 - y1))));
    }
};
