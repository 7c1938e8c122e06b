/*
 * Checks where the program keeps its data, logs, clips and session marker by building small fake
 * machines on disk and asking FolderRules about them. Each test makes a Machine, puts folders and
 * files in place, and only then asks for rules, because the answers depend on what is on disk.
 * Some calls also change the disk: they create the folder they name, write an owner file or move
 * an old library. A later check may therefore rely on what an earlier call left behind.
 */
#include <gtest/gtest.h>

#include "app/Folders.h"
#include "app/MainHelpers.h"
#include "support/TempFolder.h"

namespace
{
    // A fixture machine: a home with Library, Music and Documents, and a
    // program copy in "apps" under a given name.
    struct Machine
    {
        // The program is just a text file, since these tests use its path and name and never run
        // it.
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
        // The constructor leaves this folder absent. Tests that need an existing library create it
        // themselves, and the fresh machine case relies on it not being there.
        juce::File lib() const { return places.library.getChildFile ("Orvex"); }
        // Builds new rules on each call. Call it again after changing the disk to get a fresh
        // decision, or keep one object to check that a decision holds.
        FolderRules rules() const { return FolderRules (places); }

        TempFolder root;
        FolderPlaces places;
    };
}

TEST (Folders, PortableInstallNeedsClipsAndSaves)
{
    Machine m;
    (m.apps().getChildFile ("Clips")).createDirectory();
    EXPECT_FALSE (m.rules().isPortableInstall());

    m.apps().getChildFile ("Saves").createDirectory();
    auto rules = m.rules();
    ASSERT_TRUE (rules.isPortableInstall());
    EXPECT_EQ (rules.logsFolder(), m.apps().getChildFile ("Logs"));
    // The test never makes Logs, so asking for the folder has to create it.
    EXPECT_TRUE (rules.logsFolder().isDirectory());
    EXPECT_EQ (rules.dataFolder(), m.apps().getChildFile ("Data"));
    EXPECT_EQ (rules.clipsFolder(), m.apps().getChildFile ("Clips"));
    EXPECT_EQ (rules.sessionMarkerFile(), m.apps().getChildFile ("Data").getChildFile (".session-open"));

    // Decided once: the folders vanishing later changes nothing for this run.
    m.apps().getChildFile ("Saves").deleteRecursively();
    EXPECT_TRUE (rules.isPortableInstall());
}

TEST (Folders, PortableDataFolderMapping)
{
    struct Case { const char* name; juce::String line; juce::String expectedUnderRoot; };
    // The table needs full program paths before any case has its own machine, so it borrows this
    // one's. Both machines must use the same program name for the later swap of roots to work.
    Machine probe;
    const auto app = probe.places.application.getFullPathName();
    const Case cases[] = {
        { "home-relative folder", app + " | ~/Portable Data", "home/Portable Data" },
        { "relative folder ignored", app + "|Portable", "apps/Data" },
        { "another program ignored", probe.apps().getChildFile ("Other").getFullPathName() + "|/tmp/x", "apps/Data" },
        { "binary garbage ignored", juce::String::fromUTF8 ("\xff\xfe|\x01~/x\n|"), "apps/Data" },
        { "first counting line wins", "garbage\r\n|/nothing\r\n" + app + "|~/First\r\n" + app + "|~/Second", "home/First" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Machine m;
        // Every case is a portable install, so an ignored line falls back to apps/Data and a line
        // that counts has to win over it.
        for (auto* n : { "Clips", "Saves" })
            m.apps().getChildFile (n).createDirectory();
        m.lib().createDirectory();
        // Swaps the probe's root for this machine's, so "<probe>/apps/Orvex | ~/Portable Data"
        // names this machine's program and should lead to home/Portable Data. This must be written
        // before the rules are asked.
        m.lib().getChildFile ("data-folders.txt").replaceWithText (c.line.replace (probe.root.folder.getFullPathName(), m.root.folder.getFullPathName()));
        auto rules = m.rules();
        const auto data = rules.dataFolder();
        EXPECT_EQ (data, m.root.folder.getChildFile (c.expectedUnderRoot));
        EXPECT_TRUE (data.isDirectory());
    }
}

TEST (Folders, LibraryOwnershipAndSiblingDataFolders)
{
    {
        SCOPED_TRACE ("owner file with a byte-order mark and CRLF names this copy");
        Machine m;
        m.lib().createDirectory();
        // The mark and the line ending are both stripped before the comparison, or the text would
        // not equal the program's path.
        const auto text = juce::String::fromUTF8 ("\xef\xbb\xbf") + m.places.application.getFullPathName() + "\r\n";
        m.lib().getChildFile ("library-owner.txt").replaceWithText (text);
        EXPECT_EQ (m.rules().dataFolder(), m.lib());
    }
    // Upper or lower case, a further word and digits in place of letters all still claim an
    // unowned library with data in it. The claim is recorded by writing the program's full path to
    // the owner file.
    for (auto* name : { "Orvex", "orvex", "ORVEX STUDIO", "0rv3x" })
    {
        SCOPED_TRACE (juce::String ("claims as ") + name);
        Machine m (name);
        m.lib().createDirectory();
        m.lib().getChildFile ("session.json").replaceWithText ("{}");
        EXPECT_EQ (m.rules().dataFolder(), m.lib());
        EXPECT_EQ (MainHelpers::readOwnerText (m.lib().getChildFile ("library-owner.txt")),
                   m.places.application.getFullPathName());
    }
    {
        SCOPED_TRACE ("another name does not claim a library that holds data");
        Machine m ("Orvex-nightly");
        m.lib().createDirectory();
        m.lib().getChildFile ("clip-list.json").replaceWithText ("{}");
        EXPECT_EQ (m.rules().dataFolder(), m.apps().getChildFile ("Orvex-nightly Data"));
        EXPECT_TRUE (m.apps().getChildFile ("Orvex-nightly Data").isDirectory());
        EXPECT_FALSE (m.lib().getChildFile ("library-owner.txt").exists());

        // Orvex-nightly Data still exists from the call above, so this shows that a plain Orvex
        // Data folder beside the program is preferred over the one carrying the copy's own name.
        m.apps().getChildFile ("Orvex Data").createDirectory();
        EXPECT_EQ (m.rules().dataFolder(), m.apps().getChildFile ("Orvex Data"));
    }
    {
        SCOPED_TRACE ("an owner file naming another copy, or empty, sends this copy beside itself");
        Machine m;
        m.lib().createDirectory();
        m.lib().getChildFile ("library-owner.txt").replaceWithText ("/somewhere/else/Orvex");
        EXPECT_EQ (m.rules().dataFolder(), m.apps().getChildFile ("Orvex Data"));
        m.lib().getChildFile ("library-owner.txt").replaceWithText ("");
        EXPECT_EQ (m.rules().dataFolder(), m.apps().getChildFile ("Orvex Data"));
        // A byte array written with its size, because the zero in the middle would end a C string
        // early.
        const char binary[] = { '\xff', '\xfe', 0, '/', 1, '\n', '~' };
        m.lib().getChildFile ("library-owner.txt").replaceWithData (binary, sizeof (binary));
        EXPECT_EQ (m.rules().dataFolder(), m.apps().getChildFile ("Orvex Data"));
    }
    {
        SCOPED_TRACE ("fresh machine");
        Machine m;
        // Without a library, data goes beside the program while logs still go under Library,
        // unlike a portable install, which keeps both beside the program.
        auto rules = m.rules();
        EXPECT_EQ (rules.dataFolder(), m.apps().getChildFile ("Orvex Data"));
        EXPECT_EQ (rules.logsFolder(), m.lib().getChildFile ("Logs"));
        EXPECT_EQ (rules.clipsFolder(), m.places.music.getChildFile ("Orvex"));
        EXPECT_TRUE (rules.clipsFolder().isDirectory());
    }
}

TEST (Folders, LegacyLibraryFolderIsMovedOnce)
{
    Machine m;
    const auto legacy = m.places.library.getChildFile ("Orvex Legacy");
    legacy.createDirectory();
    legacy.getChildFile ("session.json").replaceWithText ("{\"a\":1}");

    auto rules = m.rules();
    EXPECT_EQ (rules.libraryFolder(), m.lib());
    EXPECT_FALSE (legacy.exists());
    EXPECT_EQ (m.lib().getChildFile ("session.json").loadFileAsString(), "{\"a\":1}");

    // With both present nothing moves.
    legacy.createDirectory();
    // This file would turn up missing here if the old folder were moved or merged a second time.
    legacy.getChildFile ("x").replaceWithText ("y");
    EXPECT_EQ (m.rules().libraryFolder(), m.lib());
    EXPECT_TRUE (legacy.getChildFile ("x").exists());
}

TEST (Folders, ProductAndSaveFolders)
{
    Machine m;
    m.places.music.getChildFile ("TARROW").createDirectory();
    EXPECT_EQ (MainHelpers::productFolderIn (m.places.music), m.places.music.getChildFile ("TARROW"));

    // With Music gone, TARROW included, the clips folder falls back to Documents.
    m.places.music.deleteRecursively();
    auto rules = m.rules();
    EXPECT_EQ (rules.clipsFolder(), m.places.documents.getChildFile ("Orvex"));

    const auto clips = rules.clipsFolder();
    EXPECT_EQ (rules.saveFolderFor (""), clips);
    EXPECT_EQ (rules.saveFolderFor ("relative/path"), clips);
    // An absolute path whose parents are missing is refused, while My Clips below is created
    // because its parent exists. Spaces around the path are trimmed first.
    EXPECT_EQ (rules.saveFolderFor ((m.root / "no").getChildFile ("such").getChildFile ("place").getFullPathName()), clips);
    const auto mine = m.root / "My Clips";
    EXPECT_EQ (rules.saveFolderFor ("  " + mine.getFullPathName() + " "), mine);
    EXPECT_TRUE (mine.isDirectory());
    // The crash-restore marker's home is never the save folder. The executable
    // is named "Orvex" here, so the marker lives in the data folder beside it.
    const auto markerHome = rules.sessionMarkerFile().getParentDirectory();
    EXPECT_EQ (markerHome, m.apps().getChildFile ("Orvex Data"));
    EXPECT_EQ (rules.saveFolderFor (markerHome.getFullPathName()), clips);

    // In the first machine the program file itself takes the path apps/Orvex, so no folder can
    // have that name. Here the name is free and the marker goes there, and that folder is refused
    // as a save folder too.
    Machine other ("orvex-bin");
    auto otherRules = other.rules();
    EXPECT_EQ (otherRules.sessionMarkerFile(), other.apps().getChildFile ("Orvex").getChildFile (".session-open"));
    EXPECT_EQ (otherRules.saveFolderFor (other.apps().getChildFile ("Orvex").getFullPathName()), otherRules.clipsFolder());
}
