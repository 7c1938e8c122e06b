/*
 * Keeps the MIDI note given to each pad, finds the pad for an incoming note, and turns the
 * assignments into text and back. The notes are atomics read and written one by one without a
 * lock, and -1 stands for no note.
 */
#include "base/TextNumbers.h"
#include "instruments/DrumRack.h"

#include <algorithm>

namespace
{
    // The cast turns negative numbers into very large ones, so one comparison checks both ends.
    bool validPad (int pad) noexcept { return (unsigned) pad < (unsigned) DrumRack::numPads; }
}

int DrumRack::getPadNote (int pad) const noexcept
{
    return validPad (pad) ? padNotes[(size_t) pad].load() : -1;
}

void DrumRack::setPadNote (int pad, int note)
{
    if (! validPad (pad))
        return;
    const int n = note < 0 ? -1 : std::min (note, 127);
    // A note belongs to one pad: giving 60 to pad 5 takes it from pad 2. It is removed there
    // first, so a reader in between does not find it twice.
    if (n >= 0)
        for (int i = 0; i < numPads; ++i)
            if (i != pad && padNotes[(size_t) i].load() == n)
                padNotes[(size_t) i].store (-1);
    padNotes[(size_t) pad].store (n);
    if (onPadNotesChanged)
        onPadNotesChanged();
    repaintPads();
}

void DrumRack::forgetPadNote (int pad)
{
    if (! validPad (pad))
        return;
    padNotes[(size_t) pad].store (-1);
    if (onPadNotesChanged)
        onPadNotesChanged();
    repaintPads();
}

int DrumRack::padForNote (int note, int baseNote, bool defaultBlockOn) const noexcept
{
    for (int i = 0; i < numPads; ++i)
        if (padNotes[(size_t) i].load() == note && note >= 0)
            return i;
    // With baseNote 36, note 38 plays pad 2, unless that pad has a note of its own.
    if (defaultBlockOn && note >= baseNote && note < baseNote + numPads)
    {
        const int pad = note - baseNote;
        if (padNotes[(size_t) pad].load() < 0)
            return pad;
    }
    return -1;
}

juce::String DrumRack::padNotesToText() const
{
    juce::StringArray parts;
    for (auto& n : padNotes)
        parts.add (juce::String (n.load()));
    return parts.joinIntoString (",");
}

void DrumRack::padNotesFromText (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, ",", {});
    if (text.isEmpty())
        tokens.clear();
    // Pads beyond the end of the text get -1, and values above 127 become 127.
    for (int i = 0; i < numPads; ++i)
    {
        int value = -1;
        if (i < tokens.size())
        {
            const auto token = tokens[i].trim();
            if (token.isNotEmpty())
            {
                const int v = TextNumbers::leadingInt (token);
                value = v < 0 ? -1 : std::min (v, 127);
            }
        }
        padNotes[(size_t) i].store (value);
    }
}
