#include "app/MainComponent.h"
#include "browser/PageCaptureHelpers.h"
#include "clips/ClipList.h"
#include "support/AudioTestTools.h"
#include "support/TestClips.h"

#include <gtest/gtest.h>

using namespace TestTools;

namespace
{
    Clip clipWithAudio (const juce::String& id, int samples = 800, float level = 0.5f)
    {
        return TestTools::toneClip (id, samples, 8000.0, 300.0, level);
    }

    // One discrete edit of a clip, as the editing commands make it.
    template <typename Change>
    void edit (MainComponent& main, const juce::String& id, Change change)
    {
        main.commitPendingClipEdit();
        auto& clip = main.clips[(size_t) main.clipIndexById (id)];
        main.beginClipEditStep (clip);
        change (clip);
        main.commitClipEditStep (clip);
    }

    juce::String jq (const juce::File& file, const juce::String& filter)
    {
        return shell ("jq -c '" + filter + "' " + quoted (file)).trim();
    }
}

TEST (ClipHistory, StepsAreRecordedOnlyForRealChangesAndStayWithinFifty)
{
    TempFolder temp;
    MainComponent main;
    main.insertClip (0, clipWithAudio ("a"));
    auto& history = main.editHistory;

    // Each group's tolerance: under it nothing is recorded, over it one step.
    struct Case { const char* what; std::function<void (Clip&)> change; bool recorded; } cases[] = {
        { "EQ point +0.04 Hz", [] (Clip& c) { c.eqPointHz[3] += 0.04f; }, false },
        { "EQ point +0.06 Hz", [] (Clip& c) { c.eqPointHz[3] += 0.06f; }, true },
        { "reverb mix +0.00005", [] (Clip& c) { c.fxReverbMix += 0.00005f; }, false },
        { "limiter threshold +0.02", [] (Clip& c) { c.limitThreshold += 0.02f; }, true },
        { "fxMix exactly", [] (Clip& c) { c.fxMix += 0.00001f; }, true },
        { "a new buffer with equal samples", [] (Clip& c) { c.audio = std::make_shared<juce::AudioBuffer<float>> (*c.audio); }, true },
        { "run-time fields only", [] (Clip& c) { c.status = "saving"; c.peaks.assign (480, 0.1f); }, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int before = history.undoCount();
        edit (main, "a", c.change);
        EXPECT_EQ (history.undoCount(), before + (c.recorded ? 1 : 0));
        EXPECT_FALSE (history.clipEditPending);
    }

    // A clip without an id begins nothing.
    Clip loose;
    main.beginClipEditStep (loose);
    EXPECT_FALSE (history.clipEditPending);

    // A drag is one step: a second begin keeps the first before-image.
    auto& clip = main.clips[0];
    const float start = clip.editVolume;
    main.beginClipEditStep (clip);
    clip.editVolume = 0.8f;
    main.beginClipEditStep (clip);
    clip.editVolume = 0.6f;
    main.commitClipEditStep (clip);
    EXPECT_EQ (history.undoHistory.back().clip.editVolume, start);

    // Fifty-one edits leave fifty steps; the oldest left is the second edit.
    for (int i = 1; i <= 51; ++i)
        edit (main, "a", [i] (Clip& c) { c.pitch = i; });
    ASSERT_EQ (history.undoCount(), 50);
    EXPECT_EQ (history.undoHistory.front().clip.pitch, 1);

    // A new edit after two undos empties the redo list.
    EXPECT_TRUE (main.undo());
    EXPECT_TRUE (main.undo());
    EXPECT_EQ (main.clips[0].pitch, 49);
    EXPECT_EQ (history.redoCount(), 2);
    EXPECT_TRUE (main.redo());
    EXPECT_EQ (main.getLastStatusText(), "Redid the change to Clip a.");
    EXPECT_EQ (main.clips[0].pitch, 50);
    edit (main, "a", [] (Clip& c) { c.fine = 3.0f; });
    EXPECT_EQ (history.redoCount(), 0);
    EXPECT_FALSE (main.redo());
    EXPECT_EQ (main.getLastStatusText(), "Nothing to redo.");
}

TEST (ClipHistory, UndoWritesTheClipBackSavesAndSelectsIt)
{
    TempFolder temp;
    MainComponent main;
    main.insertClip (0, clipWithAudio ("a", 8000));
    main.insertClip (1, clipWithAudio ("b"));
    ASSERT_TRUE (main.saveClipList());
    const auto session = main.clips[0].sessionFile;
    ASSERT_TRUE (session.existsAsFile());
    const auto before = temp / "before.wav";
    ASSERT_TRUE (session.copyFileTo (before));
    const auto oldAudio = main.clips[0].audio;

    // The loop flag and the kind come back together; the list is saved and
    // the clip's row selected.
    edit (main, "a", [] (Clip& c) { c.loop = true; ClipRules::deriveKind (c); });
    // A crop-like change: new, shorter samples and the delivered bytes gone.
    edit (main, "a", [] (Clip& c)
    {
        auto shorter = std::make_shared<juce::AudioBuffer<float>> (1, 4000);
        shorter->copyFrom (0, 0, *c.audio, 0, 2000, 4000);
        c.audio = shorter;
        c.peaks.assign (480, 0.5f);
        c.audioDirty = true;
    });
    ASSERT_TRUE (main.saveClipList());
    main.selectClipRow (1);

    EXPECT_TRUE (main.undo());
    const auto& a = main.clips[0];
    EXPECT_EQ (a.audio, oldAudio);
    // The cut clip's peaks are gone; the shown clip's are made from the old samples.
    EXPECT_EQ (a.peaks, MainHelpers::wavePeaks (*oldAudio, 480));
    EXPECT_EQ (main.getLastStatusText(), "Undid the change to Clip a.");
    EXPECT_EQ (main.selectedClipId, "a");
    // The session WAV was written again from the old samples.
    const auto compare = run ({ "/usr/bin/python3", "-c",
                                "import sys, numpy as np, scipy.io.wavfile as w\n"
                                "a = w.read(sys.argv[1])[1]; b = w.read(sys.argv[2])[1]\n"
                                "print('same' if a.shape == b.shape and np.array_equal(a, b) else 'differ')",
                                before.getFullPathName(), session.getFullPathName() });
    EXPECT_EQ (compare.trim(), "same");

    EXPECT_TRUE (main.undo());
    EXPECT_FALSE (main.clips[0].loop);
    EXPECT_NE (main.clips[0].kind, "loop");
    EXPECT_EQ (jq (temp / "clip-list.json", ".clips[0].loop"), "false");
    EXPECT_FALSE (main.undo());
    EXPECT_EQ (main.getLastStatusText(), "Nothing to undo.");
}

TEST (ClipHistory, AStepOfARemovedClipAnswersOnceThenTheOlderStepUndoes)
{
    TempFolder temp;
    MainComponent main;
    main.insertClip (0, clipWithAudio ("a"));
    main.insertClip (1, clipWithAudio ("b"));
    edit (main, "a", [] (Clip& c) { c.name = "Renamed"; });
    edit (main, "b", [] (Clip& c) { c.pitch = 5; });
    // An edit still open when the clip goes without a step of its own (as
    // a failed bounce takes its copy away) is dropped without a step.
    main.beginClipEditStep (main.clips[1]);
    main.clips[1].pitch = 7;
    main.removeClips ({ "b" }, false);

    EXPECT_FALSE (main.undo());
    EXPECT_EQ (main.getLastStatusText(), "Clip b is no longer in the list.");
    EXPECT_TRUE (main.undo());
    EXPECT_EQ (main.clips[0].name, "Clip a");
    EXPECT_EQ (main.getLastStatusText(), "Undid the change to Clip a.");
    EXPECT_EQ (main.editHistory.redoCount(), 1);
}
