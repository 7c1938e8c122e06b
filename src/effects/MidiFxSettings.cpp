/*
 * Turns one pressed key into one or more notes, held to a scale and spread into a chord as the
 * settings ask, and converts those settings to and from text. mapMidiFxKey() works in a fixed
 * order: octave shift, snap, chord, inversion, voicing, then a filter on the result. Its snap step
 * is snapNoteToScale(), and the shapes come from chordTable().
 */
#include "effects/MidiFxSettings.h"
#include "base/TextNumbers.h"
#include "base/ScaleTable.h"

#include <algorithm>
#include <charconv>

const char* const midiKeyNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

int MidiFxSettings::scaleMask() const noexcept
{
    return scaleMaskOf (scale, customMask);
}

const std::array<ChordShape, numChordTypes>& chordTable()
{
    // Steps are semitones above the root, or scale degrees when the last field is true: In Scale
    // on D in C major gives D, F, A. Settings store the row number, so reordering rows changes
    // what saved text means.
    static const std::array<ChordShape, numChordTypes> table { {
        { "Major", 3, { 0, 4, 7 }, false },
        { "Minor", 3, { 0, 3, 7 }, false },
        { "Dim", 3, { 0, 3, 6 }, false },
        { "Aug", 3, { 0, 4, 8 }, false },
        { "Sus2", 3, { 0, 2, 7 }, false },
        { "Sus4", 3, { 0, 5, 7 }, false },
        { "Maj7", 4, { 0, 4, 7, 11 }, false },
        { "Min7", 4, { 0, 3, 7, 10 }, false },
        { "Dom7", 4, { 0, 4, 7, 10 }, false },
        { "Min7b5", 4, { 0, 3, 6, 10 }, false },
        { "Major 6", 4, { 0, 4, 7, 9 }, false },
        { "Add9", 4, { 0, 4, 7, 14 }, false },
        { "Min9", 5, { 0, 3, 7, 10, 14 }, false },
        { "Maj9", 5, { 0, 4, 7, 11, 14 }, false },
        { "Power", 3, { 0, 7, 12 }, false },
        { "Octave", 2, { 0, 12 }, false },
        { "In Scale", 3, { 0, 2, 4 }, true },
        { "In Scale 7th", 4, { 0, 2, 4, 6 }, true },
    } };
    return table;
}

juce::String midiFxToString (const MidiFxSettings& s)
{
    // This order is the text format and must match midiFxFromString(). Default settings give
    // 0,0,5,4095,0,0,0,0,0,0.
    const int values[10] = { s.scaleOn ? 1 : 0, s.key, s.scale, s.customMask, s.rule,
                             s.chordOn ? 1 : 0, s.chordType, s.inversion, s.voicing, s.octave };
    juce::String text;
    for (int i = 0; i < 10; ++i)
    {
        if (i > 0)
            text << ",";
        text << juce::String (values[i]);
    }
    return text;
}

void midiFxFromString (const juce::String& text, MidiFxSettings& s)
{
    juce::StringArray parts;
    parts.addTokens (text, ",", {});
    if (parts.size() < 10)
        return;
    int v[10];
    for (int i = 0; i < 10; ++i)
        v[i] = TextNumbers::leadingInt (parts[i]);
    s.scaleOn = v[0] != 0;
    // Values out of range move to the nearest limit, so chord type 40 becomes 17. The limits are
    // literals, so adding a chord row means raising that 17 too.
    s.key = std::clamp (v[1], 0, 11);
    s.scale = std::clamp (v[2], 0, 13);
    s.customMask = v[3] & 0xFFF;
    s.rule = std::clamp (v[4], 0, 3);
    s.chordOn = v[5] != 0;
    s.chordType = std::clamp (v[6], 0, 17);
    s.inversion = std::clamp (v[7], 0, 3);
    s.voicing = std::clamp (v[8], 0, 2);
    s.octave = std::clamp (v[9], -2, 2);
}

namespace
{
    bool inMask (int note, int key, int mask) { return noteInScale (note, key, mask); }

    // Snap against an explicit mask (mask 0 counts as no scale).
    int snapWithMask (int note, int key, int mask, int rule)
    {
        if (mask == 0 || inMask (note, key, mask))
            return note;
        if (rule == 3)
            return -1;
        if (rule == 0)
            return nearestScaleNote (note, key, mask);
        // Rule 1 searches up and rule 2 down, so 61 in C major becomes 62 or 60. If the search
        // would leave 0..127 first, the note comes back unchanged.
        for (int i = 1; i <= 11; ++i)
        {
            if (rule != 2 && note + i <= 127 && inMask (note + i, key, mask))
                return note + i;
            if (rule != 1 && note - i >= 0 && inMask (note - i, key, mask))
                return note - i;
        }
        return note;
    }
}

int snapNoteToScale (const MidiFxSettings& s, int note)
{
    if (! s.scaleOn)
        return note;
    return snapWithMask (note, s.key, s.scaleMask(), s.rule);
}

int mapMidiFxKey (const MidiFxSettings& s, int key, int* notesOut)
{
    if (key < 0 || key > 127)
        return 0;
    int k = key;
    // The octave setting has no effect while both chord and scale are off.
    if (s.chordOn || s.scaleOn)
        k += s.octave * 12;
    if (k < 0 || k > 127)
        return 0;

    const int r = snapNoteToScale (s, k);
    if (r < 0)
        return 0;

    int notes[8];
    int n = 1;
    notes[0] = r;

    if (s.chordOn)
    {
        const auto& chord = chordTable()[(size_t) std::clamp ((int) s.chordType, 0, numChordTypes - 1)];
        n = std::min (chord.count, 8);
        if (! chord.inScale)
        {
            for (int i = 0; i < n; ++i)
                notes[i] = r + chord.steps[(size_t) i];
        }
        else
        {
            // An empty scale counts as no scale: the chord then climbs the major scale.
            int mask = s.scaleOn ? s.scaleMask() : 0;
            if (mask == 0)
                mask = scaleTable()[0].mask;
            // With the scale off, r can lie outside the major scale used here, so it is snapped by
            // the same rule. Where rule 3 would drop it, the chord starts on r itself: 61 in C
            // gives 61, 64, 67.
            int start = inMask (r, s.key, mask) ? r : snapWithMask (r, s.key, mask, s.rule);
            if (start < 0)
                start = r;
            for (int i = 0; i < n; ++i)
            {
                const int step = chord.steps[(size_t) i];
                int note = start;
                if (step != 0 && start < 127)
                {
                    int count = 0;
                    // Climbs a semitone at a time and counts the notes in the scale. Steps cut
                    // short at 127 yield equal notes, which the filter at the end merges.
                    while (note < 127 && count < step)
                    {
                        ++note;
                        if (inMask (note, s.key, mask))
                            ++count;
                    }
                }
                notes[i] = note;
            }
        }

        auto lowestIndex = [&]
        {
            int best = 0;
            for (int i = 1; i < n; ++i)
                if (notes[i] < notes[best])
                    best = i;
            return best;
        };

        // The lowest note is looked up afresh on each turn: 60, 64, 67 becomes 72, 64, 67 and then
        // 72, 76, 67.
        if (s.inversion > 0 && n >= 2)
            for (int t = 0; t < std::min ((int) s.inversion, 3); ++t)
                notes[lowestIndex()] += 12;

        if (s.voicing == 1 && n >= 3)
        {
            // Open voicing lifts the second lowest note, making 60, 64, 67 into 60, 76, 67. At
            // least three notes guarantee that one is found.
            const int lowest = lowestIndex();
            int second = -1;
            for (int i = 0; i < n; ++i)
                if (i != lowest && (second < 0 || notes[i] < notes[second]))
                    second = i;
            notes[second] += 12;
        }
        else if (s.voicing == 2 && n >= 2)
        {
            notes[lowestIndex()] -= 12;
        }
    }

    int count = 0;
    for (int i = 0; i < n && count < 8; ++i)
    {
        const int note = notes[i];
        // Range is checked after inversion and voicing, so one note can drop out while the rest of
        // the chord still sounds.
        if (note < 0 || note > 127)
            continue;
        // Inverting Power turns 60, 67, 72 into 72, 67, 72; the repeat is left out.
        if (std::find (notesOut, notesOut + count, note) != notesOut + count)
            continue;
        notesOut[count++] = note;
    }
    return count;
}

SharedMidiScale& sharedMidiScale()
{
    // Created on the first call, and the same object is returned from then on.
    static SharedMidiScale shared;
    return shared;
}
