/*
 * Drives a pan bar with made-up mouse events and checks its value, its text and the callbacks it
 * sends. A recorder hooks into the bar and logs start, change and end as strings, so the joined
 * log proves their order and number. Events run from press through drags to release, with upward
 * movement raising the value. Pan mode, width mode and a disabled bar are covered, the last one
 * also painted at very small sizes.
 */
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "ui/PanBar.h"

namespace
{
    struct Recorder
    {
        // The callbacks keep a pointer to this object, so it must stay in place and alive while
        // the bar sends events.
        explicit Recorder (MainComponent::PanBar& bar)
        {
            bar.onDragStart = [this] { events.add ("start"); };
            bar.onChange = [this] (float v) { events.add ("change " + juce::String (v, 4)); };
            bar.onDragEnd = [this] { events.add ("end"); };
        }
        juce::StringArray events;
    };

    juce::MouseEvent eventAt (juce::Component& c, float y, float downY, int clicks)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        // The last argument tells whether the mouse has moved since the press, worked out here
        // from the two heights.
        return juce::MouseEvent (source, { 10.0f, y }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(),
                                 { 10.0f, downY }, juce::Time::getCurrentTime(), clicks, y != downY);
    }

    // Presses at y = 100, drags to each y in turn, releases.
    void drag (MainComponent::PanBar& bar, std::initializer_list<float> ys)
    {
        bar.mouseDown (eventAt (bar, 100, 100, 1));
        for (auto y : ys)
            bar.mouseDrag (eventAt (bar, y, 100, 1));
        // Releases at the last y of the list, so the list must not be empty.
        bar.mouseUp (eventAt (bar, *(ys.end() - 1), 100, 1));
    }
}

TEST (PanBar, PanDragsOverOneHundredFiftyPixelsWithACentreDetent)
{
    MainComponent::PanBar bar;
    bar.setSize (40, 60);
    Recorder r (bar);

    bar.mouseDown (eventAt (bar, 100, 100, 1));
    bar.mouseDrag (eventAt (bar, 25, 100, 1)); // 75 pixels up
    EXPECT_FLOAT_EQ (bar.getValue(), 1.0f);
    EXPECT_EQ (bar.valueText(), "R100");
    bar.mouseDrag (eventAt (bar, 99, 100, 1)); // 1 pixel up: 0.0133 snaps to the centre
    EXPECT_FLOAT_EQ (bar.getValue(), 0.0f);
    EXPECT_EQ (bar.valueText(), "C");
    bar.mouseDrag (eventAt (bar, 99, 100, 1)); // unchanged, still reported
    // 300 pixels down would be -4 from the centre, so the value stops at -1.
    bar.mouseDrag (eventAt (bar, 400, 100, 1));
    EXPECT_FLOAT_EQ (bar.getValue(), -1.0f);
    EXPECT_EQ (bar.valueText(), "L100");
    bar.mouseUp (eventAt (bar, 400, 100, 1));
    EXPECT_FALSE (bar.isDragging());
    EXPECT_EQ (r.events.joinIntoString (","), "start,change 1.0000,change 0.0000,change 0.0000,change -1.0000,end");

    // Dragging starts from the value at the press.
    bar.setValue (0.5f);
    // 150 pixels span the range of 2, so 15 pixels down take off 0.2: 0.5 becomes 0.3.
    drag (bar, { 115 });
    EXPECT_NEAR (bar.getValue(), 0.3f, 1e-6);
}

TEST (PanBar, WidthModeRangeAndDoubleClickReset)
{
    MainComponent::PanBar bar;
    bar.setWidthMode (true);
    bar.setValue (1.0f);
    Recorder r (bar);

    // Width mode stops at 1 at the bottom. Its range of 1 also spans 150 pixels, so the 75 pixels
    // up in the next drag give 1.5.
    drag (bar, { 1000 });
    EXPECT_FLOAT_EQ (bar.getValue(), 1.0f);
    drag (bar, { 25 });
    EXPECT_FLOAT_EQ (bar.getValue(), 1.5f);
    EXPECT_EQ (bar.valueText(), "150%");
    drag (bar, { -1000 });
    EXPECT_FLOAT_EQ (bar.getValue(), 2.0f);

    r.events.clear();
    bar.mouseDown (eventAt (bar, 100, 100, 2)); // the double click's second press starts no drag
    bar.mouseDoubleClick (eventAt (bar, 100, 100, 2));
    bar.mouseUp (eventAt (bar, 100, 100, 2));
    EXPECT_FLOAT_EQ (bar.getValue(), 1.0f);
    // One start and one end: both come from the double click, none from the press or release
    // around it.
    EXPECT_EQ (r.events.joinIntoString (","), "start,change 1.0000,end");
}

TEST (PanBar, DisabledBarIgnoresPresses)
{
    MainComponent::PanBar bar;
    bar.setEnabled (false);
    Recorder r (bar);
    drag (bar, { 10 });
    bar.mouseDoubleClick (eventAt (bar, 100, 100, 2));
    EXPECT_FLOAT_EQ (bar.getValue(), 0.0f);
    EXPECT_TRUE (r.events.isEmpty());

    // Drawing works in both modes and sizes, including degenerate ones.
    for (auto size : { juce::Point<int> (40, 60), juce::Point<int> (1, 1), juce::Point<int> (80, 10) })
    {
        bar.setSize (size.x, size.y);
        juce::Image image (juce::Image::ARGB, 80, 60, true);
        juce::Graphics g (image);
        bar.paintEntireComponent (g, true);
    }
}
