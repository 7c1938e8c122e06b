/*
 * Keeps one live colour per slot and converts colours to and from their stored text. A single
 * table, in slot order, supplies the key, row label and starting colour, and both colour arrays
 * are built from it. Loading asks a caller's reader for each key, parses the text and overwrites
 * the live entry only on success, then applies the pen and purple rules.
 */
#include "ui/Accents.h"

namespace Accents
{
namespace
{
    struct SlotRow
    {
        const char* key;
        const char* label;
        juce::uint32 standard;
    };
    // Rows are reached by casting a Slot to an index, so their order must match the enum.
    const SlotRow slotRows[count] {
        { "accentNotes", "Seq Hits", 0xff6e7681u },
        { "accentPlayhead", "Playhead", 0xffff783eu },
        { "accentSpectrum", "EQ / Spectrum", 0xffff783eu },
        { "accentTuner", "Tuner", 0xffff783eu },
        { "accentPen", "", 0xffe7e9eau },
        { "accentMidiMap", "MIDI Map", 0xff4aa3ffu },
    };

    std::array<juce::Colour, count> standardColours()
    {
        std::array<juce::Colour, count> colours;
        for (int i = 0; i < count; ++i)
            colours[(size_t) i] = juce::Colour (slotRows[i].standard);
        return colours;
    }
}

const std::array<juce::Colour, count> defaults = standardColours();
std::array<juce::Colour, count> current = standardColours();

juce::Colour colour (Slot slot)
{
    return current[(size_t) slot];
}

void setColour (Slot slot, juce::uint32 argb)
{
    current[(size_t) slot] = juce::Colour (argb);
}

juce::String settingsKey (Slot slot)
{
    return slotRows[(int) slot].key;
}

juce::String rowLabel (Slot slot)
{
    return slotRows[(int) slot].label;
}

bool parseStored (const juce::String& text, juce::Colour& result)
{
    const auto digits = text.trim();
    if (digits.length() < 6 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
        return false;
    // Six digits such as "4aa3ff" read as 0x004aa3ff, and the OR below makes that 0xff4aa3ff.
    const auto argb = (juce::uint32) digits.getLastCharacters (8).getHexValue64();
    result = juce::Colour (argb | 0xff000000u);
    return true;
}

juce::String storedText (juce::Colour colour)
{
    return juce::String::toHexString ((juce::int64) colour.getARGB()).paddedLeft ('0', 8).toLowerCase();
}

void load (const std::function<juce::String (const juce::String& key)>& read)
{
    for (int i = 0; i < count; ++i)
    {
        juce::Colour stored;
        if (parseStored (read (slotRows[i].key), stored))
            current[(size_t) i] = stored;
    }
    // This must follow the loop, which may have just stored a pen colour read from settings.
    current[(size_t) Slot::Pen] = defaults[(size_t) Slot::Pen];
    for (auto& c : current)
        if (c.getARGB() == 0xff6a3d8fu)
            c = juce::Colour (0xff9566d6u);
}
}
