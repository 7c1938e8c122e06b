/*
 * Drives the harmony editor and its voice grid with made-up mouse events and checks the settings,
 * the callbacks and the drawn pixels. The fixture counts the start, change and end callbacks, so
 * the tests can tell that an edit is opened and closed once. The grid keeps its own copy of the
 * settings: editor.refresh() carries editor.settings into the grid and the knobs without a
 * callback, while gestures on the grid write back to editor.settings. Tests that set
 * editor.settings by hand therefore call refresh() before they touch the controls.
 */
#include "effects/HarmonyEditor.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>
#include <cmath>

using UiTest::mouseAt;

namespace
{
    // An editor with counted callbacks; its grid is 272 x 200 at the right.
    struct HarmonyFixture : UiTest::Themed
    {
        HarmonyEditor editor;
        int starts = 0, changes = 0, ends = 0;

        void SetUp() override
        {
            // The base set-up comes first, so that its work is done before the editor is laid out.
            UiTest::Themed::SetUp();
            editor.setBounds (0, 0, 400, 200);
            editor.onEditStart = [this] { ++starts; };
            editor.onChange = [this] { ++changes; };
            editor.onEditEnd = [this] { ++ends; };
        }

        HarmonyMatrix& grid() { return editor.matrix; }

        void press (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
        {
            grid().mouseDown (mouseAt (grid(), at, at, 1, mods));
        }
        void drag (juce::Point<float> from, juce::Point<float> to)
        {
            // mouseAt takes the current position first and the press position second, the reverse
            // of this helper's own order. A later drag in the same gesture passes the original
            // press point again, not the last position.
            grid().mouseDrag (mouseAt (grid(), to, from));
        }
        void release (juce::Point<float> from, juce::Point<float> to) { grid().mouseUp (mouseAt (grid(), to, from)); }
    };
}

TEST_F (HarmonyFixture, DraggingAVoiceClampsToWholeSemitonesAndTheEdgesAndIsOneEdit)
{
    // Starts switched off, so that the check further down proves that the drag itself switched it
    // on.
    editor.settings.on = false;
    editor.refresh();
    const auto start = grid().voiceCentre (0);
    press (start);
    // Far above the grid, so the pitch must stop at its upper edge, +12 semitones.
    drag (start, { start.x, -80.0f });
    EXPECT_EQ (editor.settings.voices[0].semitones, 12.0f);
    // Beyond the left edge the pan stops at -1. The 37 pixels down are an arbitrary height, at
    // which the pitch must still come out whole.
    drag (start, { -50.0f, start.y + 37.0f });
    EXPECT_EQ (editor.settings.voices[0].pan, -1.0f);
    const float semis = editor.settings.voices[0].semitones;
    EXPECT_EQ (semis, std::round (semis));
    release (start, { -50.0f, start.y + 37.0f });

    EXPECT_TRUE (editor.settings.on) << "a change on the grid switches the harmonizer on";
    // Two drags within one press count as one edit, while the changes are reported as they happen.
    EXPECT_EQ (starts, 1);
    EXPECT_EQ (ends, 1);
    EXPECT_GE (changes, 2);

    // A press on a voice that does not move still closes its edit.
    const auto second = grid().voiceCentre (1);
    press (second);
    release (second, second);
    EXPECT_EQ (starts, 2);
    EXPECT_EQ (ends, 2);

    // A press outside every circle does nothing.
    press ({ 5.0f, 5.0f });
    release ({ 5.0f, 5.0f }, { 5.0f, 5.0f });
    EXPECT_EQ (starts, 2);
    EXPECT_EQ (ends, 2);
}

TEST_F (HarmonyFixture, RightOrControlClickTogglesAVoiceWithoutMovingIt)
{
    const auto centre = grid().voiceCentre (2);  // voice 3 starts off
    const auto before = editor.settings.voices[2];
    // No release follows, yet a start and an end are counted for both toggles below: a toggle
    // opens and closes its edit within the press.
    press (centre, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (editor.settings.voices[2].on);
    press (centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE (editor.settings.voices[2].on);
    EXPECT_EQ (editor.settings.voices[2].pan, before.pan);
    EXPECT_EQ (editor.settings.voices[2].semitones, before.semitones);
    EXPECT_EQ (starts, 2);
    EXPECT_EQ (ends, 2);

    // A plain click on an off voice switches it on.
    press (centre);
    EXPECT_TRUE (editor.settings.voices[2].on);
}

TEST_F (HarmonyFixture, WheelChangesTheLevelInQuartersWithinItsLimits)
{
    // One unit of wheel travel is worth 0.25 of level, so -0.2 takes 0.5 to 0.45. 0.9 + 0.25 stops
    // at 1, and a NaN delta must leave the level as it was.
    struct Case { float level, delta, expected; } cases[] = {
        { 0.5f, 1.0f, 0.75f }, { 0.9f, 1.0f, 1.0f }, { 0.3f, -1.0f, 0.05f }, { 0.5f, -0.2f, 0.45f },
        { 0.5f, std::nanf (""), 0.5f },
    };
    for (const auto& c : cases)
    {
        editor.settings.voices[0].level = c.level;
        editor.refresh();
        // Asked for again after each refresh, so that the event lands on the voice as the grid now
        // holds it.
        const auto at = grid().voiceCentre (0);
        // The braces zero the remaining fields, which would otherwise hold indeterminate values.
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = c.delta;
        grid().mouseWheelMove (mouseAt (grid(), at, at), wheel);
        EXPECT_FLOAT_EQ (editor.settings.voices[0].level, c.expected) << c.level << " " << c.delta;
    }
}

TEST_F (HarmonyFixture, KnobTextsAndRefreshWithoutCallbacks)
{
    EXPECT_EQ (HarmonyEditor::toneText (0.995f), "Open");
    EXPECT_EQ (HarmonyEditor::toneText (0.0f), "1.5 kHz");
    EXPECT_EQ (HarmonyEditor::glideText (editor.glideKnob.defaultValue), "30 ms");
    EXPECT_EQ (HarmonyEditor::detuneText (1.0f), "25 ct");

    HarmonySettings s;
    s.mix = 0.2f;
    s.tone = 0.4f;
    s.voices[3].on = true;
    editor.settings = s;
    editor.refresh();
    // Loading settings must stay silent, or it would be taken for an edit by the user.
    EXPECT_EQ (starts + changes + ends, 0);
    EXPECT_FLOAT_EQ (editor.mixKnob.value, 0.2f);
    EXPECT_TRUE (editor.voiceButtons[3].getToggleState());
    EXPECT_EQ (grid().settings, s);

    // A knob turned by the user writes its field and reports.
    editor.toneKnob.setValue (0.7f);
    EXPECT_FLOAT_EQ (editor.settings.tone, 0.7f);
    EXPECT_EQ (changes, 1);
}

TEST_F (HarmonyFixture, ANarrowGridNeverStoresNaN)
{
    for (int width : { 0, 20, 44, 45 })
    {
        // Sizes the grid directly, past the editor's layout, to reach widths with little or no
        // room for the pan axis.
        grid().setBounds (0, 0, width, 30);
        // The grid's own copy is reset, so a pan left by the previous width does not decide where
        // this press lands.
        grid().settings.voices[0].pan = 0.0f;
        const auto at = grid().voiceCentre (0);
        press (at);
        drag (at, { at.x + 7.0f, at.y - 3.0f });
        release (at, at);
        const auto& v = editor.settings.voices[0];
        // A NaN compares false with everything, so the range check alone would fail on it too;
        // isfinite names the reason.
        EXPECT_TRUE (std::isfinite (v.pan) && v.pan >= -1.0f && v.pan <= 1.0f) << width;
        EXPECT_TRUE (std::isfinite (v.semitones)) << width;
    }
}

TEST_F (HarmonyFixture, VoiceOneIsOutlinedInTheTunerAccentAtItsRadius)
{
    auto& m = grid();
    m.setBounds (0, 0, 320, 240);
    m.settings = HarmonySettings {};
    m.settings.voices[0] = { true, 0.0f, 0.0f, 0.5f };
    const auto image = UiTest::snapshot (m);
    const auto c = m.voiceCentre (0);
    // The radius grows with the level from 7 to 18 pixels; level 0.5 gives 12.5.
    const float r = 7.0f + 11.0f * 0.5f;
    // The pixels that the outline's centre line crosses.
    const auto at = [] (float x, float y) { return juce::Point<int> ((int) std::floor (x), (int) std::floor (y)); };
    // The first two probes lie on the right and lower rim. The 0.01 keeps floor() on the inner
    // pixel when the rim falls exactly on a pixel boundary. The third, 4 pixels further right,
    // shows that the colour ends there.
    const auto pixels = UiTest::pixelsAt (image, { at (c.x + r - 0.01f, c.y + 3.0f), at (c.x + 0.5f, c.y + r - 0.01f),
                                                   at (c.x + r + 4.0f, c.y + 3.0f) });
    EXPECT_TRUE (UiTest::near (pixels[0], 0xffff783e, 60)) << UiTest::hex (pixels[0]).toStdString();
    EXPECT_TRUE (UiTest::near (pixels[1], 0xffff783e, 60)) << UiTest::hex (pixels[1]).toStdString();
    EXPECT_FALSE (UiTest::near (pixels[2], 0xffff783e, 60)) << "outside the circle";
}
