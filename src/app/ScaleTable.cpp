/*
 * Keeps scales as 12-bit masks and tests notes against them. Bit n is the note n semitones above
 * the key, so 0xAB5 holds 0, 2, 4, 5, 7, 9 and 11. A scale index gives the mask that a note test
 * then takes.
 */
#include "app/ScaleTable.h"

#include <algorithm>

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
    // An index out of range takes the nearest end of the table: -1 reads Major.
    return scaleTable()[(size_t) std::clamp (scaleIndex, 0, numScales - 1)].mask;
}

const char* scaleNameOf (int scaleIndex)
{
    return scaleTable()[(size_t) std::clamp (scaleIndex, 0, numScales - 1)].name;
}

bool noteInScale (int note, int key, int mask)
{
    int pc = (note - key) % 12;
    // The remainder keeps its sign: note 0 in key 2 gives -2, which becomes 10.
    if (pc < 0)
        pc += 12;
    return (mask >> pc) & 1;
}
