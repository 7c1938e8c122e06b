// Any bytes as a work file's archive: opening, listing and extracting every
// entry never crashes, never writes outside the extraction folder and never
// produces more bytes than the entry's stated size.
#include "clips/WorkZip.h"

#include <cstdlib>
#include <unistd.h>

namespace
{
    void check (bool ok)
    {
        if (! ok)
            std::abort();
    }

    const juce::File& folder()
    {
        static const juce::File f = []
        {
            auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("fuzz-work-zip-" + juce::String ((int) ::getpid()));
            dir.createDirectory();
            return dir;
        }();
        return f;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto input = folder().getChildFile ("in.ovx");
    input.replaceWithData (data, size);
    const auto out = folder().getChildFile ("out");
    out.createDirectory();

    WorkZip::Reader reader (input);
    const int count = juce::jmin (reader.getNumEntries(), 64);
    for (int i = 0; i < count; ++i)
    {
        const auto name = normaliseZipEntryName (reader.getEntryName (i));
        check (! name.startsWithChar ('/') && ! name.containsChar ('\\'));
        const auto stated = reader.getEntrySize (i);
        if (stated < 0 || stated > (1 << 20))
            continue;
        const auto target = out.getChildFile ("entry.bin");
        if (extractZipEntry (reader, i, target))
            check (target.getSize() == stated);
        else
            check (! target.exists());
    }
    check (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories) <= 1);
    out.deleteRecursively();
    return 0;
}
