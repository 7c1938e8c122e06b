// The device sections on the real main component: the nine module buttons
// (look by snapshot, hint, what showing and hiding reloads), the routes of
// the EQ, FX and Glitch chips, the Sampler's hold on the wave strip, the Arp's
// gesture and report, the master chain's start-up and every callback these
// controls raise being set.

#include "app/MainComponent.h"
#include "ui/TipBar.h"
#include "app/MainControls.h"
#include "clips/WaveStrip.h"
#include "effects/ArpPanel.h"
#include "effects/ClipChip.h"
#include "effects/DrivePanel.h"
#include "effects/DynamicsPanel.h"
#include "effects/EqPanel.h"
#include "effects/FxPanel.h"
#include "effects/GlitchPanel.h"
#include "effects/VocoderPanel.h"
#include "mixer/ChainPanel.h"
#include "mixer/LufsPanel.h"
#include "mixer/ScopePanel.h"
#include "support/WriteWatch.h"
#include "ui/LayoutTestSupport.h"
#include "ui/MainWidgets.h"

#include <gtest/gtest.h>

namespace
{
    using M = MainComponent;
    using LayoutTest::sessionOf;

    // The window is built by open and not by SetUp, so each test can choose the stored session it
    // starts from. main(), status(), key() and click() use the window and are valid only after
    // open. TearDown closes the window before the base class takes its own set-up down.
    struct DeviceButtonsMain : UiTest::Themed
    {
        std::unique_ptr<LayoutTest::Window> window;

        void open (juce::var session = {})
        {
            window = std::make_unique<LayoutTest::Window> (session, 1500, 900);
            main().insertClip (0, LayoutTest::clipWithAudio ("c1", 48000));
            main().selectClipRow (0);
        }
        void SetUp() override { UiTest::Themed::SetUp(); }
        void TearDown() override
        {
            window.reset();
            UiTest::Themed::TearDown();
        }
        M& main() { return *window->main; }
        juce::String status() { return main().getLastStatusText(); }
        juce::String key (const juce::String& name) { return window->jq ("." + name); }

        // A real press and release on a module button (its own click rules apply).
        void click (int section)
        {
            // The button may be hidden or have no size in the current layout, so it is shown and
            // given room for the press at (2, 2). A failed ASSERT here leaves only this helper,
            // not the calling test.
            auto* b = main().deviceButton (section);
            ASSERT_NE (b, nullptr) << section;
            b->setVisible (true);
            if (b->getWidth() < 4)
                b->setSize (60, 24);
            const auto e = UiTest::mouseAt (*b, { 2, 2 }, { 2, 2 });
            // juce::Button makes its mouse handlers protected; they are public in Component, so
            // the calls go through that type.
            juce::Component& c = *b;
            c.mouseDown (e);
            c.mouseUp (e);
        }
    };

    // The number of pixels that differ between two pictures, as ImageMagick counts them.
    juce::String differingPixels (const juce::Image& a, const juce::Image& b)
    {
        TempFolder dir;
        const auto fileA = dir / "a.png", fileB = dir / "b.png";
        for (auto [image, file] : { std::pair { &a, fileA }, std::pair { &b, fileB } })
        {
            // The stream closes at the end of each pass, so both files are complete on disk before
            // the shell command reads them.
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (*image, out);
        }
        // The AE metric prints the count of differing pixels to the error stream, hence 2>&1, and
        // null: discards the difference picture. Equal pictures give "0"; an error message from
        // the tool is returned as text too and fails the comparison with "0".
        return TestTools::shell ("compare -metric AE '" + fileA.getFullPathName() + "' '" + fileB.getFullPathName()
                                 + "' null: 2>&1")
            .trim();
    }
}

TEST_F (DeviceButtonsMain, TheNineTakeTheModuleLookAndTheirHint)
{
    open (sessionOf ({ { "tooltipsOn", true } }));
    struct Case
    {
        int section;
        const char* text;
        const char* hintStart;
    };
    const Case cases[] {
        { M::sectionEq, "EQ", "EQ for the selected clip. Click a number to turn that filter on." },
        { M::sectionFx, "FX", "Reverb, delay, and chorus for the selected clip." },
        { M::sectionGlitch, "Glitch", "Glitch. Stutter, Reverse, and Crush." },
        { M::sectionSampler, "Sampler", "Sampler. Drop a sample in the box, or press Load." },
        { M::sectionVocoder, "Vocoder", "Vocoder. The mic, the sequencer, or the piano roll speaks" },
        { M::sectionDynamics, "Dynamics", "Dynamics. Comp, Limit, and Gate share this button." },
        { M::sectionMaster, "Master", "Master: the finished mix's last stage." },
        { M::sectionDrive, "Color", "Color: Drive, Amp, Tape, and Exciter" },
        { M::sectionArp, "MIDI", "MIDI. Arp plays the keys you hold as an arpeggio." },
    };
    // The Tempo button has the module look of the main window; each of the
    // nine, drawn off and lit with the same text and size, matches it.
    auto& reference = *main().deviceButton (M::sectionTempo);
    // The loop borrows the Tempo button as its reference and changes its text, so the text is kept
    // here and put back at the end.
    const auto referenceText = reference.getButtonText();
    M::TipBar tips (main());
    for (const auto& c : cases)
    {
        auto* b = main().deviceButton (c.section);
        ASSERT_NE (b, nullptr) << c.text;
        EXPECT_EQ (b->getButtonText(), c.text);
        EXPECT_EQ (b->findColour (juce::TextButton::textColourOffId).getARGB(), 0xff9197a1u) << c.text;
        EXPECT_EQ (b->findColour (juce::TextButton::textColourOnId).getARGB(), 0xffe7e9eau) << c.text;
        EXPECT_TRUE ((bool) b->getProperties()["darkEdge"]) << c.text;
        EXPECT_FALSE (b->getMouseClickGrabsKeyboardFocus()) << c.text;
        EXPECT_TRUE (b->getClickingTogglesState()) << c.text;

        // With the same text, size and lit state on both buttons, only the way they are drawn can
        // make a pixel differ.
        reference.setButtonText (c.text);
        reference.setSize (72, 24);
        b->setSize (72, 24);
        for (bool lit : { false, true })
        {
            // The state is set without a notification, so lighting a button for its picture does
            // not also run its click handler.
            reference.setToggleState (lit, juce::dontSendNotification);
            b->setToggleState (lit, juce::dontSendNotification);
            EXPECT_EQ (differingPixels (UiTest::snapshot (*b), UiTest::snapshot (reference)), "0") << c.text << " lit " << lit;
        }
        reference.setToggleState (false, juce::dontSendNotification);
        b->setToggleState (false, juce::dontSendNotification);

        // The table holds only the start of each hint, so the first check compares a prefix and
        // the second the whole text from moduleHint. Polling with no component afterwards ends the
        // hint before the next button's turn.
        tips.poll (b);
        EXPECT_TRUE (main().getStatusLineText().startsWith (c.hintStart)) << c.text << ": " << main().getStatusLineText();
        EXPECT_EQ (main().getStatusLineText(), MainControls::moduleHint (c.section)) << c.text;
        tips.poll (nullptr);
    }
    reference.setButtonText (referenceText);
}

TEST_F (DeviceButtonsMain, ShowingAnEffectSectionLoadsItsPanelAndHidingOnlyLaysOut)
{
    open();
    // slot is the effect's index for setEffectRoute, a different numbering from section. turnOn
    // edits a rack directly, and panelShowsOn asks the panel what it currently displays, so the
    // two can disagree until the panel loads the rack.
    struct Case
    {
        int section, slot;
        std::function<void (RackSettings&)> turnOn;
        std::function<bool (M&)> panelShowsOn;
    };
    const Case cases[] {
        { M::sectionEq, 0, [] (RackSettings& r) { r.eqOn = r.eqPoints[0].on = true; },
          [] (M& m) { return m.eqPanel->anyPointOn(); } },
        { M::sectionFx, 1, [] (RackSettings& r) { r.fx.reverb.on = true; },
          [] (M& m) { return m.fxPanel->settings().reverb.on; } },
        { M::sectionDrive, 2, [] (RackSettings& r) { r.driveOn = true; r.driveAmount = 0.5f; },
          [] (M& m) { return m.drivePanel->driveIsOn(); } },
        { M::sectionGlitch, 3, [] (RackSettings& r) { r.glitchOn = true; r.glitchKind = 1; },
          [] (M& m) { return m.glitchPanel->on; } },
        { M::sectionDynamics, 4,
          [] (RackSettings& r)
          {
              // The panel's gate follows the rack's glitch fields: glitchOn with kind 4 shows as
              // the gate, whereas the Glitch case above uses kind 1. That is why three switches
              // are set up with four assignments.
              r.compOn = r.limitOn = true;
              r.glitchOn = true;
              r.glitchKind = 4;
          },
          [] (M& m) { return m.dynamicsPanel->compPanel->on && m.dynamicsPanel->limitPanel->on && m.dynamicsPanel->gateOn; } },
        { M::sectionArp, 5, [] (RackSettings& r) { r.arp.on = true; },
          [] (M& m) { return m.arpPanel->getSettings().on; } },
    };
    auto& m = main();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (m.deviceButton (c.section)->getButtonText());
        // The first call points the slot at bus 0. The rack is then emptied directly, which the
        // panel does not notice, so the second call makes it load the empty rack and start from
        // off.
        m.setEffectRoute (c.slot, "bus:0");
        m.busRacks[0] = RackSettings {};
        m.setEffectRoute (c.slot, "bus:0");
        ASSERT_FALSE (c.panelShowsOn (m));

        // Changed behind the panel's back: showing the section loads it.
        c.turnOn (m.busRacks[0]);
        ASSERT_FALSE (c.panelShowsOn (m));
        int passes = m.layoutPasses;
        click (c.section);
        EXPECT_TRUE (m.deviceOpen[c.section]);
        EXPECT_TRUE (c.panelShowsOn (m));
        EXPECT_GT (m.layoutPasses, passes);

        // Hiding lays out again and leaves the panel as it was.
        m.busRacks[0] = RackSettings {};
        // The rack is emptied while the panel still shows the effect. If hiding loaded the rack,
        // the panel would switch off and the check after the click would fail.
        passes = m.layoutPasses;
        click (c.section);
        EXPECT_FALSE (m.deviceOpen[c.section]);
        EXPECT_TRUE (c.panelShowsOn (m));
        EXPECT_GT (m.layoutPasses, passes);
        // The slot goes back to following the selection, so the bus route does not carry over into
        // the next case.
        m.setEffectRoute (c.slot, "follow");
    }

    // Master and Vocoder only lay out again.
    for (int section : { M::sectionMaster, M::sectionVocoder })
    {
        // A marker text: if showing or hiding reported something, the status would no longer read
        // "before".
        m.setStatus ("before");
        const auto chain = key ("masterChain"), vocoder = key ("vocoderOn");
        const auto settings = m.chainPanel->settings;
        // The first click opens the section and the second closes it, so both directions must
        // leave the status, the stored keys and the chain settings alone.
        for (bool shown : { true, false })
        {
            const int passes = m.layoutPasses;
            click (section);
            EXPECT_EQ (m.deviceOpen[section], shown) << section;
            EXPECT_GT (m.layoutPasses, passes) << section;
        }
        EXPECT_EQ (status(), "before") << section;
        EXPECT_EQ (key ("masterChain"), chain) << section;
        EXPECT_EQ (key ("vocoderOn"), vocoder) << section;
        EXPECT_EQ (m.chainPanel->settings, settings) << section;
    }
}

TEST_F (DeviceButtonsMain, ChipsRouteTheEqFxAndGlitch)
{
    // Bus 2 is the Synth, which the Glitch does not accept as a target. Reading the stored route
    // has to turn it into bus 4, and the panel and its chip must agree with that.
    open (sessionOf ({ { "routeGlitch", "bus:2" } }));
    auto& m = main();

    // A stored Synth bus starts the Glitch on the Sampler's rack.
    EXPECT_EQ (m.effectRoutes[3].bus, 4);
    EXPECT_TRUE (m.glitchPanel->busTarget);
    EXPECT_EQ (m.glitchPanel->chip.getText(), "Sampler");

    // "Piano roll" on the EQ chip: the key, the bus's EQ in the panel, and the bus in the report.
    m.busRacks[3].eqOn = m.busRacks[3].eqPoints[2].on = true;
    auto& chip = m.eqPanel->chip;
    // Menu answers count from 1, because JUCE uses 0 for a menu closed without a choice. A label
    // that is not found gives -1 + 1 = 0, so it would choose nothing and the route check would
    // fail.
    ClipChip::menuAnswered (&chip, chip.getChoiceIds(), chip.getChoiceLabels().indexOf ("Piano roll") + 1);
    EXPECT_EQ (key ("routeEq"), "bus:3");
    EXPECT_TRUE (m.eqPanel->anyPointOn());
    // Called directly to stand for the end of an edit, which is when the status report is made.
    m.eqPanel->onEditEnd();
    EXPECT_EQ (status(), "EQ on Piano roll.");
    m.busRacks[3].eqOn = m.busRacks[3].eqPoints[2].on = false;
    // The rack was changed without the panel knowing, so the panel is loaded again before the next
    // edit end reports its state.
    m.loadEqPanel();
    m.eqPanel->onEditEnd();
    EXPECT_EQ (status(), "EQ off on Piano roll.");

    // A clip dropped on the FX chip: that clip is selected and FX follows the selection.
    m.insertClip (1, LayoutTest::clipWithAudio ("c2"));
    // FX is first sent to a bus, so the drop has a fixed route to undo and the checks cannot pass
    // on the starting state.
    m.setEffectRoute (1, "bus:5");
    ASSERT_EQ (key ("routeFx"), "bus:5");
    juce::Component source;
    m.fxPanel->chip.itemDropped (ClipChip::SourceDetails ("clip:c2", &source, {}));
    EXPECT_EQ (m.selectedClipRow(), m.clipIndexById ("c2"));
    // A bus of -1 means that the effect follows the selected clip; in the session this is stored
    // as an empty route.
    EXPECT_EQ (m.effectRoutes[1].bus, -1);
    EXPECT_EQ (key ("routeFx"), "");
    EXPECT_EQ (m.effectTargetText (1), "clip:c2");
}

TEST_F (DeviceButtonsMain, TheSamplerHoldsTheStripOnlyWhileShownAndOn)
{
    open();
    auto& m = main();
    auto& sampler = m.samplePiano;
    auto& strip = *m.waveStrip;
    sampler.loadFromBuffer (TestTools::sine (1, 48000, 48000.0, 440.0), "a4", 48000.0);
    // The sample is loaded while the Sampler is off, and the strip's source and caption are noted
    // as the clip's. Later steps change one of the two conditions at a time, shown or on, and
    // compare with these.
    sampler.setOn (false);
    const auto clipKey = m.waveSourceKey;
    const auto clipCaption = strip.getCaption();
    ASSERT_NE (clipKey, "sampler");

    // Shown while off: the strip stays on the clip.
    click (M::sectionSampler);
    EXPECT_FALSE (m.waveShowsSampler);
    EXPECT_EQ (m.waveSourceKey, clipKey);

    // On while shown: the Sampler's sample; hiding gives the strip back to the clip.
    sampler.setOn (true);
    EXPECT_EQ (m.waveSourceKey, "sampler");
    click (M::sectionSampler);
    EXPECT_FALSE (m.waveShowsSampler);
    EXPECT_EQ (m.waveSourceKey, clipKey);
    EXPECT_EQ (strip.getCaption(), clipCaption);

    // Off while hidden: the status says so and the strip is untouched.
    const int renders = strip.imageRenders();
    // The Sampler is still on but hidden here. Switching it off must report the change without
    // drawing the strip again, which the render count reveals.
    sampler.setOn (false);
    EXPECT_EQ (status(), "Sampler off. The wave shows the clip.");
    EXPECT_EQ (m.waveSourceKey, clipKey);
    EXPECT_EQ (strip.getCaption(), clipCaption);
    EXPECT_EQ (strip.imageRenders(), renders);

    // Marks moved over a clip change nothing.
    m.setStatus ("before");
    sampler.setSlicing (true);
    const auto slices = sampler.slicePoints;
    // The strip shows the clip at this point, so its marks belong to the clip. The callback must
    // check the strip's source and not just whether slicing is on, which it is.
    strip.onMarksChanged ({ 100, 200 });
    EXPECT_EQ (sampler.slicePoints, slices);
    EXPECT_EQ (m.waveSourceKey, clipKey);
    EXPECT_EQ (status(), "before");

    // Over the Sampler's sample they become its slices.
    click (M::sectionSampler);
    sampler.setOn (true);
    ASSERT_EQ (m.waveSourceKey, "sampler");
    EXPECT_EQ (strip.getMarks(), sampler.slicePoints);
    // Needed beside the comparison above, since two empty lists would also be equal.
    EXPECT_FALSE (strip.getMarks().empty());
    strip.onMarksChanged ({ 4800, 12000, 30000 });
    EXPECT_EQ (sampler.slicePoints, (std::vector<int> { 4800, 12000, 30000 }));
    EXPECT_EQ (status(), "3 slices. To Drums puts them on the pads.");

    // Slice off takes the marks away.
    sampler.setSlicing (false);
    EXPECT_TRUE (strip.getMarks().empty());
    // Slicing decides only about the marks. The strip stays with the Sampler as long as that is
    // shown and on.
    EXPECT_EQ (m.waveSourceKey, "sampler");
}

TEST_F (DeviceButtonsMain, AnArpGateDragAppliesEachStepAndTheReleaseSavesOnce)
{
    open();
    auto& m = main();
    // Sends the arp's edits to bus 0, so the drag can be followed in the engine's rack, the stored
    // rack and the panel.
    m.setEffectRoute (5, "bus:0");
    auto& arp = *m.arpPanel;
    auto& gate = arp.gateKnob;
    m.setStatus ("before");
    // Started after the window and the route are set up, so their writes to the session are not
    // counted.
    WriteWatch watch (window->data.folder);
    gate.setBounds (0, 0, 60, 70);
    const juce::Point<float> at (30, 30);
    gate.mouseDown (UiTest::mouseAt (gate, at, at));
    // Each step reaches the engine at once.
    int steps = 0;
    float last = m.engine.busRack[0].arp.gate;
    for (int i = 1; i <= 12; ++i)
    {
        // Twelve moves of 6 px, measured from the press point, end 72 px down, where the release
        // below happens too.
        gate.mouseDrag (UiTest::mouseAt (gate, at.translated (0, (float) (6 * i)), at));
        const float now = m.engine.busRack[0].arp.gate;
        EXPECT_FLOAT_EQ (now, arp.getSettings().gate) << i;
        // Counts only moves that changed the engine's value. Some moves may land on the same
        // value, so at least three changes are asked for and not twelve.
        steps += now != last ? 1 : 0;
        last = now;
    }
    EXPECT_GE (steps, 3);
    EXPECT_EQ (status(), "before");
    gate.mouseUp (UiTest::mouseAt (gate, at.translated (0, 72), at));
    // The drag may change the engine twelve times but write the session once, on release. The
    // stored rack text must then match the rack in memory, so the last step is included in that
    // write.
    EXPECT_EQ (watch.count ("session.json"), 1);
    EXPECT_EQ (status(), "Arp settings stay on Drums. Arp plays on the Sampler and a clip.");
    EXPECT_EQ (key ("rack0"), rackToString (m.busRacks[0]));
    EXPECT_FLOAT_EQ (m.busRacks[0].arp.gate, arp.getSettings().gate);
    EXPECT_LT (m.busRacks[0].arp.gate, 0.7f);

    // The report names where the arp plays: the instruments' buses and a clip say on or off.
    ArpSettings settings = arp.getSettings();
    settings.on = true;
    // Indexed by bus. Buses 2, 3 and 4 (Synth, Piano roll and Sampler) get the short report; for
    // the other four the text says that the settings are kept but the arp plays elsewhere.
    const char* const texts[7] = { "Arp settings stay on Drums. Arp plays on the Sampler and a clip.",
                                   "Arp settings stay on Seq. Arp plays on the Sampler and a clip.",
                                   "Arp on.", "Arp on.", "Arp on.",
                                   "Arp settings stay on Looper. Arp plays on the Sampler and a clip.",
                                   "Arp settings stay on Vocoder. Arp plays on the Sampler and a clip." };
    for (int bus = 0; bus < 7; ++bus)
    {
        m.commitArpSettings (settings, bus, true);
        EXPECT_EQ (status(), texts[bus]) << bus;
    }
    settings.on = false;
    // Bus -1 stands for the selected clip, as in the effect routes, and gets the short report as
    // well.
    m.commitArpSettings (settings, -1, true);
    EXPECT_EQ (status(), "Arp off.");
}

TEST_F (DeviceButtonsMain, TheStoredMasterChainIsReadAndNotRewrittenAtStartUp)
{
    MasterSettings stored;
    stored.chainOn = true;
    stored.lufsTarget = -11.0f;
    stored.blockCount = 1;
    stored.blocks[0] = makeMasterBlock (4, 0);
    stored.blocks[0].params[0] = 6.0f;
    // The written form, one with a field and spacing the reader skips, and garbage.
    for (const auto& text : { masterSettingsToString (stored), masterSettingsToString (stored) + "  ;zz=1 ", juce::String ("x") })
    {
        open (sessionOf ({ { "masterChain", text } }));
        const auto expected = masterSettingsFromString (text);
        // The text must come back character for character. Writing the parsed settings out again
        // would drop the extra field and spacing of the second form and replace the "x", so both
        // reveal a rewrite at start-up.
        EXPECT_EQ (SettingsStore::sessionString ("masterChain"), text);
        EXPECT_EQ (main().chainPanel->settings, expected) << text;
        EXPECT_EQ (main().masterSettings, expected) << text;
        EXPECT_FLOAT_EQ (main().lufsPanel->target, expected.lufsTarget) << text;
        EXPECT_EQ (main().scopePanel->imager, expected.imager) << text;
        // Closed before the next pass, because open builds the new window before its assignment
        // destroys the old one, and two would exist at once.
        window.reset();
    }
    // The loop compares the controls only with what the parser returns, so a parser that gave
    // defaults for everything would pass there. This round trip ties its result to the settings
    // stored above.
    EXPECT_TRUE (masterSettingsFromString (masterSettingsToString (stored)) == stored);
}

TEST_F (DeviceButtonsMain, EveryCallbackOfTheDeviceControlsIsSet)
{
    open();
    auto& m = main();
    auto& dyn = *m.dynamicsPanel;
    // Calling an empty std::function throws, so a control without its handler would fail only when
    // somebody used it. The flags are taken once, after open has built the main component, and
    // each name tells which handler is absent. The gate's callbacks sit on the Dynamics panel
    // itself, those of Comp and Limit on their own panels.
    std::vector<std::pair<const char*, bool>> set {
        { "eq onEditStart", (bool) m.eqPanel->onEditStart }, { "eq onChange", (bool) m.eqPanel->onChange },
        { "eq onEditEnd", (bool) m.eqPanel->onEditEnd }, { "eq onClipDropped", (bool) m.eqPanel->onClipDropped },
        { "eq onTargetChosen", (bool) m.eqPanel->onTargetChosen },
        { "fx onEditStart", (bool) m.fxPanel->onEditStart }, { "fx onChange", (bool) m.fxPanel->onChange },
        { "fx onEditEnd", (bool) m.fxPanel->onEditEnd }, { "fx onLayoutChange", (bool) m.fxPanel->onLayoutChange },
        { "fx onClipDropped", (bool) m.fxPanel->onClipDropped }, { "fx onTargetChosen", (bool) m.fxPanel->onTargetChosen },
        { "glitch onEditStart", (bool) m.glitchPanel->onEditStart }, { "glitch onChange", (bool) m.glitchPanel->onChange },
        { "glitch onEditEnd", (bool) m.glitchPanel->onEditEnd },
        { "glitch onClipDropped", (bool) m.glitchPanel->onClipDropped },
        { "glitch onTargetChosen", (bool) m.glitchPanel->onTargetChosen },
        { "color onEditStart", (bool) m.drivePanel->onEditStart }, { "color onChange", (bool) m.drivePanel->onChange },
        { "color onEditEnd", (bool) m.drivePanel->onEditEnd }, { "color onClipDropped", (bool) m.drivePanel->onClipDropped },
        { "color onTargetChosen", (bool) m.drivePanel->onTargetChosen },
        { "comp onEditStart", (bool) dyn.compPanel->onEditStart }, { "comp onChange", (bool) dyn.compPanel->onChange },
        { "comp onEditEnd", (bool) dyn.compPanel->onEditEnd }, { "comp meter", (bool) dyn.compPanel->reductionSource },
        { "limit onEditStart", (bool) dyn.limitPanel->onEditStart }, { "limit onChange", (bool) dyn.limitPanel->onChange },
        { "limit onEditEnd", (bool) dyn.limitPanel->onEditEnd }, { "limit meter", (bool) dyn.limitPanel->reductionSource },
        { "gate onGateEditStart", (bool) dyn.onGateEditStart }, { "gate onGateChange", (bool) dyn.onGateChange },
        { "gate onGateEditEnd", (bool) dyn.onGateEditEnd }, { "gate peak", (bool) dyn.inLevelSource },
        { "gate mean", (bool) dyn.gateReductionSource }, { "dynamics onClipDropped", (bool) dyn.onClipDropped },
        { "dynamics onTargetChosen", (bool) dyn.onTargetChosen },
        { "arp onChange", (bool) m.arpPanel->onChange }, { "arp onEditEnd", (bool) m.arpPanel->onEditEnd },
        { "arp onLayoutChanged", (bool) m.arpPanel->onLayoutChanged },
        { "arp onPatternChanged", (bool) m.arpPanel->onPatternChanged },
        { "arp onClipDropped", (bool) m.arpPanel->onClipDropped }, { "arp onTargetChosen", (bool) m.arpPanel->onTargetChosen },
        { "vocoder onChange", (bool) m.vocoderPanel->onChange },
        { "sampler onStatus", (bool) m.samplePiano.onStatus }, { "sampler onChanged", (bool) m.samplePiano.onChanged },
        { "sampler getTempo", (bool) m.samplePiano.getTempo },
        { "sampler onSlicesChanged", (bool) m.samplePiano.onSlicesChanged },
        { "sampler onSlicesToDrums", (bool) m.samplePiano.onSlicesToDrums },
        { "sampler onPowerChanged", (bool) m.samplePiano.onPowerChanged },
        { "strip onMarksChanged", (bool) m.waveStrip->onMarksChanged },
        { "scope onChange", (bool) m.scopePanel->onChange }, { "chain onChange", (bool) m.chainPanel->onChange },
        { "lufs onTargetChange", (bool) m.lufsPanel->onTargetChange }, { "lufs onMatch", (bool) m.lufsPanel->onMatch },
    };
    // The nine module buttons are added in a loop because each has the same single handler to
    // check.
    for (int s : { M::sectionEq, M::sectionFx, M::sectionGlitch, M::sectionSampler, M::sectionVocoder, M::sectionDynamics,
                   M::sectionMaster, M::sectionDrive, M::sectionArp })
        set.push_back ({ "module button", (bool) m.deviceButton (s)->onClick });
    // EXPECT goes on after a failure, so one run lists all the handlers that are not set.
    for (auto& [name, isSet] : set)
        EXPECT_TRUE (isSet) << name;
}
