/*
 * Clicks and turns the Auto-Tune controls inside a whole main component and checks that each edit
 * reaches the engine, the status line and the session text. The fixture brings the theme and a
 * temporary folder that holds session.json, so stored settings must be written before the main
 * component is built. What the engine would use is read back with takeAutoTuneSettings, which
 * fills the tuning settings and the scale together.
 */
#include "app/MainComponent.h"
#include "base/ScaleTable.h"
#include "clips/TunerPanel.h"
#include "midi/AutoTunePanel.h"
#include "support/UiTestSupport.h"
#include "support/WriteWatch.h"

#include <gtest/gtest.h>

namespace
{
    // Runs the handler directly, so its effects are there on return without a message loop. A
    // toggle is flipped first, as in a real click; flipping it silently keeps the handler from
    // running twice.
    void autoTuneMainClick (juce::Button& b)
    {
        if (b.getClickingTogglesState())
            b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
        b.onClick();
    }

    struct AutoTuneMain : UiTest::Themed
    {
        TempFolder data { true };
    };
}

TEST_F (AutoTuneMain, StartsOffAndTurningOnWithoutMicrophoneSaysSoOnce)
{
    // Key 5 counts up from C as 0, hence "F" in the box.
    SettingsStore::setSessionString ("autoTune", "1,5,3,2048,0,0.5,0.5,0.5,3,6");
    MainComponent main;
    auto& panel = *main.autoTunePanel;
    EXPECT_FALSE (panel.settings.on);
    EXPECT_FALSE (main.engine.autoTuneOn.load());
    EXPECT_EQ (panel.keyBox.getText(), "F");
    EXPECT_EQ (panel.scaleBox.getText(), juce::String (scaleNameOf (3)));
    EXPECT_EQ (panel.settings.pitch, 3);
    EXPECT_EQ (main.autoTuneStatusText(), "Turn it on to listen to the microphone.");
    EXPECT_EQ (main.tunerPanel->autoTunePanel, &panel);
    EXPECT_EQ (panel.getParentComponent(), main.tunerPanel.get());

    autoTuneMainClick (panel.onButton);
    EXPECT_TRUE (main.engine.autoTuneOn.load());
    EXPECT_EQ (main.getStatusLineText(), "Auto-Tune is on. Pick a microphone as the input to sing into, and use headphones.");
    EXPECT_EQ (main.autoTuneStatusText(), "Pick a microphone as the input to sing into.");
    EXPECT_EQ (jqRaw (data / "session.json", ".autoTune"), "1,5,3,2048,0,0.5000,0.5000,0.5000,3,6.00");

    // Replaces the turn-on message first, so that showing it again would be noticed.
    main.setStatus ("Something else.");
    panel.amountKnob.setValue (0.25f);   // an edit while on: no second message
    EXPECT_EQ (main.getStatusLineText(), "Something else.");
    EXPECT_EQ (jqRaw (data / "session.json", ".autoTune"), "1,5,3,2048,0,0.5000,0.2500,0.5000,3,6.00");

    autoTuneMainClick (panel.onButton);
    EXPECT_EQ (main.getStatusLineText(), "Auto-Tune off.");
    EXPECT_FALSE (main.engine.autoTuneOn.load());
}

TEST_F (AutoTuneMain, TuningScaleFollowsTheMidiScaleAndConcertA)
{
    MainComponent main;
    auto& panel = *main.autoTunePanel;
    AutoTuneSettings applied;
    MidiFxSettings scale;

    // Item ids run one above the key, because JUCE reserves id 0 for no selection: id 3 is key 2.
    panel.keyBox.setSelectedId (3, juce::sendNotificationSync);   // D
    main.engine.takeAutoTuneSettings (applied, scale);
    EXPECT_EQ (scale.key, 2);
    EXPECT_EQ (scale.scale, 12);
    EXPECT_TRUE (scale.scaleOn);
    EXPECT_FALSE (scale.chordOn);
    EXPECT_FLOAT_EQ (applied.concertA, 440.0f);

    autoTuneMainClick (panel.midiScaleButton);
    MidiFxSettings midi;
    midi.key = 9;
    midi.scale = 13;
    midi.customMask = 0x91;
    // Scale off and chord on here must not carry over: while tuning follows the MIDI scale,
    // scaleOn still has to come out true.
    midi.scaleOn = false;
    midi.chordOn = true;
    main.setMidiFx (midi, false);
    main.engine.takeAutoTuneSettings (applied, scale);
    EXPECT_EQ (scale.key, 9);
    EXPECT_EQ (scale.scale, 13);
    EXPECT_EQ (scale.customMask, 0x91);
    EXPECT_TRUE (scale.scaleOn);

    main.tunerPanel->a4Box.setSelectedId (442, juce::sendNotificationSync);
    main.engine.takeAutoTuneSettings (applied, scale);
    EXPECT_FLOAT_EQ (applied.concertA, 442.0f);
    // Picks the second field, the panel's own key: still 2 (D), although tuning now uses the MIDI
    // key 9.
    EXPECT_EQ (jqRaw (data / "session.json", ".autoTune").fromFirstOccurrenceOf (",", false, false).upToFirstOccurrenceOf (",", false, false), "2");
}
