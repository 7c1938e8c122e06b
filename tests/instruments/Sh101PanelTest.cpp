// The "101" editor and its widgets, built for real under the program's look
// and driven through their mouse handlers and MIDI gestures.

#include "instruments/Sh101Panel.h"
#include "midi/MidiMapOverlay.h"
#include "support/UiTestSupport.h"

#include <cmath>
#include <limits>

namespace
{
using UiTest::mouseAt;

struct Sh101Editor : UiTest::Themed
{
    Sh101Panel panel;
    int begins = 0, changes = 0, ends = 0;
    Sh101::Settings last;

    void SetUp() override
    {
        Themed::SetUp();
        panel.onBeginChange = [this] { ++begins; };
        panel.onChange = [this] (const Sh101::Settings& s) { ++changes; last = s; };
        panel.onEndChange = [this] { ++ends; };
        panel.setSize (1200, 320);
    }

    // A wrong title is recorded as a failure, and the first section is returned so that the
    // reference stays valid and the test can go on.
    Sh101Panel::Section& section (const juce::String& title)
    {
        for (auto& s : panel.sections)
            if (s->title == title)
                return *s;
        ADD_FAILURE() << "no section " << title;
        return *panel.sections.front();
    }

    // Looks for both type and caption within one section, because captions such as "Mod" occur in
    // several. There is no object to fall back on here, so a miss throws and ends the test.
    template <typename T>
    T& control (const juce::String& title, const juce::String& caption)
    {
        for (auto* c : section (title).controls)
            if (auto* t = dynamic_cast<T*> (c); t != nullptr && c->caption == caption)
                return *t;
        ADD_FAILURE() << "no control " << caption << " in " << title;
        throw std::runtime_error ("missing control");
    }

    Sh101Panel::Fader& fader (const juce::String& title, const juce::String& caption)
    {
        return control<Sh101Panel::Fader> (title, caption);
    }

    std::tuple<int, int, int> counts() const { return { begins, changes, ends }; }
};

// Sends only the mouse-down. Double clicks and switch presses finish their edit on it; a test that
// starts a drag has to send the mouse-up itself.
void press (juce::Component& c, juce::Point<float> at, int clicks = 1, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    c.mouseDown (mouseAt (c, at, at, clicks, mods));
}
} // namespace

TEST_F (Sh101Editor, ValueTextsFollowTheirCurves)
{
    struct Row
    {
        const char* section;
        const char* caption;
        float value;
        const char* text;
    };
    // The texts fit simple curves: portamento is 2 s * x * x, so 0.5 gives 500 ms; the filter is
    // 20 Hz * 900^x, so 0.5 gives 20 * 30 = 600 Hz; Poly is 1 + 15 * x, so 7/15 gives 8.
    const Row rows[] = {
        { "Portamento", "Time", 0.5f, "500 ms" }, { "Portamento", "Time", 1.0f, "2.00 s" },
        { "VCF", "Freq", 1.0f, "18.0 kHz" },      { "VCF", "Freq", 0.0f, "20 Hz" },
        { "VCF", "Freq", 0.5f, "600 Hz" },        { "VCF", "Freq", 0.7f, "2.34 kHz" },
        { "Modulator", "Rate", 0.0f, "0.10 Hz" }, { "Modulator", "Rate", 1.0f, "30.00 Hz" },
        { "Bender", "VCO", 0.17f, "2.0 st" },     { "Bender", "Mod", 0.5f, "3.0 st" },
        { "Source Mixer", "Saw", 0.85f, "85%" },  { "Voices", "Poly", 7.0f / 15.0f, "8" },
        { "Voices", "Unison", 1.0f, "8" },        { "VCF", "Res", 1.5f, "150%" },
    };
    for (const auto& r : rows)
    {
        auto& f = fader (r.section, r.caption);
        ASSERT_TRUE (f.format) << r.caption;
        EXPECT_EQ (f.format (r.value), r.text) << r.section << " " << r.caption << " at " << r.value;
    }
    EXPECT_EQ (fader ("Voices", "Poly").format (fader ("Voices", "Poly").defaultValue), "8");
    // The first argument selects the envelope value: 0 and 1 are shown as times, 2 is a level and
    // is shown in percent.
    EXPECT_EQ (Sh101Panel::envelopeText (0, 0.0f), "2 ms");
    EXPECT_EQ (Sh101Panel::envelopeText (1, 1.0f), "10.00 s");
    EXPECT_EQ (Sh101Panel::envelopeText (2, 0.6f), "60%");
}

TEST_F (Sh101Editor, TwentyTwoLinkableFadersInTheirStoredOrder)
{
    const juce::StringArray expected { "Time", "VCO", "VCF", "Mod", "Rate", "Mod", "PW", "Pulse", "Saw", "Sub", "Noise",
                                       "Freq", "Res", "Env", "Mod", "Kybd", "Poly", "Unison", "Detune", "Spread", "Drift", "Level" };
    juce::StringArray captions;
    // Reads the faders in child order. "Mod" appears three times, so position, not caption, tells
    // them apart, and a fader added in the middle would shift all those after it.
    for (auto* child : panel.getChildren())
        if (auto* f = dynamic_cast<Sh101Panel::Fader*> (child))
            captions.add (f->caption);
    EXPECT_EQ (captions, expected);
    EXPECT_EQ (MidiMapOverlay::cleanTypeName (typeid (Sh101Panel)), "Sh101Panel");
    // The scope marks are dropped from a nested type's name, so renaming either the panel or the
    // fader class changes this string.
    EXPECT_EQ (MidiMapOverlay::cleanTypeName (typeid (Sh101Panel::Fader)), "Sh101PanelFader");
    EXPECT_EQ (panel.sections.size(), 9u);
    EXPECT_EQ (Sh101Panel::naturalWidth (section ("Portamento")), 102);
}

TEST_F (Sh101Editor, EveryGestureIsOneBracketedEdit)
{
    // A double click on Saw restores its default in one edit.
    auto& saw = fader ("Source Mixer", "Saw");
    saw.setBounds (0, 0, 34, 200);
    panel.settings.sawLevel = 0.1f;
    press (saw, { 17, 100 }, 2);
    EXPECT_EQ (counts(), std::make_tuple (1, 1, 1));
    EXPECT_FLOAT_EQ (last.sawLevel, 0.85f);

    // "Auto" in Portamento Mode: one complete edit storing 2.
    auto& mode = control<Sh101Panel::Switch> ("Portamento", "Mode");
    mode.setBounds (0, 0, 48, 120);
    // The stack has three equal rows; 2.5 thirds down is the middle of the last one, option 2.
    const float autoRow = (float) mode.stackTop() + 2.5f * (float) mode.stackHeight() / 3.0f;
    press (mode, { 20, autoRow });
    EXPECT_EQ (counts(), std::make_tuple (2, 2, 2));
    EXPECT_EQ (last.portaMode, 2);

    // Pages change no setting; a drag on the Filter page with its envelope
    // off switches it on within the same edit.
    panel.filterButton.onClick();
    EXPECT_TRUE (panel.filterEnvButton.isVisible());
    EXPECT_EQ (counts(), std::make_tuple (2, 2, 2));
    // Refreshing must not fall back to the other page, or the drag below would edit the wrong
    // envelope.
    panel.refreshControls();
    EXPECT_TRUE (panel.filterPage) << "a host refresh keeps the page";
    auto& graph = control<Sh101Panel::EnvGraph> ("Envelope", "");
    graph.setBounds (0, 0, 180, 120);
    // Copied before the drag, because the dot moves with the settings while the mouse positions
    // must stay relative to the press.
    const auto s = graph.geometry().dots[2];
    graph.mouseDown (mouseAt (graph, s, s));
    graph.mouseDrag (mouseAt (graph, s.translated (0, 20), s));
    graph.mouseUp (mouseAt (graph, s.translated (0, 20), s));
    // The number of changes is left open, since one drag may report several; only the bracket
    // around them has to be single.
    EXPECT_EQ (begins, 3);
    EXPECT_EQ (ends, 3);
    EXPECT_TRUE (last.filterEnv);
    EXPECT_LT (last.fSustain, 0.4f);
    EXPECT_FLOAT_EQ (last.sustain, 0.6f) << "the level envelope is untouched";
    EXPECT_TRUE (panel.filterEnvButton.getToggleState());
    panel.ampButton.onClick();
    EXPECT_FALSE (panel.filterEnvButton.isVisible());
}

TEST_F (Sh101Editor, FaderPressesJumpOrDragAndShiftDragsAQuarter)
{
    auto& f = fader ("Bender", "VCF"); // continuous, stored 0
    f.setBounds (0, 0, 34, 200);       // travel 160 from y 7 to 167
    ASSERT_FLOAT_EQ (f.travel(), 160.0f);

    // Within 8 px of the thumb: only a drag starts.
    press (f, { 17, 160 });
    EXPECT_EQ (counts(), std::make_tuple (1, 0, 0));
    f.mouseDrag (mouseAt (f, { 17, 7 }, { 17, 160 }, 1, juce::ModifierKeys::shiftModifier));
    // The mouse rises from y 160 to 7, 153 px. With shift held the 160 px travel counts four
    // times, 640 px, so the value gains 153 / 640, about 0.24.
    EXPECT_NEAR (panel.settings.bendVcf, 153.0f / 640.0f, 1e-5f);
    f.mouseUp (mouseAt (f, { 17, 7 }, { 17, 160 }));
    EXPECT_EQ (ends, 1);

    // Farther: the value jumps to the pressed height at once.
    panel.settings.bendVcf = 0.0f;
    // The bottom of the travel is y 167, so y 87 is 80 of 160 px up, or 0.5. The drag that follows
    // goes up another 80 px and reaches 1.
    press (f, { 17, 87 });
    // One change came from the shift drag and one from this jump; resetting the field by hand
    // reported none.
    EXPECT_EQ (changes, 2);
    EXPECT_FLOAT_EQ (panel.settings.bendVcf, 0.5f);
    f.mouseDrag (mouseAt (f, { 17, 7 }, { 17, 87 }));
    EXPECT_FLOAT_EQ (panel.settings.bendVcf, 1.0f);
    f.mouseUp (mouseAt (f, { 17, 7 }, { 17, 87 }));
    EXPECT_EQ (begins, ends);
}

TEST_F (Sh101Editor, SteppedFadersAndMidiValuesLandOnPositions)
{
    auto& poly = fader ("Voices", "Poly");
    ASSERT_EQ (poly.steps, 16);
    struct Case
    {
        float in, stored;
    };
    const float inf = std::numeric_limits<float>::infinity();
    poly.beginGesture();
    // Sixteen positions have 15 gaps: 0.5 * 15 = 7.5 rounds up to position 8, stored as 8/15.
    // Finite values outside 0 to 1 are clamped to the nearer end first.
    for (const Case c : { Case { 0.5f, 8.0f / 15.0f }, Case { -3.0f, 0.0f }, Case { 1.5f, 1.0f } })
    {
        poly.setNormalisedValue (c.in);
        EXPECT_FLOAT_EQ (poly.getNormalisedValue(), c.stored) << c.in;
    }
    const int before = changes;
    // Infinities are dropped like NaN, not clamped, so the fader stays at 1 and the voice count at
    // 16.
    for (float bad : { std::nanf (""), inf, -inf })
        poly.setNormalisedValue (bad);
    poly.endGesture();
    EXPECT_EQ (changes, before) << "values that are not numbers change nothing";
    EXPECT_EQ (panel.settings.voices, 16);
    EXPECT_EQ (counts(), std::make_tuple (1, 3, 1));

    // A drag passes only whole voice counts.
    poly.setBounds (0, 0, 34, 200);
    // The thumb already stands at the top, so this press starts a drag without a jump.
    press (poly, { 17, 7 });
    // One position is 160 / 15, about 10.7 px, so most of these 3 px moves fall between positions.
    // The last one, y 166, is 1 px above the bottom and still rounds to position 0, one voice.
    for (int y = 7; y <= 167; y += 3)
    {
        poly.mouseDrag (mouseAt (poly, { 17, (float) y }, { 17, 7 }));
        const float x = poly.getNormalisedValue() * 15.0f;
        EXPECT_FLOAT_EQ (x, std::round (x));
    }
    poly.mouseUp (mouseAt (poly, { 17, 167 }, { 17, 7 }));
    EXPECT_EQ (panel.settings.voices, 1);
}

TEST_F (Sh101Editor, SwitchesCycleOnTheirCaptionAndStackTwentyPerOption)
{
    auto& sub = control<Sh101Panel::Switch> ("Source Mixer", "Sub");
    EXPECT_EQ (sub.preferredWidth, 60);
    EXPECT_EQ (control<Sh101Panel::Switch> ("VCO", "Range").preferredWidth, 41);
    sub.setBounds (0, 0, 60, 200);
    EXPECT_EQ (sub.stackHeight(), 60);
    // The caption takes the lowest 26 px and the stack is centred in the rest: (200 - 26 - 60) / 2
    // = 57.
    EXPECT_EQ (sub.stackTop(), (200 - 26 - 60) / 2);
    for (int expected : { 1, 2, 0 })
    {
        // y 190 lies below the stack, which ends at 117, so the press lands on the caption. Each
        // press steps one option and wraps from 2 to 0, as an edit of its own.
        press (sub, { 30, 190 });
        EXPECT_EQ (panel.settings.subMode, expected);
    }
    EXPECT_EQ (counts(), std::make_tuple (3, 3, 3));

    // Tiny switches keep a stack of 8 px and never divide by zero.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (10, 15) })
    {
        sub.setSize (size.x, size.y);
        EXPECT_EQ (sub.stackHeight(), 8);
        (void) UiTest::picture (20, 20, [&sub] (juce::Graphics& g) { sub.paint (g); });
    }
}

TEST_F (Sh101Editor, EnvelopeDotsNeedANearPressAndResetOnDoubleClick)
{
    auto& graph = control<Sh101Panel::EnvGraph> ("Envelope", "");
    graph.setBounds (0, 0, 180, 120);
    // Both values are moved off their defaults so that the reset at the end can be seen. The dot's
    // place follows from them, so the geometry is read only afterwards.
    panel.settings.decay = 1.0f;
    panel.settings.sustain = 0.0f;
    const auto far = juce::Point<float> (170, 20);
    // A press away from the dots opens no edit at all, not even an empty one.
    press (graph, far);
    EXPECT_EQ (counts(), std::make_tuple (0, 0, 0));
    EXPECT_EQ (graph.dragIndex, -1);
    const auto d = graph.geometry().dots[1];
    // The reach of a dot ends between 13.5 and 14 px.
    EXPECT_EQ (graph.dotAt (d.translated (0, -13.5f)), 1);
    EXPECT_EQ (graph.dotAt (d.translated (0, -14.0f)), -1);
    press (graph, d, 2);
    // This dot carries both decay and sustain, so its reset reports two changes inside one edit.
    EXPECT_EQ (counts(), std::make_tuple (1, 2, 1));
    EXPECT_FLOAT_EQ (panel.settings.decay, 0.35f);
    EXPECT_FLOAT_EQ (panel.settings.sustain, 0.6f);

    // Dots that meet in a graph too small to have an inner area: the
    // earlier one is picked.
    graph.setBounds (0, 0, 12, 20);
    graph.mouseDown (mouseAt (graph, { 10, 12 }, { 10, 12 }));
    EXPECT_EQ (graph.dragIndex, 0);
    graph.mouseUp (mouseAt (graph, { 10, 12 }, { 10, 12 }));
}

TEST_F (Sh101Editor, NarrowPanelsPackAsIfAHundredWideAndScaleDown)
{
    std::vector<int> natural;
    for (auto& s : panel.sections)
        natural.push_back (Sh101Panel::naturalWidth (*s));
    for (int w : { 100, 60, 1, 0 })
    {
        panel.setSize (w, 2000);
        // At scale 0.85 a row of 100 px holds 100 / 0.85, about 117.6 px of natural width. The
        // same packing is expected at 60, 1 and 0 px, where only the drawn sizes shrink.
        const auto rows = Sh101Panel::packRows (natural, 100.0 / 0.85);
        // Sections are visited in order and a new top edge counts as a new row; -1 makes the first
        // section start one.
        int top = -1, rowCount = 0;
        for (auto& s : panel.sections)
        {
            EXPECT_GE (s->bounds.getWidth(), 0) << w;
            EXPECT_GE (s->bounds.getHeight(), 0) << w;
            // The right margin is 4 px; for widths below 8 the limit stays at 4 instead of going
            // negative.
            EXPECT_LE (s->bounds.getRight(), std::max (w - 4, 4)) << s->title << " at width " << w;
            if (s->bounds.getY() != top)
            {
                top = s->bounds.getY();
                ++rowCount;
            }
            for (auto* c : s->controls)
                EXPECT_GE (c->getWidth(), 0);
        }
        EXPECT_EQ (rowCount, (int) rows.size()) << w;
    }
    panel.setSize (100, 2000);
    // 100 px less a margin of 4 px on each side.
    EXPECT_EQ (panel.sections.front()->bounds.getWidth(), 92) << "a section alone takes the row";

    // Too short for its rows: the rows that do not fit get no height.
    panel.setSize (100, 120);
    // Sections beyond the available height remain in the list with zero height, so code that walks
    // them must accept empty bounds.
    EXPECT_EQ (panel.sections.back()->bounds.getHeight(), 0);

    // Wide: one or two rows, each filling the width.
    panel.setSize (1200, 320);
    EXPECT_EQ (panel.sections.back()->bounds.getRight(), 1196);
}

TEST_F (Sh101Editor, CardsArePaintedInThePalette)
{
    panel.setSize (1200, 320);
    const auto image = UiTest::snapshot (panel);
    const auto b = panel.sections[1]->bounds;
    // Four probes in the second card: 3 px inside its left edge, on the edge, 2 px outside it, and
    // on the line under the title. The outside must be exactly black; the others may be slightly
    // off. Border and title line share one colour.
    const auto pixels = UiTest::pixelsAt (image, { { b.getX() + 3, b.getY() + 60 }, { b.getX(), b.getY() + 60 },
                                                   { b.getX() - 2, b.getY() + 60 }, { b.getX() + 20, b.getY() + 20 } });
    EXPECT_TRUE (UiTest::near (pixels[0], 0xff0c0c0c)) << UiTest::hex (pixels[0]);
    EXPECT_TRUE (UiTest::near (pixels[1], 0xff22282a)) << UiTest::hex (pixels[1]);
    EXPECT_EQ (pixels[2], 0xff000000u);
    EXPECT_TRUE (UiTest::near (pixels[3], 0xff22282a)) << "the title rule " << UiTest::hex (pixels[3]);
}
