#pragma once

#include <array>

// The fourteen scales shared by every key- and scale-aware feature. Saved
// files store scale indices into this table, so its order never changes.
struct ScaleEntry
{
    const char* name;
    int mask; // bit i set: the pitch class i semitones above the root is in the scale
};

constexpr int numScales = 14;
constexpr int customScaleIndex = 13;

// Read-only access to the table, filled once on first use (thread-safe).
const std::array<ScaleEntry, numScales>& scaleTable();

// Mask of a scale: index 13 gives customMask & 0xFFF; any other index is
// clamped to 0..13 and gives that entry's mask.
int scaleMaskOf (int scaleIndex, int customMask);

// Name of a scale; the index is clamped to 0..13.
const char* scaleNameOf (int scaleIndex);

// True when MIDI note n lies in the scale of the given mask in key k (0 = C .. 11 = B).
bool noteInScale (int note, int key, int mask);

// The note in the scale of the given mask in key k nearest to a pitch in
// MIDI numbers (fractions allowed), within 0..127; of two equally near, the
// upper. An empty mask counts as every note.
int nearestScaleNote (double pitch, int key, int mask) noexcept;
