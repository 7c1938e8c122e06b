/*
 * Drives an EqPanel directly, through its click, mouse and paint methods, and checks button texts,
 * knob readouts, dot positions and painted pixels. Each test builds its own Counted, which wires
 * the panel's three edit callbacks to counters and loads the default points, so no state passes
 * between tests. A user action should open a gesture, report its change and close it again;
 * comparing the counters shows whether that happened or whether the action was ignored. Point
 * indices start at 0, so index 3 is the point that comments call 4.
 */
#include "effects/EqPanel.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
    using Panel = EqPanel;

    // The callbacks capture this, so a Counted has to stay where it was built. The size is fixed
    // as well: graph positions and pixel probes in the tests depend on 600 by 320.
    struct Counted
    {
        Panel panel;
        int starts = 0, changes = 0, ends = 0;

        Counted()
        {
            panel.setSize (600, 320);
            panel.onEditStart = [this] { ++starts; };
            panel.onChange = [this] { ++changes; };
            panel.onEditEnd = [this] { ++ends; };
            panel.setClipCuts (1, true, false, 0.0f, 0.0f);
            // The last argument says that the panel has a target to edit. With false there, the
            // buttons would do nothing and the counters would stay at zero.
            panel.setPoints (false, Panel::defaultPanelPoints(), true);
        }

        std::vector<bool> on() const
        {
            std::vector<bool> flags;
            for (const auto& p : panel.points)
                flags.push_back (p.on);
            return flags;
        }
    };
}

TEST (EqPanel, PointButtonsAndTheEqButtonRememberWhatWasOn)
{
    Counted c;
    auto& p = c.panel;
    EXPECT_EQ (p.eqButton.getButtonText(), "Off");

    // Nothing on and nothing remembered: only the selected point comes on.
    p.pointButtonClicked (3);   // selects 4 and turns it on
    p.pointButtonClicked (3);   // the selected one flips off
    EXPECT_EQ (c.on(), std::vector<bool> (8, false));
    p.toggleAll();
    EXPECT_EQ (c.on(), std::vector<bool> ({ false, false, false, true, false, false, false, false }));
    EXPECT_EQ (p.eqButton.getButtonText(), "On");
    EXPECT_TRUE (p.eqButton.getToggleState());

    // Another point is selected and turned on, never off.
    p.pointButtonClicked (6);
    // Three clicks on index 6 run on, off, on: the first selects it and switches it on, the later
    // two flip the selected point. An odd number therefore leaves it on.
    p.pointButtonClicked (6);
    p.pointButtonClicked (6);
    EXPECT_TRUE (p.points[6].on);
    EXPECT_EQ (p.selected, 6);
    p.pointButtonClicked (1);
    EXPECT_TRUE (p.points[1].on);
    // Points 1, 3 and 6 are on here. The first toggleAll below clears and remembers them, the
    // second must bring back this same set and not just the selected point.
    const auto wasOn = c.on();

    p.toggleAll();
    EXPECT_EQ (c.on(), std::vector<bool> (8, false));
    EXPECT_EQ (p.eqButton.getButtonText(), "Off");
    p.toggleAll();
    EXPECT_EQ (c.on(), wasOn);
    // Equal starts and ends mean that no gesture was left open.
    EXPECT_EQ (c.starts, c.ends);
    EXPECT_EQ (c.changes, c.ends) << "button gestures are one change each";

    // Out-of-range buttons and loading do nothing.
    const int before = c.starts;
    p.pointButtonClicked (8);
    p.pointButtonClicked (-1);
    // Set by hand to stand in for a load in progress, during which control callbacks must not
    // count as edits.
    p.loading = true;
    p.pointButtonClicked (2);
    p.toggleAll();
    p.loading = false;
    EXPECT_EQ (c.starts, before);
}

TEST (EqPanel, KnobsShowLoadedValuesWithinTheirRanges)
{
    Counted c;
    auto points = Panel::defaultPanelPoints();
    // Fields run on, shape, freq, gain, q, slope. The q of 12 lies above the knob's top of 8. The
    // next point breaks the other limits: 5 Hz reads as 20, -30 dB as -12 and q 0.1 as 0.30.
    points[0] = EqPoint { true, 0, 440.0f, 3.0f, 12.0f, 12 };
    points[1] = EqPoint { true, 2, 5.0f, -30.0f, 0.1f, 96 };
    c.panel.setPoints (true, points, true);
    EXPECT_EQ (c.panel.qKnob.getValueText(), "8.00");
    EXPECT_EQ (c.panel.freqKnob.getValueText(), "440 Hz");
    EXPECT_EQ (c.panel.gainKnob.getValueText(), "3.0 dB");
    EXPECT_FLOAT_EQ (c.panel.points[0].q, 12.0f) << "loading leaves the point alone";

    // The next change made while it is selected stores the knob's 8.
    c.panel.slopeBox.setSelectedId (2, juce::sendNotificationSync);   // a user change of the slope
    EXPECT_FLOAT_EQ (c.panel.points[0].q, 8.0f);
    EXPECT_FLOAT_EQ (c.panel.points[0].freq, 440.0f);
    EXPECT_EQ (c.panel.points[0].slope, 24);
    EXPECT_FALSE (c.panel.slopeBox.isEnabled()) << "a bell has no slope";

    c.panel.pointButtonClicked (1);
    EXPECT_EQ (c.panel.freqKnob.getValueText(), "20.0 Hz");
    EXPECT_EQ (c.panel.gainKnob.getValueText(), "-12.0 dB");
    EXPECT_EQ (c.panel.qKnob.getValueText(), "0.30");
    EXPECT_TRUE (c.panel.slopeBox.isEnabled());
    // Entry 3 is the 96 dB slope and entry 2, used above, is 24 dB.
    EXPECT_EQ (c.panel.slopeBox.getSelectedId(), 3);

    // A panel without a target is disabled and its buttons do nothing.
    c.panel.setPoints (false, Panel::defaultPanelPoints(), false);
    EXPECT_FALSE (c.panel.freqKnob.isEnabled());
    const int before = c.starts;
    c.panel.toggleAll();
    EXPECT_EQ (c.starts, before);
}

TEST (EqPanel, DotsAreGrabbedNearTheirCentreAndNotchesStayOnZero)
{
    Counted c;
    auto& p = c.panel;
    const auto area = p.graphArea();
    EXPECT_FLOAT_EQ (area.getHeight(), 156.0f);

    auto points = Panel::defaultPanelPoints();
    points[2] = EqPoint { true, 1, 1000.0f, 9.0f, 0.7f, 12 };   // a notch ignores its gain
    points[3] = EqPoint { true, 0, 1000.0f, 0.0f, 0.7f, 12 };   // same spot as the notch
    points[5] = EqPoint { false, 0, 5000.0f, 6.0f, 0.7f, 12 };
    p.setPoints (true, points, true);

    const auto notch = p.pointPosition (2);
    EXPECT_FLOAT_EQ (notch.y, area.getCentreY()) << "a notch sits on 0 dB";
    EXPECT_EQ (p.pointAt (notch.x, notch.y), 3) << "a tie goes to the higher number";
    EXPECT_EQ (p.pointAt (notch.x + 12.0f, notch.y), 3) << "12 px away still grabs";
    // Both dots share this centre, so half a pixel beyond the 12 px reach there is nothing left to
    // grab and the answer is -1.
    EXPECT_EQ (p.pointAt (notch.x + 12.5f, notch.y), -1);
    const auto hidden = p.pointPosition (5);
    EXPECT_EQ (p.pointAt (hidden.x, hidden.y), -1) << "points that are off cannot be grabbed";

    // Drag the notch: only its frequency moves.
    p.pointButtonClicked (3);   // selects 4, which stays on
    p.pointButtonClicked (3);   // now it goes off and the notch is the one grabbed
    const auto start = p.pointPosition (2);
    // The last argument of mouseAt is where the press began; it stays at start through the whole
    // drag.
    p.mouseDown (UiTest::mouseAt (p, start, start));
    EXPECT_EQ (p.dragIndex, 2);
    EXPECT_EQ (p.selected, 2);
    // Close to the top edge a bell would be pulled to nearly +12 dB. The notch has to keep its
    // stored 9 dB and still be drawn on the zero line.
    const juce::Point<float> to (start.x + 60.0f, area.getY() + 5.0f);
    p.mouseDrag (UiTest::mouseAt (p, to, start));
    EXPECT_GT (p.points[2].freq, 1500.0f);
    EXPECT_FLOAT_EQ (p.points[2].gain, 9.0f);
    EXPECT_FLOAT_EQ (p.pointPosition (2).y, area.getCentreY());
    p.mouseUp (UiTest::mouseAt (p, to, start));
    EXPECT_EQ (p.dragIndex, -1);
    EXPECT_EQ (c.starts, c.ends);

    // A bell follows the pointer in both directions.
    p.movePoint (3, area.getX(), area.getY());
    EXPECT_FLOAT_EQ (p.points[3].freq, 20.0f);
    EXPECT_FLOAT_EQ (p.points[3].gain, 12.0f);
}

TEST (EqPanel, CurveIsGreyWithEveryPointOffAndLightWithOneOn)
{
    Counted c;
    c.panel.resized();
    const auto area = c.panel.graphArea();
    const int zeroY = juce::roundToInt (area.getCentreY());
    // Returns the largest red + green + blue sum in the box, from 0 for black to 765 for white.
    // The right and bottom edges are exclusive.
    const auto brightestIn = [] (const juce::Image& image, juce::Rectangle<int> box)
    {
        int best = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                best = juce::jmax (best, (int) p.getRed() + p.getGreen() + p.getBlue());
            }
        return best;
    };
    const auto graph = area.toNearestInt();
    // The light curve sums to 231 + 233 + 234 = 698, the grey 0x545d63 to 84 + 93 + 99 = 276. The
    // limits of 300, 400 and 500 used below separate the two.
    const int lightSum = 0xe7 + 0xe9 + 0xea;

    // Anti-aliasing spreads the 1.5 px curve over two rows: read both.
    const auto sumOf = [] (juce::uint32 argb) { return (int) ((argb >> 16) & 0xff) + (int) ((argb >> 8) & 0xff) + (int) (argb & 0xff); };
    const std::vector<juce::Point<int>> probes { { graph.getCentreX() + 40, zeroY - 1 }, { graph.getCentreX() + 40, zeroY } };
    const auto off = UiTest::snapshot (c.panel);
    const auto grey = UiTest::pixelsAt (off, probes);
    EXPECT_TRUE (UiTest::near (grey[1], 0xff545d63, 24)) << UiTest::hex (grey[1]);
    EXPECT_LT (brightestIn (off, graph), 400) << "no pixel near the lit curve's brightness";
    EXPECT_LT (juce::jmax (sumOf (grey[0]), sumOf (grey[1])), 300);

    c.panel.pointButtonClicked (0);   // a low cut at 60 Hz: flat and lit over the middle
    const auto lit = UiTest::pixelsAt (UiTest::snapshot (c.panel), probes);
    EXPECT_GT (juce::jmax (sumOf (lit[0]), sumOf (lit[1])), 500) << UiTest::hex (lit[0]) << " " << UiTest::hex (lit[1]);
    // The upper bound rules out anything brighter than the curve's own colour at the probes.
    EXPECT_LT (juce::jmax (sumOf (lit[0]), sumOf (lit[1])), lightSum + 1);

    // A live spectrum fills under it in the darkened accent; a tiny panel paints without trouble.
    c.panel.setSpectrum (std::vector<float> (64, -20.0f), true);
    const auto withSpectrum = UiTest::snapshot (c.panel);
    // Eight pixels above the graph's bottom edge, well below the curve, so only the spectrum's
    // fill decides this colour.
    const auto under = withSpectrum.getPixelAt (graph.getCentreX() + 40, graph.getBottom() - 8);
    EXPECT_TRUE (UiTest::near (under.getARGB(), juce::Colour (0xffff783e).withMultipliedBrightness (0.45f).getARGB(), 6))
        << UiTest::hex (under.getARGB());
    for (auto size : { juce::Point<int> (20, 20), juce::Point<int> (1, 1) })
    {
        // Nothing is compared for these sizes; the test passes if layout and painting get through
        // areas with almost no room.
        c.panel.setSize (size.x, size.y);
        UiTest::snapshot (c.panel);
    }
}
