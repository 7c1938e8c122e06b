#pragma once

#include <juce_core/juce_core.h>
#include <sys/stat.h>

// What stat says of a file: a file replaced by a rename gets a new inode,
// one rewritten in place a new size or change time. Two equal stamps mean
// nobody wrote the file in between.
struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {}, changed {};

    bool operator== (const FileStamp& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size
            && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
            && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
    bool operator!= (const FileStamp& o) const { return ! (*this == o); }

    static FileStamp of (const juce::String& path)
    {
        struct stat st {};
        FileStamp stamp;
        if (::stat (path.toRawUTF8(), &st) != 0)
            return stamp;
        stamp.exists = true;
        stamp.device = st.st_dev;
        stamp.inode = st.st_ino;
        stamp.size = st.st_size;
        stamp.modified = st.st_mtim;
        stamp.changed = st.st_ctim;
        return stamp;
    }
};
