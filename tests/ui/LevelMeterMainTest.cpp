/*
 * Drives the level meter and the work bar inside a whole MainComponent and checks where they
 * stand, what they say and what is saved. Tests that need the pointer use Shown, whose events
 * enter through the window's peer and reach the widgets by position, as real ones do; the others
 * build the support header's Window. Results are read back from the widgets, the status line and
 * the session file on disk.
 */
#include "app/MainComponent.h"
#include "ui/LayoutTestSupport.h"
#include "ui/LevelMeter.h"
#include "ui/WorkBar.h"

using namespace LayoutTest;

namespace
{
    // The main component in a real window, so that mouse events go through
    // its peer as the pointer gives them.
    struct Shown
    {
        // A session passed in is written before the MainComponent is created, so the component
        // starts with it on disk. The default void value is no object and writes nothing.
        explicit Shown (juce::var session = {})
        {
            if (session.isObject())
                SettingsStore::saveSession (session);
            window.setUsingNativeTitleBar (true);
            main = new MainComponent();
            // The window takes ownership, so main stays a plain pointer that must not be deleted
            // here. The false keeps the window from resizing itself to the content.
            window.setContentOwned (main, false);
            window.setSize (1280, 800);
            window.setVisible (true);
            main->resized();
        }
        ~Shown()
        {
            // Deletes main while the data folder still exists, since members go only after this
            // body. The short run of the message loop then delivers what was still queued.
            window.clearContentComponent();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        // With a native title bar the content starts at the window's origin, so a point in main's
        // coordinates can go to the peer unchanged.
        juce::Point<float> at (juce::Component& c, juce::Point<int> local) const
        {
            return main->getLocalPoint (&c, local).toFloat();
        }
        void mouse (juce::Point<float> p, juce::ModifierKeys mods = {})
        {
            // Each event is stamped 10 ms after the one before, so two click() calls press 30 ms
            // apart and count as a double-click.
            main->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                               juce::MouseInputSource::defaultPressure,
                                               juce::MouseInputSource::defaultOrientation, time += 10);
        }
        // Keyboard modifiers reach the events through the global state, as
        // the window system sets it.
        void click (juce::Point<float> p, juce::ModifierKeys button)
        {
            // Only the keyboard part goes into the global state; the button itself arrives with
            // the press below. The state is cleared at the end so that Control does not leak into
            // the next click.
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys (button.getRawFlags() & ~juce::ModifierKeys::allMouseButtonModifiers);
            // Moves there with no button down first, so the press lands on the component already
            // under the pointer.
            mouse (p);
            mouse (p, button);
            mouse (p);
            juce::ModifierKeys::currentModifiers = {};
        }
        juce::String jq (const juce::String& filter) const
        {
            // A key missing from the file prints as "null", which tells a setting never written
            // from one saved as "false".
            return TestTools::run ({ "jq", "-r", filter, (data / "session.json").getFullPathName() }).trim();
        }

        // Declared before the window so that it is created first and destroyed last.
        TempFolder data { true };
        juce::DocumentWindow window { "meter", juce::Colours::black, juce::DocumentWindow::allButtons, true };
        MainComponent* main = nullptr;
        juce::int64 time = juce::Time::currentTimeMillis();
    };

    using M = juce::ModifierKeys;
}

// Under the list by default; a right-click (or Control-click) stands it
// right of the list and back, a double-click hides it; each is saved and
// announced, and clicking never takes the keyboard focus.
TEST (LevelMeterMain, PlacesAndSwitches)
{
    Shown shown;
    auto& main = *shown.main;
    auto& meter = *main.levelMeter;
    ASSERT_TRUE (meter.isVisible());
    EXPECT_EQ (meter.getParentComponent(), &main.workContent);
    EXPECT_EQ (meter.getHeight(), 24);
    EXPECT_EQ (meter.getWidth(), 400);
    EXPECT_GE (meter.getY(), main.clipTable.getBottom());
    EXPECT_EQ (meter.getRight(), main.workContent.getWidth());

    main.cropStartField.grabKeyboardFocus();
    const bool focused = main.cropStartField.hasKeyboardFocus (true);

    // The expected vertical and hidden values are the text jq prints, not booleans.
    struct Step { M button; int clicks; const char* vertical; const char* hidden; const char* status; };
    const Step steps[] {
        { M (M::rightButtonModifier), 1, "true", "null", "Level meter on the right, under the wave." },
        { M (M::leftButtonModifier | M::ctrlModifier), 1, "false", "null", "Level meter under the list." },
        { M (M::rightButtonModifier), 1, "true", "null", "Level meter on the right, under the wave." },
        { M (M::leftButtonModifier), 2, "true", "true", "Level meter hidden. Double-click or right-click the status line to show it." },
    };
    // Each step starts from the state the last one left. The fourth hides a standing meter, so its
    // vertical setting must stay "true".
    for (auto& s : steps)
    {
        SCOPED_TRACE (s.status);
        // Worked out anew in each step because the meter has moved since the last one.
        const auto p = shown.at (meter, meter.getLocalBounds().getCentre());
        for (int i = 0; i < s.clicks; ++i)
            shown.click (p, s.button);
        EXPECT_EQ (shown.jq (".meterVertical"), s.vertical);
        EXPECT_EQ (shown.jq (".meterHidden"), s.hidden);
        EXPECT_EQ (main.getLastStatusText(), s.status);
        // A click outside a text field ends typing in it.
        EXPECT_FALSE (main.cropStartField.hasKeyboardFocus (true));
        if (juce::String (s.hidden) == "true")
        {
            EXPECT_FALSE (meter.isVisible());
        }
        else if (juce::String (s.vertical) == "true")
        {
            EXPECT_TRUE (meter.isVisible());
            EXPECT_GE (meter.getX(), main.clipTable.getRight());
            EXPECT_EQ (meter.getY(), main.clipTable.getY());
            EXPECT_LT (meter.getWidth(), meter.getHeight());
            // The smallest size at which it still draws: the widget's own test expects no blocks
            // at 47 by 80.
            EXPECT_GE (meter.getWidth(), 48);
            EXPECT_GE (meter.getHeight(), 80);
        }
        else
        {
            EXPECT_EQ (meter.getWidth(), 400);
            EXPECT_GE (meter.getY(), main.clipTable.getBottom());
        }
    }

    // Showing it from code must bring it back standing, as hiding left the vertical setting alone.
    main.setMeterHidden (false);
    EXPECT_EQ (main.getLastStatusText(), "Level meter on the right, under the wave.");
    EXPECT_TRUE (meter.isVisible());
}

// Saved places come back without rewriting the settings; junk reads as off.
TEST (LevelMeterMain, RestoresItsPlace)
{
    struct Case { juce::var vertical, hidden; bool standing, visible; };
    // The last case holds strings where booleans belong: both read as off, which gives a visible
    // meter lying down.
    const Case cases[] { { true, false, true, true }, { false, true, false, false }, { "abc", "yes", false, true } };
    for (auto& c : cases)
    {
        Window window (sessionOf ({ { "meterVertical", c.vertical }, { "meterHidden", c.hidden } }));
        const auto before = window.hash();
        auto& meter = *window.main->levelMeter;
        EXPECT_EQ (meter.isVisible(), c.visible);
        // A hidden meter's shape is not compared, so "standing" has no effect in the second case.
        if (c.visible)
            EXPECT_EQ (meter.getWidth() < meter.getHeight(), c.standing);
        EXPECT_EQ (window.hash(), before);
    }
}

// Hover hints: the meter's own, and the work bar's "Working." or its text.
TEST (LevelMeterMain, HoverHints)
{
    Shown shown (sessionOf ({ { "tooltipsOn", true } }));
    auto& main = *shown.main;
    shown.mouse (shown.at (*main.levelMeter, { 20, 10 }));
    EXPECT_TRUE (main.getStatusLineText().startsWith ("Peak level in dBFS. 0 is full scale"));
    EXPECT_TRUE (main.getStatusLineText().endsWith ("Right-click again puts it back. Double-click hides it."));

    auto& bar = *main.workBar;
    // The bar starts hidden and gets no hover events until it is shown, so the test places it by
    // hand.
    bar.setBounds (600, 12, 120, 8);
    bar.setVisible (true);
    shown.mouse (shown.at (bar, { 60, 4 }));
    EXPECT_EQ (main.getStatusLineText(), "Working.");
    // Leaving the bar must drop the hint. The next move then enters it afresh and picks up the
    // label's new text, with a full stop added.
    shown.mouse ({ 5, 400 });
    EXPECT_FALSE (main.isHintShowing());
    main.workLabel.setText ("Saving 2 clips", juce::dontSendNotification);
    shown.mouse (shown.at (bar, { 60, 4 }));
    EXPECT_EQ (main.getStatusLineText(), "Saving 2 clips.");
}

// The meter shows the engine's output; the work labels are set up hidden.
TEST (LevelMeterMain, ReadsTheEngineAndSetsUpTheWorkLabels)
{
    Window window;
    auto& main = *window.main;
    main.engine.pushOutputPeak (0.5f);
    // Called directly instead of waiting for the timer. A peak of 0.5 is 20 x log10 (0.5) = -6.02
    // dB.
    main.levelMeter->timerCallback();
    EXPECT_EQ (main.levelMeter->getText(), "-6.0 dBFS");
    EXPECT_FALSE (main.levelMeter->getMouseClickGrabsKeyboardFocus());
    // Every callback the widgets offer is wired.
    EXPECT_TRUE (main.levelMeter->onDoubleClick && main.levelMeter->onRightClick && main.workBar->onHover);
    EXPECT_TRUE (main.updateButton.onClick);
    EXPECT_FALSE (main.workBar->isVisible());
    EXPECT_FALSE (main.workLabel.isVisible());
    EXPECT_FALSE (main.workSideLabel.isVisible());
    // Both start as true, so the false expected below can only come from the label.
    bool clicks = true, childClicks = true;
    main.workLabel.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_EQ (main.workLabel.findColour (juce::Label::textColourId).getARGB(), 0xff9197a1);
    EXPECT_EQ (main.workSideLabel.findColour (juce::Label::textColourId).getARGB(), 0xffe7e9ea);
    EXPECT_EQ (main.workSideLabel.getFont().getHeight(), 13.5f);
}
