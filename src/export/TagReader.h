#pragma once

#include "clips/FileTag.h"

// Reads the tags embedded in an audio file (ID3v2 2.2-2.4, ID3v1/1.1, FLAC
// and Ogg Vorbis/Opus comments, RIFF/RF64 INFO lists, AIFF text chunks and
// the decoder's own metadata pairs) into at most 40 metadata lines. Pure
// functions: malformed input gives fewer lines, never a read outside the
// buffer or the file.

FileTagList readTagsFromBuffer (const void* data, size_t size, bool reachesFileEnd,
                                const juce::StringPairArray* decoderPairs, const juce::String& clipName);
FileTagList readTagsFromBytes (const void* data, size_t size,
                               const juce::StringPairArray* decoderPairs, const juce::String& clipName);
FileTagList readTagsFromFile (const juce::File& file, const juce::StringPairArray* decoderPairs,
                              const juce::String& clipName);

// The pieces, exposed for the file reader's tail merge and for tests.
namespace TagReading
{
    // The reader for a file larger than 1 MiB, from a stream: tags are found
    // by following each container's structure, and only the tag header,
    // frame and block headers, the text itself, the head when a search needs
    // it and the last 64 KiB are read.
    FileTagList readTagsFromStream (juce::InputStream& in, const juce::StringPairArray* decoderPairs,
                                    const juce::String& clipName);

    // ID3v2 search (head and, for whole files, tail) and ID3v1.
    void readId3Tags (FileTagList& list, const juce::uint8* data, size_t size, bool reachesFileEnd);
    juce::String tagLabelFor (const juce::String& key);
    bool isSkippedTagKey (const juce::String& text);
    juce::String cleanTagText (const juce::String& text);
    juce::String genreText (const juce::String& value);
    void addKnownTag (FileTagList& list, const juce::String& key, const juce::String& value, bool firstWins);
    // A field of several values (three artists, two genres): one line of
    // its distinct values that are not empty, joined by "; ".
    void addKnownValues (FileTagList& list, const juce::String& key, const juce::StringArray& values, bool firstWins);
    // A value as a line of that label holds it: the genre's name, or the text cleaned.
    juce::String cleanTagValue (const juce::String& label, const juce::String& value);
    // Cleaned values joined by "; ", repeats and empty ones left out.
    juce::String joinTagValues (const juce::StringArray& cleanValues);
    // Appends a line unless one of its label is there (repeatable labels:
    // unless it holds the same value, or `firstWins`).
    void addTagLine (FileTagList& list, const juce::String& label, const juce::String& value, bool firstWins);
    void addCustomTag (FileTagList& list, const juce::String& label, const juce::String& value);
    FileTagList finishTagLines (FileTagList list, const juce::String& clipName);
}
