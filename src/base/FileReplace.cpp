/*
 * Writes, renames and cleans up files so that a name refers to complete content at every moment.
 * The replace functions all lead to writeThrough, which fills a temporary file, syncs it,
 * optionally keeps the old target under a second name, and renames. Failures return false and
 * leave their reason in a per-thread text, which a later success does not clear, so lastError() is
 * meaningful only right after a failure. Temporary names carry the writer's process id, which
 * temporaryWriter reads back.
 */
#include "base/FileReplace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace
{
    thread_local juce::String lastErrorText;

    // Keeps the system's words for errno as the reason of the failure at hand.
    bool failWith (int code)
    {
        lastErrorText = juce::String (::strerror (code));
        return false;
    }

    // Opens the path just to sync it; the flags tell a folder (O_DIRECTORY) from a file, and only
    // a folder may lack sync support without this counting as failure.
    bool syncPath (const juce::File& file, int flags)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), flags | O_CLOEXEC);
        if (fd < 0)
            return failWith (errno);
        bool ok = true;
        while (::fsync (fd) != 0)
        {
            if (errno != EINTR)
            {
                // Some file systems cannot sync a folder; that is no write failure.
                ok = (flags & O_DIRECTORY) != 0 && (errno == EINVAL || errno == ENOTSUP);
                if (! ok)
                    failWith (errno);
                break;
            }
        }
        ::close (fd);
        return ok;
    }

    // write() may take fewer bytes than offered: if 4096 of 10000 are taken, the loop goes on at
    // offset 4096 with 5904 left. Zero bytes succeed without a call.
    bool writeAll (int fd, const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);
        while (size > 0)
        {
            const auto n = ::write (fd, bytes, size);
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                return failWith (errno);
            }
            bytes += n;
            size -= (size_t) n;
        }
        return true;
    }
}

namespace FileReplace
{
    juce::File hiddenTemporaryFor (const juce::File& target)
    {
        // For "clips.json" and process 4321 this gives names such as ".clips_temp4321-1a2b.json".
        // Keeping the target's folder keeps the later rename within one file system.
        const auto stem = "." + target.getFileNameWithoutExtension() + "_temp" + juce::String ((int) ::getpid()) + "-";
        for (;;)
        {
            const auto temp = target.getSiblingFile (stem + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                                     + target.getFileExtension());
            if (! temp.exists())
                return temp;
        }
    }

    long long temporaryWriter (const juce::File& file)
    {
        const auto name = file.getFileName();
        // The last "_temp" counts, as the target's own name may contain one too. In
        // ".clips_temp4321-1a2b.json" it is at 6, so the tag is "4321-1a2b" and the result 4321. A
        // position below 2 would leave no name after the dot.
        const int at = name.lastIndexOf ("_temp");
        if (! name.startsWithChar ('.') || at < 2)
            return -1;
        const auto tag = name.substring (at + 5).upToFirstOccurrenceOf (".", false, false);
        const auto pid = tag.upToFirstOccurrenceOf ("-", false, false);
        const auto hex = tag.fromFirstOccurrenceOf ("-", false, false);
        const auto isHex = [] (const juce::String& t) { return t.isNotEmpty() && t.length() <= 8 && t.containsOnly ("0123456789abcdef"); };
        if (tag.containsChar ('-'))
            return pid.isNotEmpty() && pid.length() <= 10 && pid.containsOnly ("0123456789") && isHex (hex) ? pid.getLargeIntValue() : -1;
        // Without a dash the tag must be hex alone: ".clips_temp1a2b.json" gives 0, while an empty
        // tag gives -1.
        return isHex (tag) ? 0 : -1;
    }

    bool syncFolder (const juce::File& folder)
    {
        return syncPath (folder, O_RDONLY | O_DIRECTORY);
    }

    juce::String lastError()
    {
        return lastErrorText.isNotEmpty() ? lastErrorText : juce::String (::strerror (EIO));
    }

    void noteError (const juce::String& reason)
    {
        lastErrorText = reason;
    }

    bool makeFolder (const juce::File& folder)
    {
        if (folder.isDirectory())
            return true;
        const auto parent = folder.getParentDirectory();
        // Parents are made first, by recursion; the root is its own parent, which ends it.
        if (parent != folder && ! makeFolder (parent))
            return false;
        // EEXIST is accepted because another process may have made the folder since the check
        // above. The test below then tells a folder from a file of that name.
        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) != 0 && errno != EEXIST)
            return failWith (errno);
        return folder.isDirectory() || failWith (ENOTDIR);
    }

    bool refusesNewFiles (const juce::File& folder)
    {
        if (! folder.isDirectory())
            return false;
        const auto probe = hiddenTemporaryFor (folder.getChildFile ("write-check"));
        const int fd = ::open (probe.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Only refusals of permission count; a full disk, for example, gives false.
        if (fd < 0)
            return errno == EACCES || errno == EPERM || errno == EROFS;
        ::close (fd);
        ::unlink (probe.getFullPathName().toRawUTF8());
        return false;
    }

    bool moveIntoPlace (const juce::File& temp, const juce::File& target)
    {
        // The content must reach the disk before the rename, or a power loss could leave the new
        // name on incomplete data.
        if (! syncPath (temp, O_RDONLY))
            return false;
        if (::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            return failWith (errno);
        // The result is ignored because the target has already been replaced.
        syncFolder (target.getParentDirectory());
        return true;
    }

    bool writeThrough (const juce::File& temp, const juce::File& target, const void* data, size_t size, bool ownerOnly)
    {
        return writeThrough (temp, target, data, size, ownerOnly, juce::File());
    }

    bool keepAsPrevious (const juce::File& target, const juce::File& previous)
    {
        struct stat info {};
        if (::lstat (target.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return false;
        const auto saved = lastErrorText;   // a copy that cannot be kept is no failure of the write
        // link() cannot replace an existing name, so the second name is made under a temporary one
        // and then renamed over `previous`.
        const auto link = hiddenTemporaryFor (previous);
        bool kept = false;
        if (::link (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0)
        {
            kept = ::rename (link.getFullPathName().toRawUTF8(), previous.getFullPathName().toRawUTF8()) == 0;
            if (! kept)
                ::unlink (link.getFullPathName().toRawUTF8());
        }
        else if (errno == EPERM || errno == EXDEV || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK)
        {
            juce::MemoryBlock bytes;
            // The copy stays owner-only if the target gives group and others no rights: 0600 & 077
            // is 0, while 0644 & 077 is not. The empty last argument stops writeThrough from
            // calling back into this function.
            kept = target.loadFileAsData (bytes)
                && writeThrough (link, previous, bytes.getData(), bytes.getSize(), (info.st_mode & 077) == 0, juce::File());
        }
        lastErrorText = saved;
        return kept;
    }

    bool writeThrough (const juce::File& temp, const juce::File& target, const void* data, size_t size, bool ownerOnly,
                       const juce::File& previous)
    {
        const auto tempPath = temp.getFullPathName();
        const int fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, ownerOnly ? 0600 : 0666);
        if (fd < 0)
            return failWith (errno);
        // The mode given to open() applies only to a file it creates, so fchmod also narrows one
        // that existed, before any content is written.
        bool ok = (! ownerOnly || ::fchmod (fd, 0600) == 0 || failWith (errno)) && writeAll (fd, data, size);
        while (ok && ::fsync (fd) != 0)
            if (errno != EINTR)
                ok = failWith (errno);
        // The descriptor is closed even after a failure, but an earlier reason is not overwritten.
        if (::close (fd) != 0 && ok)
            ok = failWith (errno);
        // Done only once the new content is on disk, so a failed write leaves `previous`
        // untouched. The result is ignored: a missing backup does not stop the save.
        if (ok && previous != juce::File())
            keepAsPrevious (target, previous);
        if (ok && ::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        {
            syncFolder (target.getParentDirectory());
            return true;
        }
        // With ok still true it was the rename that failed, and errno holds its reason; earlier
        // failures have recorded theirs.
        if (ok)
            failWith (errno);
        ::unlink (tempPath.toRawUTF8());
        return false;
    }

    bool replaceWithBytes (const juce::File& target, const void* data, size_t size, bool ownerOnly)
    {
        return writeThrough (hiddenTemporaryFor (target), target, data, size, ownerOnly);
    }

    bool replaceWithText (const juce::File& target, const juce::String& text, bool ownerOnly)
    {
        // The byte count leaves out the terminating null, so empty text makes an empty file.
        return replaceWithBytes (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), ownerOnly);
    }

    int removeStaleTemporaries (const juce::File& folder, const juce::String& wildcard, juce::RelativeTime minAge)
    {
        if (! folder.isDirectory())
            return 0;
        const auto cutoff = juce::Time::getCurrentTime() - minAge;
        int removed = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, wildcard, juce::File::findFiles))
        {
            struct stat info {};
            const auto file = entry.getFile();
            // lstat does not follow links, so a symbolic link that matches the wildcard is
            // skipped.
            if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
                continue;
            // With a minAge of one hour at 12:00, a file changed at 11:30 stays and one changed at
            // 10:30 goes.
            if (juce::Time ((juce::int64) info.st_mtime * 1000) > cutoff)
                continue;
            if (file.deleteFile())
                ++removed;
        }
        return removed;
    }
}

FileReplace::RenameResult FileReplace::renameWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto fromPath = from.getFullPathName(), toPath = to.getFullPathName();
    const char* source = fromPath.toRawUTF8();
    const char* target = toPath.toRawUTF8();
    // The kernel checks for the target name and renames in one step, so no other process can
    // create it in between.
    if (::renameat2 (AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
        return RenameResult::renamed;
    if (errno == EEXIST)
        return RenameResult::taken;
    // These three codes can mean that the flag is not supported, so they go on to the hard link;
    // other errors end here.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return RenameResult::failed;

    // A file system without the flag: a hard link fails on an existing
    // name, so the old name only goes once the new one is in place.
    if (::link (source, target) != 0)
        return errno == EEXIST ? RenameResult::taken : RenameResult::failed;
    // If the old name cannot be removed, the new one is taken back, so that a failure does not
    // leave the file under both.
    if (::unlink (source) != 0)
    {
        ::unlink (target);
        return RenameResult::failed;
    }
    return RenameResult::renamed;
}
