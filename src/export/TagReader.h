#pragma once

#include "export/FileTag.h"

// Reads the tags embedded in an audio file (ID3v2 2.2-2.4, ID3v1/1.1, FLAC
// and Ogg Vorbis/Opus comments, RIFF/RF64 INFO lists, AIFF text chunks and
// the decoder's own metadata pairs) into at most 40 metadata lines. Pure
// functions: malformed input gives fewer lines, never a read outside the
// buffer.

FileTagList readTagsFromBuffer (const void* data, size_t size, bool reachesFileEnd,
                                const juce::StringPairArray* decoderPairs, const juce::String& clipName);
FileTagList readTagsFromBytes (const void* data, size_t size,
                               const juce::StringPairArray* decoderPairs, const juce::String& clipName);
FileTagList readTagsFromFile (const juce::File& file, const juce::StringPairArray* decoderPairs,
                              const juce::String& clipName);

// The pieces, exposed for the file reader's tail merge and for tests.
namespace TagReading
{
    // ID3v2 search (head and, for whole files, tail) and ID3v1.
    void readId3Tags (FileTagList& list, const juce::uint8* data, size_t size, bool reachesFileEnd);
    juce::String tagLabelFor (const juce::String& key);
    bool isSkippedTagKey (const juce::String& text);
    juce::String cleanTagText (const juce::String& text);
    juce::String genreText (const juce::String& value);
    void addKnownTag (FileTagList& list, const juce::String& key, const juce::String& value, bool firstWins);
    void addCustomTag (FileTagList& list, const juce::String& label, const juce::String& value);
    FileTagList finishTagLines (FileTagList list, const juce::String& clipName);
}
