/*
 * Sends made-up mouse events, clicks and sizes to MegaPanel and its nested widgets, then checks
 * the settings record, the change callbacks, the bounds and the drawn pixels. Tests often write
 * panel.settings directly, as a host would, and then call refreshControls or resized to bring the
 * widgets into step. Button clicks arrive through the message queue, so the loop has to run
 * briefly before their effect can be read. Single widgets are also tested alone over a plain
 * variable, which leaves the panel's own reactions out of the result.
 */
#include "instruments/MegaPanel.h"
#include "midi/MidiMapOverlay.h"
#include "support/UiTestSupport.h"

#include <cmath>
#include <limits>

// The FM editor: its value texts, the gestures of its widgets, its click
// actions and modes, its layout and its picture.

namespace
{
    using UiTest::mouseAt;

    // TEST_F takes the suite name from its fixture, so this empty subclass gives the picture test
    // a suite name of its own on top of the shared theme setup.
    struct MegaPanelThemed : UiTest::Themed {};

    // A panel with counted change callbacks.
    struct CountedPanel
    {
        MegaPanel panel;
        int begins = 0, changes = 0, ends = 0;
        Mega::Settings last;

        explicit CountedPanel (int w = 1600, int h = 520)
        {
            // The callbacks are set before the first setBounds, so an edit sent by the layout
            // itself would be counted too. They capture this, so the object has to stay where it
            // was built.
            panel.onBeginChange = [this] { ++begins; };
            panel.onChange = [this] (const Mega::Settings& s) { ++changes; last = s; };
            panel.onEndChange = [this] { ++ends; };
            panel.setBounds (0, 0, w, h);
        }

        // Captions repeat: each operator has an Attack, and so has the Simple page. The first
        // visible match in creation order wins, which in Advanced mode is operator 1's knob. If
        // nothing matches, the test is marked failed and goes on with the first knob, since a
        // reference has to be returned.
        MegaPanel::Knob& knob (const juce::String& caption)
        {
            for (auto& k : panel.allControls)
                if (k->caption == caption && k->isVisible())
                    return *k;
            ADD_FAILURE() << "no visible knob " << caption;
            return *panel.allControls.front();
        }

        void counts (int b, int c, int e, const char* what) const
        {
            EXPECT_EQ (begins, b) << what;
            EXPECT_EQ (changes, c) << what;
            EXPECT_EQ (ends, e) << what;
        }
        void resetCounts() { begins = changes = ends = 0; }
    };

    // Formats the value the control would show, which may be inverted or clamped against the
    // stored one.
    juce::String shownText (MegaPanel::Control& c) { return c.format (c.shownValue()); }

    // One press at from, dragged to to, released there.
    void dragControl (juce::Component& c, juce::Point<float> from, juce::Point<float> to,
                      juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        // The second point passed to mouseAt stays at the press for the whole gesture, so the drag
        // distance is measured from there.
        c.mouseDown (mouseAt (c, from, from, 1, mods));
        c.mouseDrag (mouseAt (c, to, from, 1, mods));
        c.mouseUp (mouseAt (c, to, from, 1, mods));
    }

    void wheel (juce::Component& c, float deltaY)
    {
        // The braces zero the other fields, so deltaY alone moves the control.
        juce::MouseWheelDetails d {};
        d.deltaY = deltaY;
        c.mouseWheelMove (mouseAt (c, { 5, 5 }, { 5, 5 }), d);
    }

    // A bare control over one float, stepped or continuous.
    struct BareControl
    {
        MegaPanel::Knob knob;
        float value = 0.0f;
        int starts = 0, ends = 0, writes = 0;

        BareControl (int steps, float start)
        {
            value = start;
            // A count of 32 steps leaves 31 gaps, so the values are multiples of 1/31; 0 makes the
            // control continuous.
            knob.steps = steps;
            // The knob reads through this on demand, so a test can put value back between gestures
            // without telling the knob.
            knob.getValue = [this] { return value; };
            knob.setValue = [this] (float x) { value = x; ++writes; };
            knob.onDragStart = [this] { ++starts; };
            knob.onDragEnd = [this] { ++ends; };
            knob.setSize (60, 80);
        }
    };
}

// Value texts of the knobs as the panel builds them.
TEST (MegaPanelValues, TextsOfTheKnobs)
{
    CountedPanel p;
    auto& s = p.panel.settings;
    struct Row { const char* caption; std::function<void()> set; const char* text; };
    // Some fields are stored the other way round from their text: Attack shows 31 - ar, so 31
    // reads 0, and Release shows 15 - rr, so 7 reads 8. A bend of 0.17 is 2.04 of the 12 semitones
    // and is shown rounded to 2.0. Glide is not linear: half travel is 500 ms, full travel 2 s.
    const Row rows[] = {
        { "Glide", [&] { s.glide = 0.0004f; }, "Off" },
        { "Glide", [&] { s.glide = 0.5f; }, "500 ms" },
        { "Glide", [&] { s.glide = 1.0f; }, "2.00 s" },
        { "Bend range", [&] { s.bend = 1.0f; }, "12.0 st" },
        { "Bend range", [&] { s.bend = 0.17f; }, "2.0 st" },
        { "Ratio", [&] { s.operators[0].mul = 0; }, "1/2" },
        { "Ratio", [&] { s.operators[0].mul = 3; }, "3" },
        { "Detune", [&] { s.operators[0].dt = 2; }, "+2" },
        { "Detune", [&] { s.operators[0].dt = -2; }, "-2" },
        { "LFO speed", [&] { s.lfo = 0; }, "Off" },
        { "LFO speed", [&] { s.lfo = 1; }, "3.8 Hz" },
        { "LFO speed", [&] { s.lfo = 8; }, "69 Hz" },
        { "Octave", [&] { s.octave = 2; }, "+2" },
        { "Octave", [&] { s.octave = -1; }, "-1" },
        { "Velocity", [&] { s.velocity = 0.5f; }, "50%" },
        { "Voices", [&] { s.voices = 6; }, "6" },
        { "Attack", [&] { s.operators[0].ar = 31; }, "0" },
        { "Release", [&] { s.operators[0].rr = 7; }, "8" },
    };
    for (const auto& r : rows)
    {
        r.set();
        // No refresh is needed after the write, because the text is formed from the live settings.
        EXPECT_EQ (shownText (p.knob (r.caption)), r.text) << r.caption;
    }
    p.panel.settings.operators[0].tl = 0;
    // The level fader is inverted too: 127 - tl, so tl 0 is full level.
    EXPECT_EQ (shownText (*p.panel.operators[0].level), "127");
    EXPECT_EQ (p.changes, 0) << "reading texts writes nothing";
}

// Attack turned fully up shows 31 and stores ar 0 in one edit; its
// double-click stores 31 again.
TEST (MegaPanelValues, AttackIsAnInvertedRate)
{
    CountedPanel p;
    auto& attack = *p.panel.operators[1].knobs[0];
    ASSERT_EQ (attack.caption, "Attack");
    attack.setSize (60, 80);
    // The drag runs 340 px up, more than twice the 160 px that cover the whole range, so the knob
    // ends at its top.
    dragControl (attack, { 30, 40 }, { 30, -300 });
    EXPECT_EQ (p.panel.settings.operators[1].ar, 0);
    EXPECT_EQ (shownText (attack), "31");
    EXPECT_EQ (p.begins, 1);
    EXPECT_EQ (p.ends, 1);
    EXPECT_GE (p.changes, 1);
    EXPECT_EQ (p.last.operators[1].ar, 0) << "the host sees the whole record";

    p.resetCounts();
    attack.mouseDown (mouseAt (attack, { 30, 40 }, { 30, 40 }, 2));
    attack.mouseUp (mouseAt (attack, { 30, 40 }, { 30, 40 }, 2));
    EXPECT_EQ (p.panel.settings.operators[1].ar, 31);
    EXPECT_EQ (shownText (attack), "0");
    // The mouse-up that follows a double-click adds no second edit.
    p.counts (1, 1, 1, "double-click");
}

// Stepped and continuous controls under drags, wheel notches, Shift,
// double-clicks and MIDI values.
TEST (MegaPanelWidgets, ControlGestures)
{
    {
        BareControl c (32, 0.0f);
        // The press lies outside the 80 px high knob on purpose of distance only: a step is
        // 160/31, about 5.2 px, wherever the drag begins.
        dragControl (c.knob, { 30, 200 }, { 30, 200 - 160.0f / 31.0f });
        EXPECT_NEAR (c.value, 1.0f / 31.0f, 1e-6f) << "one step per 160/31 px";
        c.value = 0.0f;
        dragControl (c.knob, { 30, 200 }, { 30, 200 - 4 * 160.0f / 31.0f }, juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier));
        EXPECT_NEAR (c.value, 1.0f / 31.0f, 1e-6f) << "Shift drags a quarter as far";
        c.value = 0.0f;
        wheel (c.knob, 0.1f);
        EXPECT_NEAR (c.value, 1.0f / 31.0f, 1e-6f) << "one step per notch";
        wheel (c.knob, -0.1f);
        EXPECT_NEAR (c.value, 0.0f, 1e-6f);
        wheel (c.knob, 0.0005f);
        // Two drags and two full notches make four gestures; the delta of 0.0005 opens none.
        EXPECT_EQ (c.starts, 4) << "a wheel notch is a gesture of its own; a tiny delta is none";
        EXPECT_EQ (c.ends, 4);
        dragControl (c.knob, { 30, 200 }, { 30, -400 });
        EXPECT_EQ (c.value, 1.0f) << "pinned at the top";
        // One step down from the pin shows at once, although the drag before ran 600 px up; the
        // overshoot is not carried over.
        dragControl (c.knob, { 30, 200 }, { 30, 200 + 160.0f / 31.0f });
        EXPECT_NEAR (c.value, 30.0f / 31.0f, 1e-6f) << "the next drag starts from the pin";
    }
    {
        BareControl c (32, 0.0f);
        // 0.5 lies between steps 15/31 and 16/31, so a rounded write would show up as a different
        // value.
        c.knob.defaultValue = 0.5f;
        c.knob.mouseDown (mouseAt (c.knob, { 5, 5 }, { 5, 5 }, 2));
        EXPECT_EQ (c.value, 0.5f) << "a double-click writes the default unquantised";
        EXPECT_EQ (c.starts, 1);
        EXPECT_EQ (c.ends, 1);
        // No mouse-up was sent: the double-click opens and closes its gesture within the press.
        EXPECT_FALSE (c.knob.dragging);
    }
    {
        BareControl c (16, 0.3f);
        struct Row { float in, out; };
        // With 16 steps 0.5 is 7.5 of 15 and rounds up to 8/15; values beyond 0 to 1 end at the
        // nearer end.
        for (auto r : { Row { 0.5f, 8.0f / 15.0f }, Row { 1.5f, 1.0f }, Row { -2.0f, 0.0f } })
        {
            c.knob.setNormalisedValue (r.in);
            EXPECT_NEAR (c.value, r.out, 1e-6f) << r.in;
        }
        c.value = 0.4f;
        // Counting the writes as well catches a bad input that merely wrote the current value
        // again.
        const int writes = c.writes;
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() })
            c.knob.setNormalisedValue (bad);
        EXPECT_EQ (c.writes, writes) << "values that are not finite are ignored";
        EXPECT_EQ (c.value, 0.4f);
        c.knob.beginGesture();
        c.knob.endGesture();
        // One start in all: setNormalisedValue opened no gesture of its own above, so a caller
        // that wants one has to bracket it with beginGesture and endGesture.
        EXPECT_EQ (c.starts, 1);
        EXPECT_EQ (c.ends, 1);
    }
    {
        MegaPanel::Knob inert;
        inert.setSize (40, 40);
        int starts = 0;
        inert.onDragStart = [&starts] { ++starts; };
        dragControl (inert, { 5, 5 }, { 5, -50 });
        wheel (inert, 1.0f);
        inert.setNormalisedValue (0.5f);
        EXPECT_EQ (starts, 0) << "without a setter the mouse does nothing";
        // There is no getter either, and the value then reads 0.
        EXPECT_EQ (inert.getNormalisedValue(), 0.0f);
    }
}

// The fader jumps to a press more than 7 px from its thumb; a short fader
// has no track and jumps to the ends.
TEST (MegaPanelWidgets, SliderJump)
{
    MegaPanel::Slider slider;
    float value = 0.5f;
    slider.steps = 0;
    slider.getValue = [&value] { return value; };
    slider.setValue = [&value] (float x) { value = x; };
    slider.setSize (30, 140); // track 100 long, from y 6 to 106
    ASSERT_EQ (slider.trackLength(), 100);
    // Value 0.5 puts the thumb halfway along the track: 106 - 0.5 x 100 = 56.
    const float thumb = 56.0f;
    auto press = [&slider] (float y)
    {
        slider.mouseDown (mouseAt (slider, { 15, y }, { 15, y }));
        slider.mouseUp (mouseAt (slider, { 15, y }, { 15, y }));
    };
    press (thumb - 7.0f);
    EXPECT_EQ (value, 0.5f) << "within 7 px only starts a drag";
    // The press at y 36 gives (106 - 36) / 100 = 0.7.
    press (thumb - 20.0f);
    EXPECT_NEAR (value, 0.7f, 1e-6f) << "20 px above jumps there";
    // The press at the top of the track jumps to 1; dragging 50 px down over a range of 100 then
    // takes off one half.
    slider.mouseDown (mouseAt (slider, { 15, 6 }, { 15, 6 }));
    slider.mouseDrag (mouseAt (slider, { 15, 56 }, { 15, 6 }));
    EXPECT_NEAR (value, 0.5f, 1e-6f) << "the drag goes on from the jump";
    slider.mouseUp (mouseAt (slider, { 15, 56 }, { 15, 6 }));

    slider.setSize (30, 40);
    EXPECT_EQ (slider.trackLength(), 0);
    // With no track left, the drag range falls back to the height of the fader, so it is never
    // zero here.
    EXPECT_EQ (slider.dragRange(), 40);
    value = 0.5f;
    // The thumb of a trackless fader sits at y 6 whatever its value. Both presses are 8 px away,
    // just past the 7 px limit, so one jumps to the top and the other to the bottom.
    press (6.0f - 8.0f);
    EXPECT_EQ (value, 1.0f);
    press (6.0f + 8.0f);
    EXPECT_EQ (value, 0.0f);
}

// A three-option switch 74 high has 20 px rows; clicks below the rows pick
// the last; tiny or empty switches stay safe.
TEST (MegaPanelWidgets, SwitchRows)
{
    MegaPanel::Switch sw;
    int index = 0, sets = 0;
    sw.options = { "Clean", "Warm", "Gritty" };
    sw.getIndex = [&index] { return index; };
    sw.setIndex = [&] (int i) { index = i; ++sets; };
    struct Row { int h; float y; int picked; };
    // The rows are ordered so that each click has to change the index (0, then 2, 1, 0, 2, 0, 2);
    // a click that did nothing would fail. At height 74, y 45 falls in row 45 / 20 = 2, while y 72
    // would be row 3 and is held at 2.
    for (auto r : { Row { 74, 45, 2 }, Row { 74, 25, 1 }, Row { 74, 5, 0 }, Row { 74, 72, 2 }, Row { 10, 0.2f, 0 },
                    Row { 10, 5, 2 } })
    {
        sw.setSize (60, r.h);
        sw.mouseDown (mouseAt (sw, { 30, r.y }, { 30, r.y }));
        EXPECT_EQ (index, r.picked) << r.h << " " << r.y;
    }
    sw.options.clear();
    sets = 0;
    // With no options there is no valid index to pick, so the setter must not be called.
    sw.mouseDown (mouseAt (sw, { 30, 5 }, { 30, 5 }));
    EXPECT_EQ (sets, 0);
    sw.setSize (0, 0);
    // Painting with neither options nor area only has to return; the picture itself is not
    // checked.
    UiTest::picture (10, 10, [&sw] (juce::Graphics& g) { sw.paint (g); });
}

// Clicks step the Repeat mode and wrap; the menu's result sets it.
TEST (MegaPanelWidgets, EnvelopeRepeatModes)
{
    CountedPanel p;
    auto& view = *p.panel.operators[2].envelope;
    // A reference into the live record, so it shows each click's result and lets the test plant a
    // mode directly.
    auto& ssg = p.panel.settings.operators[2].ssg;
    ssg = 8;
    EXPECT_EQ (MegaPanel::EnvView::repeatName (ssg), "Up once");
    view.mouseDown (mouseAt (view, { 10, 10 }, { 10, 10 }));
    // Modes run from 0 to 8, so the click after 8 starts again at 0.
    EXPECT_EQ (ssg, 0) << "Up once wraps to Off";
    p.counts (1, 1, 1, "a click");
    view.mouseDown (mouseAt (view, { 10, 10 }, { 10, 10 }));
    EXPECT_EQ (ssg, 1);
    ssg = 12;
    view.mouseDown (mouseAt (view, { 10, 10 }, { 10, 10 }));
    EXPECT_EQ (ssg, 0) << "an out-of-range mode counts as the last";
    p.resetCounts();
    // Menu results are one above the mode, because a popup menu returns 0 when it is dismissed;
    // result 4 therefore sets mode 3.
    view.chooseRepeat (4);
    EXPECT_EQ (ssg, 3);
    view.chooseRepeat (0);
    EXPECT_EQ (ssg, 3) << "a dismissed menu changes nothing";
    // The dismissed menu opens no gesture either, so only the first pick is counted.
    p.counts (1, 1, 1, "menu picks");
}

// The More box edits its operator while the panel lives; once the panel
// is gone its knobs read 0 and ignore input.
TEST (MegaPanelWidgets, MoreBoxOutlivingItsPanel)
{
    // Held by pointer so that the panel can be destroyed while the box below is still alive.
    auto p = std::make_unique<CountedPanel>();
    p->panel.settings.operators[3].ksl = 50;
    MegaPanel::MoreBox box (p->panel, 3);
    box.resized();
    ASSERT_EQ (box.knobs.size(), 3u);
    EXPECT_EQ (box.getWidth(), 208);
    EXPECT_EQ (box.knobs[1]->caption, "Key level");
    // Key level runs from 0 to 99, so the stored 50 reads as 50/99.
    EXPECT_NEAR (box.knobs[1]->getNormalisedValue(), 50.0f / 99.0f, 1e-6f);
    box.knobs[0]->setNormalisedValue (1.0f);
    EXPECT_EQ (p->panel.settings.operators[3].vel, 10);
    box.tremolo.triggerClick();
    // triggerClick only posts a message; without running the loop the setting would still be
    // unchanged at the next check.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (p->panel.settings.operators[3].am, 1);
    // The single gesture belongs to the Tremolo click. Setting the knob's value above changed the
    // record without a begin or an end.
    EXPECT_EQ (p->begins, 1);
    EXPECT_EQ (p->ends, 1);

    // From here on the box has no panel, so its knobs, button and painting must all manage without
    // touching the old settings.
    p.reset();
    for (auto& k : box.knobs)
    {
        EXPECT_EQ (k->getNormalisedValue(), 0.0f);
        k->setNormalisedValue (0.7f);
        dragControl (*k, { 10, 40 }, { 10, -40 });
    }
    box.tremolo.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    UiTest::snapshot (box);
}

// The More button opens a call-out holding the box; Escape closes it.
TEST (MegaPanelWidgets, MoreCallOutClosesOnEscape)
{
    CountedPanel p;
    p.panel.resized();
    // A call-out opened this way is a window on the desktop and not a child of the panel, so the
    // search goes through the desktop's components.
    auto findBox = [] () -> juce::CallOutBox*
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
                return c;
        return nullptr;
    };
    p.panel.operators[0].more.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    auto* callOut = findBox();
    ASSERT_NE (callOut, nullptr);
    MegaPanel::MoreBox* more = nullptr;
    for (auto* child : callOut->getChildren())
        if (auto* m = dynamic_cast<MegaPanel::MoreBox*> (child))
            more = m;
    ASSERT_NE (more, nullptr);
    EXPECT_EQ (more->op, 0);
    callOut->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // Closing happens through the message loop and deletes the call-out, so callOut must not be
    // used after this; the check searches the desktop again.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (findBox(), nullptr);
}

// The arrows wrap the algorithm and lay the grid out again; each click is
// one edit.
TEST (MegaPanelActions, AlgorithmArrowsWrap)
{
    CountedPanel p;
    p.panel.settings.algorithm = 0;
    p.panel.resized();
    // A copy, not a reference, so the new layout can be compared with the old one.
    const auto before = p.panel.operators[3].box;
    p.panel.prevAlgorithm.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // Algorithms are stored from 0 to 7, so one step back from 0 lands on 7.
    EXPECT_EQ (p.panel.settings.algorithm, 7);
    p.counts (1, 1, 1, "one click");
    EXPECT_NE (p.panel.operators[3].box, before) << "the grid is laid out again";
    // Algorithm 7 puts all operators in one row, so the first and the last share their top edge.
    EXPECT_EQ (p.panel.operators[0].box.getY(), p.panel.operators[3].box.getY());
    p.panel.nextAlgorithm.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (p.panel.settings.algorithm, 0);
    EXPECT_EQ (p.last.algorithm, 0);
}

// Advanced to Simple derives the operators; back keeps them; the mode
// decides what shows; wave and layer clicks light their buttons alone.
TEST (MegaPanelActions, ModesAndSimpleButtons)
{
    CountedPanel p;
    p.panel.resized();
    // The button names the mode it leads to, so it reads Simple while the panel is in Advanced.
    EXPECT_EQ (p.panel.modeButton.getButtonText(), "Simple");
    EXPECT_TRUE (p.panel.operators[0].level->isVisible());
    EXPECT_FALSE (p.panel.waveButtons[0].isVisible());

    // Hand-made operator values that the switch to Simple has to replace; the wave set below is
    // one of the inputs they are derived from.
    p.panel.settings.operators[0].mul = 13;
    p.panel.settings.operators[3].tl = 99;
    p.panel.settings.wave = 4;
    // Worked out before the click, from the same Simple fields that the panel will use.
    const auto derived = Mega::deriveFromSimple (p.panel.settings);
    p.panel.modeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (p.panel.settings.simple);
    EXPECT_TRUE (Mega::sameSettings (p.panel.settings, derived)) << "hand-made operators are overwritten";
    EXPECT_EQ (p.panel.modeButton.getButtonText(), "Advanced");
    EXPECT_FALSE (p.panel.operators[0].level->isVisible());
    EXPECT_FALSE (p.panel.prevAlgorithm.isVisible());
    EXPECT_TRUE (p.panel.waveButtons[4].getToggleState());
    EXPECT_TRUE (p.panel.brightKnob->isVisible());
    EXPECT_TRUE (p.panel.voicesKnob->isVisible()) << "the Voices column shows in both modes";
    p.counts (1, 1, 1, "mode switch");

    p.resetCounts();
    p.panel.brightKnob->setNormalisedValue (0.9f);
    EXPECT_FLOAT_EQ (p.panel.settings.bright, 0.9f);
    // Deriving once more changes nothing only if the operators already match the Simple fields, so
    // this shows that the knob brought them up to date.
    EXPECT_TRUE (Mega::sameSettings (p.panel.settings, Mega::deriveFromSimple (p.panel.settings)))
        << "a Simple knob derives the operators";
    // Kept from before the switch back, to show that the return to Advanced leaves the operators
    // alone.
    const auto simpleOps = p.panel.settings.operators;

    p.panel.modeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (p.panel.settings.simple);
    EXPECT_EQ (p.panel.settings.operators[0].mul, simpleOps[0].mul) << "back to Advanced keeps the derived operators";
    EXPECT_EQ (p.panel.settings.operators[3].tl, simpleOps[3].tl);

    // The host replaces the settings: exactly "Hollow" and "Detuned" light.
    auto s = p.panel.settings;
    s.simple = true;
    s.wave = 3;
    s.layer = 1;
    p.panel.settings = s;
    // Writing settings directly passes by the click handlers, so the lit buttons and the visible
    // controls follow only after these two calls.
    p.panel.refreshControls();
    p.panel.resized();
    juce::StringArray lit;
    // Collecting all the lit buttons also shows that the wave and layer used earlier went dark.
    for (auto& b : p.panel.waveButtons)
        if (b.getToggleState())
            lit.add (b.getButtonText());
    for (auto& b : p.panel.layerButtons)
        if (b.getToggleState())
            lit.add (b.getButtonText());
    EXPECT_EQ (lit.joinIntoString (","), "Hollow,Detuned");

    p.resetCounts();
    p.panel.layerButtons[4].triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (p.panel.settings.layer, 4);
    EXPECT_TRUE (p.panel.layerButtons[4].getToggleState());
    EXPECT_FALSE (p.panel.layerButtons[1].getToggleState());
    p.counts (1, 1, 1, "layer click");

    p.resetCounts();
    p.panel.retrigger.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (p.panel.settings.retrig);
    // At this height the switch has rows of 20 px, so y 45 falls in the third one, index 2.
    p.panel.tone->setSize (60, 74);
    p.panel.tone->mouseDown (mouseAt (*p.panel.tone, { 30, 45 }, { 30, 45 }));
    EXPECT_EQ (p.panel.settings.tone, 2);
    // The button and the switch each make one complete edit, hence two of each callback.
    p.counts (2, 2, 2, "retrigger and tone");
}

// Link paths name the knobs and faders by class and order among siblings:
// the creation order is pinned.
TEST (MegaPanelLayout, ControlsKeepTheirOrder)
{
    // A default panel is in Advanced mode, yet the expected list ends with the Simple knobs. Both
    // pages are created together and only hidden, so changing the mode does not renumber the
    // controls.
    MegaPanel panel;
    EXPECT_EQ (MidiMapOverlay::cleanTypeName (typeid (MegaPanel::Knob)), "MegaPanelKnob");
    EXPECT_EQ (MidiMapOverlay::cleanTypeName (typeid (MegaPanel::Slider)), "MegaPanelSlider");
    juce::StringArray knobs, sliders;
    for (auto* child : panel.getChildren())
    {
        if (auto* k = dynamic_cast<MegaPanel::Knob*> (child))
            knobs.add (k->caption);
        if (auto* s = dynamic_cast<MegaPanel::Slider*> (child))
            sliders.add (s->caption);
    }
    // The seven knobs that each operator adds in one run. Feedback comes after the first run only,
    // so a new knob inserted anywhere shifts the place of those behind it.
    const juce::String op = "Attack,Decay,Sustain,Decay 2,Release,Ratio,Detune";
    const juce::String expected = "LFO speed,Vibrato,Tremolo," + op + ",Feedback," + op + "," + op + "," + op
                                  + ",Voices,Glide,Octave,Velocity,Bend range,Mod wheel,Level,"
                                    "Brightness,Bite,Pluck,Vibrato,Attack,Decay,Sustain,Release";
    EXPECT_EQ (knobs.joinIntoString (","), expected);
    EXPECT_EQ (sliders.size(), 4);
    // This list holds just the knobs; the four faders are not in it.
    EXPECT_EQ (panel.allControls.size(), (size_t) knobs.size());
}

// Side columns, the operator grid of several algorithms and the Simple
// Layer card.
TEST (MegaPanelLayout, ColumnsGridAndCards)
{
    MegaPanel panel;
    struct Width { int w, column; };
    // The side columns widen with the panel: 176 px at the narrower width and 204 px at the wider
    // one, with a margin of 4 px at the right edge.
    for (auto r : { Width { 1239, 176 }, Width { 1600, 204 } })
    {
        panel.setBounds (0, 0, r.w, 520);
        EXPECT_EQ (panel.voicesArea.getWidth(), r.column) << r.w;
        EXPECT_EQ (panel.patchArea.getWidth(), r.column) << r.w;
        EXPECT_EQ (panel.voicesArea.getRight(), r.w - 4);
    }

    // Algorithm 8: one row of four, no links; algorithm 1: two columns and three rows.
    panel.settings.algorithm = 7;
    // The bounds have not changed, so JUCE would not lay the panel out by itself after the
    // algorithm was written directly.
    panel.resized();
    EXPECT_TRUE (MegaPanel::algorithmLinks (7).empty());
    for (int n = 1; n < 4; ++n)
    {
        EXPECT_EQ (panel.operators[(size_t) n].box.getY(), panel.operators[0].box.getY());
        EXPECT_EQ (panel.operators[(size_t) n].box.getX(), panel.operators[(size_t) n - 1].box.getRight() + 18);
    }
    EXPECT_TRUE (panel.emptyCells.empty());
    panel.settings.algorithm = 0;
    panel.resized();
    // A reference, so it follows any later layout of the same panel.
    const auto& b = panel.operators;
    EXPECT_EQ (b[0].box.getY(), b[1].box.getY());
    EXPECT_EQ (b[1].box.getX(), b[2].box.getX());
    EXPECT_EQ (b[3].box.getY(), b[2].box.getBottom() + 18);
    // Two columns by three rows make six cells, and four operators leave two of them empty.
    EXPECT_EQ (panel.emptyCells.size(), 2u) << "column 0 rows 1 and 2";
    EXPECT_EQ (panel.gridBottom, b[3].box.getBottom() + 8);
    // Out-of-range algorithms read as the nearest table.
    EXPECT_EQ (MegaPanel::algorithmCells (99), MegaPanel::algorithmCells (7));
    EXPECT_EQ (MegaPanel::algorithmCells (-1), MegaPanel::algorithmCells (0));

    // A Simple Layer card 200 high.
    panel.settings.simple = true;
    panel.setBounds (0, 0, 1600, 204);
    // The positions below depend on this height, so another value stops the test here.
    ASSERT_EQ (panel.layerArea.getHeight(), 200);
    const int top = panel.layerArea.getY();
    // The buttons are 26 px apart from top to top, starting at 28.
    const int expectedTops[] = { 28, 54, 80, 106, 132 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (panel.layerButtons[i].getY() - top, expectedTops[i]) << i;
    EXPECT_EQ (panel.wobbleKnob->getY() - top, 160);
    // The knob starts at 160 and ends at 194, which leaves 6 px of the 200 px card below it.
    EXPECT_EQ (panel.wobbleKnob->getHeight(), 34);
    EXPECT_FALSE (panel.operators[0].envelope->isVisible());
}

// Module cards hide their envelope view when 25 px or less remain above
// the knob rows, and their rows shrink to nothing rather than go negative.
TEST (MegaPanelLayout, ShortModulesHideTheirEnvelope)
{
    MegaPanel panel;
    panel.settings.algorithm = 7; // one row: the card takes the whole height
    struct Row { int h; bool shown; };
    // The heights go down past the point where the view disappears, between 300 and 250, to 1 px,
    // where nearly nothing is left to share out.
    for (auto r : { Row { 520, true }, Row { 300, true }, Row { 250, false }, Row { 60, false }, Row { 1, false } })
    {
        panel.setBounds (0, 0, 1300, r.h);
        for (auto& m : panel.operators)
        {
            EXPECT_EQ (m.envelope->isVisible(), r.shown) << r.h;
            for (auto* k : m.knobs)
            {
                // Subtracting fixed headers and margins from a tiny card could go below zero, so
                // each knob's size is checked at all heights.
                EXPECT_GE (k->getHeight(), 0);
                EXPECT_GE (k->getWidth(), 0);
            }
        }
    }
    // Wide enough for one row of envelope plus knobs: the view sits above the knobs.
    panel.setBounds (0, 0, 1600, 520);
    auto& m = panel.operators[1];
    EXPECT_LE (m.envelope->getBottom(), m.knobs[0]->getY());
    EXPECT_GT (m.envelope->getHeight(), 25);
}

// Sizes down to nothing and out-of-range patches: no negative rectangle,
// clamped readings and nothing written back.
TEST (MegaPanelLayout, TinySizesAndOutOfRangePatches)
{
    // Starts with no area at all, so the first refresh runs on a panel that has never had a real
    // size.
    CountedPanel p (0, 0);
    p.panel.settings.algorithm = 99;
    p.panel.settings.operators[0].ssg = 12;
    p.panel.settings.operators[0].tl = 400;
    p.panel.settings.voices = 0;
    // The refresh may clamp what it shows but must leave the stored values alone, as the last two
    // checks confirm.
    p.panel.refreshControls();
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (30, 500), juce::Point<int> (1600, 520) })
        for (bool simple : { false, true })
        {
            p.panel.settings.simple = simple;
            p.panel.setBounds (0, 0, size.x, size.y);
            // The second pass of the inner loop keeps the same size, so setBounds alone would not
            // lay the panel out for the other mode.
            p.panel.resized();
            for (auto* child : p.panel.getChildren())
                EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0) << size.x << "x" << size.y;
            // The size of 0 x 0 is laid out but not drawn, since there would be no picture to
            // take.
            if (size.x > 0)
                UiTest::snapshot (p.panel);
        }
    // The stored 0 voices read as the minimum of 1, and below it tl 400 reads as the quietest
    // level, 0.
    EXPECT_EQ (shownText (*p.panel.voicesKnob), "1");
    EXPECT_EQ (shownText (*p.panel.operators[0].level), "0");
    EXPECT_EQ (p.changes, 0) << "nothing is written back unasked";
    EXPECT_EQ (p.panel.settings.algorithm, 99);
}

// The picture: cards, operator outlines by role, empty cells, the lines of
// algorithm 6 with its elbows.
TEST_F (MegaPanelThemed, Picture)
{
    MegaPanel panel;
    // Written before the first setBounds, so that call already lays the grid out for this
    // algorithm.
    panel.settings.algorithm = 5; // operator 1 over 2, 3, 4
    panel.setBounds (0, 0, 1600, 520);
    const auto& o = panel.operators;
    const auto image = UiTest::snapshot (panel);
    const auto v = panel.voicesArea;
    // Copies of the boxes as they stand for this algorithm; the reference o changes with the next
    // layout, these do not.
    const auto op1 = o[0].box, op2 = o[1].box, op3 = o[2].box, op4 = o[3].box;
    // The next line takes the first empty cell, so the test has to stop here if there is none.
    ASSERT_FALSE (panel.emptyCells.empty());
    const auto empty = panel.emptyCells[0];
    // The elbow into operator 2 runs across at min(bottom - 12, top + 28).
    const int elbowY = std::min (op2.getBottom() - 12, op2.getY() + 28);
    // Cards are 18 px apart, so 9 px past the edge is the middle of the gap, where the elbow
    // turns.
    const int elbowX = op2.getRight() + 9; // in the gap before operator 3's card
    const std::vector<juce::Point<int>> points = {
        { v.getX() + 20, v.getBottom() - 4 },     // Voices card face
        { v.getX(), v.getCentreY() },             // its outline
        { op1.getX(), op1.getY() + 60 },          // operator 1 shapes the tone
        { op3.getX(), op3.getY() + 60 },          // operator 3 is heard
        { empty.getX() + 20, empty.getY() + 20 }, // an empty cell
        { elbowX, elbowY },                       // the elbow's run into operator 2
        { op1.getCentreX(), op1.getBottom() + 9 }, // the straight drop into operator 3
        { op3.getCentreX(), op3.getBottom() + 4 }, // operator 3's line to the output
        { (op4.getX() + op3.getRight()) / 2, op4.getY() + 60 }, // no line between 3 and 4
    };
    const auto px = UiTest::pixelsAt (image, points);
    // One colour per point, in the order of the list above. The outline of a heard operator has
    // the colour of the connecting lines; that of a tone-shaping operator is darker by 30 or more
    // in each channel, beyond the tolerance of 24. The last entry is the bare background between
    // two cards.
    const juce::uint32 expected[] = { 0xff0c0c0c, 0xff22282a, 0xff2c3238, 0xff4a5158, 0xff080909,
                                      0xff4a5158, 0xff4a5158, 0xff4a5158, 0xff000000 };
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_TRUE (UiTest::near (px[i], expected[i], 24)) << i << ": " << UiTest::hex (px[i]);
    EXPECT_GT (panel.gridBottom, op4.getBottom());

    // Algorithm 1: a straight line across from 1 to 2, straight down from 2
    // to 3 and from 3 to 4; nothing crosses the gap beside operator 1.
    panel.settings.algorithm = 0;
    // Only the algorithm changed and not the size, so the layout has to be asked for by hand
    // before the new picture.
    panel.resized();
    const auto chain = UiTest::snapshot (panel);
    // Built from o and not from op1 to op4, which still hold the boxes of the layout before. The
    // first three points lie in the middle of an 18 px gap on a line; the fourth lies beside
    // operator 3, where none should run.
    const std::vector<juce::Point<int>> lines = {
        { o[0].box.getRight() + 9, o[0].box.getCentreY() },
        { o[1].box.getCentreX(), o[1].box.getBottom() + 9 },
        { o[2].box.getCentreX(), o[2].box.getBottom() + 9 },
        { o[0].box.getRight() + 9, o[2].box.getCentreY() },
    };
    const auto linePx = UiTest::pixelsAt (chain, lines);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE (UiTest::near (linePx[i], 0xff4a5158, 24)) << i << ": " << UiTest::hex (linePx[i]);
    // The background is checked apart from the loop and with a tighter tolerance, so even a faint
    // line here would fail.
    EXPECT_TRUE (UiTest::near (linePx[3], 0xff000000, 8)) << UiTest::hex (linePx[3]);
}
