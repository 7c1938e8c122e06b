/*
 * Deletes what interrupted runs left on disk and words the result as a log line. removeTemporaries
 * sweeps the work folders, then the snapshot folders, then the hidden partial files, asking
 * shouldStop on the way so that a long sweep can end early with what it has counted.
 * removeReleased settles one audio file at a time and adds to a Removed the caller passes in.
 * Snapshots, partial files and audio files are counted after their deletion succeeded.
 */
#include "clips/Leftovers.h"

#include "clips/WorkFile.h"
#include "base/FileReplace.h"
#include "base/ProcessExists.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // The process that wrote a leftover is gone: it is not this one and no
    // process of that id runs.
    bool writerGone (long long pid)
    {
        // An id of zero or below names no process, so its file is not treated as abandoned. If the
        // system has given the id to another process, the file merely stays for a later run.
        return pid > 0 && pid != (long long) ::getpid() && ! processExists (pid);
    }

    // The size and last change of a regular file (not following links);
    // false for anything else.
    bool regularFile (const juce::File& file, juce::int64& size, juce::Time& changed)
    {
        struct stat info {};
        // lstat describes a link itself, so a link fails the S_ISREG test and its target is left
        // alone.
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return false;
        size = (juce::int64) info.st_size;
        changed = juce::Time ((juce::int64) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000);
        return true;
    }

    // The hidden temporaries of the program's writers in one folder: only
    // those whose name tells a writer that has ended (a name of the older
    // form, without one, may be a file of the user's own).
    void removePartials (const juce::File& folder, const std::function<bool()>& shouldStop, Leftovers::Removed& removed)
    {
        if (! folder.isDirectory())
            return;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*_temp*", juce::File::findFiles))
        {
            if (shouldStop())
                return;
            const auto file = entry.getFile();
            juce::int64 size = 0;
            juce::Time changed;
            // The order matters: the size is read while the file still exists, and the deletion
            // runs last, after the type and writer checks.
            if (regularFile (file, size, changed) && writerGone (FileReplace::temporaryWriter (file)) && file.deleteFile())
            {
                ++removed.partials;
                removed.bytes += size;
            }
        }
    }

    // A session WAV's name: cleaned id + "-" + the id's hash in hexadecimal.
    bool isSessionWavName (const juce::File& file)
    {
        const auto stem = file.getFileNameWithoutExtension();
        const auto hash = stem.fromLastOccurrenceOf ("-", false, false);
        // Without a dash fromLastOccurrenceOf returns the whole stem, so "beef.wav" would pass as
        // a hash; containsChar rules that out. "take-1f3a.wav" passes, "take-1F3A.wav" does not.
        return file.getFileExtension() == ".wav" && stem.containsChar ('-') && hash.isNotEmpty() && hash.length() <= 16
            && hash.containsOnly ("0123456789abcdef") && ! stem.startsWithChar ('.');
    }

    juce::String sizeText (juce::int64 bytes)
    {
        // 1572864 bytes read as "1.5 MB"; kilobytes are rounded down, so 1023 bytes read as "0
        // KB".
        return bytes >= 1024 * 1024 ? juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB" : juce::String (bytes / 1024) + " KB";
    }
}

namespace Leftovers
{

juce::String Removed::describe() const
{
    juce::StringArray parts;
    const auto count = [&parts] (int n, const char* one, const char* many)
    {
        if (n > 0)
            parts.add (juce::String (n) + " " + (n == 1 ? one : many));
    };
    count (archives, "unfinished work file", "unfinished work files");
    count (snapshots, "work snapshot folder", "work snapshot folders");
    count (partials, "unfinished audio file", "unfinished audio files");
    count (audio, "clip audio file no clip uses", "clip audio files no clip uses");
    if (parts.isEmpty())
        return {};
    return "Removed what earlier runs left: " + parts.joinIntoString (", ") + " (" + sizeText (bytes) + ")";
}

Removed removeTemporaries (const Places& places, const std::function<bool()>& shouldStop)
{
    Removed removed;
    juce::Array<juce::File> folders;
    for (const auto& folder : places.workFolders)
        folders.addIfNotAlreadyThere (folder);
    // The save folder may also be a work folder; adding it once avoids a second sweep.
    folders.addIfNotAlreadyThere (places.saveFolder);
    for (const auto& folder : folders)
        if (folder != juce::File() && folder.isDirectory() && ! shouldStop())
            removed.archives += WorkFile::removeDeadArchiveTemps (folder, {}, &removed.bytes);

    for (const auto& entry : juce::RangedDirectoryIterator (places.dataFolder, false, "work-snapshot-*", juce::File::findDirectories))
    {
        if (shouldStop())
            return removed;
        const auto folder = entry.getFile();
        const auto maker = WorkFile::snapshotMaker (folder);
        // A snapshot of this very process stays, because writerGone refuses its own id.
        if ((writerGone (maker) || (maker == 0 && ! places.othersUse)) && folder.deleteRecursively())
            ++removed.snapshots;
    }

    removePartials (places.saveFolder, shouldStop, removed);
    removePartials (places.dataFolder.getChildFile ("session-clips"), shouldStop, removed);
    return removed;
}

bool removeReleased (const juce::File& file, const std::set<juce::String>& inUse, Removed& removed)
{
    // Paths are compared as exact strings, so inUse has to hold them as getFullPathName gives
    // them.
    if (inUse.count (file.getFullPathName()) != 0 || ! file.exists())
        return true;
    juce::int64 size = 0;
    juce::Time changed;
    // Another kind of name, a link or a failed deletion gives false and leaves the counts
    // unchanged.
    if (! isSessionWavName (file) || ! regularFile (file, size, changed) || ! file.deleteFile())
        return false;
    ++removed.audio;
    removed.bytes += size;
    return true;
}

}
