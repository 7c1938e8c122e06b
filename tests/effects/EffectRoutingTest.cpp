/*
 * Runs a complete MainComponent through effect routing: an effect slot edits either the selected
 * clip or a bus, and the tests check what then reaches the engine, the session file, the undo
 * history and the status text. A temporary data folder comes first, then any stored settings, then
 * MainComponent, which loads them as it is built; in that order the folder also outlives the
 * component. Input arrives as knob drags, button clicks, menu answers and drops, and results are
 * read from members or from the saved files.
 */
#include "app/MainComponent.h"
#include "effects/ClipChip.h"
#include "effects/CompKnob.h"
#include "effects/EqPanel.h"
#include "support/AudioTestTools.h"
#include "support/UiTestSupport.h"
#include "support/WriteWatch.h"
#include "support/TestClips.h"

#include <gtest/gtest.h>

using TestTools::run;
using TestTools::sine;

namespace
{
    Clip clipWithAudio (const juce::String& id, const juce::String& name)
    {
        auto c = TestTools::toneClip (id);
        c.name = name;
        return c;
    }

    // Every drag event carries the full distance from the press, not a step: 12 moves of 3 pixels
    // end 36 pixels above the start. The mouse-up ends the gesture, so a caller can count undo
    // steps and saves per call.
    void dragKnob (MainComponent::CompKnob& knob, int moves, float pixelsPerMove)
    {
        knob.setBounds (0, 0, 60, 70);
        const juce::Point<float> at (30, 30);
        knob.mouseDown (UiTest::mouseAt (knob, at, at));
        for (int i = 1; i <= moves; ++i)
            knob.mouseDrag (UiTest::mouseAt (knob, at.translated (0, -pixelsPerMove * (float) i), at));
        knob.mouseUp (UiTest::mouseAt (knob, at.translated (0, -pixelsPerMove * (float) moves), at));
    }
}

TEST (EffectRouting, StoredRoutesAndSendTableLoadAtStartUp)
{
    struct Case
    {
        juce::String stored;
        int bus;
    };
    // -1 means no bus: the slot follows the selected clip, as it does for text without the bus:
    // prefix. With the prefix the number is held to 0..6, so 9 and a value too large for 32 bits
    // both give 6, while letters and negatives give 0. Bus 2 is the exception and loads as 4.
    const Case cases[] = {
        { "bus:2", 4 },  { "bus:9", 6 },  { "bus:0", 0 }, { "bus:x", 0 },  { "bus:-4", 0 },
        { "bus:99999999999", 6 }, { "clip:x", -1 }, { "clip:", -1 }, { "", -1 }, { "\x01\x02garbage", -1 },
    };
    for (const auto& c : cases)
    {
        TempFolder data (true);
        // routeEq belongs to slot 0 and routeDyn to slot 4. Slot 1 gets no stored text and must
        // stay at -1 whatever the other two hold.
        SettingsStore::setSessionString ("routeEq", c.stored);
        SettingsStore::setSessionString ("routeDyn", c.stored);
        MainComponent main;
        EXPECT_EQ (main.effectRoutes[0].bus, c.bus) << c.stored;
        EXPECT_EQ (main.effectRoutes[4].bus, c.bus) << c.stored;
        EXPECT_EQ (main.effectRoutes[1].bus, -1);
    }

    // The send table: a present "ins" key wins over the earlier single routes.
    {
        TempFolder data (true);
        // A key names a part and a place in it: insDrum1 lands in sendTable[0][1] and insBeat0 in
        // sendTable[5][0]. driveRoute is stored as well, so that a wrong carry-over would show up
        // in sendTable[4][0].
        SettingsStore::setSessionInt ("insSynth0", 4);
        SettingsStore::setSessionInt ("insDrum1", 9);
        SettingsStore::setSessionInt ("insSeq2", -3);
        SettingsStore::setSessionString ("insVoc0", "4");
        SettingsStore::setSessionDouble ("insBeat0", 1e20);
        SettingsStore::setSessionInt ("driveRoute", 2);
        MainComponent main;
        EXPECT_FALSE (main.deviceUnsent (4));
        EXPECT_EQ (main.sendTable[0][1], 5);
        EXPECT_EQ (main.sendTable[1][2], 0) << "negative values are ignored";
        EXPECT_EQ (main.sendTable[6][0], 0) << "text is ignored";
        EXPECT_EQ (main.sendTable[5][0], 5) << "huge numbers are held to 5";
        EXPECT_EQ (main.sendTable[4][0], 0) << "no carry-over of the earlier routes";
        EXPECT_TRUE (main.deviceUnsent (1));
        EXPECT_TRUE (main.deviceUnsent (0));
        EXPECT_TRUE (main.deviceUnsent (6));
    }
    {
        TempFolder data (true);
        // The earlier route numbers are not part numbers: 2 becomes part 4 and 3 becomes part 1.
        // Two routes into the same part fill its places in turn, Drive at 0 and dynamics at 1.
        SettingsStore::setSessionInt ("driveRoute", 2);
        SettingsStore::setSessionInt ("dynamicsRoute", 2);
        SettingsStore::setSessionInt ("glitchRoute", 3);
        MainComponent main;
        EXPECT_EQ (main.sendTable[4][0], 4) << "Drive lands in the Sampler part";
        EXPECT_EQ (main.sendTable[4][1], 3);
        EXPECT_EQ (main.sendTable[1][0], 5) << "Glitch route 3 is the Seq part";
        EXPECT_FALSE (main.deviceUnsent (4));
    }
    {
        TempFolder data (true);
        SettingsStore::setSessionInt ("insPiano0", 0);
        SettingsStore::setSessionInt ("driveRoute", 2);
        MainComponent main;
        EXPECT_TRUE (main.deviceUnsent (4)) << "any ins key, even 0, stops the carry-over";
    }
}

TEST (EffectRouting, ChooserOffersBusesAndWritesTheRoute)
{
    TempFolder data (true);
    MainComponent main;
    main.insertClip (0, clipWithAudio ("k1", "Kick"));
    main.selectClipRow (0);
    main.refreshEffectTargetChoosers();

    auto* chip = main.effectChip (0);
    ASSERT_NE (chip, nullptr);
    EXPECT_EQ (chip->getChoiceLabels(), juce::StringArray ({ "Selected clip: Kick", "|", "Drums", "Seq", "Piano roll", "Sampler",
                                                             "Looper", "Vocoder" }));
    EXPECT_EQ (chip->getText(), "Kick");
    EXPECT_FALSE (chip->isRouted());

    // Piano roll from the menu.
    const int pianoItem = chip->getChoiceLabels().indexOf ("Piano roll") + 1;
    MainComponent::ClipChip::menuAnswered (chip, chip->getChoiceIds(), pianoItem);
    EXPECT_EQ (main.effectRoutes[0].bus, 3);
    EXPECT_EQ (jqRaw (data / "session.json", ".routeEq"), "bus:3");
    EXPECT_EQ (chip->getText(), "Piano roll");
    EXPECT_EQ (chip->getCurrentChoice(), "bus:3");
    EXPECT_TRUE (chip->isRouted());
    EXPECT_EQ (main.effectTargetClip (0), -1);
    EXPECT_EQ (main.effectTargetText (0), "bus:3");

    // Unknown texts change nothing; "follow" follows again and saves "".
    main.setEffectRoute (0, "nonsense");
    main.setEffectRoute (9, "bus:1");
    EXPECT_EQ (main.effectRoutes[0].bus, 3);
    main.setEffectRoute (0, "follow");
    EXPECT_EQ (jqRaw (data / "session.json", ".routeEq"), "");
    EXPECT_EQ (main.effectTargetText (0), "clip:k1");

    // A clip dropped on the chip selects that clip and the slot follows it.
    main.insertClip (1, clipWithAudio ("s2", "Snare"));
    // Slot 4 starts on a bus, so the drop has to undo a route and not merely confirm a slot that
    // already follows.
    main.setEffectRoute (4, "bus:5");
    chip = main.effectChip (4);
    ASSERT_NE (chip, nullptr);
    juce::Component source;
    chip->itemDropped (MainComponent::ClipChip::SourceDetails ("clip:s2", &source, {}));
    EXPECT_EQ (main.effectRoutes[4].bus, -1);
    EXPECT_EQ (main.selectedClipRow(), main.clipIndexById ("s2"));
    EXPECT_EQ (chip->getText(), "Snare");
    EXPECT_TRUE (main.sameEffectTarget (0, 4));
    EXPECT_FALSE (main.sameEffectTarget (0, 7));
    main.routeEffectToClip (4, "");
    main.routeEffectToClip (4, "no-such-clip");
    EXPECT_EQ (main.selectedClipRow(), main.clipIndexById ("s2"));

    // With nothing selected the chooser says so.
    main.deselectAllClips();
    main.refreshEffectTargetChoosers();
    EXPECT_EQ (chip->getChoiceLabels()[0], "Selected clip");
    EXPECT_EQ (chip->getText(), "Clip");
    EXPECT_EQ (main.effectTargetText (4), "");
    EXPECT_FALSE (main.sameEffectTarget (0, 4)) << "two empty targets are not the same";
}

TEST (EffectRouting, BusEqGesturePushesEveryMoveAndSavesTheRackOnce)
{
    TempFolder data (true);
    MainComponent main;
    main.setEffectRoute (0, "bus:0");
    auto& eq = *main.eqPanel;
    ASSERT_TRUE (eq.enabled);

    // One click has to reach three places: the status text, the saved rack string and the engine's
    // own copy of the rack.
    eq.pointButtonClicked (1);
    EXPECT_EQ (main.getLastStatusText(), "EQ on Drums.");
    const auto rack = jqRaw (data / "session.json", ".rack0");
    EXPECT_TRUE (rack.contains ("eq=1")) << rack;
    EXPECT_TRUE (rack.contains ("p1=1,0,150.00,0.00,0.700,12")) << rack;
    EXPECT_EQ (main.engine.busRack[0], main.busRacks[0]);

    // Watching starts after the click has saved, so the count covers the drag alone.
    WriteWatch watch (data.folder);
    int pushes = 0;
    float lastFreq = main.busRacks[0].eqPoints[1].freq;
    eq.freqKnob.setBounds (0, 0, 60, 70);
    const juce::Point<float> at (30, 30);
    eq.freqKnob.mouseDown (UiTest::mouseAt (eq.freqKnob, at, at));
    // The drag is written out here, without dragKnob, because the engine's copy is read between
    // moves. Each of the 40 one-pixel moves must change the frequency there; pushes held back
    // until the mouse-up, or two moves landing on one value, would lower the count.
    for (int i = 1; i <= 40; ++i)
    {
        eq.freqKnob.mouseDrag (UiTest::mouseAt (eq.freqKnob, at.translated (0, (float) -i), at));
        const float f = main.engine.busRack[0].eqPoints[1].freq;
        pushes += f != lastFreq ? 1 : 0;
        lastFreq = f;
    }
    EXPECT_EQ (main.getLastStatusText(), "EQ on Drums.");
    // The session file is written once for all 40 moves, and the stored string must match the
    // final rack, not the state at an earlier move.
    eq.freqKnob.mouseUp (UiTest::mouseAt (eq.freqKnob, at.translated (0, -40), at));
    EXPECT_EQ (pushes, 40);
    EXPECT_EQ (watch.count ("session.json"), 1);
    EXPECT_EQ (SettingsStore::sessionString ("rack0"), rackToString (main.busRacks[0]));

    // Every point off: the report says so and the rack keeps the points.
    eq.toggleAll();
    EXPECT_EQ (main.getLastStatusText(), "EQ off on Drums.");
    EXPECT_FALSE (main.busRacks[0].eqOn);
}

TEST (EffectRouting, ClipEqGestureIsOneUndoStepAndOneListSave)
{
    TempFolder data (true);
    MainComponent main;
    main.insertClip (0, clipWithAudio ("c1", "Loop"));
    main.clips[0].eqLow = 20.0f;   // kept exactly as loaded
    main.clips[0].eqCurve = 1;
    main.selectClipRow (0);
    main.reloadFollowingEffectPanels();
    auto& eq = *main.eqPanel;
    ASSERT_TRUE (eq.enabled);
    const auto stepsBefore = main.editHistory.undoHistory.size();

    WriteWatch watch (data.folder);
    dragKnob (eq.gainKnob, 12, 3.0f);
    EXPECT_EQ (main.editHistory.undoHistory.size(), stepsBefore + 1);
    EXPECT_EQ (watch.count ("clip-list.json"), 1);
    EXPECT_FLOAT_EQ (main.clips[0].eqLow, 20.0f);
    EXPECT_GT (main.clips[0].eqPointDb[0], 5.0f);

    // Three points on: the clip report.
    eq.pointButtonClicked (2);
    eq.pointButtonClicked (4);
    main.clips[0].eqLow = 0.0f;
    eq.setClipCuts (1, true, true, 0.0f, 0.0f);
    eq.pointButtonClicked (0);
    EXPECT_EQ (main.getLastStatusText(), "Low cut 60.0 Hz. 2 more filter points on.");
    eq.toggleAll();
    EXPECT_EQ (main.getLastStatusText(), "EQ off. The settings stay on this clip.");
    // One step for the knob drag, three for the point buttons and one for toggleAll. setClipCuts
    // and the direct write to eqLow add none.
    EXPECT_EQ (main.editHistory.undoHistory.size(), stepsBefore + 5);

    // A capturing clip takes nothing and shows nothing; neither does no clip.
    main.clips[0].status = "capturing";
    const auto before = main.clips[0].eqPointOn;
    main.setStatus ("idle");
    // Enabling the panel by hand gets the click past the panel's own lock, so the code behind it
    // must refuse the edit. The text "idle" serves as a marker: it survives only if no report is
    // written.
    eq.enabled = true;
    eq.pointButtonClicked (5);
    EXPECT_EQ (main.clips[0].eqPointOn, before);
    EXPECT_EQ (main.getLastStatusText(), "idle");
    EXPECT_FALSE (main.editHistory.clipEditPending);
    main.loadEqPanel();
    EXPECT_FALSE (eq.enabled) << "a capturing clip loads the panel disabled";
    main.deselectAllClips();
    main.loadEqPanel();
    eq.enabled = true;
    eq.pointButtonClicked (6);
    EXPECT_EQ (main.getLastStatusText(), "idle");
}

TEST (EffectRouting, RacksMigrateTheEarlierArpAndTurningOffSurvivesARestart)
{
    {
        TempFolder data (true);
        SettingsStore::setSessionBool ("arpOn", true);
        SettingsStore::setSessionBool ("arpSynth", true);
        SettingsStore::setSessionBool ("arpSampler", true);
        SettingsStore::setSessionInt ("arpRate", 4);
        SettingsStore::setSessionInt ("arpOctaves", 9);
        // A rack saved with plain defaults already counts as saved. The migration therefore fills
        // rack 2 but skips rack 4, although arpSampler is set.
        SettingsStore::setSessionString ("rack4", rackToString (RackSettings()));
        MainComponent main;
        const auto& synth = main.busRacks[2].arp;
        EXPECT_TRUE (synth.on);
        // In a bus rack the arp already belongs to one bus, so the three target flags are expected
        // to be off.
        EXPECT_FALSE (synth.sample || synth.synth || synth.sampler);
        EXPECT_EQ (synth.rate, 4);
        EXPECT_EQ (synth.octaves, 4) << "held to 1..4";
        EXPECT_FALSE (main.busRacks[4].arp.on) << "a saved Sampler rack is not migrated";
        EXPECT_TRUE (main.followArp.on && main.followArp.sample);
        EXPECT_FALSE (main.followArpSet);
    }

    TempFolder data (true);
    {
        MainComponent main;
        auto& rack = main.busRacks[0];
        rack.eqPoints[3].on = true;
        rack.eqOn = true;
        rack.compOn = rack.limitOn = rack.driveOn = rack.fx.reverb.on = rack.arp.on = true;
        main.turnBusEffectsOff (0);
        EXPECT_FALSE (rack.eqOn || rack.compOn || rack.limitOn || rack.driveOn || rack.fx.reverb.on || rack.arp.on);
        EXPECT_TRUE (rack.eqPoints[3].on) << "the points keep their own flags";
        EXPECT_EQ (main.engine.busRack[0], rack);
        EXPECT_EQ (jqRaw (data / "session.json", ".rack0"), rackToString (rack));
        main.turnBusEffectsOff (7);   // ignored
    }
    // Built on the same folder after the first instance is gone. Point 3 is still on, so this
    // catches a loader that derives the EQ switch from the points.
    MainComponent restarted;
    EXPECT_FALSE (restarted.busRacks[0].eqOn) << "an EQ turned off stays off after a restart";
    EXPECT_TRUE (restarted.busRacks[0].eqPoints[3].on);
}
