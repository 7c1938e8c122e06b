#include "base/ScaleTable.h"

#include <algorithm>
#include <cmath>

const std::array<ScaleEntry, numScales>& scaleTable()
{
    // A function-local static: initialised exactly once, safely, even when
    // the first uses race on several threads.
    static const std::array<ScaleEntry, numScales> table { {
        { "Major (Ionian)", 0xAB5 },  { "Dorian", 0x6AD },          { "Phrygian", 0x5AB },
        { "Lydian", 0xAD5 },          { "Mixolydian", 0x6B5 },      { "Minor (Aeolian)", 0x5AD },
        { "Locrian", 0x56B },         { "Harmonic Minor", 0x9AD },  { "Melodic Minor", 0xAAD },
        { "Major Pentatonic", 0x295 }, { "Minor Pentatonic", 0x4A9 }, { "Blues", 0x4E9 },
        { "Chromatic", 0xFFF },       { "Custom", 0xFFF },
    } };
    return table;
}

int scaleMaskOf (int scaleIndex, int customMask)
{
    if (scaleIndex == customScaleIndex)
        return customMask & 0xFFF;
    return scaleTable()[(size_t) std::clamp (scaleIndex, 0, numScales - 1)].mask;
}

const char* scaleNameOf (int scaleIndex)
{
    return scaleTable()[(size_t) std::clamp (scaleIndex, 0, numScales - 1)].name;
}

bool noteInScale (int note, int key, int mask)
{
    int pc = (note - key) % 12;
    if (pc < 0)
        pc += 12;
    return (mask >> pc) & 1;
}

int nearestScaleNote (double pitch, int key, int mask) noexcept
{
    const double p = std::isnan (pitch) ? 0.0 : std::clamp (pitch, 0.0, 127.0);
    mask &= 0xFFF;
    if (mask == 0)
        return (int) std::floor (p + 0.5);
    int up = (int) std::ceil (p), down = (int) std::floor (p);
    while (up <= 127 && ! noteInScale (up, key, mask))
        ++up;
    while (down >= 0 && ! noteInScale (down, key, mask))
        --down;
    if (up > 127)
        return down;
    if (down < 0)
        return up;
    // Distances within a hundredth of a cent count as a tie (a pitch that
    // went through a float and back lands a hair off the middle).
    return up - p <= p - down + 1.0e-4 ? up : down;
}
