// The buttons that switch a unit on (the FX blocks, the Dynamics units and
// the looper beat's Loop) carry a lamp: green while the unit is on, none
// while it is off, whichever unit is in view. Pictures of the real panels
// at their window sizes, green counted by ImageMagick.

#include "app/MainComponent.h"
#include "effects/DynamicsPanel.h"
#include "effects/FxPanel.h"
#include "support/UiTestSupport.h"
#include "transport/BeatPanel.h"

#include <gtest/gtest.h>

namespace
{
    constexpr juce::uint32 lampGreen = 0xff3ddc6a;

    struct UnitLamps : UiTest::Themed
    {
        // Green lamp pixels on each button, in a picture of the whole panel.
        static std::vector<int> lamps (juce::Component& panel, std::initializer_list<juce::Button*> buttons)
        {
            const auto picture = UiTest::snapshot (panel);
            std::vector<int> counts;
            for (auto* b : buttons)
                counts.push_back (UiTest::countColour (picture.getClippedImage (panel.getLocalArea (b, b->getLocalBounds())),
                                                       lampGreen, 8));
            return counts;
        }

        static std::vector<bool> lit (const std::vector<int>& counts)
        {
            std::vector<bool> result;
            for (int n : counts)
                result.push_back (n >= 6);
            return result;
        }
    };
}

TEST_F (UnitLamps, DynamicsTabsShowEachUnitsState)
{
    auto panel = MainComponent::DynamicsPanel::makeWithPages();
    panel->setSize (520, 150);
    auto& p = *panel;
    const auto tabs = [&p] { return lamps (p, { &p.tabButtons[0], &p.tabButtons[1], &p.tabButtons[2] }); };

    EXPECT_EQ (tabs(), (std::vector<int> { 0, 0, 0 })) << "with every unit off no tab is lit";

    p.compPanel->setValues (true, true, -18.0f, 4.0f, 12.0f, 140.0f, 0.0f);
    p.setGateValues (true, true, 0.5f, 0.3f, 0.5f);
    p.showTab (1);   // the limiter in view, and off
    EXPECT_EQ (lit (tabs()), (std::vector<bool> { true, false, true }));

    p.toggleAll();   // the whole device off
    EXPECT_EQ (tabs(), (std::vector<int> { 0, 0, 0 }));
}

TEST_F (UnitLamps, FxBlocksShowTheirStateTheSameWay)
{
    MainComponent::FxPanel fx;
    fx.setSize (600, 200);
    const auto blocks = [&fx]
    { return lamps (fx, { &fx.reverbButton, &fx.delayButton, &fx.chorusButton, &fx.harmonizerButton }); };

    fx.load (FxSettings {}, 1, true);
    EXPECT_EQ (blocks(), (std::vector<int> { 0, 0, 0, 0 })) << "with every block off no block is lit";

    FxSettings s;
    s.delay.on = true;
    s.harmony.on = true;
    fx.load (s, 1, true);   // the reverb in view, and off
    EXPECT_EQ (lit (blocks()), (std::vector<bool> { false, true, false, true }));
}

TEST_F (UnitLamps, LooperLoopLooksDifferentOnAndOff)
{
    MainComponent::BeatPanel panel;
    panel.setBounds (0, 0, 800, 140);
    panel.setLoaded ("Groove", true);
    const auto loop = [&panel] { return lamps (panel, { &panel.loopButton })[0]; };
    EXPECT_GE (loop(), 6) << "Loop starts on";
    EXPECT_EQ (panel.loopButton.findColour (juce::TextButton::textColourOnId).getARGB(), 0xffe7e9eau);
    panel.loopButton.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (loop(), 0);
    EXPECT_EQ (panel.loopButton.findColour (juce::TextButton::textColourOffId).getARGB(), 0xff9197a1u);
}
