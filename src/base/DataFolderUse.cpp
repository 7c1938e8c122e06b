#include "base/DataFolderUse.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace
{
    juce::File lockFileIn (const juce::File& folder) { return folder.getChildFile (".in-use"); }

    int openLockFile (const juce::File& folder, bool forWriting)
    {
        const auto path = lockFileIn (folder).getFullPathName();
        int fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && ! forWriting)
            fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        return fd;
    }

    // Open-file-description locks: they belong to one open of the file, not
    // to the process, so two holders in one process see each other too, and
    // closing another descriptor of the file never drops them.
    bool lockByte (int fd, short type, int byte)
    {
        struct flock range {};
        range.l_type = type;
        range.l_whence = SEEK_SET;
        range.l_start = byte;
        range.l_len = 1;
        while (::fcntl (fd, F_OFD_SETLK, &range) != 0)
            if (errno != EINTR)
                return false;
        return true;
    }
}

DataFolderUse::~DataFolderUse() { release(); }

bool DataFolderUse::take (const juce::File& folder)
{
    release();
    const int fd = openLockFile (folder, false);
    if (fd < 0)
        return false;
    if (! lockByte (fd, F_RDLCK, 0))
    {
        ::close (fd);
        return false;
    }
    descriptor = fd;
    held = folder;
    return true;
}

void DataFolderUse::release()
{
    if (descriptor >= 0)
        ::close (descriptor);
    descriptor = -1;
    held = juce::File();
}

namespace
{
    // Would a writer's lock on the first byte be refused? Only locks held
    // through other opens of the file can refuse it.
    bool othersHold (int fd)
    {
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 0;
        probe.l_len = 1;
        if (::fcntl (fd, F_OFD_GETLK, &probe) != 0)
            return false;
        return probe.l_type != F_UNLCK;
    }
}

bool DataFolderUse::othersUse() const
{
    return descriptor >= 0 && othersHold (descriptor);
}

bool DataFolderUse::isInUse (const juce::File& folder)
{
    const int fd = ::open (lockFileIn (folder).getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = othersHold (fd);
    ::close (fd);
    return held;
}

DataFolderUse& DataFolderUse::ofThisProcess()
{
    static DataFolderUse use;
    return use;
}

SaveTurn::SaveTurn (const juce::File& folder, Byte byte, int timeoutMs)
{
    descriptor = openLockFile (folder, true);
    if (descriptor < 0)
        return;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    while (! (locked = lockByte (descriptor, F_WRLCK, (int) byte)) && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (2);
}

SaveTurn::~SaveTurn()
{
    if (descriptor >= 0)
        ::close (descriptor);
}
