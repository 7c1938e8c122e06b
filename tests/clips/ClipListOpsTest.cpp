/*
 * Checks copy naming and wave peaks as plain functions, then drives a whole MainComponent through
 * duplicating, removing, clearing and exporting clips. The component tests fill a list in memory,
 * run a command and compare the clips, the playing row and the status text with what is expected.
 * Where a test looks at the disk, it saves the list first, so that the clips have session files to
 * compare. Steps within a test build on each other: later checks count on the rows, names and
 * statuses that earlier ones left.
 */
#include "app/MainComponent.h"
#include "browser/PageCaptureHelpers.h"
#include "clips/ClipListOps.h"
#include "support/AudioTestTools.h"

#include <gtest/gtest.h>

using namespace TestTools;

namespace
{
    // Gives a clip the export and duplicate tests can spoil in one place: they change the status
    // or take the samples away to get a refusal. The default 800 samples at 8000 Hz last 0.1
    // seconds.
    Clip clipNamed (const juce::String& id, const juce::String& name, int samples = 800)
    {
        Clip c;
        c.id = id;
        c.name = name;
        c.sampleRate = 8000;
        c.channels = 2;
        c.status = "ready";
        c.audio = std::make_shared<juce::AudioBuffer<float>> (sine (2, samples, 8000, 300, 0.5f));
        return c;
    }

    // The filter goes to jq as an argument of its own. With -c the answer is one line of JSON, so
    // an expected string keeps its quotes, as in "\"Take 2025\"".
    juce::String jq (const juce::File& file, const juce::String& filter)
    {
        return run ({ "jq", "-c", filter, file.getFullPathName() }).trim();
    }
}

TEST (ClipListOps, CopyNamesTakeTheNextFreeNumber)
{
    // The last row's twenty nines do not fit a 64-bit integer. The name must still come out with a
    // definite number, even though nothing is listed that it could clash with.
    struct Case { const char* name; juce::StringArray listed; const char* expected; } cases[] = {
        { "Kick", { "Kick" }, "Kick 2" },
        { "Kick 2", { "Kick 2" }, "Kick 3" },
        { "Kick 7", { "Kick 7", "Kick 8" }, "Kick 9" },
        { "Kick 1", { "Kick 1" }, "Kick 2" },
        { "", { "" }, "Clip 2" },
        { "Take 2024", { "Take 2024" }, "Take 2025" },
        { "Kick", { "Kick", "kick 2" }, "Kick 2" },   // case counts
        { "7", { "7" }, "7 2" },                        // a lone number is the name itself
        { "Kick ", { "Kick " }, "Kick  2" },            // nothing after the space: no number
        { "Loop 99999999999999999999", {}, "Loop 1000000000000000" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (MainHelpers::duplicateName (c.name, c.listed), c.expected);
    }
    juce::StringArray full { "Pad" };
    // Takes the numbers 2 to 1001. With these thousand gone the search gives up counting and falls
    // back to "copy".
    for (int n = 2; n < 1002; ++n)
        full.add ("Pad " + juce::String (n));
    EXPECT_EQ (MainHelpers::duplicateName ("Pad", full), "Pad copy");
}

TEST (ClipListOps, PeaksTakeEachSegmentsLoudestSampleOverAllChannels)
{
    // Shorter than 480 samples: every segment still holds one sample.
    juce::AudioBuffer<float> buffer (2, 240);
    // A new AudioBuffer of this kind does not zero its samples, and the silent segment checked
    // below needs zeros.
    buffer.clear();
    // With 240 samples over 480 segments, sample i fills segments 2i and 2i + 1: sample 10 shows
    // in 20 and 21, sample 239 in 478 and 479. The negative value tests that the size counts and
    // not the sign, the 3.0 that peaks stop at 1.
    buffer.setSample (1, 10, -0.75f);
    buffer.setSample (0, 239, 3.0f);
    const auto peaks = MainHelpers::wavePeaks (buffer, 480);
    ASSERT_EQ (peaks.size(), 480u);
    EXPECT_FLOAT_EQ (peaks[20], 0.75f);
    EXPECT_FLOAT_EQ (peaks[21], 0.75f);
    EXPECT_FLOAT_EQ (peaks[479], 1.0f);
    EXPECT_FLOAT_EQ (peaks[0], 0.0f);
    // No samples at all still gives the full number of segments, all zero.
    EXPECT_EQ (MainHelpers::wavePeaks (juce::AudioBuffer<float> (1, 0), 480), std::vector<float> (480, 0.0f));
}

TEST (ClipListOps, DuplicatesFollowTheirSourcesOwnTheirSamplesAndAreSelected)
{
    // Declared before the component, so it is destroyed after it.
    TempFolder temp;
    MainComponent main;
    for (int i = 0; i < 7; ++i)
        main.insertClip (i, clipNamed ("c" + juce::String (i), "Clip " + juce::String (i)));
    main.clips[3].name = "Kick";
    main.clips[4].status = "capturing";
    main.clips[5].name = "Take 2024";
    main.clips[5].savedFile = "/somewhere/Take 2024.wav";
    main.playingRow = 6;
    ASSERT_TRUE (main.saveClipList());

    // The ids come out of list order, with one repeated, one still capturing and one unknown; only
    // c3 and c5 give copies. The copy of c3 lands in row 4 and moves c5 to row 6, so the copy of
    // c5 lands in row 7 and c6 ends in row 8.
    main.duplicateClips ({ "c5", "c3", "c4", "c5", "nobody" });
    ASSERT_EQ (main.clips.size(), 9u);
    EXPECT_EQ (main.clips[4].name, "Kick 2");
    EXPECT_EQ (main.clips[7].name, "Take 2025");
    EXPECT_EQ (main.clips[8].id, "c6");
    // The playing row follows its clip, c6, past the two rows put in above it.
    EXPECT_EQ (main.playingRow, 8);
    const juce::StringArray copies { main.clips[4].id, main.clips[7].id };
    EXPECT_EQ (main.selectedClipIds(), copies);
    EXPECT_EQ (main.getLastStatusText(), "Duplicated 2 clips.");

    const auto& copy = main.clips[7];
    const auto& source = main.clips[6];
    EXPECT_TRUE (copy.id.startsWith ("copy-"));
    const auto uuid = copy.id.fromFirstOccurrenceOf ("copy-", false, false);
    // A dashed UUID: 32 hex digits and 4 dashes.
    EXPECT_EQ (uuid.length(), 36);
    EXPECT_TRUE (uuid.containsOnly ("0123456789abcdef-"));
    EXPECT_TRUE (copy.nameEdited);
    EXPECT_TRUE (copy.savedFile.isEmpty());
    // Compares the pointers, not the samples: a shared buffer would let an edit of one clip change
    // the other.
    EXPECT_NE (copy.audio, source.audio);
    EXPECT_EQ (copy.peaks.size(), 480u);

    // Each copy's session WAV is a file of its own with the same samples.
    ASSERT_TRUE (copy.sessionFile.existsAsFile());
    ASSERT_TRUE (source.sessionFile.existsAsFile());
    EXPECT_NE (copy.sessionFile, source.sessionFile);
    const auto compare = run ({ "/usr/bin/python3", "-c",
                                "import sys, numpy as np, scipy.io.wavfile as w\n"
                                "a = w.read(sys.argv[1])[1]; b = w.read(sys.argv[2])[1]\n"
                                "print('same' if a.shape == b.shape and np.array_equal(a, b) else 'differ')",
                                source.sessionFile.getFullPathName(), copy.sessionFile.getFullPathName() });
    EXPECT_EQ (compare.trim(), "same");
    // Nothing in the test saves after duplicating, so nine entries on disk show that the command
    // stored the list itself.
    EXPECT_EQ (jq (temp / "clip-list.json", ".clips|length"), "9");
    EXPECT_EQ (jq (temp / "clip-list.json", ".clips[7].name"), "\"Take 2025\"");

    // Nothing fit to copy: a capturing clip, one without samples.
    main.clips[0].audio = std::make_shared<juce::AudioBuffer<float>> (2, 0);
    main.duplicateClips ({ "c4", "c0" });
    EXPECT_EQ (main.clips.size(), 9u);
    EXPECT_EQ (main.getLastStatusText(), "Select a clip to duplicate.");
    // "Clip 3" is free because c3 was renamed "Kick" above.
    main.duplicateClips ({ "c1" });
    EXPECT_EQ (main.getLastStatusText(), "Duplicated Clip 3.");   // "Clip 2" is listed
}

TEST (ClipListOps, RemoveAndClearKeepSavedFilesAndTheSessionFilesUndoNeeds)
{
    TempFolder temp;
    MainComponent main;
    for (int i = 0; i < 4; ++i)
        main.insertClip (i, clipNamed ("c" + juce::String (i), "Clip " + juce::String (i)));
    const auto saved = temp / "Clip 1.wav";
    ASSERT_TRUE (saved.replaceWithText ("saved"));
    main.clips[1].savedFile = saved.getFullPathName();
    main.playingRow = 3;
    // Indexing alone makes an entry for c2, which the removal must then drop.
    main.captures["c2"];
    ASSERT_TRUE (main.saveClipList());
    // The paths are copied now because the clips holding them are about to leave the list.
    const auto session1 = main.clips[1].sessionFile, session2 = main.clips[2].sessionFile;
    ASSERT_TRUE (session1.existsAsFile() && session2.existsAsFile());
    main.selectClipRow (2);

    main.removeClips ({ "c1", "c2", "nobody" });
    EXPECT_EQ (main.getLastStatusText(), "Removed 2 clips from the list");
    EXPECT_TRUE (session1.existsAsFile());   // undo can bring them back
    EXPECT_TRUE (session2.existsAsFile());
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_EQ (main.captures.count ("c2"), 0u);
    // Two rows above the playing one went, so 3 becomes 1.
    EXPECT_EQ (main.playingRow, 1);
    EXPECT_TRUE (main.selectedClipIds().isEmpty());
    EXPECT_EQ (jq (temp / "clip-list.json", "[.clips[].id]"), "[\"c0\",\"c3\"]");

    // Ids naming nothing change nothing and say nothing.
    main.setStatus ("before");
    // The status set just before is a marker: had the call written any message, the marker would
    // be gone.
    main.removeClips ({ "nobody" });
    EXPECT_EQ (main.getLastStatusText(), "before");
    main.removeClips ({ "c0" });
    EXPECT_EQ (main.getLastStatusText(), "Removed from the list");

    // Only c3 is left by now, in row 0.
    const auto session3 = main.clips[0].sessionFile;
    main.clearClipList();
    EXPECT_TRUE (main.clips.empty());
    EXPECT_EQ (main.playingRow, -1);
    EXPECT_TRUE (session3.existsAsFile());
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_EQ (jq (temp / "clip-list.json", ".clips|length"), "0");
    EXPECT_EQ (main.getLastStatusText(), "Cleared the list. Saved files are still in the folder.");
    main.setStatus ("after");
    // Clearing a list that is already empty must leave the marker status alone.
    main.clearClipList();
    EXPECT_EQ (main.getLastStatusText(), "after");
}

TEST (ClipListOps, ExportRefusalsNameTheReason)
{
    TempFolder temp;
    MainComponent main;
    // No ids on an empty list reads "No clips to export"; the same call with clips listed asks for
    // a selection, as the first row of the table below shows.
    main.exportClips ({});
    EXPECT_EQ (main.getLastStatusText(), "No clips to export");
    main.exportAllClips();
    EXPECT_EQ (main.getLastStatusText(), "No clips to export");

    main.insertClip (0, clipNamed ("k", "Kick"));
    main.insertClip (1, clipNamed ("e", "Empty"));
    main.clips[0].status = "saving";
    main.clips[1].audio = nullptr;
    // One clip is being saved and the other has no samples. A single busy clip is named, while an
    // unknown id gets the same answer as a clip without audio, and several unfit clips share the
    // plural text.
    struct Case { juce::StringArray ids; const char* expected; } cases[] = {
        { {}, "Select a clip to export" },
        { { "k" }, "Already exporting Kick" },
        { { "e" }, "That clip is not ready to export yet" },
        { { "nobody" }, "That clip is not ready to export yet" },
        { { "k", "e" }, "Those clips are not ready to export yet" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        main.exportClips (c.ids);
        EXPECT_EQ (main.getLastStatusText(), c.expected);
    }
    // A refused export must not touch the status of a clip that is still being saved.
    EXPECT_EQ (main.clips[0].status, "saving");
    main.exportAllClips();
    EXPECT_EQ (main.getLastStatusText(), "No clips are ready to export");
    // The flag must not stay set when no clip could be exported.
    EXPECT_FALSE (main.exportingAll);
}
