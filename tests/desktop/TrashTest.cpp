// The trash across file systems: tmpfs mounts stand for a second disk (and a
// full one); trash-list (trash-cli) reads the trashes back as a desktop would.

#include "desktop/Trash.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "support/TmpfsMount.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // XDG_DATA_HOME pointed at a folder for one test: the home trash lives there.
    struct DataHome
    {
        explicit DataHome (const juce::File& folder)
        {
            const char* old = std::getenv ("XDG_DATA_HOME");
            had = old != nullptr;
            previous = had ? old : "";
            ::setenv ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
        }
        ~DataHome()
        {
            if (had)
                ::setenv ("XDG_DATA_HOME", previous.c_str(), 1);
            else
                ::unsetenv ("XDG_DATA_HOME");
        }
        bool had = false;
        std::string previous;
    };

    // Writes a file, making its folders first.
    bool write (const juce::File& file, const void* data, size_t size)
    {
        return file.getParentDirectory().createDirectory().wasOk() && file.replaceWithData (data, size);
    }

    bool write (const juce::File& file, const juce::String& text)
    {
        return write (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    juce::String uid() { return juce::String ((int) ::getuid()); }

    // The original paths trash-list reports under a folder, sorted.
    juce::StringArray listedUnder (const juce::File& folder)
    {
        int code = -1;
        const auto out = TestTools::run ({ "trash-list" }, &code);
        EXPECT_EQ (code, 0) << out;
        juce::StringArray found;
        for (const auto& line : juce::StringArray::fromLines (out))
        {
            const auto path = line.fromFirstOccurrenceOf (" ", false, false).fromFirstOccurrenceOf (" ", false, false);
            if (path.startsWith (folder.getFullPathName() + "/"))
                found.add (path);
        }
        found.sort (false);
        return found;
    }

    juce::String infoPath (const juce::File& info)
    {
        for (const auto& line : juce::StringArray::fromLines (info.loadFileAsString()))
            if (line.startsWith ("Path="))
                return line.substring (5);
        return {};
    }

    int entries (const juce::File& folder)
    {
        return folder.isDirectory() ? folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles) : 0;
    }
}

// An item on another disk goes to that disk's own trash: ".Trash/<uid>"
// when ".Trash" is a sticky folder, else ".Trash-<uid>", made when missing.
// The home trash stays empty; the record's path is relative to the disk.
TEST (TrashAcrossDisks, AnotherDiskUsesItsOwnTrash)
{
    struct Case
    {
        const char* label;
        int sharedMode;        // mode of a ".Trash" folder made first, 0 for none
        bool folder;           // trash a folder instead of a file
        const char* trashDir;  // where the item lands, "<uid>" replaced
    };
    const Case cases[] = {
        { "file, no shared trash", 0, false, ".Trash-<uid>" },
        { "folder, no shared trash", 0, true, ".Trash-<uid>" },
        { "sticky shared trash", 01777, false, ".Trash/<uid>" },
        { "shared trash without the sticky bit", 0777, false, ".Trash-<uid>" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        TmpfsMount disk;
        if (! disk.mounted)
            GTEST_SKIP() << disk.skipReason();
        TempFolder home;
        DataHome dataHome (home.folder);
        if (c.sharedMode != 0)
        {
            ASSERT_TRUE ((disk / ".Trash").createDirectory().wasOk());
            ASSERT_EQ (::chmod ((disk / ".Trash").getFullPathName().toRawUTF8(), (mode_t) c.sharedMode), 0);
        }
        const auto item = disk / (c.folder ? "Patches/Old pads" : "Patches/Take one.txt");
        if (c.folder)
        {
            ASSERT_TRUE (write (item.getChildFile ("kick.ovxpatch"), "kick"));
            ASSERT_TRUE (item.getChildFile ("Deep/snare.ovxpatch").create().wasOk());
        }
        else
        {
            ASSERT_TRUE (write (item, "take"));
        }

        ASSERT_TRUE (Trash::moveToTrash (item));
        EXPECT_FALSE (item.exists());
        const auto trash = disk / juce::String (c.trashDir).replace ("<uid>", uid());
        const auto moved = trash.getChildFile ("files").getChildFile (item.getFileName());
        EXPECT_TRUE (moved.exists());
        if (c.folder)
            EXPECT_TRUE (moved.getChildFile ("Deep/snare.ovxpatch").existsAsFile());
        const auto info = trash.getChildFile ("info").getChildFile (item.getFileName() + ".trashinfo");
        EXPECT_EQ (infoPath (info), juce::String ("Patches/") + (c.folder ? "Old%20pads" : "Take%20one.txt"));
        EXPECT_TRUE (info.loadFileAsString().contains ("DeletionDate="));
        struct stat st {};
        ASSERT_EQ (::stat (trash.getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_EQ (st.st_mode & 0777, (mode_t) 0700);
        EXPECT_EQ (entries (home / "Trash/files"), 0) << "nothing was copied home";
        EXPECT_EQ (listedUnder (disk.folder()), juce::StringArray { item.getFullPathName() });
    }
}

// Two items of one name take two names in the disk's trash.
TEST (TrashAcrossDisks, NamesDoNotCollide)
{
    TmpfsMount disk;
    if (! disk.mounted)
        GTEST_SKIP() << disk.skipReason();
    TempFolder home;
    DataHome dataHome (home.folder);
    for (const auto* folder : { "A", "B" })
    {
        ASSERT_TRUE (write ((disk / folder).getChildFile ("a.txt"), folder));
        ASSERT_TRUE (Trash::moveToTrash ((disk / folder).getChildFile ("a.txt")));
    }
    const auto files = disk / (".Trash-" + uid() + "/files");
    EXPECT_EQ (files.getChildFile ("a.txt").loadFileAsString(), "A");
    EXPECT_EQ (files.getChildFile ("a.txt.2").loadFileAsString(), "B");
    EXPECT_EQ (listedUnder (disk.folder()), (juce::StringArray { (disk / "A/a.txt").getFullPathName(),
                                                                 (disk / "B/a.txt").getFullPathName() }));
}

// When the disk's trash cannot be made, the item is copied into the home
// trash whole (links as links) and only then removed from the disk.
TEST (TrashAcrossDisks, ABlockedDiskTrashCopiesHomeThenRemoves)
{
    TmpfsMount disk;
    if (! disk.mounted)
        GTEST_SKIP() << disk.skipReason();
    TempFolder home;
    DataHome dataHome (home.folder);
    ASSERT_TRUE ((disk / (".Trash-" + uid())).replaceWithText ("not a folder"));
    const auto item = disk / "Old pads";
    juce::MemoryBlock bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.append (&i, 1);
    ASSERT_TRUE (write (item.getChildFile ("kick.wav"), bytes.getData(), bytes.getSize()));
    ASSERT_TRUE (write (item.getChildFile ("Deep/snare.ovxpatch"), "snare"));
    ASSERT_EQ (::symlink ("kick.wav", item.getChildFile ("link.wav").getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (Trash::moveToTrash (item));
    EXPECT_FALSE (item.exists());
    const auto copy = home / "Trash/files/Old pads";
    juce::MemoryBlock copied;
    ASSERT_TRUE (copy.getChildFile ("kick.wav").loadFileAsData (copied));
    EXPECT_TRUE (copied == bytes);
    EXPECT_EQ (copy.getChildFile ("Deep/snare.ovxpatch").loadFileAsString(), "snare");
    EXPECT_TRUE (copy.getChildFile ("link.wav").isSymbolicLink());
    EXPECT_EQ (copy.getChildFile ("link.wav").getLinkedTarget(), copy.getChildFile ("kick.wav"));
    EXPECT_EQ (infoPath (home / "Trash/info/Old pads.trashinfo"), item.getFullPathName().replace (" ", "%20"));
    EXPECT_EQ (listedUnder (disk.folder()), juce::StringArray { item.getFullPathName() });
}

// Nothing is removed unless its copy is complete: a home trash too small
// for the item, or an entry that cannot be copied, leaves the item as it
// was and no part of it in the trash.
TEST (TrashAcrossDisks, NothingIsRemovedWithoutAWholeCopy)
{
    struct Case
    {
        const char* label;
        bool fifo;   // a named pipe inside the folder (no copy of it is made)
    };
    for (const auto& c : { Case { "home trash full", false }, Case { "uncopyable entry", true } })
    {
        SCOPED_TRACE (c.label);
        TmpfsMount disk, small ("64k");
        if (! disk.mounted || ! small.mounted)
            GTEST_SKIP() << disk.skipReason();
        DataHome dataHome (small.folder());
        ASSERT_TRUE ((disk / (".Trash-" + uid())).replaceWithText ("not a folder"));
        const auto item = disk / "Pads";
        juce::MemoryBlock big (c.fifo ? 1000 : 1 << 20, true);
        ASSERT_TRUE (write (item.getChildFile ("a.wav"), big.getData(), big.getSize()));
        ASSERT_TRUE (write (item.getChildFile ("b.txt"), "b"));
        if (c.fifo)
            ASSERT_EQ (::mkfifo (item.getChildFile ("pipe").getFullPathName().toRawUTF8(), 0600), 0);

        EXPECT_FALSE (Trash::moveToTrash (item));
        EXPECT_EQ (item.getChildFile ("a.wav").getSize(), (juce::int64) big.getSize());
        EXPECT_TRUE (item.getChildFile ("b.txt").existsAsFile());
        EXPECT_EQ (entries (small / "Trash/files"), 0);
        EXPECT_EQ (entries (small / "Trash/info"), 0);
    }
}
