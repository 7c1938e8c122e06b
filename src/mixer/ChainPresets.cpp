/*
 * Builds the ready-made chains from short parameter lists and turns the saved list into text and
 * back. The stored form has no escaping: a tab ends the name and a line break ends the preset, so
 * names go through presetNameFromText before they are stored.
 */
#include "mixer/ChainPresets.h"

namespace
{
    // Values fill the parameters from the front and the rest keep MasterBlock's defaults. The list
    // must not be longer than params, as the index is unchecked.
    MasterBlock presetBlock (int kind, std::initializer_list<float> params)
    {
        MasterBlock b;
        b.kind = kind;
        b.on = true;
        int i = 0;
        for (float v : params)
            b.params[(size_t) i++] = v;
        return b;
    }

    MasterPreset makePreset (const char* name, float target, std::initializer_list<MasterBlock> blocks)
    {
        MasterPreset p;
        p.name = name;
        p.settings.chainOn = true;
        p.settings.lufsTarget = target;
        // blockCount is both the next free slot and the running total, so the blocks keep the
        // order in which they are listed.
        for (const auto& b : blocks)
            p.settings.blocks[(size_t) p.settings.blockCount++] = b;
        return p;
    }
}

std::vector<MasterPreset> builtInPresets()
{
    const auto limiter = [] (float gain, float ceiling) { return presetBlock (masterLimiter, { gain, ceiling }); };
    // The three arguments land in params 6, 7 and 8; the other nine values are shared by the
    // presets that use this block.
    const auto multiband = [] (float low, float mid, float high) {
        return presetBlock (masterDynamics, { 1, -18, 2, 20, 150, 0, low, mid, high, 0, 0, 0 });
    };
    // The position matters: ChainPanel::applyPresetChoice takes id 1 as the first entry and
    // accepts built-in ids up to 6, so a longer list needs that bound raised too.
    return {
        makePreset ("Clean", -14.0f, { limiter (0, -1) }),
        makePreset ("Warm tape", -14.0f, { presetBlock (masterColor, { 1, 0.35f, 0.6f, 0.15f }),
                                           multiband (0.3f, 0.2f, 0.15f), limiter (2, -1) }),
        makePreset ("Vintage", -14.0f, { presetBlock (masterEq, { 0, 100, 0, 1000, 0.8f, -2, 8000 }),
                                         presetBlock (masterColor, { 1, 0.45f, 0.5f, 0.5f }),
                                         presetBlock (masterWidth, { 0.9f, 1 }), limiter (1.5f, -1) }),
        makePreset ("Loud", -9.0f, { multiband (0.6f, 0.55f, 0.5f), presetBlock (masterColor, { 2, 0.25f, 4000 }),
                                     limiter (6, -0.5f) }),
        makePreset ("Wide", -14.0f, { presetBlock (masterWidth, { 1.4f, 1 }), limiter (1, -1) }),
        makePreset ("Podcast", -16.0f, { presetBlock (masterEq, { -3, 100, 0, 1000, 0.8f, 0, 8000 }),
                                         multiband (0.2f, 0.5f, 0.3f), presetBlock (masterWidth, { 0.6f, 0 }),
                                         limiter (3, -1) }),
    };
}

juce::String presetNameFromText (const juce::String& text)
{
    // The cut comes last, so outer spaces do not use up the 48 characters. Text of white space
    // alone comes out empty, which the panel's callers take as no name.
    return text.removeCharacters ("\t\r\n").trim().substring (0, 48);
}

std::vector<SavedChainPreset> savedPresetsFromText (const juce::String& text)
{
    std::vector<SavedChainPreset> list;
    const auto lines = juce::StringArray::fromLines (text);   // LF, CRLF or a lone CR
    for (const auto& line : lines)
    {
        const int tab = line.indexOfChar ('\t');
        if (tab < 0)
            continue;
        // Later tabs stay in the text: "A", tab, "x", tab, "y" gives the name "A" and the text
        // "x", tab, "y".
        list.push_back ({ line.substring (0, tab), line.substring (tab + 1) });
    }
    return list;
}

juce::String savedPresetsToText (const std::vector<SavedChainPreset>& presets)
{
    juce::String out;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        if (i > 0)
            out << "\n";
        out << presets[i].name << "\t" << presets[i].text;
    }
    return out;
}
