/*
 * Tests the effects panel through its click handlers and simulated knob drags, then reads back
 * button texts, readouts and the stored settings. The fixture loads default settings with the
 * reverb shown and counts the panel's callbacks, so a test can tell a complete edit from an
 * ignored one. Kinds are numbered from 1 (reverb, delay, chorus) while their blocks are indexed
 * from 0, so kind 2 edits blocks[1]. The harmony page sits beside these kinds and has its own
 * settings.
 */
#include "effects/FxPanel.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>
#include <cmath>

using UiTest::mouseAt;

namespace
{
    struct FxFixture : UiTest::Themed
    {
        FxPanel panel;
        int starts = 0, changes = 0, ends = 0, layouts = 0;

        void SetUp() override
        {
            UiTest::Themed::SetUp();
            panel.setBounds (0, 0, 600, 240);
            panel.onEditStart = [this] { ++starts; };
            panel.onChange = [this] { ++changes; };
            panel.onEditEnd = [this] { ++ends; };
            panel.onLayoutChange = [this] { ++layouts; };
            // The arguments are the settings, the kind to show and whether there is a target to
            // edit. Loading does not report an edit, so the counters are still zero when a test
            // begins.
            panel.load (FxSettings {}, 1, true);
        }

        // Drags a knob up by dy pixels (negative: down) as one gesture.
        static void dragKnob (CompKnob& knob, float dy)
        {
            // Fixed bounds make a drag of dy pixels mean the same whatever the layout gave the
            // knob.
            knob.setBounds (0, 0, 60, 80);
            // Screen y grows downwards, so dragging up by dy subtracts it: 13 moves the pointer
            // from y 40 to 27.
            const juce::Point<float> down (30.0f, 40.0f), to (30.0f, 40.0f - dy);
            knob.mouseDown (mouseAt (knob, down, down));
            knob.mouseDrag (mouseAt (knob, to, down));
            knob.mouseUp (mouseAt (knob, to, down));
        }
    };
}

TEST (FxPanelTexts, ValuesReadInTheirUnits)
{
    using P = FxPanel;
    const auto reverb = [] (int type) { FxBlock b; b.type = type; return b; };
    // Milliseconds follow 2000 to the power of the knob value: 0 gives 1 ms, 0.62 gives 111 ms and
    // 1 gives 2 s. Notes round value * 11 to one of twelve entries: 0.55 * 11 = 6.05 picks entry
    // 6, the 1/4. The last case has no fixed text: a NaN decay must simply read the same as 0.
    struct Case { juce::String text, expected; } cases[] = {
        { P::decayText (reverb (2), 0.45f), "1.4 s" }, { P::decayText (reverb (2), 1.0f), "13 s" },
        { P::decayText (reverb (2), 0.2f), "0.52 s" }, { P::decayText (reverb (0), 0.45f), "0.76 s" },
        { P::decayText (reverb (1), 0.45f), "1.7 s" }, { P::decayText (reverb (3), 0.45f), "1.1 s" },
        { P::decayText (reverb (1), 1.0f), "16 s" },
        { P::millisecondsText (0.62f), "111 ms" }, { P::millisecondsText (1.0f), "2.00 s" }, { P::millisecondsText (0.0f), "1 ms" },
        { P::noteText (0.55f), "1/4" }, { P::noteText (0.0f), "1/16" }, { P::noteText (1.0f), "1/1" },
        { P::preDelayText (0.12f), "4 ms" }, { P::lowCutText (0.2f), "42 Hz" },
        { P::hertzText (0, 0.5f), "2.15 Hz" }, { P::hertzText (1, 0.0f), "0.05 Hz" }, { P::hertzText (2, 1.0f), "7.15 Hz" },
        { P::decayText (reverb (1), std::nanf ("")), P::decayText (reverb (1), 0.0f) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.text, c.expected);
}

TEST_F (FxFixture, DelayTimeInNoteModeSnapsToTwelvePositionsAndNamesItsMilliseconds)
{
    // The delay was not showing, so this click brings it up and also switches it on.
    panel.kindClicked (2);
    EXPECT_EQ (panel.shownKind, 2);
    EXPECT_TRUE (panel.blocks[1].on);
    EXPECT_EQ (panel.knobA.getLabel(), "Time");
    // A quarter note at the default 120 BPM lasts 60 / 120 = 0.5 s.
    EXPECT_TRUE (panel.knobA.getTooltip().contains (" 500 ms.")) << panel.knobA.getTooltip();
    EXPECT_EQ (panel.knobA.getValueText(), "1/4");

    for (float dy : { 7.0f, 13.0f, -31.0f, 200.0f })
    {
        dragKnob (panel.knobA, dy);
        // Twelve positions have eleven steps between them, so a snapped value times 11 is a whole
        // number. The block must store the snapped value as well, not the raw drag.
        const float steps = panel.knobA.getValue() * 11.0f;
        EXPECT_NEAR (steps, std::round (steps), 1e-4) << dy;
        EXPECT_FLOAT_EQ (panel.blocks[1].a, panel.knobA.getValue());
    }
    // The last drag, 200 px up, ran into the top of the range.
    EXPECT_EQ (panel.knobA.getValueText(), "1/1");

    panel.setTempo (60.0);
    // At 60 BPM a beat takes one second and a whole note four.
    EXPECT_TRUE (panel.knobA.getTooltip().contains (" 4000 ms.")) << panel.knobA.getTooltip();
    panel.setTempo (60.04);
    EXPECT_EQ (panel.tempo, 60.0) << "a change under 0.05 BPM is ignored";
    panel.setTempo (0.0);
    // A tempo of zero cannot give a note length, so the panel goes back to 120.
    EXPECT_EQ (panel.tempo, 120.0);

    // Free mode shows the free time; the note of a is kept for the way back.
    const float noteA = panel.blocks[1].a;
    panel.noteClicked();
    EXPECT_EQ (panel.noteButton.getButtonText(), "ms");
    EXPECT_FLOAT_EQ (panel.knobA.getValue(), 0.62f);
    EXPECT_EQ (panel.knobA.getValueText(), "111 ms");
    // In free mode the same knob edits freeTime, so a must come through this drag unchanged.
    dragKnob (panel.knobA, 3.0f);
    EXPECT_FLOAT_EQ (panel.blocks[1].a, noteA);
    EXPECT_NE (panel.blocks[1].freeTime, 0.62f);
    panel.noteClicked();
    EXPECT_FLOAT_EQ (panel.knobA.getValue(), noteA);
}

TEST_F (FxFixture, TheDecayReadoutFollowsTheReverbTypeAndTone)
{
    ASSERT_EQ (panel.shownKind, 1);
    EXPECT_EQ (panel.extraKnobs[1].getValueText(), "0.76 s") << "Room";
    // A darker Tone damps the tail sooner: the readout says so.
    dragKnob (panel.knobB, -200.0f);
    ASSERT_EQ (panel.blocks[0].b, 0.0f);
    EXPECT_EQ (panel.extraKnobs[1].getValueText(), "0.75 s") << "Room, darkest Tone";
    dragKnob (panel.knobB, 200.0f);
    ASSERT_EQ (panel.blocks[0].b, 1.0f);
    EXPECT_EQ (panel.extraKnobs[1].getValueText(), "0.77 s") << "Room, brightest Tone";
    // Goes straight into the block without a knob drag. The typeClicked calls below recompute the
    // readout with this Tone.
    panel.blocks[0].b = 0.35f;
    for (const auto& [type, text] : { std::pair { 1, "1.7 s" }, std::pair { 2, "1.4 s" }, std::pair { 3, "1.1 s" } })
    {
        panel.typeClicked (type);
        EXPECT_EQ (panel.extraKnobs[1].getValueText(), text) << type;
    }
}

TEST_F (FxFixture, KindButtonsShowAndSwitchTheirBlock)
{
    panel.kindClicked (2);
    EXPECT_TRUE (panel.blocks[1].on);
    EXPECT_EQ (panel.onButton.getButtonText(), "On");
    // The delay is showing now, so the same button acts as its on and off switch.
    panel.kindClicked (2);
    EXPECT_FALSE (panel.blocks[1].on);
    EXPECT_EQ (starts, 2);
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (ends, 2);

    // The harmony page: a kind button only leaves it.
    panel.harmonizerClicked();
    EXPECT_TRUE (panel.harmonyPage);
    EXPECT_TRUE (panel.harmony.on);
    EXPECT_TRUE (panel.harmonyEditor.isVisible());
    EXPECT_FALSE (panel.mixKnob.isVisible());
    const int changesBefore = changes;
    // Leaving the harmony page shows the chorus but does not switch it on, unlike a first click on
    // a hidden kind. The change counter must stand still.
    panel.kindClicked (3);
    EXPECT_FALSE (panel.harmonyPage);
    EXPECT_EQ (panel.shownKind, 3);
    EXPECT_FALSE (panel.blocks[2].on);
    EXPECT_EQ (changes, changesBefore);
    EXPECT_EQ (starts, ends);

    // The chorus has three types; its fourth button is hidden.
    EXPECT_FALSE (panel.typeButtons[3].isVisible());
    EXPECT_EQ (panel.typeButtons[2].getButtonText(), "Vibrato");
    // The index of the hidden fourth button is limited to 2, the last chorus type.
    panel.typeClicked (3);
    EXPECT_EQ (panel.blocks[2].type, 2);
    EXPECT_EQ (panel.knobA.getValueText(), "4.00 Hz") << "hertz text follows the vibrato's range";
}

TEST_F (FxFixture, HarmonyEditsReachThePanelAndOutOfRangeLoadsAreClamped)
{
    panel.harmonizerClicked();
    auto& grid = panel.harmonyEditor.matrix;
    grid.setBounds (0, 0, 300, 200);
    const auto c = grid.voiceCentre (0);
    grid.mouseDown (mouseAt (grid, c, c));
    // The pointer ends 40 px above the grid, so the voice stops at the upper limit of +12
    // semitones. Reading it through settings() shows that the edit travelled from the grid to the
    // panel.
    grid.mouseDrag (mouseAt (grid, { c.x, -40.0f }, c));
    grid.mouseUp (mouseAt (grid, { c.x, -40.0f }, c));
    EXPECT_EQ (panel.settings().harmony.voices[0].semitones, 12.0f);

    FxSettings odd;
    // Each number is beyond its range: reverb type 9 becomes 3, chorus type 3 becomes 2 because it
    // has one type fewer, and kind 17 becomes 3.
    odd.reverb.type = 9;
    odd.chorus.type = 3;
    odd.harmony.on = true;
    panel.load (odd, 17, true);
    EXPECT_EQ (panel.blocks[0].type, 3);
    EXPECT_EQ (panel.blocks[2].type, 2);
    EXPECT_EQ (panel.shownKind, 3);
    EXPECT_TRUE (panel.harmonyPage) << "the page survives a reload";

    // Without a target the panel shows the defaults greyed out.
    const int before = starts + changes + ends;
    panel.load (FxSettings {}, 1, false);
    panel.kindClicked (1);
    panel.harmonizerClicked();
    EXPECT_EQ (starts + changes + ends, before);
    EXPECT_FALSE (panel.mixKnob.isEnabled());
    EXPECT_FALSE (panel.reverbButton.isEnabled());
}

TEST_F (FxFixture, ReverbKnobsFillOneOrTwoRows)
{
    panel.setBounds (0, 0, 600, 200);
    // At 600 px one row holds both main knobs, the five extra knobs and Mix, from left to right.
    EXPECT_EQ (panel.extraKnobs[0].getY(), panel.knobA.getY());
    EXPECT_LT (panel.knobB.getRight(), panel.extraKnobs[0].getX());
    EXPECT_LT (panel.extraKnobs[4].getRight(), panel.mixKnob.getX());
    // 400 px is too narrow for that, so extra knob 2 starts a second row directly under the first
    // knob.
    panel.setBounds (0, 0, 400, 260);
    EXPECT_GT (panel.extraKnobs[2].getY(), panel.knobA.getY());
    EXPECT_EQ (panel.extraKnobs[2].getX(), panel.knobA.getX());
    panel.kindClicked (2);
    // The delay has no use for the extra knobs; having no area or being hidden both count as gone.
    EXPECT_TRUE (panel.extraKnobs[0].getBounds().isEmpty() || ! panel.extraKnobs[0].isVisible());
    EXPECT_TRUE (panel.noteButton.isVisible());
}
