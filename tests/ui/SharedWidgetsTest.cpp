/*
 * Checks the shared widgets by acting as their user: mouse events, button states and timer
 * callbacks are fed in by hand, and the results are read from fields, callbacks or pixels of
 * pictures drawn in memory. Steps within a test often build on each other, so a knob keeps its
 * value and range from one check to the next. Work that JUCE delivers later, such as timers,
 * triggered clicks and menu results, needs the message loop to run before its effect is checked.
 * Pixel values are ARGB, and 0 means that nothing was painted there.
 */
#include "support/TestLimit.h"
#include "support/UiTestSupport.h"
#include "ui/SharedWidgets.h"

#include <cmath>

using namespace UiTest;

namespace
{
    struct SharedWidgets : Themed {};

    // Presses at y = 300, drags to y, releases.
    void dragKnob (ToolKnob& knob, float y, bool shift = false)
    {
        // All three events carry the same modifiers and the same press point, so the travel is 300
        // - y pixels upward, with Shift held from press to release.
        const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | (shift ? juce::ModifierKeys::shiftModifier : 0));
        knob.mouseDown (mouseAt (knob, { 20, 300 }, { 20, 300 }, 1, mods));
        knob.mouseDrag (mouseAt (knob, { 20, y }, { 20, 300 }, 1, mods));
        knob.mouseUp (mouseAt (knob, { 20, y }, { 20, 300 }, 1, mods));
    }
}

TEST_F (SharedWidgets, ToolKnobDragsSweepTheRange)
{
    ToolKnob knob;
    knob.minimum = -2.0f;
    knob.maximum = 2.0f;
    juce::StringArray events;
    knob.onDragStart = [&] { events.add ("start"); };
    knob.onChange = [&] (float v) { events.add (juce::String (v, 3)); };
    knob.onDragEnd = [&] { events.add ("end"); };

    struct Case { float toY; bool shift; float value; };
    // The knob is not reset between rows, so each drag starts from the value the row before left.
    // With a range of 4, 75 px up from -2 adds 75 / 150 * 4 = 2 and gives 0; the Shift row then
    // goes 300 px up, which at a quarter of the speed adds 300 / 150 * 4 / 4 = 2. Reordering the
    // rows changes the expected values.
    const Case cases[] = {
        { 150, false, 2.0f },   // 150 px up: the whole range
        { 600, false, -2.0f },  // down, limited
        { 225, false, 0.0f },   // 75 px up: half
        { 0, true, 0.0f + 2.0f },
        { 375, true, 1.5f },    // 75 px down with Shift: a quarter as much as without
    };
    for (const auto& c : cases)
    {
        dragKnob (knob, c.toY, c.shift);
        EXPECT_NEAR (knob.value, c.value, 1e-5) << c.toY;
    }
    // Only the first drag's events are compared: one change arrives between start and end, already
    // limited to the maximum and given in the knob's own range, not as a position from 0 to 1.
    EXPECT_EQ (events[0], "start");
    EXPECT_EQ (events[1], "2.000");
    EXPECT_EQ (events[2], "end");

    // 1 px is no drag; 2 px is.
    knob.mouseDown (mouseAt (knob, { 20, 300 }, { 20, 300 }));
    knob.mouseDrag (mouseAt (knob, { 20, 301 }, { 20, 300 }));
    EXPECT_FALSE (knob.dragged);
    knob.mouseDrag (mouseAt (knob, { 20, 302 }, { 20, 300 }));
    EXPECT_TRUE (knob.dragged);
    knob.mouseUp (mouseAt (knob, { 20, 302 }, { 20, 300 }));
    EXPECT_FALSE (knob.dragged);
}

TEST_F (SharedWidgets, ToolKnobDoubleClickSnapsAndIgnoresTheRestOfThePress)
{
    ToolKnob knob;
    knob.maximum = 10.0f;
    knob.interval = 0.5f;
    knob.defaultValue = 3.3f;
    knob.value = 8.0f;
    EXPECT_EQ (knob.valueText(), "8.00");
    // The last argument is the click count. The default passes through the interval too: 3.3 / 0.5
    // = 6.6 rounds to 7 steps, hence 3.5.
    knob.mouseDown (mouseAt (knob, { 20, 300 }, { 20, 300 }, 2));
    EXPECT_FLOAT_EQ (knob.value, 3.5f);
    // 200 px up would take an ordinary drag to the maximum of 10, so an unchanged 3.5 shows that
    // moves are dropped until the release clears doubleClicked.
    knob.mouseDrag (mouseAt (knob, { 20, 100 }, { 20, 300 }, 2));
    EXPECT_FLOAT_EQ (knob.value, 3.5f);
    knob.mouseUp (mouseAt (knob, { 20, 100 }, { 20, 300 }, 2));
    EXPECT_FALSE (knob.doubleClicked);

    knob.value = 0.5f;
    knob.maximum = 1.0f;
    EXPECT_EQ (knob.valueText(), "0.50");
    // Once set, this function replaces the two-decimal text: 0.5 * 100 rounds to 50.
    knob.textFromValue = [] (float v) { return juce::String (juce::roundToInt (v * 100.0f)) + " %"; };
    EXPECT_EQ (knob.valueText(), "50 %");
}

TEST_F (SharedWidgets, ToolKnobRefusesValuesThatAreNotFinite)
{
    ToolKnob knob;
    knob.value = 0.25f;
    int changes = 0;
    knob.onChange = [&] (float) { ++changes; };
    // Comparisons with NaN are false, so limiting to a range does not reliably stop it. The
    // infinities have to be refused as well, not limited to an end of the range, and neither
    // setter may report a change.
    for (float bad : { std::nanf (""), INFINITY, -INFINITY })
    {
        knob.setNormalisedValue (bad);
        knob.setValue (bad);
    }
    EXPECT_FLOAT_EQ (knob.value, 0.25f);
    EXPECT_EQ (changes, 0);
    knob.setNormalisedValue (7.0f); // limited to the range
    EXPECT_FLOAT_EQ (knob.value, 1.0f);
    EXPECT_FLOAT_EQ (knob.getNormalisedValue(), 1.0f);

    // An empty or reversed range reads 0 and never divides by zero.
    knob.maximum = knob.minimum = 0.5f;
    EXPECT_EQ (knob.getNormalisedValue(), 0.0f);
    knob.maximum = 0.0f;
    EXPECT_EQ (knob.getNormalisedValue(), 0.0f);
    // The range is still reversed here (minimum 0.5, maximum 0). The test leaves open which value
    // the drag ends on, as long as it is finite and the knob can still be drawn.
    dragKnob (knob, 100);
    EXPECT_TRUE (std::isfinite (knob.value));
    knob.setSize (40, 60);
    EXPECT_NO_FATAL_FAILURE (snapshot (knob));
}

TEST_F (SharedWidgets, ArcKnobPicture)
{
    const auto knob = [] (ArcKnobState state, float p, int size = 40) {
        return picture (size, size, [&] (juce::Graphics& g) { drawArcKnob (g, state, 0, 0, (float) size, (float) size, p); });
    };
    // At 7 px nothing is painted, neither in the middle nor at the edges. The parentheses make the
    // vector three zeros; braces would make it the two elements 3 and 0.
    EXPECT_EQ (pixelsAt (knob ({}, 0.5f, 7), { { 3, 3 }, { 3, 0 }, { 0, 3 } }), (std::vector<juce::uint32> (3, 0)));

    // Size 40: stroke 3, radius 18, centre (20, 20). Straight up at 12 px from
    // the centre is (20, 8); towards the track start (210 degrees) it is (14, 30).
    ArcKnobState bipolar;
    bipolar.bipolar = true;
    // The first two probes lie on possible pointer positions, the last two on the ring: the middle
    // of pixel (36, 11) is about 18.6 px from the centre, inside the stroke's 16.5 to 19.5.
    const std::vector<juce::Point<int>> probes { { 19, 8 }, { 14, 30 }, { 4, 11 }, { 36, 11 } };
    const auto centred = pixelsAt (knob (bipolar, 0.5f), probes);
    EXPECT_EQ (centred[0], 0xffe7e9eau) << "pointer straight up";
    EXPECT_EQ (centred[1], 0u);
    EXPECT_EQ (centred[2], 0xff3a4046u) << hex (centred[2]) << ": no value arc, only the track";
    EXPECT_EQ (centred[3], 0xff3a4046u) << hex (centred[3]);

    // NaN must still give a defined picture: the pointer falls back to the lowest position instead
    // of vanishing.
    const auto notANumber = pixelsAt (knob ({}, std::nanf ("")), probes);
    EXPECT_EQ (notANumber[0], 0u);
    EXPECT_TRUE (near (notANumber[1], 0xffe7e9ea, 8)) << hex (notANumber[1]) << ": pointer at the track start";

    ArcKnobState off;
    off.active = false;
    off.hot = true;
    // A full value turns the pointer away from the top, so the first probe is empty. With hot set
    // as well, the ring has to show the colour of an inactive knob.
    const auto inactive = pixelsAt (knob (off, 1.0f), probes);
    EXPECT_EQ (inactive[0], 0u);
    EXPECT_EQ (inactive[3], 0xff545d63u) << hex (inactive[3]);
}

TEST_F (SharedWidgets, IconTickBubbleAndLooks)
{
    juce::Component window;
    window.setSize (300, 200);
    IconTick tick ("Sliders", "sliders-horizontal.svg", true);
    tick.setBounds (270, 170, 24, 24);
    window.addAndMakeVisible (tick);
    window.addToDesktop (0);
    window.setVisible (true);

    tick.setState (juce::Button::buttonOver);
    EXPECT_TRUE (tick.isBubblePending());
    EXPECT_EQ (tick.getTimerInterval(), 350);
    // The timer fires through the message loop, so the loop runs in 20 ms slices until the bubble
    // exists or the test's time is used up. In the latter case the assertion below ends the test
    // before the null pointer is used.
    while (tick.getBubble() == nullptr && testlimit::remainingMs() > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_NE (tick.getBubble(), nullptr);
    const auto bubble = tick.getBubble()->getBounds();
    const int n = (int) std::ceil (measureText (juce::Font (13.0f), "Sliders").getWidth()) + 16;
    EXPECT_EQ (bubble.getWidth(), n);
    EXPECT_EQ (bubble.getHeight(), 22);
    // Both limits leave 4 px to the window's edge: 300 - 4 = 296 on the right, and 200 - 22 - 4 =
    // 174 for the top, where 4 px under the tick would have been 198.
    EXPECT_EQ (bubble.getRight(), 296); // kept inside the window
    EXPECT_EQ (bubble.getY(), 174);     // limited near the bottom
    // Both flags start true so that the call has to clear them. The bubble overlaps the tick in
    // this corner (rows 174 to 195 against 170 to 193), so it must let the mouse through.
    bool clicks = true, childClicks = true;
    tick.getBubble()->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);

    // Room below: 4 px under the tick, centred on it.
    tick.setState (juce::Button::buttonNormal);
    EXPECT_EQ (tick.getBubble(), nullptr);
    tick.setBounds (100, 20, 24, 24);
    tick.setState (juce::Button::buttonOver);
    // Calling the callback directly skips the 350 ms wait. The tick ends at 20 + 24 = 44, which
    // puts the bubble at 48, and its middle is at 100 + 12 = 112.
    tick.timerCallback();
    ASSERT_NE (tick.getBubble(), nullptr);
    EXPECT_EQ (tick.getBubble()->getY(), 48);
    EXPECT_EQ (tick.getBubble()->getX(), 112 - n / 2);

    // Pressed before the delay: no bubble.
    tick.setState (juce::Button::buttonNormal);
    tick.setState (juce::Button::buttonOver);
    tick.setState (juce::Button::buttonDown);
    EXPECT_FALSE (tick.isBubblePending());
    EXPECT_EQ (tick.getBubble(), nullptr);
    tick.setState (juce::Button::buttonNormal);
    window.removeFromDesktop();

    // Disabled ticks draw at 0.4 opacity; an unknown icon draws nothing and still toggles.
    IconTick plain ("Grid", "sliders-horizontal.svg", false), unknown ("Nothing", "no-such-icon.svg", false);
    // Returns the highest alpha of all 576 pixels, which measures opacity whatever the icon's
    // shape or colour: 0.4 * 255 = 102 for the disabled tick.
    const auto brightest = [] (juce::Component& c) {
        c.setSize (24, 24);
        const auto image = snapshot (c);
        std::vector<juce::Point<int>> points;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                points.push_back ({ x, y });
        juce::uint32 alpha = 0;
        for (auto px : pixelsAt (image, points))
            alpha = juce::jmax (alpha, px >> 24);
        return alpha;
    };
    EXPECT_EQ (brightest (plain), 255u);
    plain.setEnabled (false);
    EXPECT_NEAR ((int) brightest (plain), 102, 2);
    EXPECT_EQ (brightest (unknown), 0u);
    // triggerClick only posts the click, so the toggle state changes once the message loop has
    // run.
    unknown.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (unknown.getToggleState());
}

TEST_F (SharedWidgets, TickIconsAreRecolouredEmbeddedIcons)
{
    EXPECT_EQ (loadTickIcon ("no-such-icon.svg", juce::Colours::white, false), nullptr);
    EXPECT_EQ (loadTickIcon ("", juce::Colours::white, false), nullptr);
    auto icon = loadTickIcon ("volume-max.svg", juce::Colour (0xffe7e9ea), false);
    ASSERT_NE (icon, nullptr);
    const auto image = picture (48, 48, [&] (juce::Graphics& g) { icon->drawWithin (g, { 0, 0, 48, 48 }, juce::RectanglePlacement::centred, 1.0f); });
    std::vector<juce::Point<int>> points;
    for (int y = 0; y < 48; y += 2)
        for (int x = 0; x < 48; x += 2)
            points.push_back ({ x, y });
    // Only fully opaque pixels are compared, as the icon's smoothed edges are partly transparent.
    // The count makes sure that the loop did compare something.
    int solid = 0;
    for (auto px : pixelsAt (image, points))
        if ((px >> 24) == 255)
        {
            ++solid;
            EXPECT_EQ (px, 0xffe7e9eau) << hex (px);
        }
    EXPECT_GT (solid, 5);
}

TEST_F (SharedWidgets, HandCursorImages)
{
    const auto open = makeHandImage (false), closed = makeHandImage (true);
    EXPECT_EQ (open.getBounds(), juce::Rectangle<int> (0, 0, 48, 48));
    EXPECT_EQ (closed.getBounds(), juce::Rectangle<int> (0, 0, 48, 48));
    // Palm centre white in both; the second finger's tip (y 3.2..) only on the open hand; the outline black.
    const std::vector<juce::Point<int>> probes { { 24, 30 }, { 21, 10 }, { 0, 0 }, { 24, 43 } };
    const auto o = pixelsAt (open, probes), c = pixelsAt (closed, probes);
    EXPECT_EQ (o[0], 0xffffffffu);
    EXPECT_EQ (c[0], 0xffffffffu);
    EXPECT_EQ (o[1], 0xffffffffu);
    EXPECT_EQ (c[1], 0u);
    EXPECT_EQ (o[2], 0u);
    EXPECT_EQ (o[3], 0xff000000u) << hex (o[3]); // the palm's black stroke below its edge

    juce::Component knob;
    {
        KnobHand hand (knob);
        // JUCE cursors are equal when they share one handle, not when their pictures look alike,
        // so makeHandCursor has to give the same shared cursor for the same argument.
        EXPECT_EQ (knob.getMouseCursor(), makeHandCursor (false));
        hand.mouseDown (mouseAt (knob, {}, {}));
        EXPECT_EQ (knob.getMouseCursor(), makeHandCursor (true));
        hand.mouseUp (mouseAt (knob, {}, {}));
        EXPECT_EQ (knob.getMouseCursor(), makeHandCursor (false));
    }
}

TEST_F (SharedWidgets, GridMenuChoiceAfterTheGridIsGoneDoesNothing)
{
    int runs = 0;
    auto grid = std::make_unique<juce::Component>();
    auto handler = gridMenuHandler (*grid, [&] { ++runs; });
    // 0 is what a JUCE menu reports when it is closed without a choice; 1 is the menu's item. The
    // handler outlives the grid below, so it has to notice the deletion before it runs the action.
    handler (0);
    EXPECT_EQ (runs, 0);
    handler (1);
    EXPECT_EQ (runs, 1);
    grid.reset();
    handler (1);
    EXPECT_EQ (runs, 1);

    const auto before = juce::Time::getMillisecondCounter();
    juce::Component other;
    showGridMenu (other, "Clear pattern", [&] { ++runs; });
    EXPECT_GE (gridRightClickMillis, before);
    // Dismissing counts as no choice. The loop then delivers the menu's result while `runs`, which
    // the action holds by reference, still exists.
    juce::PopupMenu::dismissAllActiveMenus();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (runs, 1);
}

TEST_F (SharedWidgets, MeasureTextCountsWhitespace)
{
    const juce::Font font (14.0f);
    const float word = measureText (font, "ab").getWidth();
    EXPECT_GT (measureText (font, "ab  ").getWidth(), word);
    EXPECT_EQ (measureText (font, "").getWidth(), 0.0f);

    LiveTicker ticker;
    int ticks = 0;
    // With no onTick set the tick must pass quietly: calling an empty std::function would throw.
    // Only the second call is counted.
    ticker.timerCallback();
    ticker.onTick = [&] { ++ticks; };
    ticker.timerCallback();
    EXPECT_EQ (ticks, 1);
}

TEST_F (SharedWidgets, TickBoxAndIconButtonPictures)
{
    TickBox box ("4-count");
    box.setSize (120, 24);
    // The box sits at (0, 3); its face shows at (3, 10), the tick crosses (10, 11).
    const std::vector<juce::Point<int>> probes { { 3, 10 }, { 10, 11 }, { 0, 12 } };
    const auto off = pixelsAt (snapshot (box), probes);
    EXPECT_EQ (off[0], 0xff0c0c0cu) << hex (off[0]);
    EXPECT_EQ (off[1], 0xff0c0c0cu);
    box.setToggleState (true, juce::dontSendNotification);
    const auto on = pixelsAt (snapshot (box), probes);
    EXPECT_EQ (on[0], 0xff22282au) << hex (on[0]);
    // The tick's strokes are smoothed, so only a red channel above half is asked for, against 0x0c
    // when off.
    EXPECT_GT ((on[1] >> 16) & 0xff, 0x80u) << hex (on[1]);
    EXPECT_TRUE (near (on[2], 0xff9197a1, 60)) << hex (on[2]); // the outline

    // Narrower than its box: centred, no text.
    box.setSize (14, 24);
    EXPECT_NO_FATAL_FAILURE (snapshot (box));
    box.setSize (0, 0);
    EXPECT_NO_FATAL_FAILURE (snapshot (box));

    // An icon button shows its icon only from 13 px up.
    IconButton button;
    button.setIcons (loadTickIcon ("play.svg", juce::Colours::white, true), nullptr);
    const auto centre = [&] (int size) {
        button.setSize (size, size);
        return pixelAt (snapshot (button), size / 2, size / 2);
    };
    EXPECT_EQ (centre (40), 0xffffffffu);
    // At 12 px the centre is still opaque but dark, so the button's face is drawn and just the
    // icon is left out.
    const auto small = centre (12);
    EXPECT_EQ (small >> 24, 0xffu);
    EXPECT_LT ((small >> 16) & 0xff, 0x40u) << hex (small) << ": the face, no icon";
}
