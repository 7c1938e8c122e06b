#pragma once

// Writes a register log of one chip as a VGM 1.50 image (YM2612 clock
// 7,670,453 Hz; 0x52/0x53 port writes; 0x61 waits in 44.1 kHz samples), so
// that an independent player can render the same register stream.

#include <cmath>
#include <cstdint>
#include <vector>

namespace vgm
{
struct Write
{
    int port, reg, value;
    long long chipSample; // chip samples elapsed before the write
};

inline void put32 (std::vector<uint8_t>& d, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[at + (size_t) i] = (uint8_t) (v >> (8 * i));
}

inline std::vector<uint8_t> image (const std::vector<Write>& writes, long long totalChipSamples, double chipRate)
{
    std::vector<uint8_t> d (0x40, 0);
    d[0] = 'V'; d[1] = 'g'; d[2] = 'm'; d[3] = ' ';
    put32 (d, 0x08, 0x150);
    put32 (d, 0x2C, 7670453);
    put32 (d, 0x34, 0x40 - 0x34);

    long long written44 = 0;
    auto waitUntil = [&] (long long chipSample) {
        const long long target = (long long) std::llround ((double) chipSample * 44100.0 / chipRate);
        while (written44 < target)
        {
            const long long n = std::min<long long> (65535, target - written44);
            d.push_back (0x61);
            d.push_back ((uint8_t) (n & 0xFF));
            d.push_back ((uint8_t) (n >> 8));
            written44 += n;
        }
    };
    for (const auto& w : writes)
    {
        waitUntil (w.chipSample);
        d.push_back (w.port == 0 ? 0x52 : 0x53);
        d.push_back ((uint8_t) w.reg);
        d.push_back ((uint8_t) w.value);
    }
    waitUntil (totalChipSamples);
    d.push_back (0x66);
    put32 (d, 0x04, (uint32_t) (d.size() - 4));
    put32 (d, 0x18, (uint32_t) written44);
    return d;
}
} // namespace vgm
