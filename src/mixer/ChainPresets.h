#pragma once

#include "mixer/MasterSettings.h"
#include <juce_core/juce_core.h>
#include <vector>

// Ready-made chains and the chains the user saved ("chainPresets": one
// preset a line, its name, a tab and its "chain2" text).
struct MasterPreset
{
    juce::String name;
    MasterSettings settings;
};

struct SavedChainPreset
{
    juce::String name;
    juce::String text;

    bool operator== (const SavedChainPreset&) const = default;
};

// The six built-in chains, in menu order (a fresh list on each call).
std::vector<MasterPreset> builtInPresets();

// A name fit to store: no tabs or line breaks, outer white space trimmed,
// at most 48 characters.
juce::String presetNameFromText (const juce::String& text);

// The stored value as a list: lines split at LF, CRLF or a lone CR; a line
// without a tab is skipped; the name is what comes before the first tab.
std::vector<SavedChainPreset> savedPresetsFromText (const juce::String& text);
// The list as stored: lines joined by LF, none after the last.
juce::String savedPresetsToText (const std::vector<SavedChainPreset>& presets);
