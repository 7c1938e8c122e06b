/*
 * Moves a file, folder or link into a trash folder and leaves a text record of where it came from.
 * The item's device picks the route: a rename into the home trash on the same device, a rename
 * into a trash at the top of the item's own file system otherwise, and a checked copy into the
 * home trash when a rename cannot do it. Each route prepares the trash folders, then claims a name
 * by creating the record, and only then touches the item. A failed rename takes its record away
 * again, which frees the name.
 */
#include "desktop/Trash.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
    // Works on bytes, not characters. A space becomes %20 and é, two bytes in UTF-8, becomes
    // %C3%A9. A line break becomes %0A, the padding supplying the zero, so a name cannot add a
    // line of its own to the record.
    juce::String percentEncodePath (const std::string& path)
    {
        juce::String out;
        for (const char ch : path)
        {
            // A plain char can be negative for bytes above 127; without the cast the hex text
            // would be that of a negative int, such as ffffffc3.
            const auto c = (unsigned char) ch;
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_'
                || c == '.' || c == '~')
                out += (char) c;
            else
                out += "%" + juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
        }
        return out;
    }

    // Purely textual, links are not resolved. /a/b gives /a, while /a and a path without a slash
    // both give /, so a caller that climbs ends at the root.
    std::string parentOf (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        return slash == std::string::npos || slash == 0 ? std::string ("/") : path.substr (0, slash);
    }

    // The device of the nearest existing folder at or above the path.
    bool deviceOf (std::string path, dev_t& device)
    {
        for (;;)
        {
            struct stat st {};
            if (::stat (path.c_str(), &st) == 0)
            {
                device = st.st_dev;
                return true;
            }
            // The trash may not exist yet, so the search climbs to the folder it would be made
            // under. The root is the last path tried, which ends the loop.
            if (path.empty() || path == "/")
                return false;
            path = parentOf (path);
        }
    }

    // The top directory (mount point) of a folder: the highest folder above
    // it on the same device.
    std::string topDirectory (std::string folder, dev_t device)
    {
        // For /media/usb/docs on a disk mounted at /media/usb, the loop climbs to /media/usb and
        // stops, because /media is on another device. The folder must have its links resolved
        // beforehand, as the climb follows the text of the path.
        while (folder != "/")
        {
            const auto up = parentOf (folder);
            struct stat st {};
            if (::stat (up.c_str(), &st) != 0 || st.st_dev != device)
                break;
            folder = up;
        }
        return folder;
    }

    // A real folder (not a link) owned by this user.
    bool ownFolder (const std::string& path)
    {
        struct stat st {};
        return ::lstat (path.c_str(), &st) == 0 && S_ISDIR (st.st_mode) && st.st_uid == ::getuid();
    }

    // An existing entry is no error yet; the check afterwards decides, so a link, a plain file or
    // another user's folder under that name makes the call fail.
    bool makeOwnFolder (const std::string& path)
    {
        if (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        return ownFolder (path);
    }

    // mkdir makes one level only, so the trash itself comes before its two subfolders. Without
    // makeParents the folder above the trash must already exist.
    bool prepareTrash (const std::string& trash, bool makeParents)
    {
        if (makeParents && ! juce::File (juce::String::fromUTF8 (parentOf (trash).c_str())).createDirectory().wasOk())
            return false;
        return makeOwnFolder (trash) && makeOwnFolder (trash + "/files") && makeOwnFolder (trash + "/info");
    }

    // A write may take only part of the text or be interrupted by a signal, so the loop resumes
    // after the bytes already done.
    bool writeAll (int fd, const std::string& text)
    {
        size_t done = 0;
        while (done < text.size())
        {
            const auto n = ::write (fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += (size_t) n;
        }
        return true;
    }

    std::string infoFile (const std::string& trash, const std::string& name)
    {
        return trash + "/info/" + name + ".trashinfo";
    }

    // Claims a free name in the trash by making its info record exclusively.
    bool claimName (const std::string& trash, const std::string& base, const juce::String& pathText, std::string& name)
    {
        const auto date = juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S");
        const auto text = ("[Trash Info]\nPath=" + pathText + "\nDeletionDate=" + date + "\n").toStdString();
        for (int n = 1; n < 100000; ++n)
        {
            // The candidates for a.txt are a.txt, a.txt.2, a.txt.3 and so on.
            name = n == 1 ? base : base + "." + std::to_string (n);
            struct stat st {};
            // An item can lie in "files" without a record, so a missing record alone does not
            // prove the name free.
            if (::lstat ((trash + "/files/" + name).c_str(), &st) == 0)
                continue;
            const auto info = infoFile (trash, name);
            // O_EXCL makes this creation the claim itself: of two programs trying one name, one
            // succeeds and the other gets EEXIST and moves to the next number. Another error ends
            // the search.
            const int fd = ::open (info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0)
            {
                if (errno == EEXIST)
                    continue;
                return false;
            }
            const bool written = writeAll (fd, text);
            // close stands first in the condition so that the descriptor is released even after a
            // failed write. An incomplete record is removed.
            if (::close (fd) != 0 || ! written)
            {
                ::unlink (info.c_str());
                return false;
            }
            return true;
        }
        return false;
    }

    // Moves the item under the claimed name; 0 or the error number.
    int renameInto (const std::string& trash, const std::string& item, const std::string& base, const juce::String& pathText)
    {
        std::string name;
        // EIO keeps a failed claim distinct from EXDEV, the one error after which the caller goes
        // on to copy.
        if (! claimName (trash, base, pathText, name))
            return EIO;
        const auto target = trash + "/files/" + name;
        // The flag refuses to replace an item that took the name after claimName looked.
        int result = ::renameat2 (AT_FDCWD, item.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL)
            result = ::rename (item.c_str(), target.c_str()); // a file system without the no-replace flag
        if (result == 0)
            return 0;
        // Saved before unlink, which may change errno.
        const int error = errno;
        ::unlink (infoFile (trash, name).c_str());
        return error == 0 ? EIO : error;
    }

    // Runs before the source is deleted, so that the copy does not exist only in memory at that
    // point. The descriptor is closed whatever fsync returned.
    bool flushFile (const fs::path& file)
    {
        const int fd = ::open (file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ::fsync (fd) == 0;
        return ::close (fd) == 0 && ok;
    }

    // The copy of one entry: the same kind, the same size for a file (on
    // the disk), the same target for a link.
    bool sameEntry (const fs::path& from, const fs::path& to)
    {
        std::error_code a, b;
        const auto source = fs::symlink_status (from, a), copy = fs::symlink_status (to, b);
        if (a || b || source.type() != copy.type())
            return false;
        if (fs::is_regular_file (source))
        {
            const auto size = fs::file_size (from, a), copied = fs::file_size (to, b);
            return ! a && ! b && size == copied && flushFile (to);
        }
        if (fs::is_symlink (source))
        {
            const auto link = fs::read_symlink (from, a), copied = fs::read_symlink (to, b);
            return ! a && ! b && link == copied;
        }
        // Of the remaining kinds only a folder passes; a socket, pipe or device counts as not
        // copied.
        return fs::is_directory (source);
    }

    // Every entry of the item has its whole copy.
    bool sameTree (const fs::path& from, const fs::path& to)
    {
        if (! sameEntry (from, to))
            return false;
        std::error_code ec;
        if (! fs::is_directory (fs::symlink_status (from, ec)))
            return true;
        // Links to folders are not entered, which matches the copy, where they stay links. A
        // folder that cannot be read sets ec, which ends the walk and makes the result false.
        fs::recursive_directory_iterator it (from, fs::directory_options::none, ec), end;
        for (; ! ec && it != end; it.increment (ec))
            if (! sameEntry (it->path(), to / it->path().lexically_relative (from)))
                return false;
        return ! ec;
    }

    // Copies the item into the trash, then removes it once the copy is whole.
    bool copyInto (const std::string& trash, const std::string& item, const std::string& base, const juce::String& pathText)
    {
        std::string name;
        if (! claimName (trash, base, pathText, name))
            return false;
        const fs::path source (item), target (trash + "/files/" + name);
        std::error_code ec;
        // symlink_status looks at the link itself, so a link to a folder is not treated as a
        // folder.
        const bool folder = fs::is_directory (fs::symlink_status (source, ec));
        fs::copy (source, target, folder ? fs::copy_options::recursive | fs::copy_options::copy_symlinks
                                         : fs::copy_options::copy_symlinks, ec);
        if (ec || ! sameTree (source, target))
        {
            fs::remove_all (target, ec);
            ::unlink (infoFile (trash, name).c_str());
            return false;
        }
        fs::remove_all (source, ec);
        if (! ec && ! fs::exists (fs::symlink_status (source, ec)))
            return true;
        // Removing a folder can stop half way with some entries gone, so its copy has to stay in
        // the trash.
        if (! folder)
        {
            // The file is still whole where it was: the copy goes again.
            fs::remove_all (target, ec);
            ::unlink (infoFile (trash, name).c_str());
        }
        return false;
    }
}

juce::File Trash::homeTrash()
{
    const char* dataHome = std::getenv ("XDG_DATA_HOME");
    // A relative value is ignored, and the default below is used.
    if (dataHome != nullptr && juce::File::isAbsolutePath (dataHome))
        return juce::File (juce::String::fromUTF8 (dataHome)).getChildFile ("Trash");
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Trash");
}

bool Trash::moveToTrash (const juce::File& item)
{
    const auto base = item.getFileName().toStdString();
    struct stat itemStat {};
    // lstat also accepts a link whose target is gone, so such a link can be trashed.
    if (base.empty() || base == "." || base == ".." || ::lstat (item.getFullPathName().toRawUTF8(), &itemStat) != 0)
        return false;
    // The item's folder with its links resolved; the item itself is not followed.
    char resolved[PATH_MAX];
    if (::realpath (item.getParentDirectory().getFullPathName().toRawUTF8(), resolved) == nullptr)
        return false;
    const std::string parent (resolved);
    struct stat parentStat {};
    if (::stat (resolved, &parentStat) != 0 || parentStat.st_dev != itemStat.st_dev)
        return false; // a mount point is not trashed
    // The root counts as an empty parent, so that the path is /a and not //a.
    const std::string path = (parent == "/" ? std::string() : parent) + "/" + base;
    const auto absolute = percentEncodePath (path);
    const auto home = homeTrash().getFullPathName().toStdString();

    dev_t homeDevice {};
    if (deviceOf (home, homeDevice) && homeDevice == itemStat.st_dev)
    {
        if (! prepareTrash (home, true))
            return false;
        const int error = renameInto (home, path, base, absolute);
        // One device that still refuses the move (a layered file system).
        return error == 0 || (error == EXDEV && copyInto (home, path, base, absolute));
    }

    // Another file system: the trash at its top, the path relative to it.
    const auto top = topDirectory (parent, itemStat.st_dev);
    const auto uid = std::to_string (::getuid());
    // With /media/usb as the top, /media/usb/docs/a.txt becomes docs/a.txt; under the root only
    // the leading slash goes.
    const auto relative = percentEncodePath (path.substr (top == "/" ? 1 : top.size() + 1));
    std::vector<std::string> trashes;
    const auto shared = (top == "/" ? std::string() : top) + "/.Trash";
    struct stat sharedStat {};
    if (::lstat (shared.c_str(), &sharedStat) == 0 && S_ISDIR (sharedStat.st_mode) && (sharedStat.st_mode & S_ISVTX) != 0)
        trashes.push_back (shared + "/" + uid);
    // Comes second when a shared folder exists, and so also serves when that one cannot be
    // prepared or refuses the rename.
    trashes.push_back (shared + "-" + uid);
    for (const auto& trash : trashes)
        if (prepareTrash (trash, false) && renameInto (trash, path, base, relative) == 0)
            return true;
    // This record needs the absolute path, because the copy lies outside the item's own file
    // system.
    return prepareTrash (home, true) && copyInto (home, path, base, absolute);
}
