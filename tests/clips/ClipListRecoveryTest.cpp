#include "clips/ClipList.h"
#include "support/AudioTestTools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace TestTools;

namespace
{
    Clip toneClip (const juce::String& id, const juce::String& name, int samples)
    {
        Clip c;
        c.id = id;
        c.name = name;
        c.sampleRate = 8000;
        c.channels = 1;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (sine (1, samples, 8000, 220));
        return c;
    }

    // Writes the text as it stands (an empty text leaves an empty file).
    void writeRawList (const juce::File& f, const juce::String& text)
    {
        f.deleteFile();
        juce::FileOutputStream out (f);
        out.writeText (text, false, false, nullptr);
    }

    juce::MemoryBlock savedListBytes (const juce::File& f)
    {
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        return b;
    }

    ino_t listInode (const juce::File& f)
    {
        struct stat st {};
        return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? st.st_ino : 0;
    }

    struct ListRecovery : ::testing::Test
    {
        TempFolder temp;
        juce::AudioFormatManager formats;
        ClipListFile::Hooks hooks;

        ListRecovery()
        {
            formats.registerBasicFormats();
            hooks.loadAudio = [this] (Clip& c, const juce::File& f) { return ClipListFile::loadClipAudio (formats, c, f); };
        }

        // The files of whichever folder is the data folder now.
        static juce::File list() { return ClipListFile::listFile(); }
        static juce::File previous() { return ClipListFile::previousFileOf (list()); }

        // A start: the list read with what a new process knows, then the save
        // the load asks for.
        std::vector<Clip> start (ClipListFile::LoadResult* outcome = nullptr)
        {
            std::vector<Clip> clips;
            ClipListMerge::State known;
            const auto result = ClipListFile::load (clips, hooks, known);
            if (result.saveNeeded)
                ClipListFile::save (clips, known);
            if (outcome != nullptr)
                *outcome = result;
            return clips;
        }
    };
}

// Each save keeps the list it replaces as "clip-list.json.prev": the same
// file under a second name, never a second write; a list that does not read
// is never kept in place of a good one.
TEST_F (ListRecovery, EachSaveKeepsTheListItReplaces)
{
    ClipListMerge::State known;
    std::vector<Clip> clips { toneClip ("in-1", "Kick", 400) };
    ASSERT_TRUE (ClipListFile::save (clips, known));
    EXPECT_FALSE (previous().exists());
    const auto firstText = savedListBytes (list());
    const auto firstInode = listInode (list());

    clips.push_back (toneClip ("in-2", "Snare", 400));
    ASSERT_TRUE (ClipListFile::save (clips, known));
    EXPECT_EQ (savedListBytes (previous()), firstText);
    EXPECT_EQ (listInode (previous()), firstInode);
    EXPECT_NE (listInode (list()), firstInode);

    // Garbled from outside while the program runs: the next save replaces
    // it, and the good previous copy stays.
    writeRawList (list(), "{\"version\": 2, \"cl");
    clips.push_back (toneClip ("in-3", "Pad", 400));
    ASSERT_TRUE (ClipListFile::save (clips, known));
    EXPECT_EQ (savedListBytes (previous()), firstText);
    EXPECT_EQ (shell ("jq -c '[.clips[].id]' " + quoted (list())).trim(), "[\"in-1\",\"in-2\",\"in-3\"]");
}

// A list cut short anywhere gives every clip back at the next start: those
// of the previous copy with all they had, a clip added since from its audio
// file; with the previous copy damaged too, every clip from its audio file.
TEST_F (ListRecovery, CutListBringsEveryClipBack)
{
    struct Case
    {
        const char* name;
        const char* cutAt;   // "header", "entry" (inside "Snare"'s entry), "last" (the closing brace), "empty"
        bool previousCut;
        const char* told;
    };
    const Case cases[] = {
        { "cut in the header", "header", false,
          "The clip list was damaged. 2 clips were restored from the last good copy and 1 rebuilt from its audio file; "
          "the damaged file is clip-list.json.bad." },
        { "cut inside an entry", "entry", false,
          "The clip list was damaged. 2 clips were restored from the last good copy and 1 rebuilt from its audio file; "
          "the damaged file is clip-list.json.bad." },
        { "closing brace missing", "last", false,
          "The clip list was damaged. 2 clips were restored from the last good copy and 1 rebuilt from its audio file; "
          "the damaged file is clip-list.json.bad." },
        { "emptied", "empty", false,
          "The clip list was damaged. 2 clips were restored from the last good copy and 1 rebuilt from its audio file; "
          "the damaged file is clip-list.json.bad." },
        { "both copies cut", "entry", true,
          "The clip list was damaged. 3 clips were rebuilt from their audio files; the damaged file is clip-list.json.bad." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const TempFolder data;
        ClipListMerge::State known;
        std::vector<Clip> clips { toneClip ("in-1", "Kick", 400), toneClip ("in-2", "Snare", 600) };
        ASSERT_TRUE (ClipListFile::save (clips, known));
        clips.insert (clips.begin(), toneClip ("in-3", "Pad", 800));   // a new clip comes in at the top
        ASSERT_TRUE (ClipListFile::save (clips, known));

        const auto text = list().loadFileAsString();
        const auto cutAt = juce::String (c.cutAt);
        const int at = cutAt == "header" ? 10 : cutAt == "entry" ? text.indexOf ("\"Snare\"") + 3
                     : cutAt == "last"   ? text.lastIndexOfChar ('}') : 0;
        ASSERT_GT (at, cutAt == "empty" ? -1 : 0);
        const auto cut = text.substring (0, at);
        writeRawList (list(), cut);
        if (c.previousCut)
            writeRawList (previous(), previous().loadFileAsString().dropLastCharacters (40));

        ClipListFile::LoadResult result;
        const auto back = start (&result);
        EXPECT_EQ (ClipListFile::recoveryMessage (result), c.told);
        EXPECT_EQ ((data / "clip-list.json.bad").loadFileAsString(), cut);
        ASSERT_EQ (back.size(), 3u);

        std::map<juce::String, const Clip*> byId;
        for (const auto& clip : back)
            byId[clip.id] = &clip;
        const std::pair<const char*, int> lengths[] { { "in-1", 400 }, { "in-2", 600 }, { "in-3", 800 } };
        for (const auto& [id, samples] : lengths)
        {
            ASSERT_EQ (byId.count (id), 1u) << id;
            EXPECT_EQ (byId[id]->numSamples(), samples) << id;
            EXPECT_EQ (byId[id]->sampleRate, 8000.0) << id;
            EXPECT_EQ (byId[id]->cropEnd, samples) << id;
            EXPECT_EQ (byId[id]->sessionFile, MainHelpers::sessionClipsFolder().getChildFile (MainHelpers::sessionWavName (id)));
        }
        EXPECT_EQ (byId["in-3"]->name, "in-3");
        if (! c.previousCut)
        {
            EXPECT_EQ (back[0].id, "in-3");
            EXPECT_EQ (byId["in-1"]->name, "Kick");
            EXPECT_EQ (byId["in-2"]->name, "Snare");
        }

        // The mended list is on disk: the next start reads it as it is.
        EXPECT_EQ (shell ("jq -c '[.clips[].id] | sort' " + quoted (list())).trim(), "[\"in-1\",\"in-2\",\"in-3\"]");
        ClipListFile::LoadResult again;
        EXPECT_EQ (start (&again).size(), 3u);
        EXPECT_FALSE (again.damaged);
    }
}
