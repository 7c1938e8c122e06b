// Any bytes as a whole file, as the head of a larger one and as a file read
// through a stream (the structure-following path of large files): the reader
// stays inside the bytes, returns at most 40 lines and bounded texts.
#include "export/TagReader.h"

#include <cstdlib>

namespace
{
    void check (const FileTagList& lines)
    {
        if (lines.size() > 40)
            std::abort();
        for (auto& line : lines)
            if (line.label.isEmpty() || line.value.isEmpty() || line.value.length() > 2003 || line.label == "Encoder")
                std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::StringPairArray pairs;
    pairs.set ("title", "decoder title");
    pairs.set ("iTunSMPB", "skipped");
    if (size > 0)
        pairs.set ("artist", juce::String (juce::CharPointer_ASCII (reinterpret_cast<const char*> (data)), juce::jmin<size_t> (size, 64)));

    for (bool whole : { true, false })
        check (readTagsFromBuffer (size > 0 ? data : nullptr, size, whole, whole ? &pairs : nullptr, "clip"));

    juce::MemoryInputStream in (data, size, false);
    check (TagReading::readTagsFromStream (in, &pairs, "clip"));
    return 0;
}
