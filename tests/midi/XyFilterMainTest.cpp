/*
 * Drives the XY filter panel inside the whole main component and follows each action to the
 * engine, the status line and the stored session. A drag on the pad reaches the engine at once but
 * is written to session.json only at release. Playing a clip turns the filter on and selects the
 * clip as its target. The panel's record button starts and ends an output take, and must leave a
 * take started elsewhere alone.
 */
#include "app/MainComponent.h"
#include "midi/PitchToolTexts.h"
#include "midi/XyFilterPanel.h"
#include "support/UiTestSupport.h"
#include "support/WriteWatch.h"
#include "../effects/OneClipMain.h"

#include <gtest/gtest.h>

namespace
{
    // A click on a button: it toggles when it toggles itself, then its handler runs.
    void xyMainClick (juce::Button& b)
    {
        // The state changes without a notification so that the handler runs once, from the direct
        // call below. That call needs onClick to be set, as an empty std::function throws.
        if (b.getClickingTogglesState())
            b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
        b.onClick();
    }

    using XyFilterMain = OneClipMain;
}

TEST_F (XyFilterMain, StartsOffAndTheDotDragStoresOnceAtRelease)
{
    // The component is rebuilt so that it starts from the text stored here. References into the
    // old one would dangle, so panel is taken afterwards.
    main.reset();
    SettingsStore::setSessionString ("xyFilter", "1,2,4,0.5,0.5,0.3,0.8,4,9,2.0,-1,7");
    main = std::make_unique<MainComponent>();
    auto& panel = *main->xyFilterPanel;
    // The stored text says on, but the filter starts off while its other fields are restored.
    // Target 4 in this twelve-field text becomes 6, shown as Sampler.
    EXPECT_FALSE (panel.settings.on);
    EXPECT_FALSE (main->xyFilterApplied.on);
    EXPECT_EQ (panel.settings.target, 6);
    EXPECT_EQ (panel.targetBox.getText(), "Sampler");
    // The index is one less than the pole count, so 4 poles light button 3.
    EXPECT_TRUE (panel.poleButtons[3].getToggleState());
    EXPECT_EQ (main->sectionComponent (MainComponent::sectionFilter), &panel);

    panel.setSize (640, 300);
    auto& pad = panel.pad;
    const juce::Point<float> down (30, 30);
    // Created just before the press so that only writes made by the gesture are counted.
    WriteWatch watch (data.folder);
    pad.mouseDown (UiTest::mouseAt (pad, down, down));
    for (int i = 1; i <= 6; ++i)
        pad.mouseDrag (UiTest::mouseAt (pad, down.translated (15.0f * i, 4.0f * i), down));
    EXPECT_TRUE (main->engine.takeXyFilterSettings().on);   // applied during the drag
    // Release is at the last drag point, (30 + 90, 30 + 24), so it brings no new position.
    pad.mouseUp (UiTest::mouseAt (pad, down.translated (90, 24), down));
    EXPECT_EQ (watch.count ("session.json"), 1);
    EXPECT_EQ (jqRaw (data / "session.json", ".xyFilter"), xyFilterToString (panel.settings));
    // The drag turned the filter on and left type 2 and 4 poles as they were.
    EXPECT_TRUE (jqRaw (data / "session.json", ".xyFilter").startsWith ("1,2,4,"));
}

TEST_F (XyFilterMain, LoadedClipLoopsThroughTheFilterAndRecordRespectsOtherTakes)
{
    auto& panel = *main->xyFilterPanel;
    main->playClipThroughFilter ("nope");
    EXPECT_EQ (main->getStatusLineText(), "That clip has no audio to play through the filter.");
    EXPECT_FALSE (panel.settings.on);

    juce::StringArray ids, names;
    panel.getClips (ids, names);
    EXPECT_EQ (ids, juce::StringArray ("a"));
    EXPECT_EQ (names, juce::StringArray ("Loop"));

    // Starts from another target so that the change to 1 is visible.
    panel.settings.target = 2;
    panel.onPlayClip ("a");
    EXPECT_TRUE (panel.settings.on);
    EXPECT_EQ (panel.settings.target, 1);
    EXPECT_EQ (panel.onOffButton.getButtonText(), "On");
    EXPECT_EQ (main->getStatusLineText(), "Playing Loop through the filter, on a loop. Drag the dot.");
    EXPECT_EQ (jqRaw (data / "session.json", ".xyFilter").upToFirstOccurrenceOf (",", false, false), "1");
    EXPECT_EQ (main->engine.takeXyFilterSettings().target, 1);

    // A microphone take is left running.
    main->recording = true;
    xyMainClick (panel.recordDot);
    EXPECT_EQ (main->getStatusLineText(), "A recording is already running. Press Stop to finish it first.");
    EXPECT_TRUE (main->recording.load());
    EXPECT_FALSE (panel.recordDot.getToggleState());
    main->recording = false;
    // An arrangement take has its own flag. The click must be refused here too, without setting
    // recording.
    main->arrangeRecording = true;
    xyMainClick (panel.recordDot);
    EXPECT_EQ (main->getStatusLineText(), "A recording is already running. Press Stop to finish it first.");
    EXPECT_FALSE (main->recording.load());
    // Both flags have to be clear again, or the next click would be refused as well.
    main->arrangeRecording = false;

    // Its own output take: lit while it runs, unlit when it ends.
    xyMainClick (panel.recordDot);
    EXPECT_TRUE (main->recording.load());
    EXPECT_TRUE (panel.recordDot.getToggleState());
    EXPECT_EQ (main->getStatusLineText(), "Recording the output. Move the filter, or anything else, while it plays. "
                                          "Click the record button again to finish.");
    xyMainClick (panel.recordDot);
    EXPECT_FALSE (main->recording.load());
    EXPECT_FALSE (panel.recordDot.getToggleState());
}
