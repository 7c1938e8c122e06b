#include "app/MainComponent.h"
#include "ui/PanBar.h"
#include "clips/EditSection.h"
#include "effects/OneClipMain.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "support/UiTestSupport.h"
#include "ui/MainWidgets.h"

#include <gtest/gtest.h>

using namespace TestTools;

namespace
{
    // The main component over a fresh data folder with one selected stereo clip.
    struct EditSectionMain : OneClipMain
    {
        EditSectionMain()
        {
            clipId = "e";
            clipName = "Edited";
            clipChannels = 2;
            clipSamples = 1600;
        }

        DrumRack& rack() { return main->drumRack; }

        // One gesture of the panel: start, the values, end.
        void gesture (const std::function<void (DrumRack::SampleEdit&)>& change)
        {
            rack().beginClipEdit();
            auto v = rack().clipEdit();
            change (v);
            rack().applyClipEdit (v);
            rack().finishClipEdit();
        }

        juce::String savedStash()
        {
            return shell ("jq -r '.clips[0].editStash // \"absent\"' " + quoted (DataFolders::dataFolder().getChildFile ("clip-list.json")))
                .trim();
        }
    };
}

TEST_F (EditSectionMain, EditOffSetsTheValuesAsideAndOnBringsThemBack)
{
    gesture ([] (auto& v) { v.transpose = 3; v.fine = -20.0f; });
    ASSERT_TRUE (rack().isClipTarget());
    rack().setClipEditOn (false);

    const juce::String stash = "1.000000,0.000000,0.000000,1.000000,0.000000,3.000000,1.000000,0.000000,0.000000,"
                               "0.000000,1.000000,0.000000,-20.000000";
    EXPECT_TRUE (clip().editOff);
    EXPECT_EQ (clip().editStash, stash);
    EXPECT_EQ (clip().pitch, 0);
    EXPECT_FLOAT_EQ (clip().fine, 0.0f);
    EXPECT_EQ (main->getLastStatusText(), "Edit off: the clip plays as it was. On brings the edits back.");
    EXPECT_FALSE (rack().isClipEditOn());
    EXPECT_EQ (rack().clipEdit().transpose, 3);   // the panel shows the set-aside values
    if (haveTool ("jq"))
        EXPECT_EQ (savedStash(), stash);

    rack().setClipEditOn (true);
    EXPECT_FALSE (clip().editOff);
    EXPECT_TRUE (clip().editStash.isEmpty());
    EXPECT_EQ (clip().pitch, 3);
    EXPECT_FLOAT_EQ (clip().fine, -20.0f);
    EXPECT_EQ (main->getLastStatusText(), "Edit on.");
    if (haveTool ("jq"))
        EXPECT_EQ (savedStash(), "absent");

    // Any control moved while Edit is off applies the shown values and turns Edit on.
    rack().setClipEditOn (false);
    gesture ([] (auto& v) { v.gain = 0.5f; });
    EXPECT_FALSE (clip().editOff);
    EXPECT_TRUE (clip().editStash.isEmpty());
    EXPECT_EQ (clip().pitch, 3);
    EXPECT_FLOAT_EQ (clip().editVolume, 0.5f);

    // Off then on twice is two undo steps; undoing both returns to Edit on.
    const auto steps = main->editHistory.undoHistory.size();
    rack().setClipEditOn (false);
    rack().setClipEditOn (true);
    EXPECT_EQ (main->editHistory.undoHistory.size(), steps + 2);
}

TEST_F (EditSectionMain, GesturesAreOneUndoStepAndValuesAreHeld)
{
    const auto steps = main->editHistory.undoHistory.size();
    rack().beginClipEdit();
    for (float g : { 0.9f, 0.7f, 0.4f })
    {
        auto v = rack().clipEdit();
        v.gain = g;
        v.transpose = 30;
        v.width = 3.0f;
        v.length = 0.01f;
        v.pan = std::nanf ("");
        rack().applyClipEdit (v);
    }
    rack().finishClipEdit();
    EXPECT_EQ (main->editHistory.undoHistory.size(), steps + 1);
    EXPECT_EQ (clip().pitch, 24);
    EXPECT_FLOAT_EQ (clip().editWidth, 2.0f);
    EXPECT_FLOAT_EQ (clip().editLength, 0.05f);
    EXPECT_FLOAT_EQ (clip().editPan, 0.0f);
    ASSERT_TRUE (main->undo());
    EXPECT_FLOAT_EQ (clip().editVolume, 1.0f);
    EXPECT_EQ (clip().pitch, 0);

    // The pitch hooks: one step, the clamp and the status text.
    rack().beginClipPitchEdit();
    rack().setClipPitch (2);
    rack().setClipPitch (3);
    rack().finishClipPitchEdit();
    EXPECT_EQ (clip().pitch, 3);
    EXPECT_EQ (main->getLastStatusText(), "Pitch +3 st.");
    rack().beginClipPitchEdit();
    rack().setClipPitch (-99);
    rack().finishClipPitchEdit();
    EXPECT_EQ (main->getLastStatusText(), "Pitch -24 st.");

    // A clip still being captured takes nothing.
    clip().status = "capturing";
    EXPECT_FALSE (rack().isClipTarget());
    rack().setClipPitch (5);
    gesture ([] (auto& v) { v.gain = 0.1f; });
    EXPECT_EQ (clip().pitch, -24);
    EXPECT_FLOAT_EQ (clip().editVolume, 1.0f);
}

TEST_F (EditSectionMain, BarsFollowTheClipAndTheDialShowsTheMaster)
{
    ASSERT_NE (main->panBar, nullptr);
    ASSERT_NE (main->widthBar, nullptr);
    EXPECT_FALSE (main->widthBarShown);

    // A pan drag of 75 px up is one gesture to the right edge.
    auto& pan = *main->panBar;
    pan.setBounds (0, 0, 14, 200);
    const auto steps = main->editHistory.undoHistory.size();
    pan.mouseDown (UiTest::mouseAt (pan, { 7, 100 }, { 7, 100 }));
    pan.mouseDrag (UiTest::mouseAt (pan, { 7, 25 }, { 7, 100 }));
    pan.mouseUp (UiTest::mouseAt (pan, { 7, 25 }, { 7, 100 }));
    EXPECT_FLOAT_EQ (clip().editPan, 1.0f);
    EXPECT_EQ (main->editHistory.undoHistory.size(), steps + 1);

    // The width bar is for Mono clips; it shows at least 100 %.
    main->setShownMono (true);
    EXPECT_TRUE (clip().mono);
    EXPECT_TRUE (main->widthBarShown);
    EXPECT_TRUE (main->monoTickOn && main->monoTickShown);
    gesture ([] (auto& v) { v.width = 0.5f; });
    EXPECT_FLOAT_EQ (main->widthBar->getValue(), 1.0f);
    gesture ([] (auto& v) { v.width = 1.6f; });
    EXPECT_FLOAT_EQ (main->widthBar->getValue(), 1.6f);
    main->setShownMono (false);
    EXPECT_FALSE (main->widthBarShown);

    // The dial shows at most 0 dB; mute and unmute come back to the level and store it.
    auto& dial = *main->outputDial;
    main->setMasterVolume (false, 1.5);
    EXPECT_DOUBLE_EQ (dial.getValue(), 1.0);
    EXPECT_DOUBLE_EQ (main->masterVolume, 1.5);
    main->setMasterVolume (false, std::nan (""));
    EXPECT_DOUBLE_EQ (main->masterVolume, 1.5);
    main->toggleMasterMute();
    EXPECT_TRUE (dial.isMuted());
    EXPECT_DOUBLE_EQ (main->masterVolume, 0.0);
    main->toggleMasterMute();
    EXPECT_FALSE (dial.isMuted());
    EXPECT_NEAR (main->masterVolume, 1.5, 1e-6);
    EXPECT_NEAR (SettingsStore::sessionLevel ("masterVolume", 1.0f, 1.9953f), 1.5f, 1e-4f);
    main->setMasterVolume (true, 9.0);
    EXPECT_NEAR (SettingsStore::sessionLevel ("masterVolume", 1.0f, 1.9953f), 1.9953f, 1e-4f);
}
