/*
 * Drives the effect panels of a MainComponent through their own click handlers, knobs and grids,
 * then checks that one edit has landed in the places that must agree: the clip or bus rack, the
 * status line, the undo history and session.json on disk. A panel edits whatever target it was
 * last given, so tests load a panel for the clip or route it to a bus before clicking. The
 * start-up test runs the other way, writing session.json first and reading what a new
 * MainComponent makes of it.
 */
#include "support/TestLimit.h"
#include "app/MainComponent.h"
#include "effects/ArpPanel.h"
#include "effects/DrivePanel.h"
#include "effects/FxPanel.h"
#include "effects/GlitchPanel.h"
#include "effects/VocoderPanel.h"
#include "effects/OneClipMain.h"
#include "support/AudioTestTools.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>
#include <regex>

using TestTools::run;
using UiTest::mouseAt;

namespace
{
    struct DevicePanels : OneClipMain
    {
        // Reads the file on disk with jq in a separate process, so it sees only what the program
        // has really saved, not values still in memory. The name is pasted into the jq filter, so
        // it must be a plain identifier. A missing key comes back as the text "null".
        juce::String key (const juce::String& name) const
        {
            return run ({ "jq", "-r", "." + name, (data / "session.json").getFullPathName() }).trimEnd();
        }

        juce::String status() const { return main->getStatusLineText(); }
    };
}

TEST_F (DevicePanels, FxReportsNameTheClipsBlocksAndEachClickIsOneUndoStep)
{
    main->loadFxPanel();
    auto& fx = *main->fxPanel;
    ASSERT_TRUE (fx.targetEnabled);
    const int steps = main->editHistory.undoCount();
    fx.kindClicked (1);
    fx.typeClicked (1);
    fx.kindClicked (2);
    fx.kindClicked (3);
    fx.harmonizerClicked();
    EXPECT_EQ (status(), "Hall reverb, delay 1/4, chorus, harmonizer.");
    EXPECT_EQ (main->editHistory.undoCount(), steps + 5);
    EXPECT_TRUE (clip().fxReverbOn && clip().fxDelayOn && clip().fxChorusOn);
    EXPECT_EQ (clip().fxType, 1);

    // In milliseconds the report names the time the clip uses.
    fx.kindClicked (2);   // leaves the harmony page
    fx.noteClicked();
    EXPECT_EQ (status(), "Hall reverb, delay 111 ms, chorus, harmonizer.");

    // A capturing clip takes no edit.
    clip().status = "capturing";
    // Taken before the reload, so the comparison also catches a load that writes to the capturing
    // clip, not just the refused click.
    const auto before = clip().fxExtra;
    main->loadFxPanel();
    EXPECT_FALSE (fx.targetEnabled);
    fx.onOffClicked();
    EXPECT_EQ (clip().fxExtra, before);
    EXPECT_TRUE (clip().fxChorusOn);
}

TEST_F (DevicePanels, AHarmonyGridChangeOnABusWritesTheHarmonizerOn)
{
    main->setEffectRoute (1, "bus:0");
    auto& fx = *main->fxPanel;
    ASSERT_TRUE (fx.targetEnabled);
    fx.harmonizerClicked();
    fx.onOffClicked();  // harmonizer off again, page stays
    EXPECT_TRUE (key ("rack0").contains (";har=0,")) << key ("rack0");
    EXPECT_EQ (status(), "FX off on Drums.");

    auto& grid = fx.harmonyEditor.matrix;
    grid.setBounds (0, 0, 300, 200);
    const auto c = grid.voiceCentre (1);
    grid.mouseDown (mouseAt (grid, c, c));
    // Up is negative y. The harmonizer is off when the drag starts, so har=1 afterwards shows that
    // a grid edit alone switches it on.
    grid.mouseDrag (mouseAt (grid, c.translated (10.0f, -30.0f), c));
    grid.mouseUp (mouseAt (grid, c.translated (10.0f, -30.0f), c));
    EXPECT_TRUE (key ("rack0").contains (";har=1,")) << key ("rack0");
    EXPECT_EQ (status(), "FX on Drums.");
    EXPECT_TRUE (main->busRacks[0].fx.harmony.on);
}

TEST_F (DevicePanels, GlitchOnABusStoresTheRandomPatternAsNibbles)
{
    // Kind 4 goes into the rack before the route is set, so the panel meets a unit already held by
    // the Gate. It must then show its own kind 1, switched off, rather than the Gate's state.
    main->busRacks[0].glitchKind = 4;  // the gate
    main->busRacks[0].glitchOn = true;
    main->setEffectRoute (3, "bus:0");
    auto& glitch = *main->glitchPanel;
    EXPECT_EQ (glitch.kind, 1);
    EXPECT_FALSE (glitch.on);

    glitch.stutterButton.onClick();
    EXPECT_EQ (status(), "Stutter on Drums; the Gate is off: Gate and Glitch share one unit.");
    EXPECT_EQ (main->busRacks[0].glitchKind, 1);

    // The Size knob stops on fifths: a drag to 0.33 stores 0.4.
    auto& size = glitch.firstKnob;
    size.setBounds (0, 0, 60, 80);
    const juce::Point<float> down (30.0f, 40.0f), up (30.0f, 40.0f - 20.0f);
    size.mouseDown (mouseAt (size, down, down));
    size.mouseDrag (mouseAt (size, up, down));
    size.mouseUp (mouseAt (size, up, down));
    // Stops lie at 0, 0.2, 0.4 and so on: 0.33 * 5 = 1.65, the nearest whole step is 2, and 2 / 5
    // = 0.4.
    EXPECT_FLOAT_EQ (main->busRacks[0].glitchA, 0.4f);
    EXPECT_TRUE (key ("rack0").contains (";gl=1,0.4000,")) << key ("rack0");

    glitch.randomise();
    // Decodes the saved pattern without the program's own parser. Item 9 of the gl field, counted
    // from 0, is a decimal integer with four bits per step, step 0 lowest: 49 is 0x31, so step 0
    // is 1 and step 1 is 3. The mask gives a negative number its unsigned 64-bit form, because
    // Python integers have no fixed width.
    const auto script = "import json,sys\n"
                        "rack=json.load(open(sys.argv[1]))['rack0']\n"
                        "gl=[f for f in rack.split(';') if f.startswith('gl=')][0][3:].split(',')\n"
                        "v=int(gl[9]) & 0xffffffffffffffff\n"
                        "print(' '.join(str((v>>(4*i))&15) for i in range(16)))\n";
    const auto nibbles = run ({ "/usr/bin/python3", "-c", script, (data / "session.json").getFullPathName() }).trim();
    juce::StringArray expected;
    for (int s = 0; s < 16; ++s)
        expected.add (juce::String (StutterGrid::stepAt (glitch.grid.pattern, s)));
    EXPECT_EQ (nibbles, expected.joinIntoString (" "));
    for (auto& n : juce::StringArray::fromTokens (nibbles, " ", ""))
        EXPECT_TRUE (n.getIntValue() >= 0 && n.getIntValue() <= 6);

    // On a bus this click only explains itself. The glitch stays on, which is why the next on/off
    // click reports it going off.
    glitch.reverseButton.onClick();
    EXPECT_EQ (status(), "Reverse plays a clip backwards. A live part keeps its own stutter, crush, and gate.");
    glitch.onOffButton.onClick();
    EXPECT_EQ (status(), "Glitch off on Drums.");
}

TEST_F (DevicePanels, GlitchReportsOnAClip)
{
    main->loadGlitchPanel();
    auto& glitch = *main->glitchPanel;
    const int steps = main->editHistory.undoCount();
    glitch.crushButton.onClick();
    EXPECT_EQ (status(), "Crush, Classic.");
    // Combo box item IDs start at 1, since JUCE keeps 0 for no selection, so ID 2 is stored as
    // style 1 and ID 3 below as filter 2. The synchronous notification runs the change handler
    // before the next line reads the result.
    glitch.styleBox.setSelectedId (2, juce::sendNotificationSync);
    glitch.filterBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (status(), "Crush, Vintage, low after.");
    EXPECT_EQ (clip().glitchStyle, 1);
    EXPECT_EQ (clip().glitchFilter, 2);
    EXPECT_EQ (main->editHistory.undoCount(), steps + 3);

    glitch.stutterButton.onClick();
    EXPECT_EQ (status(), "Stutter 1/16.");
    glitch.reverseButton.onClick();
    EXPECT_EQ (status(), "Reverse. The sample plays backwards.");
    EXPECT_FALSE (glitch.firstKnob.isEnabled());
    glitch.onOffButton.onClick();
    EXPECT_EQ (status(), "Glitch off.");

    // With nothing selected nothing edits.
    main->deselectAllClips();
    main->loadGlitchPanel();
    EXPECT_FALSE (glitch.hasTarget);
    const auto before = clip().glitchKind;
    glitch.crushButton.onClick();
    EXPECT_EQ (clip().glitchKind, before);
}

TEST_F (DevicePanels, ArpPatternEditsWriteBothKeys)
{
    auto& pattern = sharedArpPattern();
    arpCustomFromString (pattern, "0,4,7,12,7,4,0,-1");
    main->saveArpPattern();
    EXPECT_EQ (key ("arpCustom"), "0,4,7,12,7,4,0,-1");

    auto& arp = *main->arpPanel;
    // Slots count from 0. The eight steps stay in place when slot 1 is chosen, so longer() appends
    // a ninth, a -1.
    arp.selectSlot (1);
    arp.longer();
    EXPECT_EQ (key ("arpCustom"), "0,4,7,12,7,4,0,-1,-1");
    const auto slots = key ("arpSlots");
    // The format is the chosen slot's index, then exactly four patterns, each after a bar and
    // possibly empty. Slot 0 must keep eight steps while slot 1 holds nine.
    EXPECT_TRUE (std::regex_match (slots.toStdString(), std::regex (R"(^[0-3](\|[^|]*){4}$)"))) << slots;
    EXPECT_TRUE (slots.startsWith ("1|0,4,7,12,7,4,0,-1|0,4,7,12,7,4,0,-1,-1|")) << slots;
    // The pattern is shared rather than owned by this test, so the ninth step is taken off again
    // and not left for later users.
    arpCustomFromString (pattern, "0,4,7,12,7,4,0,-1");
    pattern.count.store (8);
}

TEST_F (DevicePanels, VocoderInputsAndBarsReachTheSettingsAndTheEngine)
{
    auto& vocoder = *main->vocoderPanel;
    vocoder.micButton.onClick();
    EXPECT_TRUE (main->vocoderSettings.on);
    EXPECT_EQ (key ("vocoderRoute"), "mic");
    vocoder.seqButton.onClick();
    EXPECT_EQ (key ("vocoderRoute"), "seq");
    EXPECT_EQ (key ("vocoderCarrier"), "sampler");
    EXPECT_EQ (status(), "The sequencer speaks through the Sampler. Play Sampler keys for the pitch.");

    // A marker text and a zeroed reset value, so the checks after the drag can tell that moving
    // the bar neither reports a status nor requests an engine reset.
    main->setStatus ("before");
    main->engine.vocoderReset.store (0);
    auto& bar = vocoder.formantBar;
    bar.setBounds (0, 0, 202, 22);
    const juce::Point<float> at (100.0f, 10.0f), to (152.0f, 10.0f);
    bar.mouseDown (mouseAt (bar, at, at));
    bar.mouseDrag (mouseAt (bar, to, at));
    bar.mouseUp (mouseAt (bar, to, at));
    EXPECT_EQ (status(), "before");
    EXPECT_EQ (main->engine.vocoderReset.load(), 0);
    // The position is (152 - 1) / 200 = 0.755, which is 202 pixels less one at each edge. Mapped
    // from 0..1 to -1..1 it gives 0.51, shown as +51.
    EXPECT_NEAR (main->vocoderSettings.formant, 2.0 * 0.755 - 1.0, 1e-4);
    EXPECT_EQ (bar.shownValue(), "+51");
    // The file keeps the 0..1 position while the settings hold -1..1, so 0.51 is saved as 0.755.
    EXPECT_NEAR (key ("vocoderFormant").getDoubleValue(), (main->vocoderSettings.formant + 1.0) / 2.0, 1e-3);

    vocoder.onOffButton.onClick();
    EXPECT_FALSE (main->vocoderSettings.on);
    EXPECT_EQ (main->vocoderSettings.input, 4) << "off keeps the input";
    EXPECT_EQ (status(), "Vocoder off.");
    EXPECT_EQ (main->engine.vocoderReset.load(), 1);
}

TEST (DevicePanelsStartUp, StoredVocoderKeysAreReadByTheirRules)
{
    // A panelInput of -1 means no input is lit, as in the cases that end up off. A negative mix
    // skips the exact comparison and leaves only the range check. The route "sample" or an empty
    // one forces the vocoder off despite vocoderOn, while an unknown word keeps it on with input
    // 1. A mix of 7 is clamped to 1, and a missing one becomes 0.8.
    struct Case { const char* json; bool on; int input; int panelInput; float mix; } cases[] = {
        { R"({"vocoderOn":true,"vocoderRoute":"seq","vocoderMix":0.5})", true, 4, 4, 0.5f },
        { R"({"vocoderOn":true,"vocoderRoute":"sample"})", false, 1, -1, 0.8f },
        { R"({"vocoderOn":true,"vocoderRoute":"","vocoderMix":"NaN"})", false, 1, -1, -1.0f },
        { R"({"vocoderOn":false,"vocoderRoute":"roll","vocoderMix":7})", false, 3, -1, 1.0f },
        { R"({"vocoderOn":true,"vocoderRoute":"garbage","vocoderFormant":"x"})", true, 1, 1, 0.8f },
    };
    for (const auto& c : cases)
    {
        // Each case needs its own folder, with the file written before MainComponent is built,
        // because the stored keys are read during construction.
        TempFolder data (true);
        (data / "session.json").replaceWithText (c.json);
        MainComponent main;
        SCOPED_TRACE (c.json);
        EXPECT_EQ (main.vocoderSettings.on, c.on);
        EXPECT_EQ (main.vocoderSettings.input, c.input);
        EXPECT_EQ (main.vocoderPanel->input, c.panelInput);
        const float mix = main.vocoderSettings.mix;
        if (c.mix >= 0.0f)
            EXPECT_FLOAT_EQ (mix, c.mix);
        EXPECT_TRUE (std::isfinite (mix) && mix >= 0.0f && mix <= 1.0f);
        EXPECT_TRUE (std::isfinite (main.vocoderSettings.formant));
        EXPECT_NEAR (main.vocoderPanel->mixBar.value, (double) mix, 1e-6);
    }
}

TEST_F (DevicePanels, AllEffectsOffTurnsTheFxBlocksAndHarmonizerOffAsOneUndoStep)
{
    main->loadFxPanel();
    auto& fx = *main->fxPanel;
    fx.kindClicked (1);
    fx.harmonizerClicked();
    ASSERT_TRUE (clip().fxReverbOn);
    ASSERT_TRUE (fx.harmony.on);
    // Counted after the two set-up clicks, so the single extra step belongs to allEffectsOff()
    // alone, however many blocks it switches off.
    const int steps = main->editHistory.undoCount();

    main->allEffectsOff();
    EXPECT_EQ (status(), "All effects off: every device, mixer channel, and Arp. Each keeps its settings for On.");
    EXPECT_FALSE (clip().fxReverbOn || clip().fxDelayOn || clip().fxChorusOn);
    EXPECT_FALSE (fx.blocks[0].on || fx.harmony.on);
    EXPECT_EQ (main->editHistory.undoCount(), steps + 1);

    main->undo();
    EXPECT_TRUE (clip().fxReverbOn);
}

TEST_F (DevicePanels, AllEffectsOffLeavesTheSamplersArpOffAfterEveryPendingMessage)
{
    main->setEffectRoute (5, "bus:4");
    auto& arp = *main->arpPanel;
    arp.onOffButton.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (main->busRacks[4].arp.on);
    // The Arp's state is held both in the bus rack and in the sampler's piano, so both must be on
    // here and both off at the end.
    ASSERT_TRUE (main->samplePiano.arpOn);

    main->allEffectsOff();
    // Everything posted before this marker has been delivered once it runs.
    bool delivered = false;
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    // Pumps messages in 5 ms slices on this thread. The time limit turns a marker that never
    // arrives into a failed assertion instead of a hang.
    while (! delivered && testlimit::remainingMs() > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ASSERT_TRUE (delivered);
    EXPECT_FALSE (main->busRacks[4].arp.on);
    EXPECT_FALSE (main->samplePiano.arpOn);
    EXPECT_FALSE (arp.onOffButton.getToggleState());
    // Checked after the queue has drained, so a late message from the earlier toggle can neither
    // switch the Arp back on nor replace this report.
    EXPECT_EQ (status(), "All effects off: every device, mixer channel, and Arp. Each keeps its settings for On.");
}

TEST_F (DevicePanels, OpeningTheColorSectionLoadsItsTargetAgain)
{
    main->setEffectRoute (2, "bus:0");
    auto* button = main->deviceButton (9);
    ASSERT_NE (button, nullptr);
    ASSERT_FALSE (main->drivePanel->driveIsOn());
    main->busRacks[0].driveOn = true;   // changed while the section is closed
    // The toggle changes silently and the handler is then called directly, so it runs once, with
    // the button already down.
    button->setToggleState (true, juce::dontSendNotification);
    main->deviceButtonClicked (9);
    EXPECT_TRUE (main->drivePanel->driveIsOn());
}
