// The track tools editor in the arrange view: value texts, the option and
// type buttons against the model, knob edits, the strip's layout and when
// it is rebuilt, and the one session write per knob gesture (inotifywait).

#include "app/MainComponent.h"
#include "support/UiTestSupport.h"
#include "support/WriteWatch.h"
#include "transport/ArrangeView.h"
#include "transport/ArrangeViewMain.h"
#include "transport/TrackToolsText.h"

#include <gtest/gtest.h>

namespace
{
    struct TrackToolsTest : ArrangeViewMain
    {
        // Returns a reference into the component's own model. A test that writes through it
        // bypasses the knobs, so the strip shows the new value only after the editor is synced or
        // a tool is opened.
        ArrangeTrackTools& tools (int track) { return main->arrangeTools[(size_t) track]; }

        // Labels come in knob order and hidden knobs are left out, so one comparison checks which
        // knobs are shown and in what order.
        std::vector<juce::String> visibleLabels()
        {
            std::vector<juce::String> out;
            for (auto& k : view->knobs)
                if (k.isVisible())
                    out.push_back (k.getLabel());
            return out;
        }

        // Gives the texts of the lit buttons, separated by spaces. Several EQ points can be lit at
        // once, as in "2 4".
        juce::String onOptions()
        {
            juce::String out;
            for (auto& b : view->optionButtons)
                if (b.isVisible() && b.getToggleState())
                    out << b.getButtonText() << " ";
            return out.trim();
        }
    };
}

TEST (TrackToolsText, ValueTexts)
{
    namespace T = TrackToolsText;
    struct Case { juce::String (*form) (float); float value; const char* text; };
    // Frequency runs as 20 * 1000^v, so 0.56632334 gives 1000 Hz. Time runs as 5 ms * 400^v, so
    // 0.5 gives 100 ms. The gate maps 0..1 onto -80..0 dB. Values out of range are held (7.0 reads
    // 100%), and 6/11 picks entry 6 of the note values counted from 0.
    const Case cases[] {
        { T::percent, 0.28f, "28%" },          { T::percent, 7.0f, "100%" },       { T::frequency, 0.56632334f, "1.0k" },
        { T::frequency, 1.0f, "20k" },         { T::frequency, 0.0f, "20" },       { T::frequency, 0.9f, "10k" },
        { T::signedDb, -3.5f, "-3.50 dB" },    { T::signedDb, 0.004f, "0.00 dB" }, { T::signedMs, 12.0f, "12.00 ms" },
        { T::twoDecimals, 0.7f, "0.70" },      { T::plainDb, 3.0f, "3.00 dB" },    { T::ratio, 4.0f, "4.00:1" },
        { T::gateLevel, 0.5f, "-40 dB" },      { T::gateLevel, -1.0f, "-80 dB" },  { T::time, 0.5f, "100 ms" },
        { T::time, 1.0f, "2.00 s" },           { T::time, 0.0f, "5.0 ms" },        { T::noteValue, 6.0f / 11.0f, "1/4" },
        { T::noteValue, 2.0f, "1/1" },         { T::patternName, 3.4f, "Down Up" }, { T::patternName, 99.0f, "Custom" },
        { T::rateName, 4.0f, "1/8T" },         { T::integer, 2.5f, "2" },          { T::percent, std::nanf (""), "0%" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.form (c.value), c.text) << c.value;
}

TEST_F (TrackToolsTest, EqPointsAndType)
{
    tools (1).eqPoints[3].freq = 1000.0f;
    main->selectArrangeTool (1, 0);   // switches EQ on: point 4 comes on
    EXPECT_TRUE (tools (1).eqOn);
    EXPECT_EQ (onOptions(), "4");
    EXPECT_TRUE (view->typeButton.isVisible());
    EXPECT_EQ (view->knobs[0].getValueText(), "1.0k");
    EXPECT_EQ (visibleLabels(), (std::vector<juce::String> { "Hz", "Gain", "Q" }));

    // Option indexes count from 0 while the buttons read from 1, so this is point 2. The first
    // pick selects the point and switches it on.
    view->pickToolOption (1);
    EXPECT_EQ (main->arrangeSelectedEqPoint, 1);
    EXPECT_EQ (onOptions(), "2 4");
    // Picking the selected point again switches off that point only. EQ stays on and point 4 stays
    // lit.
    view->pickToolOption (1);
    EXPECT_FALSE (tools (1).eqPoints[1].on);
    EXPECT_TRUE (tools (1).eqOn);
    EXPECT_EQ (onOptions(), "4");

    const int shape = tools (1).eqPoints[1].shape;
    view->typeButton.triggerClick();
    // triggerClick posts its click as a message, so the loop must run before the model is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // The six shapes form a ring: after 5 comes 0. The click also switches the point back on,
    // which the pick above had switched off.
    EXPECT_EQ (tools (1).eqPoints[1].shape, (shape + 1) % 6);
    EXPECT_TRUE (tools (1).eqPoints[1].on);
    EXPECT_EQ (view->typeButton.getButtonText(), TrackToolsText::eqTypeName ((shape + 1) % 6));

    // A knob move reaches the selected point, live.
    view->knobs[1].setValue (-3.5f, true);
    EXPECT_FLOAT_EQ (tools (1).eqPoints[1].gain, -3.5f);
    EXPECT_EQ (view->knobs[1].getValueText(), "-3.50 dB");
}

TEST_F (TrackToolsTest, FxGlitchCompAndArp)
{
    // FX: the strip is rebuilt when the block changes; Delay at mix 0 gets 0.28.
    main->selectArrangeTool (0, 1);
    EXPECT_EQ (visibleLabels(), (std::vector<juce::String> { "Dry/Wet", "Size", "Tone" }));
    // A delay at mix 0 would make no audible difference when switched on, which is why the pick
    // raises it to 0.28.
    tools (0).fx.delay.mix = 0.0f;
    tools (0).fx.delay.a = 6.0f / 11.0f;
    view->pickToolOption (1);
    EXPECT_TRUE (tools (0).fx.delay.on);
    EXPECT_FLOAT_EQ (tools (0).fx.delay.mix, 0.28f);
    EXPECT_EQ (visibleLabels(), (std::vector<juce::String> { "Dry/Wet", "Time", "Repeat" }));
    EXPECT_EQ (view->knobs[1].getValueText(), "1/4");
    // The key records what the strip was laid out for. A knob value is not part of it, so moving a
    // knob must leave the key equal and the strip in place.
    const auto key = view->editorLayoutKey;
    view->knobs[2].setValue (0.5f, true);
    view->syncEditor();
    EXPECT_EQ (view->editorLayoutKey, key);
    EXPECT_FLOAT_EQ (tools (0).fx.delay.b, 0.5f);

    // Glitch: "Rev" shows no knob; "Gate" shows Threshold and Release.
    main->selectArrangeTool (0, 2);
    view->pickToolOption (1);
    EXPECT_EQ (tools (0).glitchKind, 2);
    EXPECT_TRUE (visibleLabels().empty());
    view->pickToolOption (3);
    tools (0).glitchA = tools (0).glitchB = 0.5f;
    // The two values went straight into the model, so the knobs need a sync before their texts are
    // read.
    view->syncEditor();
    EXPECT_EQ (visibleLabels(), (std::vector<juce::String> { "Threshold", "Release" }));
    EXPECT_EQ (view->knobs[0].getValueText(), "-40 dB");
    EXPECT_EQ (view->knobs[1].getValueText(), "100 ms");
    view->pickToolOption (3);   // the open kind again: off
    EXPECT_FALSE (tools (0).glitchOn);

    // Comp: a stored -60 shows clamped and stays stored until the knob moves.
    tools (0).compThreshold = -60.0f;
    main->selectArrangeTool (0, 3);
    EXPECT_EQ (view->knobs[0].getValueText(), "-48.00 dB");
    EXPECT_EQ (view->knobs[1].getValueText(), "4.00:1");
    // A sync with the knob showing the clamped -48 must not write that value back over the stored
    // -60. Only a real knob move may replace it.
    view->syncEditor();
    EXPECT_FLOAT_EQ (tools (0).compThreshold, -60.0f);
    view->knobs[0].setValue (-20.0f, true);
    EXPECT_FLOAT_EQ (tools (0).compThreshold, -20.0f);

    // Arp: the pattern knob at 3.4 reads "Down Up" and stores 3.
    main->selectArrangeTool (0, 6);
    EXPECT_EQ (visibleLabels(), (std::vector<juce::String> { "Pattern", "Rate", "Octaves", "Gate" }));
    view->knobs[0].setValue (3.4f, true);
    EXPECT_EQ (view->knobs[0].getValueText(), "Down Up");
    // The knob keeps its fraction, while the model holds a whole pattern number that matches the
    // name shown.
    EXPECT_EQ (tools (0).arp.pattern, 3);
}

TEST_F (TrackToolsTest, StripLayoutAt1000)
{
    main->selectArrangeTool (0, 0);
    EXPECT_EQ (view->typeButton.getBounds(), juce::Rectangle<int> (158, 34, 78, 22));
    EXPECT_EQ (view->optionButtons[0].getBounds(), juce::Rectangle<int> (240, 34, 46, 22));
    // The buttons are 46 wide with gaps of 4, hence the step of 50. The first starts 4 past the
    // type button's right edge: 158 + 78 + 4 = 240.
    EXPECT_EQ (view->optionButtons[7].getBounds(), juce::Rectangle<int> (240 + 7 * 50, 34, 46, 22));
    // The knobs share 992 pixels of the 1000, cut to whole pixels: 992 / 3 gives steps of 330, and
    // 8 of each step is the gap. The five knobs of Comp further down get steps of 198 by the same
    // sum.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (view->knobs[(size_t) k].getBounds(), juce::Rectangle<int> (8 + k * 330, 58, 322, 80)) << k;
    EXPECT_TRUE (view->knobs[3].getBounds().isEmpty());

    // Comp: five knobs, no buttons.
    main->selectArrangeTool (0, 3);
    EXPECT_TRUE (view->typeButton.getBounds().isEmpty());
    EXPECT_TRUE (view->optionButtons[0].getBounds().isEmpty());
    EXPECT_EQ (view->knobs[4].getBounds(), juce::Rectangle<int> (8 + 4 * 198, 58, 190, 80));

    // Closing the tool hides the strip.
    main->selectArrangeTool (0, 3);
    // Selecting the open tool a second time closes it, and -1 marks that no tool is selected.
    EXPECT_EQ (main->arrangeSelectedTool, -1);
    EXPECT_EQ (view->editorLayoutKey.kind, -1);
    for (auto& k : view->knobs)
        EXPECT_FALSE (k.isVisible());
    EXPECT_FLOAT_EQ (view->geometry().topBar, 32.0f);

    // Narrower than the buttons: widths run out, never negative.
    main->selectArrangeTool (0, 0);
    view->setBounds (0, 0, 300, 200);
    for (auto& b : view->optionButtons)
        EXPECT_GE (b.getWidth(), 0);
    // The right margin of 8 still holds at a width of 300, so the last button may not reach beyond
    // 292.
    EXPECT_LE (view->optionButtons[7].getRight(), 292);
    view->setBounds (0, 0, 0, 0);
    for (auto& k : view->knobs)
        EXPECT_GE (k.getWidth(), 0);
}

TEST_F (TrackToolsTest, LayoutFollowsTheGlitchKindOfTheShownTrack)
{
    // Track 0 crushes (knobs "Bits" and "Rate"); track 1 reverses (no knob) and
    // has arp pattern 5 at rate 5. With EQ point 3 selected, both strips once
    // shared one layout number.
    main->arrangeSelectedEqPoint = 3;
    tools (0).glitchOn = true;
    tools (0).glitchKind = 3;
    tools (0).arp.pattern = 0;
    tools (0).arp.rate = 0;
    tools (1).glitchOn = true;
    tools (1).glitchKind = 2;
    tools (1).arp.pattern = 5;
    tools (1).arp.rate = 5;

    main->selectArrangeTool (0, 2);
    EXPECT_EQ (visibleLabels(), (std::vector<juce::String> { "Bits", "Rate" }));
    // The tool stays the same and only the track changes, so the layout has to depend on the
    // glitch kind of the track shown. A strip left as it was would still show "Bits" and "Rate".
    main->selectArrangeTool (1, 2);
    EXPECT_EQ (main->arrangeSelectedTrack, 1);
    EXPECT_TRUE (visibleLabels().empty());
    EXPECT_EQ (onOptions(), "Rev");
}

TEST_F (TrackToolsTest, OneSessionWritePerKnobGesture)
{
    main->selectArrangeTool (0, 5);   // Drive
    auto& knob = view->knobs[0];
    const float before = tools (0).driveAmount;
    // The watch starts after the tool is opened, so a write made by the selection is not counted.
    WriteWatch watch (data.folder);
    const juce::Point<float> at (knob.getWidth() / 2.0f, 40.0f);
    knob.mouseDown (UiTest::mouseAt (knob, at, at));
    // Six moves of 5 pixels each, 30 in all. If each move saved the session, the count below would
    // be well above 1.
    for (int i = 1; i <= 6; ++i)
        knob.mouseDrag (UiTest::mouseAt (knob, at.translated (0, -5.0f * (float) i), at));
    knob.mouseUp (UiTest::mouseAt (knob, at.translated (0, -30.0f), at));
    EXPECT_EQ (watch.count ("session.json"), 1);
    EXPECT_GT (tools (0).driveAmount, before + 0.1f);
    // The arrangement is stored as JSON text inside the session's JSON, so fromjson has to parse
    // it first. jq makes the comparison itself and prints "true", which avoids depending on how
    // the number is written.
    EXPECT_EQ (TestTools::run ({ "jq", "-r", ".arrange | fromjson | .tools[0].drive.drive > " + juce::String (before + 0.1f),
                                 (data / "session.json").getFullPathName() })
                   .trim(),
               "true");
}
