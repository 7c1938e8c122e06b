/*
 * Pure string rules that turn a page address into a comparison key, tidy a folder name into one
 * short line, and compare two folder names; nothing here keeps state.
 */
#include "browser/SavedPages.h"

namespace MainHelpers
{

juce::String pageKey (const juce::String& address)
{
    auto key = address.trim();
    // An address of slashes alone ends as an empty key.
    while (key.endsWithChar ('/'))
        key = key.dropLastCharacters (1);
    return key.toLowerCase();
}

juce::String normaliseFolderName (const juce::String& name)
{
    auto text = name.trim().replaceCharacters ("\r\n\t", "   ");
    juce::String collapsed;
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == ' ' && previous == ' ')
            continue;
        collapsed += juce::String::charToString (c);
        previous = c;
    }
    return collapsed.trim().substring (0, 60);
}

bool sameFolderName (const juce::String& a, const juce::String& b)
{
    return a.trim().equalsIgnoreCase (b.trim());
}

}
