/*
 * Drives a real VocoderPanel through its button handlers, mouse events and size changes, and reads
 * the results from its fields. The fixture counts the panel's onChange calls, so the tests check
 * both the new values and how often a change is reported. Within a test the state carries over
 * from step to step, so the order of the clicks matters.
 */
#include "effects/VocoderPanel.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>
#include <cmath>
#include <set>

using UiTest::mouseAt;

namespace
{
    struct VocoderFixture : UiTest::Themed
    {
        VocoderPanel panel;
        int changes = 0;

        void SetUp() override
        {
            UiTest::Themed::SetUp();
            panel.setBounds (0, 0, 600, 160);
            panel.onChange = [this] { ++changes; };
        }

        // Calls the handler directly, so its effect is complete on return and no message loop has
        // to run.
        void click (juce::Button& b) { b.onClick(); }
    };
}

TEST (VocoderBarTexts, ShowTheUnitsOfTheValues)
{
    // The formant text is (v - 0.5) * 200, so 0.755 shows +51, and it is not clamped: -0.5 shows
    // -200. The sharp text is 2.5 + 9.5 * v, so 0.6 shows 8.2, but it stops at 2.5 below zero.
    struct Case { double v; const char* formant; const char* sharp; } cases[] = {
        { 0.5, "0", nullptr }, { 0.6, "+20", "8.2" }, { 0.755, "+51", "9.7" }, { 0.2, "-60", "4.4" }, { 1.0, "+100", "12.0" },
        { 0.0, "-100", "2.5" }, { -0.5, "-200", "2.5" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (VocoderPanel::formantText (c.v), c.formant) << c.v;
        if (c.sharp != nullptr)
            EXPECT_EQ (VocoderPanel::sharpText (c.v), c.sharp) << c.v;
    }
}

TEST_F (VocoderFixture, InputButtonsSwitchAndRememberTheInput)
{
    click (panel.micButton);
    EXPECT_EQ (panel.input, 1);
    EXPECT_TRUE (panel.micButton.getToggleState());
    EXPECT_EQ (panel.onOffButton.getButtonText(), "On");
    click (panel.micButton);
    EXPECT_EQ (panel.input, -1) << "Mic while Mic is lit turns the vocoder off";
    EXPECT_EQ (panel.onOffButton.getButtonText(), "Off");
    click (panel.onOffButton);
    EXPECT_EQ (panel.input, 1) << "On brings back the microphone";
    click (panel.seqButton);
    EXPECT_EQ (panel.input, 4);
    EXPECT_FALSE (panel.micButton.getToggleState());
    // This click turns the vocoder off, so Roll is then chosen from the off state.
    click (panel.onOffButton);
    click (panel.rollButton);
    EXPECT_EQ (panel.input, 3);
    click (panel.samplerButton);
    EXPECT_EQ (panel.carrier, 1);
    EXPECT_TRUE (panel.samplerButton.getToggleState());
    // Each of the seven clicks reports once, the carrier change included.
    EXPECT_EQ (changes, 7);

    // Loading reports nothing; an unknown input shows the vocoder off.
    panel.loading = true;
    // Input 7 becomes -1 while the remembered input stays 3, and 2.0 is clamped to 1. The Mic
    // click that follows must be ignored while loading is set, or input would end as 1.
    panel.setRoute (7, 0.3, 2.0);
    click (panel.micButton);
    panel.loading = false;
    EXPECT_EQ (panel.input, -1);
    EXPECT_EQ (panel.lastInput, 3);
    EXPECT_DOUBLE_EQ (panel.mixBar.value, 0.3);
    EXPECT_DOUBLE_EQ (panel.sharpBar.value, 1.0);
    EXPECT_EQ (changes, 7);
}

TEST_F (VocoderFixture, BarsFollowThePointerAndReturnToTheirDefault)
{
    auto& bar = panel.sustainBar;
    bar.setBounds (0, 0, 102, 22);
    // In a bar 102 wide, x = 26 gives (26 - 1) / 100 = 0.25, which leaves one pixel at each edge.
    const juce::Point<float> at (26.0f, 10.0f);
    bar.mouseDown (mouseAt (bar, at, at));
    EXPECT_DOUBLE_EQ (bar.value, 0.25);
    bar.mouseDrag (mouseAt (bar, { 500.0f, 10.0f }, at));
    EXPECT_DOUBLE_EQ (bar.value, 1.0);
    bar.mouseUp (mouseAt (bar, { 500.0f, 10.0f }, at));
    // The press and the drag report once each; the release adds nothing.
    EXPECT_EQ (changes, 2);

    // Two plain clicks in quick succession give the default.
    for (int i = 0; i < 2; ++i)
    {
        bar.mouseDown (mouseAt (bar, at, at));
        bar.mouseUp (mouseAt (bar, at, at));
    }
    EXPECT_DOUBLE_EQ (bar.value, 0.8);

    // A system double-click also does.
    bar.mouseDown (mouseAt (bar, at, at));
    bar.mouseUp (mouseAt (bar, at, at));
    bar.mouseDown (mouseAt (bar, at, at, 2));
    EXPECT_DOUBLE_EQ (bar.value, 0.8);
    // A drag that was followed would give (90 - 1) / 100 = 0.89 here.
    bar.mouseDrag (mouseAt (bar, { 90.0f, 10.0f }, at, 2));
    EXPECT_DOUBLE_EQ (bar.value, 0.8) << "no drag after a double-click";
    bar.mouseUp (mouseAt (bar, at, at, 2));

    // MIDI values are clamped; not-a-number is ignored.
    bar.setNormalisedValue (1.5f);
    EXPECT_DOUBLE_EQ (bar.value, 1.0);
    // Clamping alone would not stop a NaN, since its comparisons are all false.
    bar.setNormalisedValue (std::nanf (""));
    EXPECT_DOUBLE_EQ (bar.value, 1.0);
    bar.setNormalisedValue (-3.0f);
    EXPECT_DOUBLE_EQ (bar.value, 0.0);

    // A zero-width bar does not divide by zero.
    bar.setBounds (0, 0, 0, 0);
    bar.mouseDown (mouseAt (bar, { 0.0f, 0.0f }, { 0.0f, 0.0f }));
    EXPECT_TRUE (std::isfinite (bar.value));
}

TEST_F (VocoderFixture, BarsFormColumnsByWidth)
{
    struct Case { int width; int columns; } cases[] = { { 380, 1 }, { 388, 2 }, { 400, 3 }, { 700, 3 } };
    for (const auto& c : cases)
    {
        panel.setBounds (0, 0, c.width, 260);
        std::set<int> xs;
        for (auto* b : { &panel.mixBar, &panel.sharpBar, &panel.sustainBar, &panel.fillBar, &panel.formantBar })
        {
            xs.insert (b->getX());
            EXPECT_LE (b->getWidth(), 180);
            EXPECT_EQ (b->getHeight(), 22);
        }
        // Bars in one column share their left edge, so the number of distinct x positions is the
        // number of columns.
        EXPECT_EQ ((int) xs.size(), c.columns) << c.width;
    }
    // With too little room for the controls, widths must stop at zero and the buttons must stay
    // inside the panel.
    panel.setBounds (0, 0, 30, 20);
    EXPECT_GE (panel.formantBar.getWidth(), 0);
    EXPECT_LE (panel.rollButton.getRight(), 30);
}
