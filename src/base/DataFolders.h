#pragma once

#include <juce_core/juce_core.h>

// Where the program keeps its state: the data folder and the folders and
// files in it.
namespace DataFolders
{
    // The folder that holds every state file of the program.
    juce::File dataFolder();

    // Tests point the data folder somewhere of their own; an empty file
    // puts the normal rules back.
    void setDataFolderOverride (const juce::File& folder);

    // Portable installs: the data folder named for this copy in the library
    // folder's "data-folders.txt", else "Data" beside the program.
    juce::File portableDataFolder();
    juce::File mappedDataFolder (const juce::File& application);
    // "library-owner.txt" as text: trimmed, a leading byte-order mark dropped.
    juce::String readOwnerText (const juce::File& file);
    // True when the folder holds one of the program's state files.
    bool holdsData (const juce::File& folder);
    juce::File siblingDataFolder();
    // parent/"Orvex" (or an older product folder that exists), created.
    juce::File productFolderIn (const juce::File& parent);
    // Default folder for new clips.
    juce::File clipsFolder();
    // Crash-restore marker of a working session.
    juce::File sessionMarkerFile();
    // The embedded browser's profile and cache, created.
    juce::File browserProfileFolder();
    // Stores the folder under "saveFolder" when it differs from the stored text.
    void setSaveFolder (const juce::File& folder);
    // The folder where new clips are saved, chosen at start from "saveFolder".
    juce::File saveFolderAtStart();
}
