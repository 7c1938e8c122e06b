#include "app/MainComponent.h"
#include "clips/ClipList.h"
#include "support/AudioTestTools.h"
#include "support/PreviewStart.h"
#include "support/TestClips.h"

#include <gtest/gtest.h>

using namespace TestTools;

namespace
{
    constexpr double rate = 44100.0;

    // Clip i: a tone of its own pitch, 0.1 s long.
    Clip listedClip (int i)
    {
        return TestTools::toneClip ("c" + juce::String (i), 4410, rate, 200.0 + 100.0 * i);
    }

    juce::String jq (const juce::File& file, const juce::String& filter)
    {
        return shell ("jq -c '" + filter + "' " + quoted (file)).trim();
    }

    // "same" when the WAV holds these samples on its first channel, the
    // first and last `edge` samples left out.
    juce::String compareWav (const juce::File& wav, const juce::AudioBuffer<float>& samples, int edge = 0)
    {
        juce::String text;
        for (int i = 0; i < samples.getNumSamples(); ++i)
            text << juce::String (samples.getSample (0, i), 9) << "\n";
        const auto expected = juce::File::createTempFile (".txt");
        expected.replaceWithText (text);
        const auto result = run ({ "/usr/bin/python3", "-c",
                                   "import sys, numpy as np, scipy.io.wavfile as w\n"
                                   "x = w.read(sys.argv[1])[1].astype(np.float64)\n"
                                   "x = x if x.ndim == 1 else x[:, 0]\n"
                                   "e = np.loadtxt(sys.argv[2])\n"
                                   "k = int(sys.argv[3]); n = len(e)\n"
                                   "same = x.shape == e.shape and np.max(np.abs(x[k:n - k] - e[k:n - k])) < 1e-6\n"
                                   "print('same' if same else 'differ %s %s' % (x.shape, e.shape))",
                                   wav.getFullPathName(), expected.getFullPathName(), juce::String (edge) });
        expected.deleteFile();
        return result.trim();
    }

    juce::StringArray listedIds (const MainComponent& main)
    {
        juce::StringArray ids;
        for (const auto& clip : main.clips)
            ids.add (clip.id);
        return ids;
    }
}

// Remove and Clear list are one step each; undo puts every clip back with
// its audio, edits, tags, row and selection, and the list file with it; the
// restored clip plays its own samples; redo takes the clips out again and
// their session WAVs go only at close.
TEST (ClipRemovalUndo, RemoveAndClearComeBackWithEverythingAndTheirAudioGoesAtClose)
{
    TempFolder temp;
    auto main = std::make_unique<MainComponent>();
    for (int i = 0; i < 5; ++i)
        main->insertClip (i, listedClip (i));
    auto& edited = main->clips[3];
    edited.bpm = 128.0;
    edited.bpmEdited = true;
    edited.eqOn = false;
    edited.name = "Snare";
    edited.fileTags.push_back ({ "Artist", "Someone" });
    ASSERT_TRUE (main->saveClipList());
    std::vector<juce::File> sessions;
    for (const auto& clip : main->clips)
    {
        ASSERT_TRUE (clip.sessionFile.existsAsFile());
        sessions.push_back (clip.sessionFile);
    }
    const auto samples3 = main->clips[3].audio;
    main->selectClipRow (1);
    main->addClipRowToSelection (3);

    main->removeClips ({ "c1", "c3", "c4" });
    EXPECT_EQ (listedIds (*main), juce::StringArray ({ "c0", "c2" }));
    main->clearClipList();
    EXPECT_TRUE (main->clips.empty());
    for (const auto& file : sessions)
        EXPECT_TRUE (file.existsAsFile()) << file.getFileName();

    EXPECT_TRUE (main->undo());
    EXPECT_EQ (main->getLastStatusText(), "Undid Clear list.");
    EXPECT_EQ (listedIds (*main), juce::StringArray ({ "c0", "c2" }));
    EXPECT_TRUE (main->undo());
    EXPECT_EQ (main->getLastStatusText(), "Undid the removal of 3 clips.");
    ASSERT_EQ (listedIds (*main), juce::StringArray ({ "c0", "c1", "c2", "c3", "c4" }));
    const auto& back = main->clips[3];
    EXPECT_EQ (back.name, "Snare");
    EXPECT_EQ (back.bpm, 128.0);
    EXPECT_FALSE (back.eqOn);
    ASSERT_EQ (back.fileTags.size(), 1u);
    EXPECT_EQ (back.audio, samples3);
    EXPECT_EQ (main->selectedClipIds(), juce::StringArray ({ "c1", "c3" }));
    EXPECT_EQ (main->selectedClipId, "c3");

    // The list file holds them again, their session WAVs with their samples.
    EXPECT_EQ (jq (temp / "clip-list.json", "[.clips[].id]"), R"(["c0","c1","c2","c3","c4"])");
    EXPECT_EQ (compareWav (back.sessionFile, *samples3), "same");

    // The restored clip plays its own samples.
    main->previewDeviceRateOverride = rate;
    main->playClip (3, true, 0.0);
    ASSERT_TRUE (waitForPreview (*main));
    ASSERT_EQ (main->playingRow, 3);
    // (The preview ramps the first and last 1.5 ms against clicks.)
    EXPECT_EQ (compareWav (main->previewFileLocation(), *samples3, 100), "same");
    main->stopPlayback();

    EXPECT_TRUE (main->redo());
    EXPECT_EQ (main->getLastStatusText(), "Redid the removal of 3 clips.");
    EXPECT_EQ (listedIds (*main), juce::StringArray ({ "c0", "c2" }));
    EXPECT_EQ (jq (temp / "clip-list.json", "[.clips[].id]"), R"(["c0","c2"])");
    EXPECT_TRUE (main->editHistory.canRedo());   // the Clear list step stays
    for (const auto& file : sessions)
        EXPECT_TRUE (file.existsAsFile()) << file.getFileName();

    main.reset();
    for (int i : { 1, 3, 4 })
        EXPECT_FALSE (sessions[(size_t) i].existsAsFile()) << i;
    for (int i : { 0, 2 })
        EXPECT_TRUE (sessions[(size_t) i].existsAsFile()) << i;
}

// The session WAV of a removed clip goes when its step falls out of the
// fifty; a step dropped while its clips are listed again deletes nothing.
TEST (ClipRemovalUndo, AStepLeavingTheHistoryLetsItsAudioGo)
{
    TempFolder temp;
    MainComponent main;
    for (int i = 0; i < 2; ++i)
        main.insertClip (i, listedClip (i));
    ASSERT_TRUE (main.saveClipList());
    const auto session0 = main.clips[0].sessionFile, session1 = main.clips[1].sessionFile;

    main.removeClips ({ "c1" });
    ASSERT_TRUE (main.undo());
    main.pushHistory (HistoryEntry {});   // the redo step of the removal goes
    EXPECT_TRUE (session1.existsAsFile());

    main.removeClips ({ "c0" });
    for (int i = 1; i < EditHistory::maxSteps; ++i)
        main.pushHistory (HistoryEntry {});
    EXPECT_TRUE (session0.existsAsFile());
    main.pushHistory (HistoryEntry {});
    EXPECT_FALSE (session0.existsAsFile());
    EXPECT_TRUE (session1.existsAsFile());
}

// Another copy of the program on the same data folder keeps an undone
// removal in the list file and does not bring back a removed clip.
TEST (ClipRemovalUndo, AnotherCopySavingFollowsRemovalUndoAndRedo)
{
    TempFolder temp;
    MainComponent main;
    for (int i = 0; i < 3; ++i)
        main.insertClip (i, listedClip (i));
    ASSERT_TRUE (main.saveClipList());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    ClipListFile::Hooks hooks;
    hooks.loadAudio = [&formats] (Clip& c, const juce::File& f) { return ClipListFile::loadClipAudio (formats, c, f); };
    std::vector<Clip> other;
    ClipListMerge::State otherKnows;
    ASSERT_EQ (ClipListFile::load (other, hooks, otherKnows).loaded, 3);

    const auto ids = [&] { return jq (temp / "clip-list.json", "[.clips[].id]"); };
    main.removeClips ({ "c1" });
    ASSERT_TRUE (ClipListFile::save (other, otherKnows));
    EXPECT_EQ (ids(), R"(["c0","c2"])");
    ASSERT_TRUE (main.undo());
    ASSERT_TRUE (ClipListFile::save (other, otherKnows));
    EXPECT_EQ (ids(), R"(["c0","c1","c2"])");
    ASSERT_TRUE (main.redo());
    ASSERT_TRUE (ClipListFile::save (other, otherKnows));
    EXPECT_EQ (ids(), R"(["c0","c2"])");
}

// An edit still open on a clip that is removed becomes the step before the
// removal: undo brings the clip back as it was removed, then takes back the
// edit.
TEST (ClipRemovalUndo, AnOpenEditOfARemovedClipIsTheStepBefore)
{
    TempFolder temp;
    MainComponent main;
    main.insertClip (0, listedClip (0));
    main.beginClipEditStep (main.clips[0]);
    main.clips[0].pitch = 7;
    main.removeClips ({ "c0" });

    ASSERT_TRUE (main.undo());
    EXPECT_EQ (main.getLastStatusText(), "Undid the removal of Clip c0.");
    ASSERT_EQ (main.clips.size(), 1u);
    EXPECT_EQ (main.clips[0].pitch, 7);
    ASSERT_TRUE (main.undo());
    EXPECT_EQ (main.clips[0].pitch, 0);
    EXPECT_EQ (main.getLastStatusText(), "Undid the change to Clip c0.");
}
