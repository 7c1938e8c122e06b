/*
 * Checks how a copy of the program chooses its data, logs, clips and save folders, and which file
 * modes those folders get. Each test builds a throwaway Machine on disk, lays out the folders and
 * small text files that steer the choice, then asks a FolderRules made from the same places.
 * Asking can itself change the disk, by creating a folder or writing an owner file, so the order
 * of layout, question and check matters. The later tests add prepareFoldersAtStart, which tightens
 * modes and clears leftover temporary files before the logs folder is used.
 */
#include <gtest/gtest.h>

#include "base/Folders.h"
#include "base/Log.h"
#include "base/DataFolders.h"
#include "support/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // A fixture machine: a home with Library, Music and Documents, and a
    // program copy in "apps" under a given name.
    struct Machine
    {
        // Only the standard user folders and the program file are made here. lib() does not exist
        // yet, so a test that wants files in it creates it first, and a test that leaves it out
        // gets a fresh machine.
        explicit Machine (const juce::String& appName = "Orvex")
        {
            places.home = root / "home";
            places.library = places.home.getChildFile ("Library");
            places.music = places.home.getChildFile ("Music");
            places.documents = places.home.getChildFile ("Documents");
            for (auto f : { places.library, places.music, places.documents })
                f.createDirectory();
            apps().createDirectory();
            places.application = apps().getChildFile (appName);
            places.application.replaceWithText ("program");
        }

        juce::File apps() const { return root / "apps"; }
        juce::File lib() const { return places.library.getChildFile ("Orvex"); }
        // Every call builds a new FolderRules, which stands for a new start of the program. Keep
        // the result in a variable to test what one run remembers; call again to have a changed
        // disk judged afresh.
        FolderRules rules() const { return FolderRules (places); }

        TempFolder root;
        FolderPlaces places;
    };
}

TEST (Folders, PortableInstallNeedsClipsAndSaves)
{
    Machine m;
    (m.apps().getChildFile ("Clips")).createDirectory();
    // Clips alone is not enough, so a user's own folder of that name beside the program does not
    // make the copy portable.
    EXPECT_FALSE (m.rules().isPortableInstall());

    m.apps().getChildFile ("Saves").createDirectory();
    auto rules = m.rules();
    ASSERT_TRUE (rules.isPortableInstall());
    EXPECT_EQ (rules.logsFolder(), m.apps().getChildFile ("Logs"));
    EXPECT_TRUE (rules.logsFolder().isDirectory());
    // No folder named in "data-folders.txt": the data stays with the user.
    EXPECT_EQ (rules.dataFolder(), m.lib());
    EXPECT_EQ (rules.clipsFolder(), m.apps().getChildFile ("Clips"));
    EXPECT_EQ (rules.sessionMarkerFile(), m.lib().getChildFile (".session-open"));
    // Asking for the data folder must not leave an empty Data folder beside the program as a side
    // effect.
    EXPECT_FALSE (m.apps().getChildFile ("Data").exists());

    // Decided once: the folders vanishing later changes nothing for this run.
    m.apps().getChildFile ("Saves").deleteRecursively();
    EXPECT_TRUE (rules.isPortableInstall());
}

TEST (Folders, PortableDataFolderMapping)
{
    // expectedUnderRoot is relative to the machine's root, because each case runs on a machine
    // with a root of its own.
    struct Case { const char* name; juce::String line; juce::String expectedUnderRoot; };
    // The probe only lends its paths to the table. For each case its root is swapped for that of
    // the case's machine: with roots /tmp/a and /tmp/b, "/tmp/a/apps/Orvex|~/First" is written as
    // "/tmp/b/apps/Orvex|~/First". Without the swap no line would name the running program.
    Machine probe;
    const auto app = probe.places.application.getFullPathName();
    // A line that counts names the folder; without one the data goes to the
    // user's library folder.
    const Case cases[] = {
        { "home-relative folder", app + " | ~/Portable Data", "home/Portable Data" },
        { "relative folder ignored", app + "|Portable", "home/Library/Orvex" },
        { "another program ignored", probe.apps().getChildFile ("Other").getFullPathName() + "|/tmp/x", "home/Library/Orvex" },
        { "binary garbage ignored", juce::String::fromUTF8 ("\xff\xfe|\x01~/x\n|"), "home/Library/Orvex" },
        { "first counting line wins", "garbage\r\n|/nothing\r\n" + app + "|~/First\r\n" + app + "|~/Second", "home/First" },
        { "the Data folder beside the program, named", app + "|" + probe.apps().getChildFile ("Data").getFullPathName(), "apps/Data" },
    };
    // A line counts when the part before the bar is this program's full path and the folder after
    // it is absolute or starts with "~/", which stands for places.home. In "first counting line
    // wins", "garbage" has no bar and "|/nothing" names no program, so the third line decides and
    // gives home/First; the fourth is not used. Spaces around the bar do not matter, as the first
    // case shows.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Machine m;
        for (auto* n : { "Clips", "Saves" })
            m.apps().getChildFile (n).createDirectory();
        m.lib().createDirectory();
        m.lib().getChildFile ("data-folders.txt").replaceWithText (c.line.replace (probe.root.folder.getFullPathName(), m.root.folder.getFullPathName()));
        auto rules = m.rules();
        const auto data = rules.dataFolder();
        EXPECT_EQ (data, m.root.folder.getChildFile (c.expectedUnderRoot));
        // Nothing in the test made the expected folder, so this shows that dataFolder() creates
        // it.
        EXPECT_TRUE (data.isDirectory());
    }
}

TEST (Folders, LibraryOwnershipAndSiblingDataFolders)
{
    {
        SCOPED_TRACE ("owner file with a byte-order mark and CRLF names this copy");
        Machine m;
        m.lib().createDirectory();
        // The byte-order mark in front and the line ending behind must both be dropped before the
        // path is compared, or this copy would not recognise itself as the owner.
        const auto text = juce::String::fromUTF8 ("\xef\xbb\xbf") + m.places.application.getFullPathName() + "\r\n";
        m.lib().getChildFile ("library-owner.txt").replaceWithText (text);
        EXPECT_EQ (m.rules().dataFolder(), m.lib());
    }
    // The library already holds a session and has no owner file. A copy under one of these names
    // may take it over, and doing so records its full path in library-owner.txt.
    for (auto* name : { "Orvex", "orvex", "ORVEX STUDIO", "0rv3x" })
    {
        SCOPED_TRACE (juce::String ("claims as ") + name);
        Machine m (name);
        m.lib().createDirectory();
        m.lib().getChildFile ("session.json").replaceWithText ("{}");
        EXPECT_EQ (m.rules().dataFolder(), m.lib());
        EXPECT_EQ (DataFolders::readOwnerText (m.lib().getChildFile ("library-owner.txt")),
                   m.places.application.getFullPathName());
    }
    {
        SCOPED_TRACE ("another name does not claim a library that holds data");
        Machine m ("Orvex-nightly");
        m.lib().createDirectory();
        m.lib().getChildFile ("clip-list.json").replaceWithText ("{}");
        EXPECT_EQ (m.rules().dataFolder(), m.apps().getChildFile ("Orvex-nightly Data"));
        EXPECT_TRUE (m.apps().getChildFile ("Orvex-nightly Data").isDirectory());
        // A copy that is turned away must not leave an owner file, since that would shut out the
        // copy the library belongs to.
        EXPECT_FALSE (m.lib().getChildFile ("library-owner.txt").exists());

        // An "Orvex Data" folder beside the program is preferred to the one named after the
        // program, even though "Orvex-nightly Data" was created just above and still exists.
        m.apps().getChildFile ("Orvex Data").createDirectory();
        EXPECT_EQ (m.rules().dataFolder(), m.apps().getChildFile ("Orvex Data"));
    }
    {
        SCOPED_TRACE ("an owner file naming another copy, or empty, sends this copy beside itself");
        Machine m;
        m.lib().createDirectory();
        m.lib().getChildFile ("library-owner.txt").replaceWithText ("/somewhere/else/Orvex");
        EXPECT_EQ (m.rules().dataFolder(), m.apps().getChildFile ("Orvex Data"));
        // Empty is not the same as missing: without an owner file this copy would claim the
        // library, but an empty one still counts as a claim by someone else.
        m.lib().getChildFile ("library-owner.txt").replaceWithText ("");
        EXPECT_EQ (m.rules().dataFolder(), m.apps().getChildFile ("Orvex Data"));
        // The zero byte in the middle is why the data is written with an explicit size; as a C
        // string it would end after two bytes.
        const char binary[] = { '\xff', '\xfe', 0, '/', 1, '\n', '~' };
        m.lib().getChildFile ("library-owner.txt").replaceWithData (binary, sizeof (binary));
        EXPECT_EQ (m.rules().dataFolder(), m.apps().getChildFile ("Orvex Data"));
    }
    {
        SCOPED_TRACE ("fresh machine: the data belongs to the user, and this copy claims the library folder");
        Machine m;
        auto rules = m.rules();
        EXPECT_EQ (rules.dataFolder(), m.lib());
        EXPECT_EQ (DataFolders::readOwnerText (m.lib().getChildFile ("library-owner.txt")),
                   m.places.application.getFullPathName());
        // Claiming the library must not also create the sibling folder.
        EXPECT_FALSE (m.apps().getChildFile ("Orvex Data").exists());
        EXPECT_FALSE (rules.dataBesideProgram());
        EXPECT_EQ (rules.logsFolder(), m.lib().getChildFile ("Logs"));
        EXPECT_EQ (rules.clipsFolder(), m.places.music.getChildFile ("Orvex"));
        EXPECT_TRUE (rules.clipsFolder().isDirectory());
        EXPECT_EQ (rules.sessionMarkerFile(), m.lib().getChildFile (".session-open"));

        // This part relies on the claim made above: the owner file now names the first copy. The
        // earlier trace is still in scope, so a failure here prints both.
        SCOPED_TRACE ("a second copy built elsewhere gets a folder of its own beside itself");
        // Both copies share the home and library and are both called "Orvex"; only the full path
        // differs, so ownership goes by path and not by name.
        FolderPlaces elsewhere = m.places;
        (m.root / "build2").createDirectory();
        elsewhere.application = (m.root / "build2").getChildFile ("Orvex");
        elsewhere.application.replaceWithText ("program");
        FolderRules second (elsewhere);
        EXPECT_EQ (second.dataFolder(), (m.root / "build2").getChildFile ("Orvex Data"));
        EXPECT_TRUE (second.dataBesideProgram());
        EXPECT_EQ (second.sessionMarkerFile(), (m.root / "build2").getChildFile ("Orvex Data").getChildFile (".session-open"));
    }
    {
        SCOPED_TRACE ("data an earlier version kept beside the program stays in use");
        Machine m;
        const auto kept = m.apps().getChildFile ("Orvex Data");
        kept.createDirectory();
        kept.getChildFile ("clip-list.json").replaceWithText ("{}");
        auto rules = m.rules();
        EXPECT_EQ (rules.dataFolder(), kept);
        EXPECT_TRUE (rules.dataBesideProgram());
        EXPECT_EQ (rules.sessionMarkerFile(), kept.getChildFile (".session-open"));
        // A copy that stays with its sibling folder leaves the library unclaimed, free for another
        // copy.
        EXPECT_FALSE (m.lib().getChildFile ("library-owner.txt").exists());
    }
    {
        SCOPED_TRACE ("an empty Orvex Data beside the program holds nothing to keep");
        Machine m;
        // Compare the block above: there a clip list inside the folder kept it in use. Without
        // content it does not outweigh a library that is free to claim.
        m.apps().getChildFile ("Orvex Data").createDirectory();
        EXPECT_EQ (m.rules().dataFolder(), m.lib());
    }
    {
        SCOPED_TRACE ("a portable copy whose Data folder already holds data keeps it");
        Machine m;
        // No data-folders.txt is written here, so it is the session file inside Data that decides.
        // In PortableInstallNeedsClipsAndSaves, where Data is missing, the same kind of copy uses
        // the library.
        for (auto* n : { "Clips", "Saves", "Data" })
            m.apps().getChildFile (n).createDirectory();
        m.apps().getChildFile ("Data").getChildFile ("session.json").replaceWithText ("{}");
        auto rules = m.rules();
        EXPECT_EQ (rules.dataFolder(), m.apps().getChildFile ("Data"));
        EXPECT_EQ (rules.sessionMarkerFile(), m.apps().getChildFile ("Data").getChildFile (".session-open"));
    }
}

TEST (Folders, LegacyLibraryFolderIsMovedOnce)
{
    Machine m;
    const auto legacy = m.places.library.getChildFile ("Orvex Legacy");
    legacy.createDirectory();
    legacy.getChildFile ("session.json").replaceWithText ("{\"a\":1}");

    // lib() does not exist at this point, which is what lets the legacy folder take its place. The
    // checks on the disk come after libraryFolder() has been asked, so they hold wherever the move
    // is done.
    auto rules = m.rules();
    EXPECT_EQ (rules.libraryFolder(), m.lib());
    EXPECT_FALSE (legacy.exists());
    EXPECT_EQ (m.lib().getChildFile ("session.json").loadFileAsString(), "{\"a\":1}");

    // With both present nothing moves.
    legacy.createDirectory();
    legacy.getChildFile ("x").replaceWithText ("y");
    EXPECT_EQ (m.rules().libraryFolder(), m.lib());
    EXPECT_TRUE (legacy.getChildFile ("x").exists());
}

TEST (Folders, ProductAndSaveFolders)
{
    Machine m;
    // A folder of this name already in Music is taken as the product folder, instead of a new
    // "Orvex" beside it.
    m.places.music.getChildFile ("TARROW").createDirectory();
    EXPECT_EQ (DataFolders::productFolderIn (m.places.music), m.places.music.getChildFile ("TARROW"));

    // With Music gone, the clips folder falls back to Documents.
    m.places.music.deleteRecursively();
    auto rules = m.rules();
    EXPECT_EQ (rules.clipsFolder(), m.places.documents.getChildFile ("Orvex"));

    const auto clips = rules.clipsFolder();
    EXPECT_EQ (rules.saveFolderFor (""), clips);
    EXPECT_EQ (rules.saveFolderFor ("relative/path"), clips);
    // Three levels are missing here, so the path is refused rather than built, and the clips
    // folder is used. "My Clips" below lacks only its last level and is created, with the spaces
    // around its path trimmed.
    EXPECT_EQ (rules.saveFolderFor ((m.root / "no").getChildFile ("such").getChildFile ("place").getFullPathName()), clips);
    const auto mine = m.root / "My Clips";
    EXPECT_EQ (rules.saveFolderFor ("  " + mine.getFullPathName() + " "), mine);
    EXPECT_TRUE (mine.isDirectory());
    // The crash-restore marker's home (the data folder) is never the save folder.
    const auto markerHome = rules.sessionMarkerFile().getParentDirectory();
    EXPECT_EQ (markerHome, m.lib());
    // This path is absolute and exists, so it would otherwise be accepted; it is refused because
    // it is the data folder.
    EXPECT_EQ (rules.saveFolderFor (markerHome.getFullPathName()), clips);

    // Nothing is made beside the program for the marker, whatever its name.
    Machine other ("orvex-bin");
    auto otherRules = other.rules();
    EXPECT_EQ (otherRules.sessionMarkerFile(), otherRules.dataFolder().getChildFile (".session-open"));
    EXPECT_FALSE (other.apps().getChildFile ("Orvex").exists());
}

namespace
{
    // Gives the nine permission bits, without the file type. A file that cannot be examined gives
    // -1, which equals no mode, so a missing file fails the comparison instead of passing
    // unnoticed.
    int modeOf (const juce::File& f)
    {
        struct stat st {};
        if (::stat (f.getFullPathName().toRawUTF8(), &st) != 0)
            return -1;
        return (int) (st.st_mode & 0777);
    }

    // The mode is set after creation because the process's umask can take bits away from a newly
    // made file or folder. Existing content of a file is replaced by "{}".
    juce::File madeWithMode (const juce::File& f, int mode, bool folder = false)
    {
        if (folder)
            f.createDirectory();
        else
            f.replaceWithText ("{}");
        ::chmod (f.getFullPathName().toRawUTF8(), (mode_t) mode);
        return f;
    }
}

// The data and logs folders hold the clip list, clip audio and settings:
// only their owner may read them, from the first file written on.
TEST (Folders, DataAndLogsFoldersAreOwnerOnly)
{
    {
        SCOPED_TRACE ("fresh machine: the library folder is private before the logs appear in it");
        Machine m;
        auto rules = m.rules();
        // Only the logs folder has been asked for so far, yet the library around it must already
        // be private, as the next check shows.
        const auto logs = rules.logsFolder();
        EXPECT_EQ (modeOf (m.lib()), 0700);
        EXPECT_EQ (modeOf (logs), 0700);
        startLogging (logs);
        EXPECT_EQ (modeOf (logs.getChildFile ("Orvex.log")), 0600);
        // The marker is checked between startLogging and finishLogging, while a run is open.
        EXPECT_EQ (modeOf (runningMarkerFile()), 0600);
        finishLogging();
        EXPECT_EQ (modeOf (prepareFoldersAtStart (rules)), 0700);
        EXPECT_EQ (rules.dataFolder(), m.lib());
        EXPECT_EQ (modeOf (m.lib().getChildFile ("library-owner.txt")), 0600);
    }
    {
        SCOPED_TRACE ("folders made earlier with open modes are brought back at start");
        Machine m;
        madeWithMode (m.lib(), 0755, true);
        // Written without setting a mode, so it has whatever the umask leaves; start-up must still
        // bring it to 0600.
        m.lib().getChildFile ("library-owner.txt").replaceWithText (m.places.application.getFullPathName());
        const auto session = madeWithMode (m.lib().getChildFile ("session.json"), 0644);
        const auto logs = madeWithMode (m.lib().getChildFile ("Logs"), 0755, true);
        const auto log = madeWithMode (logs.getChildFile ("Orvex.log"), 0644);
        // The owner file names this copy, so the library is its data folder and this sibling is
        // not. It is here to show that start-up leaves folders it does not use alone.
        const auto sibling = madeWithMode (m.apps().getChildFile ("Orvex Data"), 0755, true);
        auto rules = m.rules();
        EXPECT_EQ (prepareFoldersAtStart (rules), logs);
        EXPECT_EQ (rules.dataFolder(), m.lib());
        for (auto f : { m.lib(), logs })
            EXPECT_EQ (modeOf (f), 0700) << f.getFullPathName();
        for (auto f : { session, log, m.lib().getChildFile ("library-owner.txt") })
            EXPECT_EQ (modeOf (f), 0600) << f.getFullPathName();
        EXPECT_EQ (modeOf (sibling), 0755) << "not this copy's data folder";
    }
    {
        SCOPED_TRACE ("a data folder the user named keeps its modes");
        Machine m;
        for (auto* n : { "Clips", "Saves" })
            m.apps().getChildFile (n).createDirectory();
        m.lib().createDirectory();
        m.lib().getChildFile ("data-folders.txt").replaceWithText (m.places.application.getFullPathName() + "|~/Shared");
        const auto shared = madeWithMode (m.places.home.getChildFile ("Shared"), 0755, true);
        const auto inside = madeWithMode (shared.getChildFile ("notes.txt"), 0644);
        auto rules = m.rules();
        // The logs of a portable copy lie beside the program and not in the folder the user named,
        // so they are still made private.
        EXPECT_EQ (modeOf (prepareFoldersAtStart (rules)), 0700);
        EXPECT_EQ (rules.dataFolder(), shared);
        EXPECT_EQ (modeOf (shared), 0755);
        EXPECT_EQ (modeOf (inside), 0644);
    }
}

// Saves cut off between writing and renaming leave hidden temporary files;
// start-up removes those that no running copy can still be writing.
TEST (Folders, StaleTemporaryFilesOfSavesAreRemovedAtStart)
{
    Machine m;
    m.lib().createDirectory();
    // Makes the library this copy's data folder, which is where start-up looks for leftovers.
    m.lib().getChildFile ("library-owner.txt").replaceWithText (m.places.application.getFullPathName());
    const auto data = m.lib();
    const auto rack = data.getChildFile ("drum-rack");
    rack.createDirectory();

    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10);
    // The time is set after the writing, which would otherwise make the file look new. Files that
    // are not stale keep the current time.
    auto make = [&] (const juce::File& f, bool stale)
    {
        f.replaceWithText ("{\"partial\":");
        if (stale)
            f.setLastModificationTime (old);
        return f;
    };
    // All four are ten minutes old, start with a dot and carry "_temp" and hex digits before the
    // extension. They cover a minus sign in front of the digits, the drum-rack subfolder and audio
    // as well as JSON.
    const juce::File gone[] = { make (data.getChildFile (".session_temp1a2b3c4d.json"), true),
                                make (data.getChildFile (".session_temp-5e6f.json"), true),
                                make (rack.getChildFile (".rack_temp7a8b.json"), true),
                                make (rack.getChildFile (".pad-03_temp9c0d.wav"), true) };
    // The first has the name of a leftover but is too recent to remove. The others are old enough
    // but lack the name, so age alone must not delete a file.
    const juce::File kept[] = { make (data.getChildFile (".session_temp77.json"), false),  // a save in progress
                                make (data.getChildFile ("session.json"), true),
                                make (data.getChildFile ("clip-list.json.tmp"), true),     // the clip list's recovery copy
                                make (rack.getChildFile ("rack.json"), true),
                                make (rack.getChildFile ("pad-03.wav"), true) };

    auto rules = m.rules();
    prepareFoldersAtStart (rules);
    for (const auto& f : gone)
        EXPECT_FALSE (f.exists()) << f.getFileName();
    for (const auto& f : kept)
        EXPECT_TRUE (f.existsAsFile()) << f.getFileName();
}
