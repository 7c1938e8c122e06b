// The MPEG frame probe on any bytes, directly and through a stream: both
// find the same first frame after a leading tag, and the stream keeps its
// position.
#include "audio/MpegProbe.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const int frame = MainHelpers::mp3FrameSamples (size > 0 ? data : nullptr, size);
    if (frame != 384 && frame != 576 && frame != 1152)
        std::abort();

    juce::MemoryInputStream in (data, size, false);
    in.setPosition ((juce::int64) size / 2);
    MainHelpers::mp3HasFrameCount (&in);
    if (MainHelpers::mp3FrameSamples (in) != frame || in.getPosition() != (juce::int64) size / 2)
        std::abort();

    if (MainHelpers::correctedMp3Length ((juce::int64) size * 1152, frame) > (juce::int64) size * 1152)
        std::abort();
    return 0;
}
