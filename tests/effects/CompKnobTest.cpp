/*
 * Drives the knob through its own mouse handlers and setters and checks its value together with
 * the callbacks it raises. Counted records drag starts, drag ends and reported values, so a test
 * can tell a silent change from a reported one and see that gestures are paired. Drags are
 * measured from the press, and clicks depend on real time, because two within the system's
 * double-click time mean a reset.
 */
#include "effects/CompKnob.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
    using Knob = CompKnob;

    // A knob with every callback counted and every reported value kept.
    struct Counted
    {
        Knob knob;
        int starts = 0, ends = 0;
        std::vector<float> changes;

        // The callbacks capture this, so a Counted has to stay where it was built.
        Counted()
        {
            knob.setBounds (0, 0, 60, 70);
            knob.onDragStart = [this] { ++starts; };
            knob.onDragEnd = [this] { ++ends; };
            knob.onChange = [this] (float v) { changes.push_back (v); };
        }

        void press (int clicks = 1) { knob.mouseDown (UiTest::mouseAt (knob, { 30, 30 }, { 30, 30 }, clicks)); }
        // dy is the whole distance from the press point, not from the previous drag event;
        // negative is up.
        void dragTo (float dy) { knob.mouseDrag (UiTest::mouseAt (knob, { 30, 30 + dy }, { 30, 30 })); }
        void release (float dy = 0, int clicks = 1) { knob.mouseUp (UiTest::mouseAt (knob, { 30, 30 + dy }, { 30, 30 }, clicks)); }
        void drag (float dy)
        {
            press();
            dragTo (dy / 2);
            dragTo (dy);
            release (dy);
        }
    };

    // Moves the knob's own double-click memory out of the way.
    void forgetLastClick (Counted& c)
    {
        // A press that moves 40 px is no click, so the next click cannot pair with an earlier one
        // and reset the knob. It also changes the value and the records, so callers set the value
        // again afterwards.
        c.press();
        c.dragTo (-40);
        c.release (-40);
    }
}

TEST (CompKnob, ContinuousDragCrossesTheRangeInOneHundredFiftyPixels)
{
    Counted c;
    c.knob.setRange (-24.0f, 6.0f, 0.1f, 0.0f);
    c.knob.setValue (-24.0f, false);
    EXPECT_TRUE (c.changes.empty());

    c.press();
    c.dragTo (-75);
    // The range of 30 over 150 px is 0.2 per pixel, so 75 px up adds 15 to -24.
    EXPECT_NEAR (c.knob.getValue(), -9.0f, 1e-4f);
    c.dragTo (-150);
    EXPECT_FLOAT_EQ (c.knob.getValue(), 6.0f);
    c.dragTo (-400);
    EXPECT_FLOAT_EQ (c.knob.getValue(), 6.0f);
    c.dragTo (1);   // under two pixels still moves the value, clamped at the minimum
    c.release (1);
    EXPECT_FLOAT_EQ (c.knob.getValue(), -24.0f);
    EXPECT_EQ (c.starts, 1);
    EXPECT_EQ (c.ends, 1);
    EXPECT_EQ (c.changes.size(), 3u);  // the repeated maximum was not reported again

    // An interval snaps every drag value (halves away from zero).
    Counted s;
    s.knob.setRange (0.0f, 1.0f, 0.1f, 0.0f);
    s.knob.setInterval (0.25f);
    s.press();
    s.dragTo (-20);   // 0.133 -> 0.25
    EXPECT_FLOAT_EQ (s.knob.getValue(), 0.25f);
    // Counted from the press value 0. Counting from the snapped 0.25 would give 0.25 - 0.067 =
    // 0.183, which snaps back to 0.25.
    s.dragTo (-10);   // 0.067 -> 0
    EXPECT_FLOAT_EQ (s.knob.getValue(), 0.0f);
}

TEST (CompKnob, SteppedSelectorDragsInSixteenPixelStepsAndClicksForward)
{
    Counted c;
    c.knob.setRange (0.0f, 7.0f, 1.0f, 0.0f);
    c.knob.setStepped (true);
    EXPECT_FLOAT_EQ (c.knob.getInterval(), 1.0f);

    c.knob.setValue (7.0f, false);
    c.press();
    c.release();
    EXPECT_FLOAT_EQ (c.knob.getValue(), 0.0f) << "a click at the top wraps";
    EXPECT_EQ (c.ends, 1);

    forgetLastClick (c);
    c.knob.setValue (2.0f, false);
    c.changes.clear();
    c.press();
    c.dragTo (-48);
    EXPECT_FLOAT_EQ (c.knob.getValue(), 5.0f) << "48 px up adds three steps";
    c.dragTo (-47);
    // Only whole steps count: 47 / 16 = 2.9 gives two steps, added to the 2 at the press.
    EXPECT_FLOAT_EQ (c.knob.getValue(), 4.0f);
    c.release (-47);
    EXPECT_FLOAT_EQ (c.knob.getValue(), 4.0f) << "a moved press does not step on release";

    c.knob.setValue (2.0f, false);
    c.changes.clear();
    c.press();
    c.dragTo (-15);
    EXPECT_FLOAT_EQ (c.knob.getValue(), 2.0f) << "15 px is not yet a drag";
    EXPECT_TRUE (c.changes.empty());
    c.release (-15);
    EXPECT_FLOAT_EQ (c.knob.getValue(), 3.0f) << "its release steps once like a click";
    EXPECT_EQ (c.changes, std::vector<float> ({ 3.0f }));
}

TEST (CompKnob, SteppedKnobWithManyStepsDragsAndClicksWithoutWrapping)
{
    Counted c;
    c.knob.setRange (0.0f, 127.0f, 1.0f, 0.0f);
    c.knob.setStepped (true);
    c.knob.setValue (127.0f, false);
    c.press();
    c.release();
    EXPECT_FLOAT_EQ (c.knob.getValue(), 127.0f);

    forgetLastClick (c);
    c.knob.setValue (0.0f, false);
    c.press();
    // With this many steps the 16 px rule is not used; it would give only four steps for 75 px.
    c.dragTo (-75);   // continuous travel: half the range
    EXPECT_FLOAT_EQ (c.knob.getValue(), 64.0f);  // 63.5 snapped away from zero
    c.release (-75);
}

TEST (CompKnob, DoubleClicksResetToTheDefault)
{
    Counted c;
    c.knob.setRange (0.0f, 1.0f, 0.1f, 0.5f);
    c.knob.setValue (0.9f, false);

    // The system's double-click: start, reset, end on the press; the release adds nothing.
    c.press (2);
    EXPECT_FLOAT_EQ (c.knob.getValue(), 0.5f);
    EXPECT_EQ (c.starts, 1);
    EXPECT_EQ (c.ends, 1);
    c.dragTo (-100);
    EXPECT_FLOAT_EQ (c.knob.getValue(), 0.5f) << "a double-click press does not drag";
    c.release (0, 2);
    EXPECT_EQ (c.ends, 1);

    // Two plain clicks within the double-click time reset as well.
    c.knob.setValue (0.2f, false);
    c.changes.clear();
    // The value still being 0.2 after this click shows that the system double-click before it left
    // no first click to pair with.
    c.press();
    c.release();
    EXPECT_FLOAT_EQ (c.knob.getValue(), 0.2f);
    c.press();
    c.release();
    EXPECT_FLOAT_EQ (c.knob.getValue(), 0.5f);
    EXPECT_EQ (c.changes, std::vector<float> ({ 0.5f }));
    EXPECT_EQ (c.starts, c.ends);

    // A third click starts afresh, and one late click does not reset.
    c.knob.setValue (0.2f, false);
    c.press();
    c.release();
    // The click before this pause follows the reset at once, so it would reset again if the pair
    // were still remembered. The pause outlasts the timeout, so the next click stands alone too.
    juce::Thread::sleep (juce::MouseEvent::getDoubleClickTimeout() + 60);
    c.press();
    c.release();
    EXPECT_FLOAT_EQ (c.knob.getValue(), 0.2f);
}

TEST (CompKnob, MidiValuesAreClampedAndTinyChangesAreSilent)
{
    Counted c;
    c.knob.setRange (-1.0f, 1.0f, 0.1f, 0.0f);
    c.knob.beginGesture();
    c.knob.setNormalisedValue (1.5f);
    EXPECT_FLOAT_EQ (c.knob.getValue(), 1.0f);
    EXPECT_FLOAT_EQ (c.knob.getNormalisedValue(), 1.0f);
    c.knob.setNormalisedValue (std::numeric_limits<float>::quiet_NaN());
    c.knob.setNormalisedValue (std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ (c.knob.getValue(), 1.0f);
    c.knob.setNormalisedValue (-3.0f);
    EXPECT_FLOAT_EQ (c.knob.getValue(), -1.0f);
    c.knob.endGesture();
    EXPECT_EQ (c.starts, 1);
    EXPECT_EQ (c.ends, 1);
    EXPECT_EQ (c.changes, std::vector<float> ({ 1.0f, -1.0f }));

    // Within 5e-5 of the current value: neither stored nor reported, from any source.
    c.changes.clear();
    c.knob.setValue (-1.0f + 4.0e-5f, true);
    // The range is 2 wide, so 2.0e-5 of it is a change of 4.0e-5, below the limit.
    c.knob.setNormalisedValue (2.0e-5f);
    EXPECT_FLOAT_EQ (c.knob.getValue(), -1.0f);
    EXPECT_TRUE (c.changes.empty());
    c.knob.setValue (-1.0f + 2.0e-4f, true);
    EXPECT_EQ (c.changes.size(), 1u);
    c.knob.setValue (std::numeric_limits<float>::quiet_NaN(), true);
    EXPECT_EQ (c.changes.size(), 1u);
}

TEST (CompKnob, EmptyRangeStaysPutAndStillPaints)
{
    Counted c;
    // A maximum below the minimum is raised to it, the default 9 is clamped into the range that is
    // left, and a step of 0 becomes 0.1. The normalised value must then be 0 instead of a division
    // by the zero width.
    c.knob.setRange (5.0f, 2.0f, 0.0f, 9.0f);
    EXPECT_FLOAT_EQ (c.knob.getMinimum(), 5.0f);
    EXPECT_FLOAT_EQ (c.knob.getMaximum(), 5.0f);
    EXPECT_FLOAT_EQ (c.knob.getDefault(), 5.0f);
    EXPECT_FLOAT_EQ (c.knob.getStep(), 0.1f);
    EXPECT_FLOAT_EQ (c.knob.getValue(), 5.0f);
    c.drag (-150);
    c.knob.setNormalisedValue (0.7f);
    EXPECT_TRUE (c.changes.empty());
    EXPECT_FLOAT_EQ (c.knob.getNormalisedValue(), 0.0f);
    for (auto size : { juce::Point<int> (60, 70), juce::Point<int> (3, 4), juce::Point<int> (0, 0) })
    {
        c.knob.setSize (size.x, size.y);
        if (size.x > 0)
            UiTest::snapshot (c.knob);
    }

    // A disabled knob takes no press at all.
    Counted d;
    // The helpers call the mouse handlers directly, so the knob itself has to ignore them while
    // disabled.
    d.knob.setEnabled (false);
    d.drag (-150);
    EXPECT_EQ (d.starts + d.ends, 0);
    EXPECT_FLOAT_EQ (d.knob.getValue(), 0.0f);
}

TEST (CompKnob, PaintsTheValueArcAndValueLine)
{
    Counted c;
    c.knob.setLabel ("Gain");
    c.knob.setRange (0.0f, 1.0f, 0.1f, 0.0f);
    c.knob.valueText = [] (float v) { return juce::String (juce::roundToInt (v * 100)) + "%"; };
    EXPECT_EQ (c.knob.getValueText(), "0%");
    c.knob.setValue (1.0f, false);
    EXPECT_EQ (c.knob.getValueText(), "100%");

    // Knob area 60 x 42: a 32 px knob centred at (30, 21). A full value arc
    // lights the track's right side; with the value at 0 it stays dark.
    const auto full = UiTest::snapshot (c.knob);
    c.knob.setValue (0.0f, false);
    const auto empty = UiTest::snapshot (c.knob);
    // 14 px from the centre lies just inside the knob's 16 px radius, on the ring where the arc is
    // drawn.
    const juce::Point<int> rightOfKnob (30 + 14, 21);
    const auto lit = UiTest::pixelAt (full, rightOfKnob.x, rightOfKnob.y);
    const auto dark = UiTest::pixelAt (empty, rightOfKnob.x, rightOfKnob.y);
    EXPECT_TRUE (UiTest::near (lit, 0xffe7e9ea, 40)) << UiTest::hex (lit);
    EXPECT_FALSE (UiTest::near (dark, 0xffe7e9ea, 40)) << UiTest::hex (dark);
}
