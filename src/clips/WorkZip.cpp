/*
 * Writes and reads ZIP archives through libzip. Writing first registers the entries and leaves the
 * real work to zip_close(), which pulls the bytes from their sources, so whatever the sources
 * refer to must last until then. For reading, a Reader owns the open handle, and extraction to a
 * file or to memory shares one block-copy loop that passes bytes to a sink and decides whether the
 * entry was whole. A failed write or copy returns false, and write failures are also noted through
 * FileReplace::noteError().
 */
#include "clips/WorkZip.h"
#include "base/FileReplace.h"

#include <zip.h>
#include <sys/stat.h>
#include <cstring>
#include <new>

namespace
{
    zip_t* asZip (void* p) noexcept { return static_cast<zip_t*> (p); }

    // libzip calls this while zip_close() writes, and a nonzero return cancels the write. An empty
    // std::function counts as no request to stop.
    int askStop (zip_t*, void* state)
    {
        auto* stop = static_cast<std::function<bool()>*> (state);
        return (stop != nullptr && *stop && (*stop)()) ? 1 : 0;
    }

    time_t modificationTime (const juce::File& file)
    {
        struct stat info;
        if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
            return info.st_mtime;
        // A file that cannot be queried gets the current time, so the time stamp alone does not
        // fail the entry.
        return ::time (nullptr);
    }

    bool addEntry (zip_t* archive, const juce::String& name, zip_source_t* source, time_t when)
    {
        // Callers create the source inside the argument list, so a failed creation arrives here as
        // null.
        if (source == nullptr)
            return false;
        const auto index = zip_file_add (archive, name.toRawUTF8(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0)
        {
            // zip_file_add() takes ownership of the source only when it succeeds, so a refused one
            // must be freed here and an accepted one must not be.
            zip_source_free (source);
            return false;
        }
        return zip_set_file_compression (archive, (zip_uint64_t) index, ZIP_CM_STORE, 0) == 0
            && zip_file_set_mtime (archive, (zip_uint64_t) index, when, 0) == 0;
    }
}

namespace WorkZip
{

bool writeArchive (const juce::File& target, const juce::String& firstName, const juce::MemoryBlock& firstBytes,
                   const std::vector<Entry>& entries, std::function<bool()> shouldStop)
{
    int errorCode = 0;
    auto* archive = zip_open (target.getFullPathName().toRawUTF8(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode);
    if (archive == nullptr)
    {
        zip_error_t error;
        zip_error_init_with_code (&error, errorCode);
        FileReplace::noteError (zip_error_strerror (&error));
        zip_error_fini (&error);
        return false;
    }

    // libzip keeps the address of shouldStop; the parameter outlives both zip_close() and
    // zip_discard() below.
    bool ok = zip_register_cancel_callback_with_state (archive, askStop, nullptr, &shouldStop) == 0;
    // The 0 after the size leaves firstBytes owned by the caller: libzip does not copy it and
    // reads it during zip_close().
    ok = ok && addEntry (archive, firstName,
                         zip_source_buffer (archive, firstBytes.getData(), firstBytes.getSize(), 0), ::time (nullptr));
    for (const auto& entry : entries)
    {
        if (! ok)
            break;
        // The source opens the file only while the archive is written.
        ok = addEntry (archive, entry.name, zip_source_file (archive, entry.source.getFullPathName().toRawUTF8(), 0, -1),
                       modificationTime (entry.source));
    }

    // A successful zip_close() frees the archive. After a failure the handle still exists, so its
    // error text is read first and zip_discard() releases it afterwards.
    if (ok && zip_close (archive) == 0)
        return true;
    // libzip's words, with the system's reason when there is one
    // ("Failure to create temporary file: Read-only file system").
    FileReplace::noteError (zip_strerror (archive));
    zip_discard (archive);
    return false;
}

Reader::Reader (const juce::File& file)
{
    int errorCode = 0;
    // A failed open leaves archive null, which the getters below turn into 0, an empty name or -1.
    archive = zip_open (file.getFullPathName().toRawUTF8(), ZIP_RDONLY | ZIP_CHECKCONS, &errorCode);
}

Reader::~Reader()
{
    if (archive != nullptr)
        zip_discard (asZip (archive));
}

int Reader::getNumEntries() const noexcept
{
    if (archive == nullptr)
        return 0;
    const auto n = zip_get_num_entries (asZip (archive), 0);
    return n < 0 ? 0 : (int) juce::jmin<zip_int64_t> (n, std::numeric_limits<int>::max());
}

juce::String Reader::getEntryName (int index) const
{
    if (archive == nullptr || index < 0)
        return {};
    const char* name = zip_get_name (asZip (archive), (zip_uint64_t) index, ZIP_FL_ENC_GUESS);
    return name != nullptr ? juce::String::fromUTF8 (name) : juce::String();
}

juce::int64 Reader::getEntrySize (int index) const
{
    zip_stat_t info;
    zip_stat_init (&info);
    // A size above the int64 maximum is refused because the cast would turn it negative.
    if (archive == nullptr || index < 0 || zip_stat_index (asZip (archive), (zip_uint64_t) index, 0, &info) != 0
        || (info.valid & ZIP_STAT_SIZE) == 0 || info.size > (zip_uint64_t) std::numeric_limits<juce::int64>::max())
        return -1;
    return (juce::int64) info.size;
}

}

juce::String normaliseZipEntryName (const juce::String& name)
{
    // Backslashes are replaced first so that leading ones are stripped too: "\a\b" becomes "/a/b",
    // then "a/b".
    auto result = name.replaceCharacter ('\\', '/');
    while (result.startsWithChar ('/'))
        result = result.substring (1);
    return result;
}

namespace
{
    // Reads one entry from start to end in 16384-byte blocks into `sink`.
    // Reading to the end lets the archive library check the stored CRC; an
    // entry that runs past (or stops short of) its stated size fails.
    bool copyZipEntry (const WorkZip::Reader& reader, int index, const std::function<bool (const char*, size_t)>& sink)
    {
        const auto stated = reader.getEntrySize (index);
        if (! reader.isOpen() || stated < 0)
            return false;

        auto* entry = zip_fopen_index (asZip (reader.handle()), (zip_uint64_t) index, 0);
        if (entry == nullptr)
            return false;

        bool ok = true;
        juce::HeapBlock<char> block (16384);
        juce::int64 total = 0;
        while (ok)
        {
            const auto got = zip_fread (entry, block.get(), 16384);
            if (got < 0)
                ok = false;
            else if (got == 0)
                break;
            else
            {
                total += got;
                // The size test comes before the sink, so a block that passes the stated size is
                // not handed on. With 20000 stated, blocks of 16384 and 3616 pass and one more
                // byte fails.
                ok = total <= stated && sink (block.get(), (size_t) got);
            }
        }
        ok = ok && total == stated;
        if (zip_fclose (entry) != 0)
            ok = false;
        return ok;
    }
}

bool extractZipEntry (const WorkZip::Reader& reader, int index, const juce::File& target)
{
    // juce::FileOutputStream appends to an existing file, so the old one has to go first.
    target.deleteFile();
    bool ok = false;
    {
        juce::FileOutputStream out (target, 16384);
        if (out.openedOk())
        {
            ok = copyZipEntry (reader, index, [&] (const char* bytes, size_t n) { return out.write (bytes, n); });
            out.flush();
            // A buffered write can fail as late as the flush, so the status is read after it. The
            // end of this block closes the stream before a partial file is deleted.
            ok = ok && out.getStatus().wasOk();
        }
    }
    if (! ok)
        target.deleteFile();
    return ok;
}

bool readZipEntry (const WorkZip::Reader& reader, int index, juce::MemoryBlock& out, juce::int64 maxBytes,
                   bool* outOfMemory)
{
    out.reset();
    const auto stated = reader.getEntrySize (index);
    // Tested before the allocation, so a stated size cannot request more than maxBytes.
    if (stated < 0 || stated > maxBytes)
        return false;
    try
    {
        out.setSize ((size_t) stated, false);
    }
    catch (const std::bad_alloc&)
    {
        // Set on this path and never cleared here, so the caller has to initialise the flag.
        if (outOfMemory != nullptr)
            *outOfMemory = true;
        return false;
    }
    size_t filled = 0;
    const bool ok = copyZipEntry (reader, index, [&] (const char* bytes, size_t n)
    {
        if (filled + n > out.getSize())
            return false;
        std::memcpy (static_cast<char*> (out.getData()) + filled, bytes, n);
        filled += n;
        return true;
    });
    if (! ok)
        out.reset();
    return ok;
}
