/*
 * Tests the Color device's panel on its own and inside the main window. Counted records the
 * panel's callbacks in order, so a test can demand exactly one start, its changes and one end per
 * edit. The ColorMain tests go further along the path: an edit has to reach the clip or the bus
 * rack, the status line, the saved session, the engine and the undo history. There the settings
 * are written first and loadDrivePanel() is called next, since the panel shows what was last
 * loaded.
 */
#include "app/MainComponent.h"
#include "effects/DrivePanel.h"
#include "effects/OneClipMain.h"
#include "effects/RackSettings.h"
#include "support/AudioTestTools.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

using TestTools::run;
using UiTest::mouseAt;

namespace
{
    using Color = MainComponent::DrivePanel;

    // A panel counting its callbacks in order.
    struct Counted
    {
        Color panel;
        juce::StringArray calls;

        // The callbacks capture this, so a Counted must stay where it was built.
        Counted()
        {
            panel.setSize (600, 172);
            panel.onEditStart = [this] { calls.add ("start"); };
            panel.onChange = [this] { calls.add ("change"); };
            panel.onEditEnd = [this] { calls.add ("end"); };
        }
    };

    // A click on a switch: it toggles, then its handler runs.
    void click (juce::Button& b)
    {
        // Switches the state without a notification, so the handler runs once, from the direct
        // call below. The button must have an onClick, as calling an empty std::function throws.
        if (b.getClickingTogglesState())
            b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
        b.onClick();
    }

    // Moves are distances from the press point, not steps from one to the next; a negative one
    // goes up and raises the value.
    void drag (MainComponent::CompKnob& knob, std::initializer_list<float> moves)
    {
        const juce::Point<float> at { 20.0f, 40.0f };
        knob.mouseDown (mouseAt (knob, at, at));
        // Kept for the release, which has to happen where the last move ended.
        float last = 0.0f;
        for (float dy : moves)
            knob.mouseDrag (mouseAt (knob, at.translated (0, last = dy), at));
        knob.mouseUp (mouseAt (knob, at.translated (0, last), at));
    }

    // The shared one-clip window, with the Color device following the clip.
    struct ColorMain : OneClipMain
    {
        void SetUp() override
        {
            // Has to come first: it sets up the main component used on the next line.
            OneClipMain::SetUp();
            main->setEffectRoute (2, "");
        }

        Color& panel() { return *main->drivePanel; }
        juce::String status() const { return main->getStatusLineText(); }
    };
}

TEST (ColorPanel, PartKnobsShowTheirTablesValueTexts)
{
    Counted c;
    auto& p = c.panel;
    // Parts are numbered 0 drive, 1 amp, 2 tape, 3 exciter and 4 crush.
    struct Case
    {
        int part, knob;
        float value;
        const char* caption;
        const char* text;
    };
    // Some knobs run over 0..1 and others hold real units. Bass shows (0.5 - 0.5) x 24 = 0 dB and
    // Treble (1 - 0.5) x 24 = +12 dB, while Level takes 6.0 as decibels and From takes 3500 as
    // hertz. Rate at 0.5 shows 1/8, the square root of 1/64.
    const Case cases[] = {
        { 4, 1, 0.0f, "Rate", "Full" },    { 4, 1, 1.0f, "Rate", "1/64" },     { 4, 1, 0.5f, "Rate", "1/8" },
        { 4, 0, 0.0f, "Bits", "1 bit" },   { 4, 0, 1.0f, "Bits", "16 bit" },   { 4, 2, 0.0f, "Tone", "200 Hz" },
        { 4, 2, 1.0f, "Tone", "20.0 kHz" }, { 1, 1, 0.5f, "Bass", "0.0 dB" },  { 1, 3, 1.0f, "Treble", "+12.0 dB" },
        { 1, 2, 0.0f, "Mid", "-12.0 dB" }, { 1, 4, 6.0f, "Level", "+6.0 dB" }, { 1, 4, -18.0f, "Level", "-18.0 dB" },
        { 3, 1, 3500.0f, "From", "3.5 kHz" }, { 2, 2, 0.2f, "Age", "20%" },
    };
    for (const auto& k : cases)
    {
        // The parts share one row of knobs, and showing a part gives them their captions and
        // ranges, so this must come before the value is set.
        p.showPart (k.part);
        auto& knob = p.partKnobs[k.knob];
        knob.setValue (k.value, false);
        EXPECT_EQ (knob.getLabel(), k.caption) << k.text;
        EXPECT_EQ (knob.getValueText(), k.text) << k.caption << " at " << k.value;
    }
    EXPECT_EQ (p.knobCount, 3);   // the last case shows the tape's three
    EXPECT_FALSE (p.partKnobs[3].isVisible());
    EXPECT_TRUE (p.partKnobs[2].isVisible());
    EXPECT_TRUE (p.partKnobs[0].getTooltip().endsWith (" Double-click puts it back."));
    // Showing parts and setting values without notification reports nothing.
    EXPECT_TRUE (c.calls.isEmpty());
}

TEST (ColorPanel, AKnobDragIsOneGestureOnEveryPart)
{
    Counted c;
    auto& p = c.panel;
    p.showPart (1);
    drag (p.partKnobs[0], { -10.0f, -20.0f, -30.0f });
    // Three moves give three changes inside a single start and end.
    EXPECT_EQ (c.calls, juce::StringArray ({ "start", "change", "change", "change", "end" }));
    // 0.4 + 30 / 150 = 0.6. Adding the moves up as steps would give 60 px and 0.8.
    EXPECT_NEAR (p.color.ampGain, 0.6f, 0.011f);   // 30 px of 150 over 0..1

    c.calls.clear();
    p.showPart (0);
    drag (p.driveKnob, { -15.0f, -30.0f });
    EXPECT_EQ (c.calls, juce::StringArray ({ "start", "change", "change", "end" }));
    // The drive starts at 0.35, and 30 px add 0.2.
    EXPECT_NEAR (p.getDrive(), 0.55f, 0.011f);
}

TEST (ColorPanel, SwitchesAndChoosersRunOneEditAndRepeatsDoNothing)
{
    Counted c;
    auto& p = c.panel;
    const juce::StringArray one { "start", "change", "end" };

    click (p.driveSwitch);
    EXPECT_EQ (c.calls, one);
    EXPECT_EQ (p.driveSwitch.getButtonText(), "On");

    c.calls.clear();
    // Ids are the index plus 1, because 0 means no selection in a JUCE combo box: id 7 is mode 6.
    p.filterChooser.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (p.mode, 6);
    p.filterChooser.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (c.calls, one);   // the same filter again fires nothing

    c.calls.clear();
    // Menu results are offset by one too: item 6 is wave 5.
    Color::WaveMenu::itemChosen (p.waveMenu.get(), 6);
    EXPECT_EQ (p.wave, 5);
    Color::WaveMenu::itemChosen (p.waveMenu.get(), 6);
    Color::WaveMenu::itemChosen (nullptr, 3);   // a menu answering after its button is gone
    EXPECT_EQ (c.calls, one);

    c.calls.clear();
    p.showPart (4);
    click (p.partSwitch);
    EXPECT_TRUE (p.color.crushOn);
    p.styleChooser.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (p.color.crushStyle, 1);
    // Two edits of three calls each; changing the shown part adds none.
    EXPECT_EQ (c.calls.size(), 6);
    // The part buttons light the parts that are on.
    EXPECT_EQ (p.partButtons[4].findColour (juce::TextButton::textColourOffId), juce::Colour (0xffff783e));
    EXPECT_EQ (p.partButtons[1].findColour (juce::TextButton::textColourOffId), juce::Colour (0xff9197a1));
}

TEST (ColorPanel, WithoutATargetEveryControlButTheChipIsOffAndThePartStays)
{
    Counted c;
    auto& p = c.panel;
    p.showPart (2);
    ColorSettings s;
    s.tapeOn = true;
    p.setColor (s);
    p.setDrive (3, 99, false, true, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ (p.part, 2);
    // Wave 99 is out of range and is limited to 10.
    EXPECT_EQ (p.wave, 10);
    EXPECT_FALSE (p.partSwitch.isEnabled());
    // Tape is on in the settings just loaded, but without a target the switch must not show it.
    EXPECT_EQ (p.partSwitch.getButtonText(), "Off");
    EXPECT_EQ (p.driveSwitch.getButtonText(), "Off");
    for (auto& b : p.partButtons)
        EXPECT_FALSE (b.isEnabled());
    // Only the first knobCount knobs belong to the part on show.
    for (int i = 0; i < p.knobCount; ++i)
        EXPECT_FALSE (p.partKnobs[i].isEnabled());
    EXPECT_FALSE (p.waveMenu->isEnabled());
    // The chip is where another target is picked, so it has to stay usable.
    EXPECT_TRUE (p.chip.isEnabled());
    // Loading settings is not an edit, so it must not report one.
    EXPECT_TRUE (c.calls.isEmpty());
}

TEST_F (ColorMain, ClipReportsNameTheDriveOrTheParts)
{
    struct Case
    {
        bool drive, amp, tape, exciter, crush;
        const char* status;
    };
    // The drive takes the line when it is on, even with Amp on as in the first case; without it
    // the active parts are listed by name.
    const Case cases[] = {
        { true, true, false, false, false, "Drive Tube, Phone, 35%." },
        { false, true, true, false, false, "Color: Amp Tape." },
        { false, false, false, true, false, "Color: Exciter." },
        { false, false, false, false, true, "Color: Crush." },
        { false, false, false, false, false, "Color off." },
    };
    for (const auto& k : cases)
    {
        auto& c = clip();
        c.driveOn = k.drive;
        c.driveWave = 5;
        c.driveMode = 6;
        c.driveAmount = 0.35f;
        c.color.ampOn = k.amp;
        c.color.tapeOn = k.tape;
        c.color.exciterOn = k.exciter;
        c.color.crushOn = k.crush;
        // The clip was changed directly, so the panel has to load it before the gesture; otherwise
        // the edit would write back old values.
        main->loadDrivePanel();
        // A double-click on Cutoff: a whole gesture that keeps the rest.
        auto& knob = panel().cutoffKnob;
        // The click count of 2 makes this a double-click, which puts the cutoff back to 0.75. From
        // the second round on it is already there, yet the gesture must still report.
        knob.mouseDown (mouseAt (knob, { 20, 40 }, { 20, 40 }, 2));
        knob.mouseUp (mouseAt (knob, { 20, 40 }, { 20, 40 }, 2));
        EXPECT_EQ (status(), k.status);
        EXPECT_FLOAT_EQ (clip().driveFilter, 0.75f);
    }
}

TEST_F (ColorMain, BusReportsAndRackFollowTheActiveParts)
{
    main->setEffectRoute (2, "bus:0");
    auto& rack = main->busRacks[0];
    rack.driveOn = true;
    // A drive with no mix changes nothing in the sound, so the status says off although its switch
    // is on.
    rack.driveMix = 0.0f;
    main->loadDrivePanel();
    auto& p = panel();
    ASSERT_TRUE (p.driveSwitch.getToggleState());
    p.filterChooser.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (status(), "Color off on Drums.");
    // The edit is stored in the rack all the same: id 3 is mode 2.
    EXPECT_EQ (rack.driveMode, 2);

    p.showPart (2);
    click (p.partSwitch);
    EXPECT_EQ (status(), "Color on Drums.");
    EXPECT_TRUE (rack.color.tapeOn);
    // Reads the rack's text back from the saved session, which needs the jq program; trimEnd()
    // drops the line break jq prints after it.
    const auto stored = run ({ "jq", "-r", ".rack0", (data / "session.json").getFullPathName() }).trimEnd();
    RackSettings read;
    rackFromString (stored, read);
    // Comparing with the live rack shows that the edit was saved, not just applied.
    EXPECT_EQ (read.color, rack.color);
    EXPECT_EQ (read.driveMode, 2);
}

TEST_F (ColorMain, PlayingClipGetsItsSettingsWithAResetOnlyWhenTheChainChanges)
{
    // Marks row 0 as playing, so that edits of its clip are passed on to the engine.
    main->playingRow = 0;
    main->loadDrivePanel();
    auto& p = panel();
    auto& engine = main->engine;
    struct Case
    {
        const char* what;
        std::function<void()> act;
        int reset;
    };
    // The order matters, as each case works on what the earlier ones left: the crush knob needs
    // part 4 on show, and mode and wave are changed with the drive already on. Switching a part
    // other than crush, or changing mode or wave, asks for a reset; knob moves do not.
    const Case cases[] = {
        { "crush", [&] { p.showPart (4); click (p.partSwitch); }, 0 },
        { "crush knob", [&] { drag (p.partKnobs[0], { -20.0f }); }, 0 },
        { "amp", [&] { p.showPart (1); click (p.partSwitch); }, 1 },
        { "tape", [&] { p.showPart (2); click (p.partSwitch); }, 1 },
        { "exciter", [&] { p.showPart (3); click (p.partSwitch); }, 1 },
        { "drive", [&] { p.showPart (0); click (p.driveSwitch); }, 1 },
        { "drive knob", [&] { drag (p.driveKnob, { -20.0f }); }, 0 },
        { "mode", [&] { p.filterChooser.setSelectedId (5, juce::sendNotificationSync); }, 1 },
        { "wave", [&] { Color::WaveMenu::itemChosen (p.waveMenu.get(), 9); }, 1 },
    };
    for (const auto& k : cases)
    {
        // Cleared before each act, so that a 1 left by an earlier case cannot pass for this one.
        engine.clipColorReset.store (0);
        k.act();
        EXPECT_EQ (engine.clipColorReset.load(), k.reset) << k.what;
        {
            // The pending colour is a whole struct guarded by this lock, unlike the atomics read
            // further down. The inner block releases it before those checks.
            const juce::SpinLock::ScopedLockType sl (engine.clipColorLock);
            EXPECT_EQ (engine.clipColorPending, clip().color) << k.what;
        }
        EXPECT_EQ (engine.driveOn.load(), clip().driveOn) << k.what;
        EXPECT_FLOAT_EQ (engine.driveAmount.load(), clip().driveAmount) << k.what;
    }
    // In the engine driveFilter is the filter's index, here id 5 minus 1, while the clip's field
    // of the same name holds the cutoff.
    EXPECT_EQ (engine.driveFilter.load(), 4);
    EXPECT_EQ (engine.driveWave.load(), 8);
    EXPECT_TRUE (clip().color.crushOn && clip().color.ampOn && clip().color.exciterOn);
}

TEST_F (ColorMain, APartKnobDragOnAClipIsOneUndoStepAndACapturingClipTakesNothing)
{
    main->loadDrivePanel();
    auto& p = panel();
    p.showPart (1);
    const int steps = main->editHistory.undoCount();
    // Knob 4 of the amp is its level, which starts at 0 dB.
    drag (p.partKnobs[4], { -10.0f, -20.0f, -30.0f });
    EXPECT_EQ (main->editHistory.undoCount(), steps + 1);
    EXPECT_NEAR (clip().color.ampLevel, 4.8f, 0.11f);   // 30 px of 150 over -18..6
    // The level has changed, but the amp itself is still switched off.
    EXPECT_EQ (status(), "Color off.");

    main->undo();
    EXPECT_FLOAT_EQ (clip().color.ampLevel, 0.0f);

    clip().status = "capturing";
    main->loadDrivePanel();
    EXPECT_FALSE (p.enabled);
    const auto before = clip().color;
    // Called directly, and the drag below goes straight to the knob, so both get past the disabled
    // controls. The edit has to be refused further in.
    p.turnAllOff();
    drag (p.partKnobs[0], { -30.0f });
    EXPECT_EQ (clip().color, before);
    // The count is back at its starting value after the undo, and the refused edits must not add a
    // step.
    EXPECT_EQ (main->editHistory.undoCount(), steps);
}
