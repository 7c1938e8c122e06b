/*
 * Answers where the program's data is kept: in the override if one is set, else in "Orvex" under
 * the user's application data folder, asking for its creation each time.
 */
#include "app/MainHelpers.h"

namespace
{
    juce::CriticalSection overrideLock;
    juce::File dataFolderOverride;
}

namespace MainHelpers
{
    void setDataFolderOverride (const juce::File& folder)
    {
        const juce::ScopedLock sl (overrideLock);
        dataFolderOverride = folder;
    }

    juce::File dataFolder()
    {
        {
            const juce::ScopedLock sl (overrideLock);
            // A default File means no override, so setting one restores the usual folder.
            if (dataFolderOverride != juce::File())
            {
                dataFolderOverride.createDirectory();
                return dataFolderOverride;
            }
        }
        auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Orvex");
        folder.createDirectory();
        return folder;
    }
}
