#pragma once

#include "instruments/KeyboardSynth.h"

#include <juce_core/juce_core.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <vector>

// File helpers of the synth's patch library. Message thread only.
namespace PatchFiles
{
    // The pointer and choice files are short; longer ones read as empty.
    constexpr juce::int64 maxTextFileBytes = 64 * 1024;
    // A patch file is opened only when it is a regular file up to this size.
    constexpr juce::int64 maxPatchBytes = 1024 * 1024;
    // Folder trees are walked at most this deep, each real folder once.
    constexpr int maxFolderDepth = 32;

    bool isRegularFile (const juce::File& f);
    // The trimmed text of a small regular file; empty otherwise.
    juce::String readSmallText (const juce::File& f);
    // UTF-8 without a byte-order mark or a final line end; line breaks as CR LF.
    bool writeText (const juce::File& f, const juce::String& text);
    // The category folder names of a model (2 Mega, else the 101).
    const juce::StringArray& categories (int model);
    // The decimal number at the start of the text, saturated to int; 0 with no digits.
    int parseIndex (const juce::String& text);
    // Direct children in natural order ignoring case (hidden ones too).
    std::vector<juce::File> sortedChildren (const juce::File& folder, int what, const juce::String& pattern);
    juce::String realPath (const juce::File& f);
    // False when the folder is too deep or its real path was seen before.
    bool firstVisit (const juce::File& folder, int depth, std::set<juce::String>& visited);
    // The "patch" property of a regular patch file up to 1 MiB; void otherwise.
    juce::var readPatchObject (const juce::File& f);
}
