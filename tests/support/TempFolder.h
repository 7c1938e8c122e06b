/*
 * Ties a uniquely named directory, and on request the process-wide data folder override, to an
 * object's lifetime: the constructor sets both up and the destructor undoes them.
 */
#pragma once

#include <juce_core/juce_core.h>
#include <unistd.h>
#include "base/BackgroundWork.h"
#include "base/DataFolders.h"
#include "base/SettingsStore.h"
#include "base/TextNumbers.h"

// A fresh temporary folder, deleted at the end of the test; optionally the
// program's data folder for the test's duration.
struct TempFolder
{
    // The mask keeps the random part non-negative, and the process id separates test programs
    // running side by side.
    explicit TempFolder (bool asDataFolder = false)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("orvex-test-" + juce::String (juce::Random().nextInt64() & 0xffffffffffLL)
                                                   + "-" + juce::String ((int) ::getpid()), "", false)),
          isDataFolder (asDataFolder)
    {
        folder.createDirectory();
        if (isDataFolder)
            DataFolders::setDataFolderOverride (folder);
    }

    ~TempFolder()
    {
        // Clears the override before its folder goes; one set earlier is not restored, so these
        // must not nest.
        if (isDataFolder)
            DataFolders::setDataFolderOverride ({});
        folder.deleteRecursively();
    }

    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;
    bool isDataFolder;
};
