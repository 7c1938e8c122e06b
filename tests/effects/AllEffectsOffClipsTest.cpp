// Edit > All effects off switches every device off on every clip, the ones no
// panel shows as well, and on every bus, each keeping its settings for its
// own On; the clip list and the racks are stored that way, and the program
// started again on the same data finds them that way.
#include "app/MainComponent.h"
#include "clips/ClipExportRequest.h"
#include "clips/ClipSound.h"
#include "effects/DynamicsPanel.h"
#include "effects/EqPanel.h"
#include "effects/FxPanel.h"
#include "support/TempFolder.h"
#include "support/TestClips.h"
#include "support/UiTestSupport.h"
#include "support/WriteWatch.h"

#include <gtest/gtest.h>

namespace
{
    Clip& clipNamed (MainComponent& main, const juce::String& name)
    {
        for (auto& c : main.clips)
            if (c.name == name)
                return c;
        ADD_FAILURE() << "no clip " << name;
        return main.clips.front();
    }

    void clickClipRow (MainComponent& main, const juce::String& name)
    {
        main.clipTable.selectRow (main.clipIndexById (clipNamed (main, name).id));
    }

    // Three clips with devices on: a 45 ms delay, an EQ of two points with a
    // compressor and de-esser, and a chorus, harmonizer, drive, tape, gate
    // and limiter; a fourth clip, the one selected, has none.
    void giveClipsDevices (MainComponent& main)
    {
        for (const juce::String name : { "clicks", "pad", "vox", "dry" })
        {
            auto c = TestTools::toneClip (name, 8000);
            c.name = name;
            main.insertClip ((int) main.clips.size(), c);
        }
        auto& clicks = clipNamed (main, "clicks");
        clicks.fxDelayOn = true;
        clicks.fxDelayA = 0.3f;
        clicks.fxShown = clicks.fxKind = 2;
        auto& pad = clipNamed (main, "pad");
        pad.eqPointOn[2] = pad.eqPointOn[5] = true;
        pad.eqPointDb[2] = 6.0f;
        pad.compOn = pad.deEssOn = true;
        pad.compThreshold = -30.0f;
        auto& vox = clipNamed (main, "vox");
        auto fx = MainHelpers::clipFxSettings (vox);
        fx.chorus.on = fx.harmony.on = true;
        MainHelpers::storeClipFxSettings (vox, fx, 3);
        vox.driveOn = vox.color.tapeOn = vox.limitOn = true;
        vox.driveAmount = 0.6f;
        vox.glitchKind = 4;   // the gate
        vox.glitchOn = true;
        vox.glitchA = 0.4f;
        main.saveClipList();
        main.refreshClipViews();
    }

    // A reverb and an EQ point on the Drums bus, a compressor on the Looper's.
    void giveBusesDevices (MainComponent& main)
    {
        auto& drums = main.busRacks[0];
        drums.fx.reverb.on = drums.fx.on = true;
        drums.fx.reverb.mix = 0.5f;
        drums.eqPoints[1].on = drums.eqOn = true;
        main.busRacks[5].compOn = true;
        main.busRacks[5].compRatio = 8.0f;
        for (int bus : { 0, 5 })
        {
            main.saveBusRack (bus);
            main.pushBusRack (bus, true);
        }
    }

    void expectOffWithSettingsKept (MainComponent& main)
    {
        for (const juce::String name : { "clicks", "pad", "vox" })
        {
            const auto& c = clipNamed (main, name);
            EXPECT_FALSE (main.clipDevicesOn (c)) << name;
            EXPECT_FALSE (c.fxDelayOn || c.fxChorusOn || MainHelpers::clipFxSettings (c).harmony.on || c.compOn || c.deEssOn
                          || c.driveOn || c.color.tapeOn || c.glitchOn || c.limitOn) << name;
        }
        const auto& clicks = clipNamed (main, "clicks");
        const auto& pad = clipNamed (main, "pad");
        const auto& vox = clipNamed (main, "vox");
        EXPECT_FLOAT_EQ (clicks.fxDelayA, 0.3f);
        EXPECT_FALSE (pad.eqOn);
        EXPECT_TRUE (pad.eqPointOn[2] && pad.eqPointOn[5]) << "the points keep their flags";
        EXPECT_FLOAT_EQ (pad.eqPointDb[2], 6.0f);
        EXPECT_FLOAT_EQ (pad.compThreshold, -30.0f);
        EXPECT_FLOAT_EQ (vox.driveAmount, 0.6f);
        EXPECT_EQ (vox.glitchKind, 4);
        EXPECT_FLOAT_EQ (vox.glitchA, 0.4f);

        for (int bus = 0; bus < 7; ++bus)
        {
            EXPECT_FALSE (main.busRacks[bus].anyOn()) << bus;
            EXPECT_EQ (main.engine.busRack[bus], main.busRacks[bus]) << bus;
        }
        EXPECT_TRUE (main.busRacks[0].eqPoints[1].on);
        EXPECT_FLOAT_EQ (main.busRacks[0].fx.reverb.mix, 0.5f);
        EXPECT_FLOAT_EQ (main.busRacks[5].compRatio, 8.0f);
    }
}

TEST (AllEffectsOff, EveryClipAndBusGoesOffKeepsItsSettingsAndAfterARestart)
{
    TempFolder data (true);
    auto main = std::make_unique<MainComponent>();
    giveClipsDevices (*main);
    giveBusesDevices (*main);
    clickClipRow (*main, "dry");

    main->menuItemSelected (9, 1);   // Edit > All effects off
    ASSERT_TRUE (UiTest::runPostedMessages());
    EXPECT_EQ (main->getLastStatusText(), "All effects off: every device, mixer channel, and Arp. Each keeps its settings for On.");
    {
        SCOPED_TRACE ("after the command");
        expectOffWithSettingsKept (*main);
    }
    // The stored list, read by jq.
    const auto list = data / "clip-list.json";
    EXPECT_EQ (jqRaw (list, "[.clips[] | select(.name != \"dry\") | .fxDelayOn, .fxChorusOn, .compOn, .deEssOn, .driveOn,"
                            " .glitchOn, .limitOn] | any"), "false");
    EXPECT_EQ (jqRaw (list, ".clips[] | select(.name == \"pad\") | [.eqOn, .eqP2on, .eqP5on] | map(tostring) | join(\",\")"),
               "false,true,true");

    main.reset();
    main = std::make_unique<MainComponent>();
    {
        SCOPED_TRACE ("after a restart");
        expectOffWithSettingsKept (*main);
    }

    // Each device's own On brings back what it had: the EQ its two points,
    // the FX the clip's 45 ms delay.
    clickClipRow (*main, "pad");
    auto& eq = *main->eqPanel;
    EXPECT_EQ (eq.eqButton.getButtonText(), "Off");
    EXPECT_EQ (eq.pointsOn(), 0);
    ASSERT_TRUE (UiTest::clickAndRun (eq.eqButton));
    const auto& pad = clipNamed (*main, "pad");
    EXPECT_TRUE (pad.eqOn);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (pad.eqPointOn[i], i == 2 || i == 5) << i;

    clickClipRow (*main, "clicks");
    auto& fx = *main->fxPanel;
    EXPECT_FALSE (fx.delayButton.getToggleState());
    ASSERT_TRUE (UiTest::clickAndRun (fx.onButton));
    EXPECT_TRUE (clipNamed (*main, "clicks").fxDelayOn);
    EXPECT_FLOAT_EQ (clipNamed (*main, "clicks").fxDelayA, 0.3f);
}

namespace
{
    // The FX and Dynamics units on in a clip, by name.
    juce::String fxAndDynamicsOn (const Clip& c)
    {
        juce::StringArray on;
        const std::pair<bool, const char*> units[] = {
            { c.fxReverbOn, "reverb" }, { c.fxDelayOn, "delay" }, { c.fxChorusOn, "chorus" },
            { MainHelpers::clipFxSettings (c).harmony.on, "harmonizer" }, { c.compOn, "compressor" },
            { c.deEssOn, "de-esser" }, { c.limitOn, "limiter" }, { c.glitchOn && c.glitchKind == 4, "gate" } };
        for (auto& [isOn, name] : units)
            if (isOn)
                on.add (name);
        return on.joinIntoString (" ");
    }

    // "a", selected when everything goes off, has a delay, a compressor and
    // its de-esser; "b" a reverb and a harmonizer while its FX panel shows
    // the delay; "c" a limiter and a gate at -56 dB while the Dynamics panel
    // shows the compressor.
    void giveClipsFxAndDynamics (MainComponent& main)
    {
        for (const juce::String name : { "a", "b", "c" })
        {
            auto c = TestTools::toneClip (name, 8000);
            c.name = name;
            main.insertClip ((int) main.clips.size(), c);
        }
        auto& a = clipNamed (main, "a");
        a.fxDelayOn = a.compOn = a.deEssOn = true;
        a.fxShown = a.fxKind = 2;
        auto& b = clipNamed (main, "b");
        auto fx = MainHelpers::clipFxSettings (b);
        fx.reverb.on = fx.harmony.on = true;
        MainHelpers::storeClipFxSettings (b, fx, 2);
        auto& c = clipNamed (main, "c");
        c.limitOn = c.glitchOn = true;
        c.glitchKind = 4;
        c.glitchA = 0.3f;
        c.glitchB = 0.6f;
        c.glitchC = 0.2f;
        main.saveClipList();
        main.refreshClipViews();
    }

    struct OnAfterAllOff : ::testing::TestWithParam<bool> {};
}

// With "a" selected everything goes off; then, also in the program started
// again, each clip selected in turn and its panels' On pressed brings back
// exactly that clip's own units, never those of the clip the panels showed.
TEST_P (OnAfterAllOff, BringsBackEachClipsOwnUnits)
{
    const bool restart = GetParam();
    TempFolder data (true);
    auto main = std::make_unique<MainComponent>();
    giveClipsFxAndDynamics (*main);
    clickClipRow (*main, "a");
    main->menuItemSelected (9, 1);   // Edit > All effects off
    ASSERT_TRUE (UiTest::runPostedMessages());
    for (const juce::String name : { "a", "b", "c" })
        ASSERT_EQ (fxAndDynamicsOn (clipNamed (*main, name)), "") << name;
    if (restart)
    {
        main.reset();
        main = std::make_unique<MainComponent>();
    }

    struct Press
    {
        const char* clip;
        bool fxOn, dynamicsOn;
        const char* comesBack;
    };
    const Press presses[] = {
        { "b", true, false, "reverb harmonizer" },
        { "c", false, true, "limiter gate" },
        { "a", true, true, "delay compressor de-esser" },
    };
    for (const auto& press : presses)
    {
        SCOPED_TRACE (press.clip);
        clickClipRow (*main, press.clip);
        if (press.fxOn)
            ASSERT_TRUE (UiTest::clickAndRun (main->fxPanel->onButton));
        if (press.dynamicsOn)
            ASSERT_TRUE (UiTest::clickAndRun (main->dynamicsPanel->dynamicsButton));
        EXPECT_EQ (fxAndDynamicsOn (clipNamed (*main, press.clip)), press.comesBack);
    }
    const auto& c = clipNamed (*main, "c");
    EXPECT_FLOAT_EQ (c.glitchA, 0.3f) << "the gate comes back with its own settings";
    EXPECT_FLOAT_EQ (c.glitchB, 0.6f);
    EXPECT_FLOAT_EQ (c.glitchC, 0.2f);
}

INSTANTIATE_TEST_SUITE_P (AllEffectsOff, OnAfterAllOff, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "AfterARestart" : "InTheSameRun"; });
