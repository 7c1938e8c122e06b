#pragma once

#include <juce_core/juce_core.h>
#include <vector>

// One metadata line of a clip: a label and a value.
struct FileTag
{
    juce::String label;
    juce::String value;

    bool operator== (const FileTag& other) const { return label == other.label && value == other.value; }
    bool operator!= (const FileTag& other) const { return ! operator== (other); }
};

using FileTagList = std::vector<FileTag>;

// The "fileTags" JSON form: an array of {"label", "value"} objects. Lines with
// an empty side are left out; the reader trims both sides and keeps the
// producers' bounds (40 lines, values of 2000 and labels of 48 characters).
juce::var fileTagsToVar (const FileTagList& lines);
FileTagList fileTagsFromVar (const juce::var& value);
