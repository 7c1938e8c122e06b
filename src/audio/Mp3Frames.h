#pragma once

#include <juce_core/juce_core.h>

namespace MainHelpers
{
    // The MPEG audio frames of a stream, walked header by header from the
    // first frame after a leading ID3v2 tag up to the first bytes that are
    // no frame (a trailing tag): their bytes and the seconds they play. A
    // Xing, Info or VBRI frame counts in neither. Both 0 when there is no
    // frame. The stream's position is kept.
    struct Mp3Frames
    {
        juce::int64 bytes = 0;
        double seconds = 0.0;
        // The average bit rate in kbit/s, 0 when there are no frames.
        double kbps() const { return seconds > 0.0 ? (double) bytes * 8.0 / seconds / 1000.0 : 0.0; }
    };
    Mp3Frames mp3Frames (juce::InputStream& in);
    Mp3Frames mp3Frames (const void* bytes, size_t length);
    Mp3Frames fileMp3Frames (const juce::File& file);
}
