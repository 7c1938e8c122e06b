/*
 * Drives the XY filter panel alone, with callbacks that count what it reports. A change is sent
 * when a setting moves and a commit when it should be stored: buttons send both at once, while
 * drags send changes as they go and one commit at release. The panel, its pad and its knobs each
 * hold values that have to stay equal. Clips reach the panel by drop or by menu, and both end in
 * onPlayClip.
 */
#include "midi/XyFilterPanel.h"
#include "support/UiTestSupport.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace
{
    // A click on a button: it toggles when it toggles itself, then its handler runs.
    void xyClick (juce::Button& b)
    {
        // The silent state change keeps the handler to a single run, which the exact counts in
        // these tests depend on.
        if (b.getClickingTogglesState())
            b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
        b.onClick();
    }

    struct XyPanelFixture : UiTest::Themed
    {
        XyFilterPanel panel;
        int changes = 0, commits = 0;
        juce::StringArray played;

        void SetUp() override
        {
            // The override hides the base SetUp, so it has to be called by hand.
            UiTest::Themed::SetUp();
            panel.onChange = [this] { ++changes; };
            panel.onCommit = [this] { ++commits; };
            panel.onPlayClip = [this] (const juce::String& id) { played.add (id); };
            // Gives the child components their bounds; a pad without an area could not turn mouse
            // points into values.
            panel.setSize (640, 300);
        }
    };
}

TEST_F (XyPanelFixture, ButtonsApplyAndStoreAtOnceAndKeepTheOtherFields)
{
    xyClick (panel.typeButtons[2]);
    xyClick (panel.poleButtons[2]);
    // Going back to type 0 after choosing the poles shows that a type click leaves the pole count
    // alone. Pole button 2 means 3 poles.
    xyClick (panel.typeButtons[0]);
    EXPECT_EQ (panel.settings.type, 0);
    EXPECT_EQ (panel.settings.poles, 3);
    EXPECT_TRUE (panel.typeButtons[0].getToggleState());
    EXPECT_FALSE (panel.typeButtons[2].getToggleState());
    EXPECT_TRUE (panel.poleButtons[2].getToggleState());
    EXPECT_EQ (changes, 3);
    EXPECT_EQ (commits, 3);
    // The pad holds its own copy of the settings, so each button click has to update it too.
    EXPECT_EQ (panel.pad.settings, panel.settings);

    // The LFO block is dim while the LFO is off, and Sync turns the rate into a note value.
    EXPECT_NEAR (panel.rateKnob.getAlpha(), 0.45f, 0.01f);
    xyClick (panel.lfoButton);
    EXPECT_FLOAT_EQ (panel.rateKnob.getAlpha(), 1.0f);
    EXPECT_EQ (panel.rateKnob.valueText(), "0.74 Hz");
    xyClick (panel.syncButton);
    // With sync on, the same 0 to 1 knob range names note lengths, and 0.65 falls on 1/8.
    panel.rateKnob.setValue (0.65f);
    EXPECT_EQ (panel.rateKnob.valueText(), "1/8");
    EXPECT_EQ (XyFilterPanel::rateText (0.0f, false), "0.05 Hz");
    EXPECT_EQ (XyFilterPanel::cutoffText (0.0f), "20 Hz");
    // The cutoff scale is 20 * 1000^x Hz: 0.75 gives about 3557 Hz, shown as 3.6 kHz.
    EXPECT_EQ (XyFilterPanel::cutoffText (0.75f), "3.6 kHz");
    EXPECT_EQ (panel.mixKnob.valueText(), "100%");
}

TEST_F (XyPanelFixture, DotDragTurnsTheFilterOnAndCommitsOnceAtRelease)
{
    auto& pad = panel.pad;
    ASSERT_GT (pad.getWidth(), 100);
    const juce::Point<float> down (20, 20);
    pad.mouseDown (UiTest::mouseAt (pad, down, down));
    for (int i = 1; i <= 5; ++i)
        pad.mouseDrag (UiTest::mouseAt (pad, down.translated (20.0f * i, 5.0f * i), down));
    EXPECT_TRUE (panel.settings.on);
    EXPECT_EQ (panel.onOffButton.getButtonText(), "On");
    EXPECT_TRUE (panel.onOffButton.getToggleState());
    EXPECT_EQ (commits, 0);
    // The press already moves the dot, so it adds one change to the five drag steps.
    EXPECT_EQ (changes, 6);
    EXPECT_FLOAT_EQ (panel.cutoffKnob.value, panel.settings.cutoff);
    EXPECT_FLOAT_EQ (panel.resonanceKnob.value, panel.settings.resonance);
    pad.mouseUp (UiTest::mouseAt (pad, down.translated (100, 25), down));
    EXPECT_EQ (commits, 1);

    // A knob drag applies each step and stores once.
    changes = commits = 0;
    auto& knob = panel.driveKnob;
    const juce::Point<float> at (10, 10);
    knob.mouseDown (UiTest::mouseAt (knob, at, at));
    knob.mouseDrag (UiTest::mouseAt (knob, at.translated (0, -30), at));
    // Offsets count from the press, so this is 60 pixels in total, not 90. It takes drive from 0
    // to 0.4.
    knob.mouseDrag (UiTest::mouseAt (knob, at.translated (0, -60), at));
    knob.mouseUp (UiTest::mouseAt (knob, at.translated (0, -60), at));
    // Unlike the pad, a knob reports nothing on the press itself.
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (commits, 1);
    EXPECT_NEAR (panel.settings.drive, 0.4f, 1e-5);
}

TEST_F (XyPanelFixture, ClipDropsMenuAndSmallSizes)
{
    juce::Component source;
    const auto details = [&] (const juce::var& d) { return juce::DragAndDropTarget::SourceDetails (d, &source, {}); };
    EXPECT_TRUE (panel.isInterestedInDragSource (details ("clip:a")));
    EXPECT_FALSE (panel.isInterestedInDragSource (details ("/tmp/x.wav")));
    EXPECT_FALSE (panel.isInterestedInDragSource (details ({})));
    panel.itemDragEnter (details ("clip:a"));
    EXPECT_TRUE (panel.dropHighlight);
    // Only the leading "clip:" is removed, so an id that contains a colon arrives whole as a:b.
    panel.itemDropped (details ("clip:a:b"));
    EXPECT_FALSE (panel.dropHighlight);
    EXPECT_EQ (played, juce::StringArray ("a:b"));

    juce::StringArray names;
    for (int i = 0; i < 450; ++i)
        names.add ("c" + juce::String (i));
    auto countItems = [] (const juce::PopupMenu& menu)
    {
        int n = 0;
        // Counts enabled items only, so a disabled line in an empty menu would still give 0.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            n += it.getItem().isEnabled ? 1 : 0;
        return n;
    };
    // The menu stops at 400 entries, however many clips there are.
    EXPECT_EQ (countItems (panel.clipMenu (names)), 400);
    EXPECT_EQ (countItems (panel.clipMenu ({})), 0);
    // Item ids start at 1. Here 4 is past the end of three names, and 0 is what JUCE returns for a
    // dismissed menu; neither may play anything. Id 3 below picks index 2, c2.
    panel.clipMenuChosen (4, { "x", "y", "z" });
    panel.clipMenuChosen (0, names);
    EXPECT_EQ (played.size(), 1);
    panel.clipMenuChosen (3, names);
    EXPECT_EQ (played[1], "c2");

    for (auto size : { juce::Point<int> (0, 0), { 30, 10 }, { 120, 60 } })
    {
        panel.setSize (size.x, size.y);
        // The lower limit of 8 pixels gives children some room when the panel has no width at all.
        for (auto* c : panel.getChildren())
            EXPECT_TRUE (c->getWidth() >= 0 && c->getHeight() >= 0 && c->getRight() <= std::max (size.x, 8));
        EXPECT_NO_FATAL_FAILURE (UiTest::snapshot (panel));
    }
}
