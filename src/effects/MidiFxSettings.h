#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <cstdint>

// The chord and scale settings of the MIDI tools: what every key of the
// keyboard synthesizer and the Sampler turns into.
struct MidiFxSettings
{
    bool scaleOn = false;
    std::int32_t key = 0;           // 0..11, 0 = C
    std::int32_t scale = 5;         // row of scaleTable; 13 = Custom
    std::int32_t customMask = 0xFFF;
    std::int32_t rule = 0;          // 0 Nearest note, 1 Next note up, 2 Next note down, 3 Leave it out
    bool chordOn = false;
    std::int32_t chordType = 0;     // 0..17
    std::int32_t inversion = 0;     // 0..3
    std::int32_t voicing = 0;       // 0 Close, 1 Open, 2 Wide
    std::int32_t octave = 0;        // -2..2

    bool operator== (const MidiFxSettings&) const = default;

    // The 12-bit mask of the current scale.
    int scaleMask() const noexcept;
};

struct ChordShape
{
    const char* name;
    int count;
    std::array<int, 6> steps;
    bool inScale;
};

constexpr int numChordTypes = 18;
const std::array<ChordShape, numChordTypes>& chordTable();

extern const char* const midiKeyNames[12];

// "midiFx" text: the ten fields as integers joined by ",".
juce::String midiFxToString (const MidiFxSettings& settings);
// Fewer than ten values change nothing.
void midiFxFromString (const juce::String& text, MidiFxSettings& settings);

// Moves a note onto the scale; -1 when the rule leaves it out.
int snapNoteToScale (const MidiFxSettings& settings, int note);

// Maps one key to at most eight notes; returns how many were written.
int mapMidiFxKey (const MidiFxSettings& settings, int key, int* notesOut);

// The program-wide copy of the MIDI scale that pitch effects follow.
struct SharedMidiScale
{
    juce::SpinLock lock;
    MidiFxSettings settings;

    MidiFxSettings get()
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return settings;
    }

    void set (const MidiFxSettings& s)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        settings = s;
    }
};

SharedMidiScale& sharedMidiScale();
