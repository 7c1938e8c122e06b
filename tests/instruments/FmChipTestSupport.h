#pragma once

#include "instruments/FmChip.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Programs one channel of the chip register by register, the way a driver
// would, and renders its output.
namespace fmtest
{
struct OpRegs
{
    int ar = 31, d1r = 0, d2r = 0, rr = 15, sl = 0, tl = 127, mul = 1, dt = 0, rs = 0, am = 0, ssg = 0;
};

struct Voice
{
    int algorithm = 7, feedback = 0;
    OpRegs op[4]; // operators 1..4
    int lfo = -1; // -1 off, else frequency 0..7
    int ams = 0, fms = 0;
    int block = 4, fnum = 1083; // note 69
};

// Write log entry (port, register, value, chip sample) for the VGM witness.
struct Write
{
    int port, reg, value;
    long long sample;
};

struct Driver
{
    FmChip chip;
    long long sample = 0;
    std::vector<Write> log;

    void reg (int port, int r, int v)
    {
        chip.write (port * 2, (uint8_t) r);
        chip.write (port * 2 + 1, (uint8_t) v);
        log.push_back ({ port, r, v, sample });
    }

    void program (int ch, const Voice& v)
    {
        static constexpr int slot[4] = { 0, 8, 4, 12 };
        const int port = ch / 3, c = ch % 3;
        reg (0, 0x22, v.lfo < 0 ? 0 : 0x08 | (v.lfo & 7));
        for (int i = 0; i < 4; ++i)
        {
            const auto& o = v.op[i];
            const int r = c + slot[i];
            const int dtCode = o.dt >= 0 ? o.dt : 4 - o.dt;
            reg (port, 0x30 + r, (dtCode << 4) | o.mul);
            reg (port, 0x40 + r, o.tl);
            reg (port, 0x50 + r, (o.rs << 6) | o.ar);
            reg (port, 0x60 + r, (o.am << 7) | o.d1r);
            reg (port, 0x70 + r, o.d2r);
            reg (port, 0x80 + r, (o.sl << 4) | o.rr);
            reg (port, 0x90 + r, o.ssg);
        }
        reg (port, 0xB0 + c, (v.feedback << 3) | v.algorithm);
        reg (port, 0xB4 + c, 0xC0 | (v.ams << 4) | v.fms);
        reg (port, 0xA4 + c, (v.block << 3) | (v.fnum >> 8));
        reg (port, 0xA0 + c, v.fnum & 0xFF);
    }

    static int code (int ch) { return (ch % 3) + (ch >= 3 ? 4 : 0); }
    void keyOn (int ch) { reg (0, 0x28, 0xF0 | code (ch)); }
    void keyOff (int ch) { reg (0, 0x28, code (ch)); }

    // Renders n samples of channel ch (full range, unclipped by the read).
    void render (int ch, int n, std::vector<float>& out)
    {
        for (int i = 0; i < n; ++i)
        {
            chip.clock();
            ++sample;
            out.push_back ((float) chip.channelOutput (ch, 0, 32768) / 8192.0f);
        }
    }
};

// Peak level of windows of `window` samples, hopping by `hop`.
inline std::vector<float> peakEnvelope (const std::vector<float>& x, int window, int hop)
{
    std::vector<float> env;
    for (size_t i = 0; i + (size_t) window <= x.size(); i += (size_t) hop)
    {
        float m = 0.0f;
        for (size_t j = i; j < i + (size_t) window; ++j)
            m = std::max (m, std::fabs (x[j]));
        env.push_back (m);
    }
    return env;
}

// Seconds after `from` (a sample index) until the windowed peak first falls
// `dB` below `ref`; -1 when it never does.
inline double fallTime (const std::vector<float>& x, size_t from, float ref, double dB, double rate, int window = 256)
{
    const float threshold = ref * (float) std::pow (10.0, -dB / 20.0);
    for (size_t i = from; i + (size_t) window <= x.size(); i += 32)
    {
        float m = 0.0f;
        for (size_t j = i; j < i + (size_t) window; ++j)
            m = std::max (m, std::fabs (x[j]));
        if (m <= threshold)
            return (double) (i + (size_t) window / 2 - from) / rate;
    }
    return -1.0;
}

// Seconds after `from` until the windowed peak first rises to within `dB` of `ref`.
inline double riseTime (const std::vector<float>& x, size_t from, float ref, double dB, double rate, int window = 256)
{
    const float threshold = ref * (float) std::pow (10.0, -dB / 20.0);
    for (size_t i = from; i + (size_t) window <= x.size(); i += 32)
    {
        float m = 0.0f;
        for (size_t j = i; j < i + (size_t) window; ++j)
            m = std::max (m, std::fabs (x[j]));
        if (m >= threshold)
            return (double) (i + (size_t) window / 2 - from) / rate;
    }
    return -1.0;
}

inline float peakOf (const std::vector<float>& x, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        m = std::max (m, std::fabs (x[i]));
    return m;
}
} // namespace fmtest
