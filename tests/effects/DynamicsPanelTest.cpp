#include "app/MainComponent.h"
#include "effects/DynamicsPanel.h"
#include "support/AudioTestTools.h"
#include "support/UiTestSupport.h"
#include "support/TestClips.h"

#include <gtest/gtest.h>

namespace
{
    using Dynamics = MainComponent::DynamicsPanel;

    // A panel with its pages, counting each unit's whole gestures.
    struct Counted
    {
        std::unique_ptr<Dynamics> panel = Dynamics::makeWithPages();
        int gestures[3] {};
        juce::StringArray order;

        Counted()
        {
            panel->setSize (520, 150);
            panel->compPanel->onEditEnd = [this] { ++gestures[0]; order.add ("comp"); };
            panel->limitPanel->onEditEnd = [this] { ++gestures[1]; order.add ("limit"); };
            panel->onGateEditEnd = [this] { ++gestures[2]; order.add ("gate"); };
        }

        bool on (int unit) const
        {
            return unit == 0 ? panel->compPanel->on : unit == 1 ? panel->limitPanel->on : panel->gateOn;
        }
    };

    Clip clipWithAudio (const juce::String& id) { return TestTools::toneClip (id); }
}

TEST (DynamicsPanel, TabsShowAndSwitchTheirUnit)
{
    Counted c;
    auto& p = *c.panel;
    EXPECT_EQ (p.shownTab, 0);
    EXPECT_TRUE (p.compPanel->isVisible());

    p.tabClicked (1);   // Limit while Comp shows and the limiter is off
    EXPECT_EQ (p.shownTab, 1);
    EXPECT_TRUE (p.limitPanel->isVisible());
    EXPECT_FALSE (p.compPanel->isVisible());
    EXPECT_TRUE (c.on (1));
    EXPECT_EQ (c.order, juce::StringArray ({ "limit" }));
    EXPECT_TRUE (p.tabButtons[1].getToggleState());
    EXPECT_EQ (p.dynamicsButton.getButtonText(), "On");

    p.tabClicked (1);   // again while showing: off, page stays
    EXPECT_FALSE (c.on (1));
    EXPECT_EQ (p.shownTab, 1);
    EXPECT_EQ (c.gestures[1], 2);
    EXPECT_EQ (p.dynamicsButton.getButtonText(), "Off");

    p.tabClicked (2);
    EXPECT_TRUE (p.gateOn);
    EXPECT_TRUE (p.gateThreshold.isVisible());
    EXPECT_FALSE (p.limitPanel->isVisible());

    // Disabled units: the tab only changes the page.
    p.compPanel->setValues (false, false, -18.0f, 4.0f, 12.0f, 140.0f, 0.0f);
    p.tabClicked (0);
    EXPECT_EQ (p.shownTab, 0);
    EXPECT_FALSE (c.on (0));
    EXPECT_EQ (c.gestures[0], 0);
}

TEST (DynamicsPanel, DynamicsButtonRestoresExactlyWhatWasOn)
{
    Counted c;
    auto& p = *c.panel;
    // Nothing on, nothing remembered: the shown unit only.
    p.showTab (1);
    p.toggleAll();
    EXPECT_FALSE (c.on (0));
    EXPECT_TRUE (c.on (1));
    EXPECT_FALSE (c.on (2));
    p.toggleAll();
    EXPECT_FALSE (c.on (1));

    p.limitPanel->setValues (true, false, -3.0f, 80.0f, -0.3f, 0.0f);
    p.compPanel->setValues (true, true, -18.0f, 4.0f, 12.0f, 140.0f, 0.0f);
    p.setGateValues (true, true, 0.5f, 0.3f, 0.5f);
    c.order.clear();
    p.toggleAll();
    EXPECT_FALSE (p.anyOn());
    EXPECT_EQ (c.order, juce::StringArray ({ "comp", "gate" }));
    p.toggleAll();
    EXPECT_TRUE (c.on (0));
    EXPECT_FALSE (c.on (1));
    EXPECT_TRUE (c.on (2));
    EXPECT_EQ (c.order, juce::StringArray ({ "comp", "gate", "comp", "gate" }));
}

TEST (DynamicsPanel, ValueTextsAndMeters)
{
    Counted c;
    auto& p = *c.panel;
    struct Case
    {
        juce::String shown, expected;
    };
    const Case cases[] = {
        { p.gateThreshold.getValueText(), "-40 dB" },
        { p.gateAttack.getValueText(), "0.8 ms" },
        { p.gateRelease.getValueText(), "100 ms" },
        { Dynamics::attackText (0.7f), "12.5893 ms" },
        { Dynamics::releaseText (1.0f), "2.00 s" },
        { Dynamics::thresholdText (-1.0f), "-80 dB" },
        { Dynamics::attackText (-1.0f), "0.1 ms" },
        { Dynamics::releaseText (std::nanf ("")), "5.0 ms" },
        { p.compPanel->thresh.getValueText(), "-18.00 dB" },
        { p.compPanel->ratio.getValueText(), "4.00:1" },
        { p.compPanel->attack.getValueText(), "12.00 ms" },
        { p.compPanel->gain.getValueText(), "+0.00 dB" },
        { p.limitPanel->gain.getValueText(), "+0.0 dB" },
        { p.limitPanel->ceiling.getValueText(), "-0.30 dB" },
        { p.limitPanel->readout.getText(), "GR -0.00 dB" },
    };
    for (const auto& k : cases)
        EXPECT_EQ (k.shown, k.expected);

    // Limiter read-out and bar; a reduction over 24 dB fills the bar.
    p.limitPanel->showReduction (30.0f);
    EXPECT_EQ (p.limitPanel->readout.getText(), "GR -30.00 dB");
    EXPECT_FLOAT_EQ (p.limitPanel->meterLevel, 1.0f);

    // Gate bars: nothing under 1e-8 or -48 dBFS, a fall of 0.72 per tick, gone under 0.004.
    p.meterTick (1.0e-9f, 0.5f);
    EXPECT_FLOAT_EQ (p.inLevel, 0.0f);
    EXPECT_FLOAT_EQ (p.gateReduction, 0.5f);
    p.meterTick (juce::Decibels::decibelsToGain (-48.0f), 0.0f);
    EXPECT_FLOAT_EQ (p.inLevel, 0.0f);
    EXPECT_FLOAT_EQ (p.gateReduction, 0.36f);
    p.meterTick (1.0f, 0.0f);
    EXPECT_FLOAT_EQ (p.inLevel, 1.0f);
    for (int i = 0; i < 20; ++i)
        p.meterTick (0.0f, 0.0f);
    EXPECT_FLOAT_EQ (p.inLevel, 0.0f);
    EXPECT_FLOAT_EQ (p.gateReduction, 0.0f);

    // 12 dB of compression fills half the compressor's bar in green.
    auto& comp = *p.compPanel;
    comp.setSize (300, 110);
    comp.meterTick (12.0f);
    EXPECT_FLOAT_EQ (comp.meterLevel, 0.5f);
    const auto bar = comp.meterBar;
    ASSERT_GT (bar.getHeight(), 40);
    const auto shot = UiTest::snapshot (comp);
    const int x = bar.getCentreX();
    const auto px = UiTest::pixelsAt (shot, { { x, bar.getBottom() - 3 }, { x, bar.getY() + bar.getHeight() / 2 + 2 },
                                              { x, bar.getY() + bar.getHeight() / 2 - 3 }, { x, bar.getY() + 3 } });
    EXPECT_EQ (px[0], 0xff3ddc6au);
    EXPECT_EQ (px[1], 0xff3ddc6au);
    EXPECT_EQ (px[2], 0xff16181au);
    EXPECT_EQ (px[3], 0xff16181au);
    comp.meterTick (0.0f);
    EXPECT_FLOAT_EQ (comp.meterLevel, 0.41f);
}

// The compressor shows its gain reduction as a number in dB, as the limiter
// does, above its knobs.
TEST (DynamicsPanel, CompressorReadsOutItsReductionInDecibels)
{
    Counted c;
    auto& comp = *c.panel->compPanel;
    comp.setSize (420, 140);
    EXPECT_EQ (comp.readout.getText(), "GR -0.00 dB");
    comp.reductionSource = [] { return 6.5f; };
    comp.timerCallback();
    EXPECT_EQ (comp.readout.getText(), "GR -6.50 dB");
    comp.meterTick (std::nanf (""));
    EXPECT_EQ (comp.readout.getText(), "GR -0.00 dB");

    ASSERT_TRUE (comp.readout.isVisible());
    const auto text = comp.readout.getBounds();
    EXPECT_GE (text.getWidth(), (int) comp.readout.getFont().getStringWidthFloat ("GR -24.00 dB"));
    EXPECT_LE (text.getRight(), comp.meterBar.getX());
    for (auto* k : { &comp.thresh, &comp.ratio, &comp.attack, &comp.release, &comp.gain })
        EXPECT_FALSE (k->getBounds().intersects (text)) << k->getValueText();
}

TEST (DynamicsPanel, ClipAndBusReportsAndTheSharedGlitchRecord)
{
    TempFolder data (true);
    MainComponent main;
    main.insertClip (0, clipWithAudio ("d1"));
    main.selectClipRow (0);
    main.reloadFollowingEffectPanels();
    auto& p = *main.dynamicsPanel;
    ASSERT_TRUE (p.compPanel->enabled);

    p.tabClicked (0);
    EXPECT_TRUE (main.clips[0].compOn);
    EXPECT_EQ (main.getLastStatusText(), "Compressor at -18.00 dB, 4.00:1.");
    p.limitPanel->gain.setValue (6.0f, false);
    p.tabClicked (1);
    EXPECT_TRUE (main.clips[0].limitOn);
    EXPECT_FLOAT_EQ (main.clips[0].limitGain, 6.0f);
    EXPECT_EQ (main.getLastStatusText(), "Limiter at -3.00 dB, pushed +6.0 dB.");
    p.tabClicked (1);
    EXPECT_EQ (main.getLastStatusText(), "Limiter off.");

    // The gate shares the glitch record: off leaves a Stutter alone, on overwrites it.
    main.clips[0].glitchKind = 1;
    main.clips[0].glitchOn = true;
    main.clips[0].glitchA = 0.9f;
    main.loadGatePanel();
    EXPECT_FALSE (p.gateOn);
    p.gateOn = true;    // a stale "on" switched off by the user
    p.setGateOn (false);
    EXPECT_EQ (main.clips[0].glitchKind, 1);
    EXPECT_FLOAT_EQ (main.clips[0].glitchA, 0.9f);
    p.tabClicked (2);
    EXPECT_EQ (main.clips[0].glitchKind, 4);
    EXPECT_TRUE (main.clips[0].glitchOn);
    EXPECT_FLOAT_EQ (main.clips[0].glitchA, 0.5f) << "the knob values are written";
    EXPECT_EQ (main.getLastStatusText(), "Gate on; the Glitch is off: Gate and Glitch share one unit.");

    // A bus target: word, on/off and bus name; the rack is saved.
    main.setEffectRoute (4, "bus:0");
    EXPECT_FALSE (p.compPanel->on);
    p.tabClicked (0);
    EXPECT_EQ (main.getLastStatusText(), "Compressor on Drums.");
    EXPECT_TRUE (main.busRacks[0].compOn);
    EXPECT_EQ (SettingsStore::sessionString ("rack0"), rackToString (main.busRacks[0]));
    p.tabClicked (0);
    EXPECT_EQ (main.getLastStatusText(), "Compressor off on Drums.");
    p.tabClicked (2);
    EXPECT_EQ (main.getLastStatusText(), "Gate on Drums.");
    EXPECT_EQ (main.busRacks[0].glitchKind, 4);

    // A capturing clip loads disabled; its units cannot be switched.
    main.setEffectRoute (4, "follow");
    main.clips[0].status = "capturing";
    main.loadEffectPanel (4);
    EXPECT_FALSE (p.compPanel->enabled);
    main.setStatus ("idle");
    p.tabClicked (0);
    EXPECT_EQ (main.getLastStatusText(), "idle");
}

namespace
{
    // The glitch record of the clip selected after one whose gate is on at
    // -19 dB, and what the gate knobs show for it.
    struct GateCase
    {
        const char* what;
        bool imported;      // an Import brings the clip in and selects it
        int kind;
        bool on;
        float a, b, c;      // threshold, release, attack in the record
        float threshold, attack, release;
        const char* thresholdText;
    };

    struct GateKnobs : ::testing::TestWithParam<GateCase> {};

    const GateCase gateCases[] = {
        // A new clip's record holds no other glitch: the knobs show its values.
        { "FreshImport", true, 0, false, 0.2f, 0.7f, 0.3f, 0.2f, 0.3f, 0.7f, "-64 dB" },
        { "GateOff", false, 4, false, 0.3f, 0.6f, 0.2f, 0.3f, 0.2f, 0.6f, "-56 dB" },
        // A Stutter holds the record: the gate's own defaults.
        { "Stutter", false, 1, true, 0.9f, 0.1f, 0.4f, 0.5f, 0.3f, 0.5f, "-40 dB" },
    };
}

// The gate knobs follow the clip the Dynamics panel edits, and turning the
// gate on writes that clip's own values, not the previous clip's.
TEST_P (GateKnobs, ShowTheSelectedClipsOwnGate)
{
    const auto& g = GetParam();
    TempFolder data (true);
    MainComponent main;
    auto loud = clipWithAudio ("loud");
    loud.glitchKind = 4;
    loud.glitchOn = true;
    loud.glitchA = 0.7625f;    // -19 dB
    loud.glitchB = 0.9f;
    loud.glitchC = 0.8f;
    main.insertClip (0, loud);
    main.refreshClipViews();
    main.clipTable.selectRow (0);
    auto& p = *main.dynamicsPanel;
    ASSERT_TRUE (UiTest::clickAndRun (p.tabButtons[2])) << "shows the gate, which is on";
    ASSERT_TRUE (p.gateOn);
    ASSERT_EQ (p.gateThreshold.getValueText(), "-19 dB");

    if (g.imported)
    {
        const auto file = data / "new take.wav";
        int code = 1;
        TestTools::shell ("sox -n -r 44100 -c 1 " + TestTools::quoted (file) + " synth 0.5 sine 440", &code);
        ASSERT_EQ (code, 0);
        main.importFiles ({ file });
    }
    else
    {
        auto clip = clipWithAudio ("other");
        clip.glitchKind = g.kind;
        clip.glitchOn = g.on;
        clip.glitchA = g.a;
        clip.glitchB = g.b;
        clip.glitchC = g.c;
        main.insertClip (1, clip);
        main.refreshClipViews();
        main.clipTable.selectRow (1);
    }
    ASSERT_EQ (main.selectedClipRow(), 1);
    EXPECT_FALSE (p.gateOn);
    EXPECT_EQ (p.gateThreshold.getValueText(), g.thresholdText);
    EXPECT_FLOAT_EQ (p.gateThreshold.getValue(), g.threshold);
    EXPECT_FLOAT_EQ (p.gateAttack.getValue(), g.attack);
    EXPECT_FLOAT_EQ (p.gateRelease.getValue(), g.release);

    ASSERT_TRUE (UiTest::clickAndRun (p.tabButtons[2]));
    const auto& clip = main.clips[1];
    EXPECT_TRUE (clip.glitchOn && clip.glitchKind == 4);
    EXPECT_FLOAT_EQ (clip.glitchA, g.threshold);
    EXPECT_FLOAT_EQ (clip.glitchB, g.release);
    EXPECT_FLOAT_EQ (clip.glitchC, g.attack);
}

INSTANTIATE_TEST_SUITE_P (DynamicsPanel, GateKnobs, ::testing::ValuesIn (gateCases),
                          [] (const auto& info) { return std::string (info.param.what); });
