#pragma once

#include <juce_core/juce_core.h>

// The MPEG audio frame probe that corrects MP3 lengths.
namespace MainHelpers
{
    // Samples per frame (384, 576 or 1152) of the first valid MPEG audio
    // frame header within 64 KiB after a leading ID3v2 tag (found by the
    // tag's declared size, however large); 1152 when none is found.
    int mp3FrameSamples (const void* bytes, size_t length);

    // The same for a stream, reading only the tag header and the 64 KiB
    // after the tag. The stream's position is kept.
    int mp3FrameSamples (juce::InputStream& in);

    // mp3FrameSamples of a file; 1152 when it cannot be read.
    int fileMp3FrameSamples (const juce::File& file);

    // The file's 64 KiB after a leading ID3v2 tag of any size, where its
    // first frame and that frame's gapless (LAME/Info) header lie; empty
    // when the file cannot be read.
    juce::MemoryBlock fileMp3Head (const juce::File& file);

    // The length a reader really holds: MP3 readers count 1152 samples for
    // every frame, whatever the frame size is.
    juce::int64 correctedMp3Length (juce::int64 readerLength, int frameSamples);

    // True when the stream's first MPEG frame after a leading ID3v2 tag is a
    // Xing, Info or VBRI header (an exact frame count). The stream's position
    // is kept.
    bool mp3HasFrameCount (juce::InputStream* in);
}
