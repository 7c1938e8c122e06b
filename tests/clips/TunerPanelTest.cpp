#include "clips/TunerPanel.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // A named run of readings (MIDI notes, -1 = missing) and the note shown
    // after each.
    struct Readings
    {
        const char* name;
        std::vector<double> readings;
        std::vector<const char*> shown;
    };

    juce::String noteOf (double midi)
    {
        static const char* const names[] = { "A4", "Bb4", "B4" };
        return midi < 0 ? juce::String() : midi >= 81 ? juce::String ("A5") : juce::String (names[(int) midi - 69]);
    }
}

TEST (TunerPanel, NewNotesWaitForConfirmationAndHeldNotesOutlastMisses)
{
    const Readings runs[] = {
        { "a semitone needs 4 readings in a row", { 69, 70, 70, 70, 70 }, { "A4", "A4", "A4", "A4", "Bb4" } },
        { "an octave needs 6", { 69, 81, 81, 81, 81, 81, 81 }, { "A4", "A4", "A4", "A4", "A4", "A4", "A5" } },
        { "wavering never flips", { 69, 70, 69, 70, 70, 70, 69, 70 }, { "A4", "A4", "A4", "A4", "A4", "A4", "A4", "A4" } },
        { "a third note restarts the count", { 69, 70, 70, 71, 70, 70, 70 }, { "A4", "A4", "A4", "A4", "A4", "A4", "A4" } },
        { "7 misses keep the note, the 8th drops it", { 70, -1, -1, -1, -1, -1, -1, -1, -1 },
          { "Bb4", "Bb4", "Bb4", "Bb4", "Bb4", "Bb4", "Bb4", "Bb4", "A4" } },
        { "a reading between misses resets their count", { 70, -1, -1, -1, -1, -1, -1, 70, -1, -1 },
          { "Bb4", "Bb4", "Bb4", "Bb4", "Bb4", "Bb4", "Bb4", "Bb4", "Bb4", "Bb4" } },
    };
    for (auto& run : runs)
    {
        SCOPED_TRACE (run.name);
        TunerPanel panel;
        for (size_t i = 0; i < run.readings.size(); ++i)
        {
            const double midi = run.readings[i];
            panel.setReading (noteOf (midi), "Am", midi < 0 ? -1.0 : midi + 0.2);
            EXPECT_EQ (panel.noteText, run.shown[i]) << "after reading " << i;
        }
    }
}

TEST (TunerPanel, NeedleEasesToTheCentsAndRestsWhenTheNoteEnds)
{
    TunerPanel panel;
    // Bb4 first, then A4 readings pull 30 cents flat of the shown note.
    panel.setReading ("A4", "", 68.7);
    EXPECT_EQ (panel.note, 69);
    EXPECT_NEAR (panel.target, -30.0, 1e-9);
    EXPECT_EQ (panel.keyLabel.getText(), "Key  -");
    EXPECT_TRUE (panel.isTimerRunning());
    panel.timerCallback();
    EXPECT_NEAR (panel.needle, -30.0 * 0.18, 1e-9);
    for (int i = 0; i < 60; ++i)
        panel.timerCallback();
    EXPECT_EQ (panel.needle, panel.target);   // snapped within 0.2
    EXPECT_TRUE (panel.isTimerRunning());     // runs while a note is held

    // A waiting note far away: the cents sit at the limit of the shown one.
    panel.setReading ("E5", "C", 76.0);
    EXPECT_DOUBLE_EQ (panel.target, 50.0);
    EXPECT_EQ (panel.keyLabel.getText(), "Key  C");

    for (int i = 0; i < 8; ++i)
        panel.setReading ({}, {}, -1.0);
    EXPECT_FALSE (panel.held);
    EXPECT_EQ (panel.noteText, "A4");
    for (int i = 0; i < 60 && panel.isTimerRunning(); ++i)
        panel.timerCallback();
    EXPECT_FALSE (panel.isTimerRunning());
    EXPECT_LT (std::abs (panel.needle), 0.3);

    // Not-a-number or absurd notes are missing readings.
    panel.setReading ("A4", "", std::nan (""));
    panel.setReading ("A4", "", 1.0e9);
    EXPECT_FALSE (panel.held);
}

TEST (TunerPanel, TopRowLayoutAndTabs)
{
    TunerPanel panel;
    panel.setSize (600, 120);
    EXPECT_EQ (panel.tunerTab.getBounds(), juce::Rectangle<int> (8, 4, 64, 26));
    EXPECT_EQ (panel.autoTuneTab.getBounds(), juce::Rectangle<int> (76, 4, 88, 26));
    EXPECT_EQ (panel.onButton.getBounds(), juce::Rectangle<int> (178, 4, 48, 26));
    EXPECT_EQ (panel.a4Box.getBounds(), juce::Rectangle<int> (256, 4, 78, 26));
    // 250 px are left: the key label takes 110, the source box the rest up to 140.
    EXPECT_EQ (panel.keyLabel.getBounds(), juce::Rectangle<int> (482, 4, 110, 26));
    EXPECT_EQ (panel.sourceBox.getBounds(), juce::Rectangle<int> (342, 4, 132, 26));

    // Narrow: nothing runs past the edge or goes negative.
    panel.setSize (200, 120);
    for (auto* c : panel.getChildren())
    {
        EXPECT_GE (c->getWidth(), 0);
        EXPECT_LE (c->getRight(), 200);
    }

    // Without an Auto-Tune panel the Tuner tab stays; with one, the
    // Auto-Tune tab hides the source box, key and On button.
    panel.setSize (600, 200);
    panel.showAutoTune (nullptr, true);
    EXPECT_TRUE (panel.tunerTabShown());
    EXPECT_FALSE (panel.autoTuneShown);
    juce::Component autoTune;
    panel.showAutoTune (&autoTune, true);
    EXPECT_TRUE (panel.autoTuneShown);
    EXPECT_FALSE (panel.tunerTabShown());
    EXPECT_TRUE (panel.autoTuneTab.getToggleState());
    EXPECT_FALSE (panel.sourceBox.isVisible());
    EXPECT_FALSE (panel.keyLabel.isVisible());
    EXPECT_TRUE (panel.a4Box.isVisible());
    EXPECT_TRUE (autoTune.isVisible());
    EXPECT_EQ (autoTune.getBounds(), juce::Rectangle<int> (0, 32, 600, 168));
    EXPECT_EQ (panel.a4Box.getX(), 178 + 16 + 4);   // no On button on this tab
    panel.showAutoTune (&autoTune, false);
    EXPECT_FALSE (autoTune.isVisible());
    EXPECT_TRUE (panel.sourceBox.isVisible());
}

// The needle's colour: light within 6 cents of the note, the Tuner accent
// beyond; the panel is black behind it.
TEST (TunerPanel, NeedlePicture)
{
    struct Case { double midi; juce::uint32 colour; } cases[] = { { 69.03, 0xffe7e9ea }, { 69.3, 0xffff783e } };
    for (auto& c : cases)
    {
        TunerPanel panel;
        panel.setSize (400, 120);
        panel.setReading ("A4", "", c.midi);
        for (int i = 0; i < 80; ++i)
            panel.timerCallback();
        // The bar runs from x 38 to 400 - 8 - 30 - 58; its centre row is y 100..105.
        const float barLeft = 38.0f, barWidth = 400.0f - 16.0f - 60.0f - 58.0f;
        const int x = (int) std::floor (barLeft + barWidth / 2.0f + (float) panel.needle / 50.0f * barWidth / 2.0f);
        const auto image = UiTest::snapshot (panel);
        const auto pixels = UiTest::pixelsAt (image, { { x, 102 }, { 2, 60 } });
        EXPECT_EQ (pixels[0], c.colour) << c.midi;
        EXPECT_EQ (pixels[1], 0xff000000u);
    }
}
