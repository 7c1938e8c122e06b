#pragma once

#include "support/TempFolder.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>

// A tmpfs mounted on a fresh folder for one test: a second file system
// beside the temporary folder. Mounting needs the right to mount (root, or
// a user namespace); `mounted` says whether it worked and `error` why not.
struct TmpfsMount
{
    explicit TmpfsMount (const std::string& size = "8m")
    {
        const auto options = "size=" + size + ",mode=0755";
        mounted = ::mount ("tmpfs", point.folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.c_str()) == 0;
        if (! mounted)
            error = std::strerror (errno);
    }

    ~TmpfsMount()
    {
        if (mounted)
            ::umount2 (point.folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    juce::File operator/ (const juce::String& name) const { return point / name; }
    const juce::File& folder() const { return point.folder; }

    TempFolder point;
    bool mounted = false;
    std::string error;

    // The message a test skips with when it cannot mount.
    std::string skipReason() const
    {
        return "Mounting a tmpfs is not allowed here (" + error + "); the test needs a second file system.";
    }
};
