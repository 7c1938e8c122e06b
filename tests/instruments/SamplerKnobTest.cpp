#include "instruments/PerformanceWheel.h"
#include "instruments/SamplePiano.h"
#include "support/UiTestSupport.h"

#include <cmath>
#include <limits>

// The Sampler's knob and the performance wheel, driven by mouse events and
// by MIDI-link values.

namespace
{
    using UiTest::mouseAt;

    struct CountedKnob
    {
        std::unique_ptr<SamplePiano::Knob> knob = SamplePiano::makeSamplerKnob();
        int changes = 0;

        CountedKnob (double lo, double hi, double start, double def)
        {
            knob->minimum = lo;
            knob->maximum = hi;
            knob->value = knob->dragStartValue = start;
            knob->defaultValue = def;
            knob->onChange = [this] { ++changes; };
            knob->setSize (60, 58);
        }

        // One press at (30, 30), optionally moved, then released there.
        void click (float dx, float dy, int clicks = 1)
        {
            const juce::Point<float> down (30, 30), to (30 + dx, 30 + dy);
            knob->mouseDown (mouseAt (*knob, down, down, clicks));
            if (dx != 0 || dy != 0)
                knob->mouseDrag (mouseAt (*knob, to, down, clicks));
            knob->mouseUp (mouseAt (*knob, to, down, clicks));
        }
    };

    // How many pixels of the picture are the dial's track colour.
    int trackPixels (const juce::Image& image)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (UiTest::near (image.getPixelAt (x, y).getARGB(), 0xff3a4046, 12))
                    ++n;
        return n;
    }
}

// Dragging 120 px up sweeps any range from its minimum to its maximum and
// 120 px down back; half way is half the range.
TEST (SamplerKnob, DragOf120PixelsSweepsTheRange)
{
    struct Row { double lo, hi; };
    for (auto r : { Row { 0, 1 }, Row { -24, 24 }, Row { 0.01, 2 }, Row { 0, 127 } })
    {
        CountedKnob k (r.lo, r.hi, r.lo, r.lo);
        k.click (0, -120);
        EXPECT_DOUBLE_EQ (k.knob->value, r.hi) << r.lo << ".." << r.hi;
        k.click (0, 60);
        EXPECT_NEAR (k.knob->value, (r.lo + r.hi) / 2, 1e-9);
        k.click (0, 400);
        EXPECT_DOUBLE_EQ (k.knob->value, r.lo);
        EXPECT_EQ (k.changes, 3);
    }
}

// A double-click resets and the rest of that press changes nothing however
// far it drags; the next press drags again. Two short single clicks within
// the double-click time reset too; a click that moved 8 px starts the count
// again. A knob that is not resettable (Level) ignores double-clicks.
TEST (SamplerKnob, DoubleClicksAndQuickShortClicksReset)
{
    CountedKnob k (0, 1, 0.7, 0.2);
    k.click (0, 0, 2);
    EXPECT_DOUBLE_EQ (k.knob->value, 0.2);
    const juce::Point<float> down (30, 30);
    k.knob->mouseDown (mouseAt (*k.knob, down, down, 2));
    k.knob->mouseDrag (mouseAt (*k.knob, { 30, -270 }, down, 2));
    k.knob->mouseUp (mouseAt (*k.knob, { 30, -270 }, down, 2));
    EXPECT_DOUBLE_EQ (k.knob->value, 0.2);
    k.click (0, -12);
    EXPECT_NEAR (k.knob->value, 0.3, 1e-9);

    // Sideways moves leave the value alone but count as movement.
    struct Row { float firstMove, secondMove; bool resets; };
    for (auto r : { Row { 0, 0, true }, Row { 7, 7, true }, Row { 8, 0, false }, Row { 3, 8, false } })
    {
        k.knob->lastClickTime = 0;
        k.knob->setValue (0.9);
        k.click (r.firstMove, 0);
        k.click (r.secondMove, 0);
        EXPECT_DOUBLE_EQ (k.knob->value, r.resets ? 0.2 : 0.9) << r.firstMove << " then " << r.secondMove;
    }

    // Too late: the first click is older than the double-click time.
    k.knob->setValue (0.9);
    k.knob->lastClickTime = juce::Time::getMillisecondCounter() - (juce::uint32) juce::MouseEvent::getDoubleClickTimeout() - 50;
    k.click (0, 0);
    EXPECT_DOUBLE_EQ (k.knob->value, 0.9);

    CountedKnob level (0, 1, 0.5, 0.8);
    level.knob->resettable = false;
    level.click (0, 0, 2);
    level.click (0, 0);
    level.click (0, 0);
    EXPECT_DOUBLE_EQ (level.knob->value, 0.5);
    EXPECT_EQ (level.changes, 0);
    level.knob->mouseDown (mouseAt (*level.knob, down, down, 2));
    level.knob->mouseDrag (mouseAt (*level.knob, { 30, 18 }, down, 2));
    EXPECT_NEAR (level.knob->value, 0.6, 1e-9);
}

// MIDI-link values: a move under 1e-5 calls nothing, values outside 0..1
// are held to the range, values that are not finite change nothing; an empty
// range reads 0.
TEST (SamplerKnob, LinkValuesAndEmptyRange)
{
    CountedKnob k (-100, 100, 0, 0);
    k.knob->setNormalisedValue (0.5f);
    k.knob->setNormalisedValue (0.500000001f);
    EXPECT_EQ (k.changes, 0);
    k.knob->setNormalisedValue (0.75f);
    EXPECT_DOUBLE_EQ (k.knob->value, 50.0);
    EXPECT_FLOAT_EQ (k.knob->getNormalisedValue(), 0.75f);
    k.knob->setNormalisedValue (3.0f);
    EXPECT_DOUBLE_EQ (k.knob->value, 100.0);
    EXPECT_EQ (k.changes, 2);
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        k.knob->setNormalisedValue (bad);
    k.knob->setValue (std::numeric_limits<double>::quiet_NaN());
    k.knob->setValue (-std::numeric_limits<double>::infinity());
    k.knob->changeTo (std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ (k.knob->value, 100.0);
    EXPECT_EQ (k.changes, 2);

    CountedKnob empty (0.5, 0.5, 0.5, 0.5);
    EXPECT_EQ (empty.knob->getNormalisedValue(), 0.0f);
    empty.click (0, -60);
    EXPECT_EQ (empty.changes, 0);
}

// Under 35 px high (13 caption + 14 value + 8) or 10 px wide the knob draws
// its texts but no dial.
TEST (SamplerKnob, SmallKnobsDrawNoDial)
{
    CountedKnob k (0, 1, 0.5, 0.5);
    k.knob->caption = "Tone";
    struct Row { int w, h; bool dial; };
    for (auto r : { Row { 60, 35, true }, Row { 60, 34, false }, Row { 10, 58, true }, Row { 9, 58, false } })
    {
        k.knob->setSize (r.w, r.h);
        EXPECT_EQ (trackPixels (UiTest::snapshot (*k.knob)) > 0, r.dial) << r.w << " x " << r.h;
    }
}

// The wheel: a drag range of height - 26 px but never under 20; the
// springing pitch wheel goes back to 0.5 when let go and centres on a
// double-click, the mod wheel stays and returns to 0; MIDI values stay.
TEST (PerformanceWheel, DragSpringAndDoubleClick)
{
    float pitch = 0.5f, mod = 0.0f;
    PerformanceWheel pitchWheel ("Pitch"), modWheel ("Mod");
    pitchWheel.springsBack = true;
    pitchWheel.getValue = [&] { return pitch; };
    pitchWheel.setValue = [&] (float v) { pitch = v; };
    modWheel.getValue = [&] { return mod; };
    modWheel.setValue = [&] (float v) { mod = v; };

    modWheel.setSize (26, 40);   // range 20 px, not 14
    const juce::Point<float> down (13, 20);
    modWheel.mouseDown (mouseAt (modWheel, down, down));
    modWheel.mouseDrag (mouseAt (modWheel, { 13, 10 }, down));
    EXPECT_FLOAT_EQ (mod, 0.5f);
    modWheel.mouseUp (mouseAt (modWheel, { 13, 10 }, down));
    EXPECT_FLOAT_EQ (mod, 0.5f);
    modWheel.mouseDown (mouseAt (modWheel, down, down, 2));
    EXPECT_FLOAT_EQ (mod, 0.0f);

    pitchWheel.setSize (26, 126);   // range 100 px
    pitchWheel.mouseDown (mouseAt (pitchWheel, down, down));
    pitchWheel.mouseDrag (mouseAt (pitchWheel, { 13, -20 }, down));
    EXPECT_FLOAT_EQ (pitch, 0.9f);
    pitchWheel.mouseDrag (mouseAt (pitchWheel, { 13, -200 }, down));
    EXPECT_FLOAT_EQ (pitch, 1.0f);
    pitchWheel.mouseUp (mouseAt (pitchWheel, { 13, -200 }, down));
    EXPECT_FLOAT_EQ (pitch, 0.5f);
    pitch = 0.1f;
    pitchWheel.mouseDown (mouseAt (pitchWheel, down, down, 2));
    EXPECT_FLOAT_EQ (pitch, 0.5f);
    pitchWheel.mouseUp (mouseAt (pitchWheel, down, down, 2));

    pitchWheel.setNormalisedValue (0.8f);
    EXPECT_FLOAT_EQ (pitch, 0.8f);
    pitchWheel.setNormalisedValue (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (pitchWheel.getNormalisedValue(), 0.8f);

    PerformanceWheel bare ("Mod");
    bare.setSize (26, 60);
    bare.mouseDown (mouseAt (bare, down, down));
    bare.mouseDrag (mouseAt (bare, { 13, 0 }, down));
    bare.setNormalisedValue (0.7f);
    EXPECT_EQ (bare.getNormalisedValue(), 0.0f);
}

// The bar sits at the slot's bottom for 0 and at its top for 1; the paint
// remembers the value it drew.
TEST (PerformanceWheel, BarFollowsTheValue)
{
    float v = 0.0f;
    PerformanceWheel wheel ("Mod");
    wheel.getValue = [&] { return v; };
    wheel.setSize (26, 134);   // body 116 high, slot 8..112
    const auto bar = [&wheel] (int y) { return UiTest::snapshot (wheel).getPixelAt (13, y).getARGB(); };
    EXPECT_TRUE (UiTest::near (bar (110), 0xffe7e9ea)) << UiTest::hex (bar (110));
    EXPECT_FLOAT_EQ (wheel.lastPaintedValue, 0.0f);
    v = 1.0f;
    EXPECT_TRUE (UiTest::near (bar (8), 0xffe7e9ea)) << UiTest::hex (bar (8));
    EXPECT_FALSE (UiTest::near (bar (110), 0xffe7e9ea));
    EXPECT_FLOAT_EQ (wheel.lastPaintedValue, 1.0f);
}
