/*
 * Drives an arp panel through its grid, step buttons, slots and gate knob, then checks the pattern
 * it edits and the callbacks it fires. The fixture owns both pattern and panel and gives the grid
 * a fixed size, so that cell() can turn a step and a note into a pixel and stroke() can send a
 * press, drags and a release there. The tests read the result straight from the pattern's atomics
 * and from three counters.
 */
#include "effects/ArpPanel.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>
#include <regex>

using UiTest::mouseAt;

namespace
{
    // A panel over its own pattern, with its grid at 26 + 16 x 20 by 13 x 10
    // note rows (note n at y = (12 - n) x 10 + 5) and the octave strip below.
    struct ArpFixture : UiTest::Themed
    {
        // Declared before the panel, which is built on it and edits this same object; members are
        // destroyed in reverse order, so the pattern outlives the panel.
        ArpCustomPattern pattern;
        ArpPanel panel { pattern };
        int changes = 0, ends = 0, patternSaves = 0;

        void SetUp() override
        {
            UiTest::Themed::SetUp();
            panel.setBounds (0, 0, 600, 320);
            // Comes after the panel's own bounds, so that a layout done there cannot leave the
            // grid at a size other than the one cell() counts on.
            panel.grid.setBounds (0, 0, 26 + 320, 130 + 20);
            panel.onChange = [this] { ++changes; };
            panel.onEditEnd = [this] { ++ends; };
            panel.onPatternChanged = [this] { ++patternSaves; };
        }

        // The centre of a cell: column 10, note 5 gives x = 26 + 200 + 10 = 236 and y = 7 x 10 + 5
        // = 75.
        static juce::Point<float> cell (int column, int note) { return { 26.0f + 20.0f * column + 10.0f, (12 - note) * 10.0f + 5.0f }; }

        // With an empty path this is a plain click. The release is sent at the starting point, not
        // at the last drag point, so what a stroke paints comes from the press and the drags.
        void stroke (juce::Point<float> from, std::initializer_list<juce::Point<float>> path = {},
                     juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
        {
            auto& g = panel.grid;
            g.mouseDown (mouseAt (g, from, from, 1, mods));
            for (auto p : path)
                g.mouseDrag (mouseAt (g, p, from, 1, mods));
            g.mouseUp (mouseAt (g, from, from, 1, mods));
        }

        // Reads only the first count steps; what lies past the end has to be checked on
        // pattern.notes itself.
        std::vector<int> notes() const
        {
            std::vector<int> out;
            for (int i = 0; i < pattern.count.load(); ++i)
                out.push_back (pattern.notes[i].load());
            return out;
        }
    };
}

TEST_F (ArpFixture, DrawingPastTheEndExtendsWithRestsAndSwitchesToCustom)
{
    ASSERT_EQ (pattern.count.load(), 8);
    ASSERT_EQ (panel.getSettings().pattern, 0);
    // Column 10 lies past the 8 steps, so the count grows to 11, columns 8 and 9 become rests (-1)
    // and the 5 lands at index 10.
    stroke (cell (10, 5));
    EXPECT_EQ (pattern.count.load(), 11);
    EXPECT_EQ (notes(), (std::vector<int> { 0, 4, 7, 12, 7, 4, 0, -1, -1, -1, 5 }));
    // Pattern 7 is the drawn one. Leaving pattern 0 changes the settings, which is why this first
    // stroke fires onChange and onEditEnd besides onPatternChanged.
    EXPECT_EQ (panel.getSettings().pattern, 7);
    EXPECT_EQ (panel.patternKnob.getValueText(), "Custom");
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (ends, 1);
    EXPECT_EQ (patternSaves, 1);
    EXPECT_EQ (panel.stepLabel.getText(), "11 steps");

    // Once on Custom, drawing saves the pattern but does not report again.
    stroke (cell (0, 3));
    EXPECT_EQ (pattern.notes[0].load(), 3);
    EXPECT_EQ (ends, 1);
    EXPECT_EQ (patternSaves, 2);
}

TEST_F (ArpFixture, ALitCellStartsAnEraseThatOnlyClearsThatNote)
{
    // 0 4 7 12 7 4 0 -1: press the 7 of step 2, drag along its row.
    stroke (cell (2, 7), { cell (3, 7), cell (4, 7), cell (5, 7), cell (9, 7) });
    // The press decides that the whole stroke erases. Step 4 also holds a 7 and is cleared, steps
    // 3 and 5 hold other notes and stay, and column 9 does not extend the pattern.
    EXPECT_EQ (notes(), (std::vector<int> { 0, 4, -1, 12, -1, 4, 0, -1 }));

    // The octave strip cycles the jump up on a click, down with Shift.
    const juce::Point<float> strip (cell (1, 0).x, 150.0f - 5.0f);
    stroke (strip);
    stroke (strip);
    stroke (strip);
    // Three clicks go 0, 1, 2 and wrap to -1; the Shift click below wraps from -1 back to 2.
    EXPECT_EQ (pattern.jumps[1].load(), -1);
    stroke (strip, {}, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (pattern.jumps[1].load(), 2);
    const juce::Point<float> pastEnd (cell (12, 0).x, 145.0f);
    stroke (pastEnd);
    // Column 12 is past the 8 steps, where the strip leaves the jump alone.
    EXPECT_EQ (pattern.jumps[12].load(), 0);
}

TEST_F (ArpFixture, StepButtonsKeepTheCountWithinOneToSixteen)
{
    // Stored behind the panel's back: shorter() has to work from the count in the pattern.
    pattern.count.store (2);
    panel.shorter();
    EXPECT_EQ (pattern.count.load(), 1);
    EXPECT_FALSE (panel.shorterButton.isEnabled());
    EXPECT_EQ (panel.stepLabel.getText(), "1 step");
    for (int i = 0; i < 20; ++i)
        panel.longer();
    // Twenty calls from 1 would give 21, so this is the upper limit holding. Steps gained this way
    // are rests.
    EXPECT_EQ (pattern.count.load(), 16);
    EXPECT_FALSE (panel.longerButton.isEnabled());
    EXPECT_EQ (pattern.notes[15].load(), -1);

    pattern.count.store (4);
    for (int i = 0; i < 4; ++i)
    {
        pattern.notes[i].store (i + 1);
        pattern.jumps[i].store (i == 0 ? 1 : 0);
    }
    panel.shiftSteps (-1);
    // A shift rotates: the first step goes to the end and takes its jump along.
    EXPECT_EQ (notes(), (std::vector<int> { 2, 3, 4, 1 }));
    EXPECT_EQ (pattern.jumps[3].load(), 1);
    panel.shiftSteps (1);
    panel.shiftSteps (1);
    // Two shifts to the right turn 2 3 4 1 into 1 2 3 4 and then 4 1 2 3.
    EXPECT_EQ (notes(), (std::vector<int> { 4, 1, 2, 3 }));

    panel.randomise();
    // The first step is fixed at 0 while the others are drawn from a short list that includes the
    // rest.
    EXPECT_EQ (pattern.notes[0].load(), 0);
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE (juce::Array<int> ({ -1, 0, 3, 5, 7, 10, 12 }).contains (pattern.notes[i].load()));
    panel.clearSteps();
    // Clearing makes rests but keeps the count of 4.
    EXPECT_EQ (notes(), (std::vector<int> { -1, -1, -1, -1 }));
}

TEST_F (ArpFixture, SlotsKeepTheirOwnPatterns)
{
    const auto original = arpCustomToString (pattern);
    panel.selectSlot (2);
    EXPECT_EQ (panel.slots[2], original) << "a slot used for the first time copies the current one";
    // The stroke is written to the selected slot as well as to the pattern; slot 0 must not
    // follow.
    stroke (cell (0, 9));
    EXPECT_EQ (panel.slots[2], arpCustomToString (pattern));
    EXPECT_EQ (panel.slots[0], original);
    EXPECT_TRUE (panel.slotButtons[2].getToggleState());

    panel.selectSlot (0);
    EXPECT_EQ (arpCustomToString (pattern), original);
    // One digit for the selected slot, then exactly four fields, each behind a bar.
    EXPECT_TRUE (std::regex_match (panel.slotsToString().toStdString(), std::regex (R"(^[0-3](\|[^|]*){4}$)")))
        << panel.slotsToString();
}

TEST_F (ArpFixture, StoredSlotTextsAreReadByTheirRules)
{
    const juce::String live = "live";  // the pattern as it is when the text is read
    struct Case { juce::String text; int current; juce::String slotA; } cases[] = {
        { "2|0,1|5,5|7,7|9", 2, "0,1" },
        { "1|a|b|c", 0, live },                  // four fields keep the live pattern as A
        { "9|3|4|5|6|extra|more", 3, "3" },      // index limited, extra fields ignored
        { "-4|||12:1,0|", 0, "" },
        { "x", 0, live },
    };
    for (const auto& c : cases)
    {
        panel.slots = {};
        // Taken again in each round, because reading a text can load a slot into the pattern.
        const auto before = arpCustomToString (pattern);
        panel.slotsFromString (c.text);
        // The first case leaves slot 2 selected, so the short text after it shows that the index
        // goes back to 0.
        EXPECT_EQ (panel.currentSlot, c.current) << c.text;
        EXPECT_EQ (panel.slots[0], c.slotA == live ? before : c.slotA) << c.text;
        EXPECT_TRUE (std::regex_match (panel.slotsToString().toStdString(), std::regex (R"(^[0-3](\|[^|]*){4}$)")));
    }
    panel.slotsFromString ("0|" + juce::String::repeatedString ("7,", 500000) + "|||");
    EXPECT_EQ (pattern.count.load(), 16);
    // The slot holds the pattern written out again after the cut to 16 steps, not the million
    // characters it was read from.
    EXPECT_LT (panel.slotsToString().length(), 200);
}

TEST_F (ArpFixture, StepKnobsWrapAndReport)
{
    auto& gate = panel.gateKnob;
    gate.setBounds (0, 0, 60, 80);
    panel.setSettings ({ true, false, false, false, 3, 1, 4, 1.0f });
    EXPECT_EQ (panel.onOffButton.getButtonText(), "On");
    const juce::Point<float> at (30.0f, 40.0f);
    gate.mouseDown (mouseAt (gate, at, at));
    gate.mouseUp (mouseAt (gate, at, at));
    // The gate starts at 1.0, and a click there wraps round to 0.15.
    EXPECT_FLOAT_EQ (gate.getValue(), 0.15f);
    EXPECT_EQ (gate.getValueText(), "15%");
    EXPECT_EQ (ends, 1);

    const auto s = panel.getSettings();
    EXPECT_EQ (s.pattern, 3);
    EXPECT_EQ (s.rate, 1);
    EXPECT_EQ (s.octaves, 4);
    EXPECT_FLOAT_EQ (s.gate, 0.15f);

    // Loading out-of-range settings clamps and reports nothing.
    changes = ends = 0;
    panel.setSettings ({ false, false, false, false, 12, -3, 9, std::nanf ("") });
    // Pattern 12 becomes 7, rate -3 becomes 0 and octaves 9 becomes 4. NaN has no order to clamp
    // by, so the gate falls back to 0.7.
    EXPECT_EQ (panel.getSettings(), (ArpSettings { false, false, false, false, 7, 0, 4, 0.7f }));
    EXPECT_EQ (changes + ends, 0);
}

TEST_F (ArpFixture, TinyGridsTakeNoPress)
{
    // The first size has no width left beside the 26 px margin and the second no height above the
    // 20 px strip, so a cell would measure zero.
    for (auto size : { juce::Point<int> (26, 100), juce::Point<int> (200, 20), juce::Point<int> (0, 0) })
    {
        panel.grid.setBounds (0, 0, size.x, size.y);
        stroke ({ 10.0f, 10.0f }, { { 30.0f, 15.0f } });
        stroke ({ 27.0f, 2.0f });
    }
    EXPECT_EQ (notes(), (std::vector<int> { 0, 4, 7, 12, 7, 4, 0, -1 }));
}
