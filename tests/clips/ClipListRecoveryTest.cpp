#include "clips/ClipList.h"
#include "clips/WorkFile.h"
#include "support/AudioTestTools.h"
#include "support/CapturingLogger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A list cut short anywhere gives every clip back at the next start: the
// entries it still holds whole, then those of the previous copy with all
// they had, a clip added since from its audio file; with the previous copy
// damaged too, what the cut list holds and the rest from their audio files.
TEST_F (ListRecovery, CutListBringsEveryClipBack)
{
    struct Case
    {
        const char* name;
        const char* cutAt;   // "header", "entry" (inside "Snare"'s entry), "last" (the closing brace), "empty"
        bool previousCut;
        const char* told;
        const char* padName;  // the name in-3 comes back with
    };
    const Case cases[] = {
        { "cut in the header", "header", false,
          "The clip list was damaged. 2 clips were restored from the last good copy and 1 rebuilt from its audio file; "
          "the damaged file is clip-list.json.bad.", "in-3" },
        { "cut inside an entry", "entry", false,
          "The clip list was damaged. 2 clips were read from it and 1 restored from the last good copy; "
          "the damaged file is clip-list.json.bad.", "Pad" },
        { "closing brace missing", "last", false,
          "The clip list was damaged. 3 clips were read from it; the damaged file is clip-list.json.bad.", "Pad" },
        { "emptied", "empty", false,
          "The clip list was damaged. 2 clips were restored from the last good copy and 1 rebuilt from its audio file; "
          "the damaged file is clip-list.json.bad.", "in-3" },
        { "both copies cut", "entry", true,
          "The clip list was damaged. 2 clips were read from it and 1 rebuilt from its audio file; "
          "the damaged file is clip-list.json.bad.", "Pad" },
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
        EXPECT_EQ (byId["in-3"]->name, c.padName);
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

// A list cut short whose previous copy is older than the autosave: the
// entries it still holds whole come back as they were last saved, the rest
// as the autosave holds them (name, quality, crop, flags), in the list's
// order, and none is made again from its audio alone.
TEST_F (ListRecovery, CutListTakesItsWholeEntriesThenTheAutosave)
{
    ClipListMerge::State known;
    std::vector<Clip> clips;
    for (int i = 1; i <= 5; ++i)
    {
        auto clip = toneClip ("in-" + juce::String (i), "Take " + juce::String (i), 800);
        clip.quality = "HQ " + juce::String (i);
        clip.cropStart = 100;
        clip.cropEnd = 300 + i;
        clip.mono = true;
        clips.push_back (std::move (clip));
    }
    std::vector<Clip> firstTwo (clips.begin(), clips.begin() + 2);
    ASSERT_TRUE (ClipListFile::save (firstTwo, known));
    ASSERT_TRUE (ClipListFile::save (clips, known));   // the previous copy holds two clips
    const auto prepared = WorkFile::prepare (clips);
    const auto autosave = list().getSiblingFile ("Autosave.ovx");
    ASSERT_EQ (WorkFile::writeArchiveFile (autosave, prepared.json, prepared.entries, [] { return false; }), "");

    clips[0].name = "Take 1 renamed";
    clips.insert (clips.begin(), toneClip ("in-6", "Take 6", 800));
    ASSERT_TRUE (ClipListFile::save (clips, known));
    ASSERT_TRUE (previous().setLastModificationTime (autosave.getLastModificationTime() - juce::RelativeTime::seconds (2)));
    const auto text = list().loadFileAsString();
    writeRawList (list(), text.substring (0, text.indexOf ("\"Take 2\"")));   // in-6 and in-1 stay whole

    ClipListFile::LoadResult result;
    const auto back = start (&result);
    EXPECT_EQ (ClipListFile::recoveryMessage (result),
               "The clip list was damaged. 2 clips were read from it and 4 restored from the autosave; "
               "the damaged file is clip-list.json.bad.");
    ASSERT_EQ (back.size(), 6u);
    const char* const names[] = { "Take 6", "Take 1 renamed", "Take 2", "Take 3", "Take 4", "Take 5" };
    for (size_t i = 0; i < back.size(); ++i)
    {
        SCOPED_TRACE (names[i]);
        EXPECT_EQ (back[i].name, names[i]);
        EXPECT_EQ (back[i].numSamples(), 800);
        if (i == 0)
            continue;
        EXPECT_EQ (back[i].id, "in-" + juce::String ((int) i));
        EXPECT_EQ (back[i].quality, "HQ " + juce::String ((int) i));
        EXPECT_EQ (back[i].cropStart, 100);
        EXPECT_EQ (back[i].cropEnd, 300 + (int) i);
        EXPECT_TRUE (back[i].mono);
    }
}

// A clip whose session WAV is gone is left out of the list but its entry is
// kept, start after start, until its audio is back; a WAV cut short is named.
TEST_F (ListRecovery, ClipsWithoutAudioAreKeptUntilTheirAudioIsBack)
{
    ClipListMerge::State known;
    std::vector<Clip> clips;
    for (const auto* name : { "Kick", "Snare", "Hat" })
    {
        auto clip = toneClip (juce::String ("in-") + name, name, 800);
        clip.cropEnd = 800;
        clip.quality = juce::String ("HQ ") + name;
        clips.push_back (std::move (clip));
    }
    ASSERT_TRUE (ClipListFile::save (clips, known));
    const auto snareWav = clips[1].sessionFile, hatWav = clips[2].sessionFile;
    const auto putAside = temp / "snare.wav";
    ASSERT_TRUE (snareWav.moveFileTo (putAside));
    ASSERT_EQ (::truncate (hatWav.getFullPathName().toRawUTF8(), hatWav.getSize() - 400 * 4), 0);
    const auto kept = list().getSiblingFile ("clip-list.json.unread");

    ClipListFile::LoadResult result;
    auto back = start (&result);
    ASSERT_EQ (back.size(), 2u);
    EXPECT_EQ (back[1].numSamples(), 400);
    EXPECT_EQ (ClipListFile::lostAudioMessage (result),
               "1 clip could not be read: \"Snare\". Its entry is kept in clip-list.json.unread. "
               "The audio of 1 clip is cut short: \"Hat\".");
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (shell ("jq -c '[.clips[] | .id, .quality]' " + quoted (kept)).trim(), "[\"in-Snare\",\"HQ Snare\"]");
        EXPECT_EQ (shell ("jq -c '[.clips[].id]' " + quoted (list())).trim(), "[\"in-Kick\",\"in-Hat\"]");
        back = start (&result);   // each later start keeps it, and says only that Hat is still cut short
        EXPECT_EQ (back.size(), 2u);
        EXPECT_EQ (ClipListFile::lostAudioMessage (result), "The audio of 1 clip is cut short: \"Hat\".");
    }

    // Audio that comes back is news for the log, not an error.
    ASSERT_TRUE (putAside.moveFileTo (snareWav));
    CapturingLogger log;
    back = start (&result);
    // Only Hat, still cut short, is an error.
    EXPECT_EQ (log.count ("  ERROR  "), log.count ("\"Hat\"")) << log.lines.joinIntoString ("\n");
    EXPECT_EQ (log.count ("Snare\" (in-Snare) could not be read"), 0) << log.lines.joinIntoString ("\n");
    EXPECT_EQ (log.count ("  INFO   1 clip whose audio was missing is back: \"Snare\"."), 1) << log.lines.joinIntoString ("\n");
    ASSERT_EQ (back.size(), 3u);
    EXPECT_EQ (back[2].name, "Snare");
    EXPECT_EQ (back[2].quality, "HQ Snare");
    EXPECT_EQ (ClipListFile::lostAudioMessage (result),
               "The audio of 1 clip is cut short: \"Hat\". 1 clip whose audio was missing is back: \"Snare\".");
    EXPECT_FALSE (kept.exists());
    EXPECT_EQ (shell ("jq -c '[.clips[].id]' " + quoted (list())).trim(), "[\"in-Kick\",\"in-Hat\",\"in-Snare\"]");
}

// A kept file that does not read is set aside, never written over: its whole
// entries stay kept beside those of this start.
TEST_F (ListRecovery, DamagedKeptFileIsSetAsideWithItsWholeEntries)
{
    ClipListMerge::State known;
    std::vector<Clip> clips { toneClip ("in-Kick", "Kick", 800), toneClip ("in-Snare", "Snare", 800) };
    ASSERT_TRUE (ClipListFile::save (clips, known));
    ASSERT_TRUE (clips[1].sessionFile.deleteFile());
    const auto kept = list().getSiblingFile ("clip-list.json.unread");
    const juce::String damaged = "{\"version\": 2, \"clips\": [{\"id\": \"in-Gone\", \"name\": \"Gone\", \"session\": \"gone.wav\"}, "
                                 "{\"id\": \"in-Cut\", \"na";
    writeRawList (kept, damaged);

    auto back = start();
    ASSERT_EQ (back.size(), 1u);
    EXPECT_EQ ((temp / "clip-list.json.unread.bad").loadFileAsString(), damaged);
    EXPECT_EQ (shell ("jq -c '[.clips[].id]' " + quoted (kept)).trim(), "[\"in-Gone\",\"in-Snare\"]");
    EXPECT_EQ (shell ("jq -c '[.clips[].id]' " + quoted (list())).trim(), "[\"in-Kick\"]");
}
