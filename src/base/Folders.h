#pragma once

#include <juce_core/juce_core.h>
#include <mutex>

// Where every file of the program lives. Data belongs to the user, not to
// the folder the program was built or unpacked in: settings, clips and the
// crash-restore marker go to the user's library folder (~/.config/Orvex),
// which one copy claims through "library-owner.txt". A second copy elsewhere
// gets a " Data" folder beside itself; a " Data" folder beside the program
// that already holds data keeps being used. A copy beside "Clips" and
// "Saves" folders is portable: its clips and logs stay beside it, and its
// data goes to the folder "data-folders.txt" names for it.
//
// FolderRules holds the rules for one set of places, so tests can run them
// on fixture folders; the free functions below use the real places of the
// running process.
struct FolderPlaces
{
    juce::File application; // the running executable
    juce::File library;     // the user's application-data folder ("~/Library")
    juce::File music;       // "~/Music"
    juce::File documents;   // "~/Documents"
    juce::File home;        // "~"

    static FolderPlaces ofThisProcess();
};

class FolderRules
{
public:
    explicit FolderRules (FolderPlaces places);

    const FolderPlaces& places() const noexcept { return where; }
    juce::File appFolder() const;
    juce::File appFolderChild (const juce::String& name) const;
    juce::String applicationName() const;

    // Decided once per object (the process-wide object: once per run).
    bool isPortableInstall();
    juce::File libraryFolder();
    juce::File portableDataFolder();

    juce::File logsFolder();
    juce::File dataFolder();
    juce::File mappedDataFolder (const juce::File& application);
    // The same, telling whether a line of "data-folders.txt" named the folder.
    juce::File mappedDataFolder (const juce::File& application, bool& named);
    juce::File siblingDataFolder() const;
    // The data folder of a copy that is not portable (or portable without a
    // folder named for it): the library folder this copy owns or claims, a
    // " Data" folder beside the program that already holds data, or (when
    // another copy owns the library folder) one beside the program.
    juce::File userDataFolder();
    // A " Data" folder beside the program that holds data, else none.
    juce::File siblingDataHoldingData() const;
    // The data folder lies beside the program (not in the user's folder).
    bool dataBesideProgram();
    juce::File clipsFolder();
    juce::File sessionMarkerFile();
    // The save folder at start for the stored "saveFolder" text: that folder
    // when it can be made and is not the crash-restore marker's home, else
    // the clips folder.
    juce::File saveFolderFor (const juce::String& storedText);

    // One of the folders these rules name and make themselves (the library
    // folder, a data folder beside the program), as opposed to
    // a data folder the user named in "data-folders.txt".
    bool isOwnFolder (const juce::File& folder);

    // The folder beside the program cannot be written (installed system-wide):
    // the rules that keep files beside the program fall back to the library folder.
    bool appFolderWritable() const;

private:
    FolderPlaces where;
    std::once_flag portableOnce, libraryOnce, mappedOnce;
    bool portable = false;
    juce::File library, mapped;
};

// The rules of the running process.
FolderRules& processFolders();

juce::File appFolder();
juce::File appFolderChild (const juce::String& name);
bool isPortableInstall();
juce::File libraryFolder();
juce::File logsFolder();

// Creates a folder (and its missing parents) readable only by its owner
// when it does not exist yet. Returns true when it exists as a folder afterwards.
bool createPrivateFolder (const juce::File& folder);

// Takes group and other access away from a folder (0700) and from the
// regular files directly in it (0600). False when it is no folder.
bool makeOwnerOnly (const juce::File& folder);

// Start-up, before anything is written under the program's folders: the
// logs and data folders exist owner-only (folders these rules made are
// brought back to 0700, their files to 0600), and temporary files of saves
// that were cut off are removed. Returns the logs folder.
juce::File prepareFoldersAtStart (FolderRules& rules);

// The running executable's absolute path, independent of the working folder.
juce::File runningExecutable();

// True when both name the same file: same device and inode when both
// exist, else the same absolute path (case-sensitive).
bool sameFile (const juce::File& a, const juce::File& b);
