#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <memory>
#include <vector>

// The ZIP layer of the work file: every call into the archive library sits
// behind these few functions. Entries are stored uncompressed and read from
// their files while the archive is written, so no entry is held in memory;
// Zip64 records are added when sizes need them.
namespace WorkZip
{
    struct Entry
    {
        juce::String name;   // entry name inside the archive
        juce::File source;   // file whose bytes become the entry
    };

    // Writes a new archive to `target` (replaced whole by a rename when the
    // archive is complete): the text as the first entry, then the files in
    // order. `shouldStop` is asked between blocks; a stop leaves the target
    // as it was. Returns false on any failure or stop.
    bool writeArchive (const juce::File& target, const juce::String& firstName, const juce::MemoryBlock& firstBytes,
                       const std::vector<Entry>& entries, std::function<bool()> shouldStop);

    // A read-only archive opened with its consistency checks.
    class Reader
    {
    public:
        explicit Reader (const juce::File& file);
        ~Reader();
        bool isOpen() const noexcept { return archive != nullptr; }
        int getNumEntries() const noexcept;
        // The entry's name as stored (UTF-8 or guessed); empty for a bad index.
        juce::String getEntryName (int index) const;
        // The size the directory states; -1 when unknown.
        juce::int64 getEntrySize (int index) const;
        void* handle() const noexcept { return archive; }

    private:
        void* archive = nullptr;
        JUCE_DECLARE_NON_COPYABLE (Reader)
    };
}

// The entry name with every "\" turned into "/" and leading "/" removed.
juce::String normaliseZipEntryName (const juce::String& name);

// Copies one entry of an open archive into a new file (the target is
// replaced). True only when every byte was read, checked and written and
// the entry did not run past its stated size.
bool extractZipEntry (const WorkZip::Reader& archive, int index, const juce::File& target);

// Reads one entry of an open archive whole into `out`, with the checks of
// extractZipEntry. False (and `out` empty) when the entry states more than
// `maxBytes`, the memory cannot be had (then `outOfMemory`, when given, is
// set), or any check fails.
bool readZipEntry (const WorkZip::Reader& archive, int index, juce::MemoryBlock& out, juce::int64 maxBytes,
                   bool* outOfMemory = nullptr);
