#pragma once

#include <juce_core/juce_core.h>

// The rules of the saved pages store that need no main component.
namespace MainHelpers
{
    // The address trimmed, every trailing "/" removed, lower case: two
    // addresses are the same page when their keys are equal.
    juce::String pageKey (const juce::String& address);

    // Trimmed; tabs and line breaks become spaces; runs of spaces become
    // one; trimmed again; cut to 60 characters.
    juce::String normaliseFolderName (const juce::String& name);

    // Folder names compare trimmed, with letter case ignored.
    bool sameFolderName (const juce::String& a, const juce::String& b);
}
