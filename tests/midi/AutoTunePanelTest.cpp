/*
 * Exercises the Auto-Tune panel alone, without a main component or an engine. The fixture collects
 * what the panel reports through onChange, so a test can tell an edit from a mere refresh. Meter
 * readings come from callbacks that the tests supply, and they show only after timerCallback is
 * called by hand; the drawing is then checked by reading pixels from a snapshot.
 */
#include "base/ScaleTable.h"
#include "midi/AutoTunePanel.h"
#include "support/UiTestSupport.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace
{
    // Flips a toggle silently and then calls its handler once, so an edit is recorded before this
    // returns.
    void autoTuneClick (juce::Button& b)
    {
        if (b.getClickingTogglesState())
            b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
        b.onClick();
    }

    struct AutoTunePage : UiTest::Themed
    {
        AutoTunePanel panel;
        // Every reported edit in order, each a full copy of the settings rather than the one value
        // that changed.
        std::vector<AutoTuneSettings> edits;

        void SetUp() override
        {
            UiTest::Themed::SetUp();
            panel.onChange = [this] (const AutoTuneSettings& s) { edits.push_back (s); };
            panel.setSize (700, 150);
        }
    };
}

TEST_F (AutoTunePage, KnobTextsAndEdits)
{
    struct Case
    {
        ToolKnob* knob;
        float value;
        const char* text;
    };
    // The two millisecond rows fit 2 + 300 * value: 0.1 gives 32 and 1.0 gives 302. Near zero a
    // word replaces the number.
    const Case cases[] = {
        { &panel.speedKnob, 0.004f, "Robot" }, { &panel.speedKnob, 0.1f, "32 ms" },  { &panel.speedKnob, 1.0f, "302 ms" },
        { &panel.pitchKnob, 3.0f, "+3" },      { &panel.pitchKnob, 0.0f, "0" },       { &panel.pitchKnob, -5.0f, "-5" },
        { &panel.inputKnob, 0.0f, "+0.0 dB" }, { &panel.inputKnob, -6.5f, "-6.5 dB" }, { &panel.amountKnob, 0.333f, "33%" },
    };
    for (const auto& c : cases)
    {
        c.knob->setValue (c.value);
        EXPECT_EQ (c.knob->valueText(), c.text) << c.knob->label << " " << c.value;
    }
    // The last edit carries the final value of every knob turned, so it proves that a later knob
    // does not reset an earlier one.
    ASSERT_FALSE (edits.empty());
    EXPECT_FLOAT_EQ (edits.back().amount, 0.333f);
    EXPECT_EQ (edits.back().pitch, -5);
    EXPECT_FLOAT_EQ (edits.back().input, -6.5f);

    // A fractional pitch snaps to whole semitones; a double-click is the default.
    panel.pitchKnob.setValue (2.6f);
    EXPECT_EQ (panel.settings.pitch, 3);
    const juce::Point<float> at (5, 5);
    panel.speedKnob.mouseDown (UiTest::mouseAt (panel.speedKnob, at, at, 2));
    // The table left this knob at 1.0, so 0.1 can only come from the double-click.
    EXPECT_FLOAT_EQ (panel.settings.speed, 0.1f);
}

TEST_F (AutoTunePage, CustomScaleShowsAsItsOwnItemAndMidiScaleDisablesTheBoxes)
{
    // Settings written from outside show after refresh, which must not report them as an edit.
    panel.settings.scale = 13;
    panel.settings.customMask = 0x5;
    panel.refresh();
    EXPECT_EQ (panel.scaleBox.getSelectedId(), 14);
    EXPECT_EQ (panel.scaleBox.getText(), "Custom");
    EXPECT_TRUE (edits.empty());

    panel.scaleBox.setSelectedId (13, juce::sendNotificationSync);   // Chromatic can be chosen
    ASSERT_EQ (edits.size(), 1u);
    EXPECT_EQ (edits.back().scale, 12);
    // The Custom item exists only while that scale is in use; choosing another removes it and
    // leaves ids 1 to 13 for scales 0 to 12.
    EXPECT_EQ (panel.scaleBox.indexOfItemId (14), -1);
    EXPECT_EQ (panel.scaleBox.getNumItems(), 13);
    EXPECT_EQ (panel.scaleBox.getItemText (3), juce::String (scaleNameOf (3)));

    autoTuneClick (panel.midiScaleButton);
    EXPECT_TRUE (panel.settings.useMidiScale);
    EXPECT_FALSE (panel.keyBox.isEnabled());
    EXPECT_FALSE (panel.scaleBox.isEnabled());
    autoTuneClick (panel.onButton);
    EXPECT_EQ (panel.onButton.getButtonText(), "On");
    EXPECT_TRUE (edits.back().on);
}

TEST_F (AutoTunePage, MeterShowsTheNotesAndTheCentsDot)
{
    panel.settings.pitch = 2;
    panel.settings.on = true;
    panel.refresh();
    // Heard 62.1 lies 10 cents above 62, which is the tuned 64 less the pitch shift of 2. Half the
    // bar stands for 50 cents, so the dot belongs 0.2 of the way from the centre to the right end.
    float heard = 62.1f, tuned = 64.0f;
    panel.heardNote = [&] { return heard; };
    panel.tunedNote = [&] { return tuned; };
    panel.statusText = [] { return juce::String ("Listening."); };
    panel.timerCallback();
    EXPECT_EQ (panel.statusLabel.getText(), "Listening.");

    const auto m = panel.meterArea;
    ASSERT_GT (m.getWidth(), 100);
    // The bar keeps 12 pixels free on either side.
    const float barW = (float) m.getWidth() - 24.0f;
    const float centreX = (float) (int) ((float) m.getX() + 12.0f + barW / 2.0f);
    const int dotX = (int) std::lround (centreX + 0.2f * barW / 2.0f);
    const int dotY = m.getBottom() - 18 + 6;
    const auto image = UiTest::snapshot (panel);
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, dotX, dotY), 0xffe6c14a)) << UiTest::hex (UiTest::pixelAt (image, dotX, dotY));
    EXPECT_EQ (AutoTunePanel::noteName (62.1f), "D4");
    // A note halfway between two rounds up: 69.5 is named as 70.
    EXPECT_EQ (AutoTunePanel::noteName (69.5f), "A#4");
    EXPECT_EQ (AutoTunePanel::noteName (-1.0f), "-");

    // Within 10 cents the dot is green; a missing note hides it.
    heard = 62.05f;
    panel.timerCallback();
    const auto close = UiTest::snapshot (panel);
    // 5 cents is 0.1 of the half bar.
    const int greenX = (int) std::lround (centreX + 0.1f * barW / 2.0f);
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (close, greenX, dotY), 0xff3ddc6a)) << UiTest::hex (UiTest::pixelAt (close, greenX, dotY));
    heard = -1.0f;
    panel.timerCallback();
    EXPECT_FALSE (UiTest::near (UiTest::pixelAt (UiTest::snapshot (panel), greenX, dotY), 0xff3ddc6a));

    // Sizes with no room for the meter: painting must still get through.
    for (auto size : { juce::Point<int> (0, 0), { 40, 8 } })
    {
        panel.setSize (size.x, size.y);
        EXPECT_NO_FATAL_FAILURE (UiTest::snapshot (panel));
    }
}
