#include "base/SaveFailures.h"
#include "clips/ClipList.h"
#include "support/AudioTestTools.h"
#include "support/CapturingLogger.h"
#include "support/TestClips.h"

#include <gtest/gtest.h>
#include <algorithm>

using namespace TestTools;

namespace
{
    Clip clipWithAudio (const juce::String& id) { return TestTools::toneClip (id, 800, 8000.0, 220.0); }

    // Two copies of the program on one data folder: each has its own clips
    // in memory and its own knowledge of the list file.
    struct Copy
    {
        std::vector<Clip> clips;
        ClipListMerge::State known;

        Clip& clip (const juce::String& id)
        {
            for (auto& c : clips)
                if (c.id == id)
                    return c;
            ADD_FAILURE() << "no clip " << id;
            return clips.front();
        }

        void rename (const juce::String& id, const juce::String& name)
        {
            clip (id).name = name;
            clip (id).nameEdited = true;
        }

        // As the program takes a clip out: its audio is let go of.
        void remove (const juce::String& id)
        {
            for (const auto& c : clips)
                if (c.id == id)
                    ReleasedAudio::release (c.sessionFile);
            clips.erase (std::remove_if (clips.begin(), clips.end(), [&] (const Clip& c) { return c.id == id; }), clips.end());
        }

        bool save() { return ClipListFile::save (clips, known); }
    };

    struct TwoCopies : ::testing::Test
    {
        TempFolder temp;
        juce::AudioFormatManager formats;
        ClipListFile::Hooks hooks;

        TwoCopies()
        {
            formats.registerBasicFormats();
            hooks.loadAudio = [this] (Clip& c, const juce::File& f) { return ClipListFile::loadClipAudio (formats, c, f); };
            std::vector<Clip> seed;
            for (auto* id : { "c1", "c2", "c3", "c4" })
                seed.push_back (clipWithAudio (id));
            ClipListMerge::State seeding;
            EXPECT_TRUE (ClipListFile::save (seed, seeding));
        }

        Copy start()
        {
            Copy copy;
            const auto result = ClipListFile::load (copy.clips, hooks, copy.known);
            if (result.saveNeeded)
                copy.save();
            return copy;
        }

        juce::String stored (const juce::String& filter)
        {
            return shell ("jq -c '" + filter + "' " + quoted (temp / "clip-list.json")).trim();
        }
    };
}

// Clip 1 renamed in one copy and clip 2 in the other, both closed in either
// order: both renames are kept. So are a clip one copy added, a clip one
// removed and the other did not touch stays removed, and a clip one removed
// while the other changed it keeps the change.
TEST_F (TwoCopies, SavesMergeByClipId)
{
    for (const bool firstClosesFirst : { true, false })
    {
        SCOPED_TRACE (firstClosesFirst ? "first copy closes first" : "second copy closes first");
        // A fresh folder: audio the last pass left would come back as clips the list lost.
        MainHelpers::sessionClipsFolder().deleteRecursively();
        ReleasedAudio::recordFile().deleteFile();
        std::vector<Clip> seed;
        for (auto* id : { "c1", "c2", "c3", "c4" })
            seed.push_back (clipWithAudio (id));
        ClipListMerge::State seeding;
        ASSERT_TRUE (ClipListFile::save (seed, seeding));

        auto a = start();
        auto b = start();
        ASSERT_EQ (a.clips.size(), 4u);
        ASSERT_EQ (b.clips.size(), 4u);

        a.rename ("c1", "Renamed in A");
        ASSERT_TRUE (a.save());
        b.rename ("c2", "Renamed in B");
        ASSERT_TRUE (b.save());

        a.clips.insert (a.clips.begin(), clipWithAudio ("new"));
        ASSERT_TRUE (a.save());
        b.remove ("c3");
        ASSERT_TRUE (b.save());
        a.remove ("c4");
        ASSERT_TRUE (a.save());
        b.rename ("c4", "Kept by B");
        ASSERT_TRUE (b.save());

        // Closing saves the list once more in each copy.
        auto& first = firstClosesFirst ? a : b;
        auto& second = firstClosesFirst ? b : a;
        ASSERT_TRUE (first.save());
        ASSERT_TRUE (second.save());

        EXPECT_EQ (stored ("[.clips[] | .id + \"=\" + .name]"),
                   "[\"new=Clip new\",\"c1=Renamed in A\",\"c2=Renamed in B\",\"c4=Kept by B\"]");

        // What the file holds now loads whole in a third copy.
        auto c = start();
        EXPECT_EQ (c.clips.size(), 4u);
    }
}

// One copy alone: a clip it removes stays removed, entries it could not
// load are dropped at the next save, and a list another program replaced
// with something that is no list is written over with this copy's clips.
TEST_F (TwoCopies, OneCopyAloneWritesWhatItHolds)
{
    auto a = start();
    a.remove ("c2");
    ASSERT_TRUE (a.save());
    ASSERT_TRUE (a.save());
    EXPECT_EQ (stored ("[.clips[].id]"), "[\"c1\",\"c3\",\"c4\"]");

    (temp / "clip-list.json").replaceWithText ("not a list");
    a.rename ("c1", "again");
    ASSERT_TRUE (a.save());
    EXPECT_EQ (stored ("[.clips[].id]"), "[\"c1\",\"c3\",\"c4\"]");

    // An entry whose audio is gone is not loaded and leaves the list.
    MainHelpers::sessionClipsFolder().getChildFile (MainHelpers::sessionWavName ("c3")).deleteFile();
    auto b = start();
    EXPECT_EQ (b.clips.size(), 2u);
    EXPECT_EQ (stored ("[.clips[].id]"), "[\"c1\",\"c4\"]");
}

// A list that cannot be stored (a folder stands where its temporary file
// goes) says so once in the log with the system's reason, keeps the file as
// it was, and is said again after a save that worked.
TEST_F (TwoCopies, AFailedSaveIsLoggedOnceWithItsReason)
{
    auto a = start();
    const auto before = (temp / "clip-list.json").loadFileAsString();
    const auto blocker = temp / "clip-list.json.tmp";
    ASSERT_TRUE (blocker.createDirectory());

    CapturingLogger log;
    a.rename ("c1", "lost?");
    EXPECT_FALSE (a.save());
    EXPECT_FALSE (a.save());
    EXPECT_EQ (log.count ("  ERROR  Could not save the clip list: Is a directory."), 1) << log.lines.joinIntoString ("\n");
    EXPECT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (SaveFailures::isFailing (SaveFailures::clipList));
    EXPECT_EQ ((temp / "clip-list.json").loadFileAsString(), before);

    ASSERT_TRUE (blocker.deleteRecursively());
    EXPECT_TRUE (a.save());
    EXPECT_FALSE (SaveFailures::isFailing (SaveFailures::clipList));
    EXPECT_EQ (stored (".clips[0].name"), "\"lost?\"");
    ASSERT_TRUE (blocker.createDirectory());
    EXPECT_FALSE (a.save());
    EXPECT_EQ (log.count ("Could not save the clip list"), 2);
}
