// What the effect panels of the main window say and show after the user's
// clicks: the Gate and the Glitch that share one unit, the FX and Color
// devices around "All effects off", and the EQ's report of its cuts. Every
// click is posted as the window would post it, and every pending message
// has run before the status line and the panels are read.
#include "app/MainComponent.h"
#include "clips/ClipExportRequest.h"
#include "effects/DrivePanel.h"
#include "effects/DynamicsPanel.h"
#include "effects/EqPanel.h"
#include "effects/FxPanel.h"
#include "effects/GlitchPanel.h"
#include "effects/OneClipMain.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    const juce::String allOffText = "All effects off: every device, mixer channel, and Arp. Each keeps its settings for On.";

    struct PanelReports : OneClipMain
    {
        juce::String status() const { return main->getStatusLineText(); }

        // Runs every message posted so far: a marker posted now comes last.
        static void settle()
        {
            bool delivered = false;
            juce::MessageManager::callAsync ([&delivered] { delivered = true; });
            for (int i = 0; i < 4000 && ! delivered; ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            ASSERT_TRUE (delivered);
        }

        static void click (juce::Button& button)
        {
            button.triggerClick();
            settle();
        }

        // Edit > All effects off.
        void allEffectsOffFromTheMenu()
        {
            main->menuItemSelected (9, 1);
            settle();
        }

        // One press, drag upwards by `pixels` and release on a knob.
        static void drag (MainComponent::CompKnob& knob, float pixels)
        {
            knob.setBounds (0, 0, 60, 80);
            const juce::Point<float> down (30.0f, 40.0f), up (30.0f, 40.0f - pixels);
            knob.mouseDown (UiTest::mouseAt (knob, down, down));
            knob.mouseDrag (UiTest::mouseAt (knob, up, down));
            knob.mouseUp (UiTest::mouseAt (knob, up, down));
            settle();
        }

        static bool busRoute (const char* route) { return juce::String (route).startsWith ("bus:"); }
    };

    struct Route { const char* route; const char* busWords; };
    const Route routes[] = { { "follow", "" }, { "bus:0", " Drums" } };
}

TEST_F (PanelReports, GateAndGlitchSayWhenOneEndsTheOtherAndEachShowsOffMeanwhile)
{
    auto& glitch = *main->glitchPanel;
    auto& dynamics = *main->dynamicsPanel;
    for (const auto& r : routes)
    {
        SCOPED_TRACE (r.route);
        main->setEffectRoute (3, r.route);
        main->setEffectRoute (4, r.route);
        const auto record = [&] { return busRoute (r.route) ? std::pair (main->busRacks[0].glitchKind, main->busRacks[0].glitchOn)
                                                            : std::pair (clip().glitchKind, clip().glitchOn); };
        const juce::String on (r.busWords);

        click (dynamics.tabButtons[2]);
        ASSERT_TRUE (dynamics.gateOn);
        EXPECT_EQ (status(), "Gate on" + on + ".");
        EXPECT_EQ (glitch.onOffButton.getButtonText(), "Off");
        EXPECT_FALSE (glitch.onOffButton.getToggleState());

        // A knob of the Glitch, which is off, leaves the running Gate alone.
        drag (glitch.secondKnob, 20.0f);
        EXPECT_EQ (record(), std::pair (4, true));
        EXPECT_TRUE (dynamics.gateOn);
        EXPECT_TRUE (dynamics.tabButtons[2].getToggleState());

        // Stutter takes the unit: it says what became of the Gate.
        click (glitch.stutterButton);
        EXPECT_EQ (status(), "Stutter on" + on + "; the Gate is off: Gate and Glitch share one unit.");
        EXPECT_EQ (record(), std::pair (1, true));
        EXPECT_EQ (glitch.onOffButton.getButtonText(), "On");
        EXPECT_FALSE (dynamics.gateOn);
        EXPECT_FALSE (dynamics.tabButtons[2].getToggleState());
        EXPECT_EQ (dynamics.dynamicsButton.getButtonText(), "Off");

        // And the other way.
        click (dynamics.tabButtons[2]);
        EXPECT_EQ (status(), "Gate on" + on + "; the Glitch is off: Gate and Glitch share one unit.");
        EXPECT_EQ (record(), std::pair (4, true));
        EXPECT_EQ (glitch.onOffButton.getButtonText(), "Off");
        EXPECT_FALSE (glitch.onOffButton.getToggleState());
        EXPECT_TRUE (dynamics.tabButtons[2].getToggleState());

        // Switching the Gate off ends nothing else and says only that.
        click (dynamics.tabButtons[2]);
        EXPECT_EQ (status(), busRoute (r.route) ? juce::String ("Gate off on Drums.") : juce::String ("Gate off."));
    }
}

TEST_F (PanelReports, FxOnAfterAllEffectsOffBringsBackEveryEffectThatWasOn)
{
    auto& fx = *main->fxPanel;
    for (const auto& r : routes)
    {
        SCOPED_TRACE (r.route);
        main->setEffectRoute (1, r.route);
        const auto stored = [&] {
            const auto s = busRoute (r.route) ? main->busRacks[0].fx : MainHelpers::clipFxSettings (clip());
            return std::array<bool, 3> { s.reverb.on, s.delay.on, s.chorus.on };
        };
        click (fx.delayButton);
        click (fx.chorusButton);
        ASSERT_EQ (stored(), (std::array<bool, 3> { false, true, true }));

        allEffectsOffFromTheMenu();
        EXPECT_EQ (stored(), (std::array<bool, 3> { false, false, false }));
        EXPECT_EQ (fx.onButton.getButtonText(), "Off");

        click (fx.onButton);
        EXPECT_EQ (stored(), (std::array<bool, 3> { false, true, true }));
        EXPECT_TRUE (fx.delayButton.getToggleState() && fx.chorusButton.getToggleState());
        EXPECT_EQ (fx.onButton.getButtonText(), "On");
        EXPECT_EQ (status(), busRoute (r.route) ? juce::String ("FX on Drums.") : juce::String ("delay 1/4, chorus."));

        // From then on On switches the effect on screen only.
        click (fx.onButton);
        EXPECT_EQ (stored(), (std::array<bool, 3> { false, true, false }));
    }
}

TEST_F (PanelReports, AllEffectsOffEndsWithItsOwnMessageAndLeavesColorOff)
{
    auto& color = *main->drivePanel;
    for (const auto& r : routes)
    {
        SCOPED_TRACE (r.route);
        main->setEffectRoute (2, r.route);
        const auto stored = [&] { return busRoute (r.route) ? main->busRacks[0].driveOn : clip().driveOn; };
        click (color.driveSwitch);
        ASSERT_TRUE (stored());

        allEffectsOffFromTheMenu();
        EXPECT_EQ (status(), allOffText);
        EXPECT_FALSE (stored());
        EXPECT_FALSE (color.driveIsOn());
        EXPECT_EQ (color.driveSwitch.getButtonText(), "Off");
    }
}

TEST_F (PanelReports, TheEqReportNamesItsLowAndHighCuts)
{
    struct Case { std::vector<int> onBefore; int pressed; const char* said; };
    const Case cases[] = {
        { {}, 0, "Low cut 908 Hz." },
        { {}, 7, "High cut 12.0 kHz." },
        { { 0, 3 }, 7, "Low cut 908 Hz, high cut 12.0 kHz. 1 more filter point on." },
        { { 2 }, 4, "2 filter points on." },
    };
    auto& eq = *main->eqPanel;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.said);
        clip().eqPointOn = {};
        clip().eqPointHz[0] = 908.0f;   // point 1 is a low cut, point 8 a high cut at 12 kHz
        for (int i : c.onBefore)
            clip().eqPointOn[(size_t) i] = true;
        clip().eqOn = ! c.onBefore.empty();
        main->loadEqPanel();
        click (eq.pointButtons[c.pressed]);
        EXPECT_TRUE (clip().eqPointOn[(size_t) c.pressed]);
        EXPECT_EQ (status(), c.said);
    }
}
