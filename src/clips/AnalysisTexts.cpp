/*
 * Turns key names and tempos into short texts. Two keys are compared as pitch classes, modulo 12,
 * together with their minor flags, so "C#" and "Db" count as the same note.
 */
#include "clips/AnalysisTexts.h"

#include <cmath>

namespace MainHelpers
{
    int keyPitchClass (const juce::String& text, bool& minor)
    {
        minor = false;
        auto key = text.trim();
        if (key.isEmpty())
            return -1;
        // "C#m" loses its last letter and gives 1 with minor set. A lone "m" stays whole and
        // matches no name.
        if (key.endsWithChar ('m') && key.length() >= 2)
        {
            minor = true;
            key = key.dropLastCharacters (1);
        }
        static const std::pair<const char*, int> names[] = { { "C", 0 },  { "C#", 1 }, { "Db", 1 },  { "D", 2 },  { "D#", 3 },
                                                             { "Eb", 3 }, { "E", 4 },  { "F", 5 },   { "F#", 6 }, { "Gb", 6 },
                                                             { "G", 7 },  { "G#", 8 }, { "Ab", 8 },  { "A", 9 },  { "A#", 10 },
                                                             { "Bb", 10 }, { "B", 11 } };
        for (const auto& [name, pc] : names)
            if (key == name)
                return pc;
        return -1;
    }

    juce::String keyRelation (const juce::String& oldKey, const juce::String& newKey)
    {
        bool oldMinor = false, newMinor = false;
        const int a = keyPitchClass (oldKey, oldMinor), b = keyPitchClass (newKey, newMinor);
        if (a < 0 || b < 0 || oldMinor == newMinor)
            return {};
        if (a == b)
            return newMinor ? "its parallel minor" : "its parallel major";
        // From A minor (9) the relative major is (9 + 3) % 12 = 0, C.
        if (oldMinor && b == (a + 3) % 12)
            return "its relative major";
        // The way back from C major: (0 + 9) % 12 = 9, A minor.
        if (! oldMinor && b == (a + 9) % 12)
            return "its relative minor";
        return {};
    }

    juce::String tempoText (double bpm)
    {
        if (! std::isfinite (bpm) || bpm < 40 || bpm > 240)
            return {};
        const double whole = std::round (bpm);
        // 127.9 is 0.1 away from 128 and gives "128"; 127.8 is 0.2 away and keeps its decimal.
        if (std::abs (bpm - whole) <= 0.15)
            return juce::String ((juce::int64) whole);
        return juce::String (bpm, 1);
    }
}
