/*
 * Works out where a copy of the program keeps its data, clips, logs and session marker, from the
 * executable's path and the user's standard folders. A portable copy has its clips and logs beside
 * the executable; otherwise library-owner.txt names the one executable that may use the library
 * folder for data. The portable test, the library folder and the mapped data folder are settled
 * once per FolderRules, while userDataFolder looks at the disk again at each call. The free
 * functions forward to one process-wide FolderRules, and DataFolders puts a settable override in
 * front of its data folder and session marker. Asking for a folder can create it, so these lookups
 * may write to disk.
 */
#include "base/Folders.h"
#include "base/FileReplace.h"
#include "base/DataFolders.h"
#include "base/SettingsStore.h"
#include "base/SaveFailures.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace
{
    // Guards dataFolderOverride, where an empty File means that no override is set.
    juce::CriticalSection overrideLock;
    juce::File dataFolderOverride;

    // The order counts: where several of these folders exist, the first name in the list wins.
    const char* const productNames[] = { "Orvex", "TARROW", "Orvex Studio" };
    // Executable names, compared without extension or letter case, that may claim a library folder
    // nobody owns yet.
    const char* const claimingNames[] = { "Orvex", "TARROW", "Orvex Studio", "0rv3x" };
}

juce::File runningExecutable()
{
    // JUCE resolves the executable's path against the current working folder
    // when the program was started by a relative path; the kernel's link does not.
    static const juce::File exe = []
    {
        char buffer[4096];
        // readlink adds no terminating zero, so the path is built from exactly the n bytes it
        // reports.
        const auto n = ::readlink ("/proc/self/exe", buffer, sizeof (buffer) - 1);
        if (n > 0)
            return juce::File (juce::String::fromUTF8 (buffer, (int) n));
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    }();
    return exe;
}

FolderPlaces FolderPlaces::ofThisProcess()
{
    FolderPlaces p;
    p.application = runningExecutable();
    // On Linux this is ~/.config by default.
    p.library = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    p.music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    p.documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    p.home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return p;
}

// A folder that already exists keeps its permissions; makeOwnerOnly is the function that tightens
// them.
bool createPrivateFolder (const juce::File& folder)
{
    if (folder == juce::File())
        return false;
    if (folder.isDirectory())
        return true;
    // Missing parents get the usual permissions, only the last folder gets 0700. The root is its
    // own parent, which the first test catches.
    const auto parent = folder.getParentDirectory();
    if (parent != folder && ! parent.isDirectory())
        parent.createDirectory();
    // Giving the mode to mkdir leaves no moment in which others could open the folder. EEXIST
    // means something took the name since the check above; the last line then tells a folder from
    // a file.
    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return false;
    return folder.isDirectory();
}

bool makeOwnerOnly (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    // lstat does not follow links, so a symbolic link to a folder is refused and its target keeps
    // its mode.
    struct stat info {};
    if (path.isEmpty() || ::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return false;
    // 077 covers the group and other bits: 0755 leaves 055 and is changed to 0700, while 0700
    // leaves 0 and needs no chmod.
    if ((info.st_mode & 077) != 0 && ::chmod (path.toRawUTF8(), 0700) != 0)
        return false;
    // Not recursive: subfolders keep their modes, but the 0700 above already stops other users
    // from reaching them through this folder.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile().getFullPathName();
        struct stat fileInfo {};
        // The owner's execute bit survives: 0755 becomes 0700 and 0644 becomes 0600. Links are
        // skipped, as S_ISREG is false for them.
        if (::lstat (file.toRawUTF8(), &fileInfo) == 0 && S_ISREG (fileInfo.st_mode) && (fileInfo.st_mode & 077) != 0)
            ::chmod (file.toRawUTF8(), (fileInfo.st_mode & 0700) | 0600);
    }
    return true;
}

juce::File prepareFoldersAtStart (FolderRules& rules)
{
    const auto logs = rules.logsFolder();
    const auto data = rules.dataFolder();
    makeOwnerOnly (logs);
    // Both may be the same folder, and the second pass then finds nothing to change. A folder
    // elsewhere that the user named in "data-folders.txt" fails isOwnFolder and keeps its
    // permissions.
    for (const auto& folder : { rules.libraryFolder(), data })
        if (rules.isOwnFolder (folder))
            makeOwnerOnly (folder);

    // Saves cut off by a crash or a power loss leave their temporary files.
    const auto minute = juce::RelativeTime::minutes (1);
    FileReplace::removeStaleTemporaries (data, ".session_temp*.json", minute);
    FileReplace::removeStaleTemporaries (data, ".*_temp*.prev", minute);
    const auto rack = data.getChildFile ("drum-rack");
    FileReplace::removeStaleTemporaries (rack, ".rack_temp*.json", minute);
    FileReplace::removeStaleTemporaries (rack, ".*_temp*.wav", minute);
    return logs;
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    // stat follows links, so a link and its target count as the same file.
    struct stat sa {}, sb {};
    if (::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return a.getFullPathName() == b.getFullPathName();
}

FolderRules::FolderRules (FolderPlaces p) : where (std::move (p)) {}

juce::File FolderRules::appFolder() const { return where.application.getParentDirectory(); }

juce::File FolderRules::appFolderChild (const juce::String& name) const
{
    auto f = appFolder().getChildFile (name);
    f.createDirectory();
    return f;
}

// Whatever follows the last dot is dropped, so an executable called "Synth 1.2" gives "Synth 1".
juce::String FolderRules::applicationName() const { return where.application.getFileNameWithoutExtension(); }

bool FolderRules::appFolderWritable() const
{
    const auto folder = appFolder();
    return folder.isDirectory() && ::access (folder.getFullPathName().toRawUTF8(), W_OK) == 0;
}

bool FolderRules::isPortableInstall()
{
    // The answer holds for the object's life: making "Clips" and "Saves" later does not turn a
    // running copy into a portable one.
    std::call_once (portableOnce, [this]
    {
        portable = appFolder().getChildFile ("Clips").isDirectory()
                && appFolder().getChildFile ("Saves").isDirectory()
                && appFolderWritable();
    });
    return portable;
}

juce::File FolderRules::libraryFolder()
{
    std::call_once (libraryOnce, [this]
    {
        const auto current = where.library.getChildFile ("Orvex");
        const auto legacy = where.library.getChildFile ("Orvex Legacy");
        library = current;
        // The old folder is moved only when nothing has the new name. If the move fails, the old
        // one stays in use for this run, so its data remains reachable. The folder is not created
        // here; callers do that.
        if (! current.exists() && legacy.isDirectory())
            library = legacy.moveFileTo (current) ? current : legacy;
    });
    return library;
}

juce::File FolderRules::logsFolder()
{
    // The library folder usually is the data folder too: it is made
    // owner-only before the logs folder appears in it.
    const auto parent = isPortableInstall() ? appFolder() : libraryFolder();
    if (! isPortableInstall())
        createPrivateFolder (parent);
    const auto logs = parent.getChildFile ("Logs");
    createPrivateFolder (logs);
    return logs;
}

bool FolderRules::isOwnFolder (const juce::File& folder)
{
    if (folder == libraryFolder())
        return true;
    const auto name = folder.getFileName();
    // Accepts "Data" from the portable rule and names like "Synth Data" from the sibling rule,
    // directly beside the program only.
    return folder.getParentDirectory() == appFolder() && (name == "Data" || name.endsWith (" Data"));
}

juce::File FolderRules::mappedDataFolder (const juce::File& application)
{
    bool named = false;
    return mappedDataFolder (application, named);
}

// Each line of the file reads "program | folder". The first line that is well formed and names
// this application wins; others are skipped, and without a match the result is "Data" beside the
// program with named set to false.
juce::File FolderRules::mappedDataFolder (const juce::File& application, bool& named)
{
    named = true;
    const auto mapFile = libraryFolder().getChildFile ("data-folders.txt");
    if (mapFile.existsAsFile())
    {
        juce::StringArray lines;
        lines.addLines (mapFile.loadFileAsString());
        for (const auto& line : lines)
        {
            // The first bar splits the line, so the folder may contain a bar but the program's
            // path may not.
            const int bar = line.indexOfChar ('|');
            if (bar < 0)
                continue;
            const auto appPart = line.substring (0, bar).trim();
            const auto folderPart = line.substring (bar + 1).trim();
            if (appPart.isEmpty() || ! (folderPart.startsWithChar ('/') || folderPart.startsWithChar ('~')))
                continue;
            if (! juce::File::isAbsolutePath (appPart) || ! sameFile (juce::File (appPart), application))
                continue;
            // "~/Sets/Live" becomes "Sets/Live" under the home folder. The slash must go, because
            // getChildFile takes an absolute path as it is and would ignore the home folder.
            if (folderPart.startsWithChar ('~'))
                return where.home.getChildFile (folderPart.substring (1).trimCharactersAtStart ("/"));
            return juce::File (folderPart);
        }
    }
    named = false;
    return appFolder().getChildFile ("Data");
}

juce::File FolderRules::portableDataFolder()
{
    // Nothing called in this block may come back to portableDataFolder: entering the same
    // call_once again from inside it would deadlock. That is why userDataFolder is called here and
    // not dataFolder.
    std::call_once (mappedOnce, [this]
    {
        bool named = false;
        mapped = mappedDataFolder (where.application, named);
        // Without a folder named in "data-folders.txt" the data stays with the
        // user, unless "Data" beside the program already holds some.
        if (! named && ! DataFolders::holdsData (mapped))
            mapped = userDataFolder();
    });
    // Outside the call_once, so a folder deleted during the run is made again at the next call.
    createPrivateFolder (mapped);
    return mapped;
}

juce::File FolderRules::siblingDataFolder() const
{
    if (! appFolderWritable())
    {
        // Installed where the program cannot write: keep data in the library folder.
        auto lib = const_cast<FolderRules*> (this)->libraryFolder();
        createPrivateFolder (lib);
        return lib;
    }
    // An existing folder is taken even when empty, unlike in siblingDataHoldingData. Only when
    // none exists is one made after the executable's own name.
    for (const auto* name : productNames)
    {
        const auto candidate = appFolder().getChildFile (juce::String (name) + " Data");
        if (candidate.isDirectory())
            return candidate;
    }
    const auto own = appFolder().getChildFile (applicationName() + " Data");
    createPrivateFolder (own);
    return own;
}

juce::File FolderRules::siblingDataHoldingData() const
{
    juce::StringArray names;
    for (const auto* name : productNames)
        names.add (juce::String (name) + " Data");
    // The executable's own name comes last, and is not added twice when it is one of the product
    // names.
    names.addIfNotAlreadyThere (applicationName() + " Data");
    for (const auto& name : names)
    {
        const auto candidate = appFolder().getChildFile (name);
        if (candidate.isDirectory() && DataFolders::holdsData (candidate))
            return candidate;
    }
    return {};
}

juce::File FolderRules::dataFolder()
{
    if (isPortableInstall())
        return portableDataFolder();
    return userDataFolder();
}

// The order of the tests matters. An owner file decides alone; next comes data already beside the
// program, which a claim made earlier would leave unused; only then may a copy with a fitting name
// claim the library folder.
juce::File FolderRules::userDataFolder()
{
    const auto lib = libraryFolder();
    const auto owner = lib.getChildFile ("library-owner.txt");
    if (owner.existsAsFile())
    {
        const auto named = DataFolders::readOwnerText (owner);
        // An empty or relative text counts as another owner. So does the old path of a copy that
        // was moved, once nothing is left there.
        if (named.isNotEmpty() && juce::File::isAbsolutePath (named) && sameFile (juce::File (named), where.application))
        {
            createPrivateFolder (lib);
            return lib;
        }
        // Another copy owns the library folder: this one keeps its own beside itself.
        return siblingDataFolder();
    }

    // Data kept beside the program by an earlier version stays where it is.
    if (const auto kept = siblingDataHoldingData(); kept != juce::File())
        return kept;

    const auto name = applicationName();
    for (const auto* allowed : claimingNames)
    {
        if (name.equalsIgnoreCase (allowed))
        {
            createPrivateFolder (lib);
            // The folder has to exist before the owner file is written into it. readOwnerText
            // trims the line end again.
            FileReplace::replaceWithText (owner, where.application.getFullPathName() + "\r\n", true);
            return lib;
        }
    }
    return siblingDataFolder();
}

bool FolderRules::dataBesideProgram()
{
    const auto data = dataFolder();
    // The second test matters when the executable itself lies next to the library folder.
    return data.getParentDirectory() == appFolder() && data != libraryFolder();
}

juce::File FolderRules::clipsFolder()
{
    if (isPortableInstall())
        return appFolderChild ("Clips");
    return DataFolders::productFolderIn (where.music.isDirectory() ? where.music : where.documents);
}

juce::File FolderRules::sessionMarkerFile()
{
    // With the data, in the user's own folder unless the data is kept elsewhere.
    return dataFolder().getChildFile (".session-open");
}

juce::File FolderRules::saveFolderFor (const juce::String& storedText)
{
    const auto clips = clipsFolder();
    const auto stored = storedText.trim();
    if (stored.isEmpty() || ! juce::File::isAbsolutePath (stored))
        return clips;
    const juce::File candidate (stored);
    // At most the last folder of the path is created: for "/media/stick/Sets" with no
    // "/media/stick", the clips folder is used.
    if (! candidate.isDirectory() && ! candidate.getParentDirectory().isDirectory())
        return clips;
    // Created before the comparison, so that sameFile can go by device and inode and also sees
    // through a link to the marker's folder.
    const bool created = candidate.createDirectory().wasOk();
    const auto markerHome = sessionMarkerFile().getParentDirectory();
    if (! sameFile (candidate, markerHome) && created && candidate.isDirectory())
        return candidate;
    return clips;
}

FolderRules& processFolders()
{
    static FolderRules rules (FolderPlaces::ofThisProcess());
    return rules;
}

juce::File appFolder() { return processFolders().appFolder(); }
juce::File appFolderChild (const juce::String& name) { return processFolders().appFolderChild (name); }
bool isPortableInstall() { return processFolders().isPortableInstall(); }
juce::File libraryFolder() { return processFolders().libraryFolder(); }
juce::File logsFolder() { return processFolders().logsFolder(); }

namespace DataFolders
{
    // An empty File removes the override. The inner block ends before the reset, so SaveFailures
    // runs without the lock held.
    void setDataFolderOverride (const juce::File& folder)
    {
        {
            const juce::ScopedLock sl (overrideLock);
            dataFolderOverride = folder;
        }
        // Another data folder: failures of saves into the last one are over.
        SaveFailures::reset();
    }

    juce::File dataFolder()
    {
        {
            const juce::ScopedLock sl (overrideLock);
            if (dataFolderOverride != juce::File())
            {
                // The folder is made and copied under the lock, since another thread may be
                // replacing the override.
                createPrivateFolder (dataFolderOverride);
                return dataFolderOverride;
            }
        }
        return processFolders().dataFolder();
    }

    // These four go straight to the process-wide rules and ignore the override.
    juce::File portableDataFolder() { return processFolders().portableDataFolder(); }
    juce::File mappedDataFolder (const juce::File& application) { return processFolders().mappedDataFolder (application); }
    juce::File siblingDataFolder() { return processFolders().siblingDataFolder(); }
    juce::File clipsFolder() { return processFolders().clipsFolder(); }
    juce::File sessionMarkerFile()
    {
        {
            // A data folder of the tests' own keeps the marker beside it.
            const juce::ScopedLock sl (overrideLock);
            // Unlike dataFolder, this does not create the override folder.
            if (dataFolderOverride != juce::File())
                return dataFolderOverride.getChildFile (".session-open");
        }
        return processFolders().sessionMarkerFile();
    }

    juce::String readOwnerText (const juce::File& file)
    {
        auto text = file.loadFileAsString().trim();
        // A leading byte order mark would keep the path from starting with a slash, and it would
        // not pass as absolute.
        if (text.isNotEmpty() && text[0] == (juce::juce_wchar) 0xFEFF)
            text = text.substring (1).trim();
        return text;
    }

    bool holdsData (const juce::File& folder)
    {
        // One of these files is enough, even an empty one; other content does not count.
        for (const auto* name : { "session.json", "clip-list.json", "bookmarks.json", "audio-device.xml" })
            if (folder.getChildFile (name).existsAsFile())
                return true;
        return false;
    }

    juce::File productFolderIn (const juce::File& parent)
    {
        for (const auto* name : productNames)
        {
            const auto candidate = parent.getChildFile (name);
            if (candidate.isDirectory())
                return candidate;
        }
        auto folder = parent.getChildFile ("Orvex");
        // A file of that name (the executable beside itself) cannot become the folder.
        folder.createDirectory();
        return folder;
    }

    juce::File browserProfileFolder()
    {
        auto folder = dataFolder().getChildFile ("Chromium");
        createPrivateFolder (folder);
        return folder;
    }

    void setSaveFolder (const juce::File& folder)
    {
        const auto path = folder.getFullPathName().trim();
        // An empty path is ignored, so the stored folder cannot be cleared this way, and an
        // unchanged one is not written again.
        if (path.isNotEmpty() && path != SettingsStore::sessionString ("saveFolder"))
            SettingsStore::setSessionString ("saveFolder", path);
    }

    juce::File saveFolderAtStart()
    {
        const auto clips = clipsFolder();
        const auto result = processFolders().saveFolderFor (SettingsStore::sessionString ("saveFolder"));
        // A stored folder that could not be used is replaced in the settings, so the next start
        // does not try it again.
        if (result == clips)
            setSaveFolder (clips);
        return result;
    }
}
