// The wheel over the main window: the work area, the modular canvas and
// the places that keep the wheel to themselves.

#include "LayoutTestSupport.h"

namespace
{
    using M = juce::ModifierKeys;

    juce::MouseWheelDetails wheelOf (float dy, float dx = 0.0f)
    {
        juce::MouseWheelDetails w {};
        w.deltaX = dx;
        w.deltaY = dy;
        return w;
    }

    // A wheel event on a component, each with its own time.
    void spin (MainComponent& main, juce::Component& over, float dy, float dx = 0.0f, M mods = {})
    {
        static juce::int64 tick = 0;
        const auto when = juce::Time (juce::Time::currentTimeMillis() + ++tick);
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { 4.0f, 4.0f }, mods, 1.0f, 0.0f,
                                  0.0f, 0.0f, 0.0f, &over, &over, when, { 4.0f, 4.0f }, when, 0, false);
        main.mouseWheelMove (e, wheelOf (dy, dx));
    }

    struct WheelWindow : ::testing::Test
    {
        LayoutTest::Window window { LayoutTest::sessionOf ({ { "browserHidden", true } }) };
        MainComponent& main = *window.main;

        void SetUp() override
        {
            window.open (MainComponent::sectionDrums);
            window.open (MainComponent::sectionSampler);
            ASSERT_TRUE (main.workVBar.isVisible());
            main.workContent.addAndMakeVisible (inside);
            inside.setBounds (0, 0, 40, 40);
            main.workViewport.setViewPosition (0, 200);
            main.syncWorkVerticalBar();
            ASSERT_EQ ((int) main.workVBar.getCurrentRangeStart(), 200);
        }

        int viewY() const { return main.workViewport.getViewPositionY(); }
        juce::Component inside;   // a part of the work area
        void TearDown() override { main.workContent.removeChildComponent (&inside); }
    };
}

TEST_F (WheelWindow, TheWorkAreaScrollsFromInsideItAndTheBarFollows)
{
    struct Case { float dy, dx; int moved; } cases[] {
        { -0.001f, 0.0f, 1 },     // a tiny step still moves one pixel
        { 0.001f, 0.0f, -1 },
        { -0.5f, 0.0f, 112 },     // 224 px per wheel unit
        { 0.0f, 0.0f, 0 },        // no vertical step: nothing
    };
    for (const auto& c : cases)
    {
        const int before = viewY();
        spin (main, inside, c.dy, c.dx);
        EXPECT_EQ (viewY() - before, c.moved) << c.dy;
        EXPECT_EQ ((int) main.workVBar.getCurrentRangeStart(), viewY()) << c.dy;
    }

    // Dragging the work area's bar moves the view to x = 0 and y = the bar.
    main.workVBar.setCurrentRangeStart (40.0, juce::sendNotificationSync);
    EXPECT_EQ (main.workViewport.getViewPosition(), juce::Point<int> (0, 40));

    // Nothing outside the work area or over the places that scroll themselves.
    const int before = viewY();
    juce::ComboBox box;
    juce::TextEditor field;
    for (auto* c : { (juce::Component*) &box, (juce::Component*) &field })
    {
        main.workContent.addAndMakeVisible (*c);
        c->setBounds (0, 0, 120, 24);
        ASSERT_GT (c->getNumChildComponents(), 0);
        spin (main, *c->getChildComponent (0), -0.5f);
        main.workContent.removeChildComponent (c);
    }
    spin (main, main.workViewport, -0.5f);
    main.browserHidden = false;
    spin (main, main, -0.5f);                        // the browser shows: its own area does nothing
    main.browserHidden = true;
    spin (main, inside, -0.5f, 0.0f, M (M::shiftModifier));   // no horizontal bar: vertical
    EXPECT_EQ (viewY(), before + 112);
}

TEST_F (WheelWindow, ATableThatScrollsKeepsTheWheel)
{
    for (int i = 0; i < 60; ++i)
    {
        Clip c;
        c.id = "c" + juce::String (i);
        c.name = c.id;
        main.clips.push_back (c);
    }
    main.clipTable.updateContent();
    main.clipTable.setSize (main.clipTable.getWidth(), 200);
    ASSERT_TRUE (main.clipTable.getViewport()->canScrollVertically());
    const int before = viewY();
    spin (main, main.clipTable, -0.5f);
    spin (main, *main.clipTable.getViewport()->getViewedComponent(), -0.5f);
    EXPECT_EQ (viewY(), before);
}

TEST_F (WheelWindow, SidewaysStepsScrollOnlyWithTheHorizontalBar)
{
    main.workHBar.setVisible (true);
    main.workContent.setSize (main.workViewport.getWidth() + 600, main.workContent.getHeight());
    main.workViewport.setViewPosition (300, viewY());
    spin (main, inside, 0.0f, 0.001f);               // 0.224 px: nothing
    EXPECT_EQ (main.workViewport.getViewPositionX(), 300);
    spin (main, inside, 0.0f, 0.5f);                 // wider than tall: sideways
    EXPECT_EQ (main.workViewport.getViewPositionX(), 188);
    spin (main, inside, -0.25f, 0.0f, M (M::shiftModifier));   // Shift turns a vertical step sideways
    EXPECT_EQ (main.workViewport.getViewPositionX(), 244);
    EXPECT_EQ ((int) main.workHBar.getCurrentRangeStart(), 244);
}

TEST (WheelModular, TheCanvasScrollsUnlessCtrlIsHeld)
{
    LayoutTest::Window window { {}, 1280, 520 };
    auto& main = *window.main;
    for (int s : { MainComponent::sectionDrums, MainComponent::sectionSampler, MainComponent::sectionSeq,
                   MainComponent::sectionRoll })
        window.open (s);
    main.setModularMode (true);
    main.resized();
    ASSERT_TRUE (main.zoneScrollBar.isVisible());
    auto& inside = main.clipTable.getHeader();
    const int start = main.modularScroll;
    spin (main, inside, -0.25f);
    EXPECT_EQ (main.modularScroll, start + 56);
    spin (main, inside, -0.25f, 0.0f, M (M::ctrlModifier));
    EXPECT_EQ (main.modularScroll, start + 56);
    main.zoneScrollBar.setCurrentRangeStart (10.0, juce::sendNotificationSync);
    EXPECT_EQ (main.modularScroll, 10);
}
