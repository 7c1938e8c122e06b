#pragma once

#include <juce_core/juce_core.h>

// Copies of the program that share one data folder find each other through
// the hidden file ".in-use" in it. Every copy holds a shared lock on its
// first byte from start to close; the kernel drops the lock with the
// process, so a copy that crashed leaves none behind. Saves that read,
// merge and rewrite a shared file take a short exclusive lock on a byte of
// their own, so two copies never interleave one file's read and write.
class DataFolderUse
{
public:
    DataFolderUse() = default;
    ~DataFolderUse();
    DataFolderUse (const DataFolderUse&) = delete;
    DataFolderUse& operator= (const DataFolderUse&) = delete;

    // Holds the folder (giving up one held before). False when the lock file
    // cannot be made or locked (a read-only folder): then no copy is seen.
    bool take (const juce::File& folder);
    void release();
    bool isHeld() const noexcept { return descriptor >= 0; }
    const juce::File& folder() const noexcept { return held; }

    // True while another live copy (any other holder) uses the folder.
    bool othersUse() const;

    // True while any copy (this process's own hold included) holds the folder.
    static bool isInUse (const juce::File& folder);

    // The hold of this process, taken by the main window's content at start.
    static DataFolderUse& ofThisProcess();

private:
    int descriptor = -1;
    juce::File held;
};

// One save's turn on a shared file of the folder: an exclusive lock on the
// given byte of ".in-use", waited for at most `timeoutMs` (after that the
// save goes ahead on its own: a copy stuck mid-save never blocks the others).
class SaveTurn
{
public:
    enum Byte { clipList = 1, settings = 2 };

    SaveTurn (const juce::File& folder, Byte byte, int timeoutMs = 2000);
    ~SaveTurn();
    SaveTurn (const SaveTurn&) = delete;
    SaveTurn& operator= (const SaveTurn&) = delete;

    bool isHeld() const noexcept { return locked; }

private:
    int descriptor = -1;
    bool locked = false;
};
