// Any bytes as a whole file and as the head of a larger one: the reader
// stays inside the buffer, returns at most 40 lines and bounded texts.
#include "export/TagReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::StringPairArray pairs;
    pairs.set ("title", "decoder title");
    pairs.set ("iTunSMPB", "skipped");

    for (bool whole : { true, false })
    {
        const auto lines = readTagsFromBuffer (size > 0 ? data : nullptr, size, whole, whole ? &pairs : nullptr, "clip");
        if (lines.size() > 40)
            std::abort();
        for (auto& line : lines)
            if (line.label.isEmpty() || line.value.isEmpty() || line.value.length() > 2003 || line.label == "Encoder")
                std::abort();
    }
    return 0;
}
