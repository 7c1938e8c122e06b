#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The desktop's pointer poll (made-up moves for global mouse listeners) runs
// only while a listener wants moves: a text field on screen no longer keeps it
// going, while clicks still reach the text field's own listener and focus
// moves as before.
namespace
{
    bool desktopPolls()
    {
        // The desktop's timer is a private base: the C-style cast reaches it.
        return ((juce::Timer&) juce::Desktop::getInstance()).isTimerRunning();
    }

    struct MoveListener : juce::MouseListener
    {
        int moves = 0;
        void mouseMove (const juce::MouseEvent&) override { ++moves; }
    };

    struct Window : juce::Component
    {
        juce::TextEditor editor;
        juce::TextButton other { "Other" };

        Window()
        {
            addAndMakeVisible (editor);
            addAndMakeVisible (other);
            editor.setBounds (10, 10, 200, 30);
            other.setBounds (10, 60, 200, 30);
            other.setWantsKeyboardFocus (true);
            setSize (240, 110);
        }
    };

    void click (juce::Component& window, juce::Point<float> at)
    {
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto time = juce::Time::currentTimeMillis();
        const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, left,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time + 10);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }

    // A click moves the keyboard focus only inside the window the X server
    // has focused, and the test programs share one display: another test's
    // window can take the focus at any moment. The window is brought to the
    // front before each click, and a click is tried again only when the
    // window had lost the focus by the time it landed.
    bool takeDisplayFocus (juce::Component& window)
    {
        window.toFront (true);
        for (int i = 0; i < 400; ++i)
        {
            if (window.getPeer()->isFocused())
                return true;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        return false;
    }

    template <typename Check>
    void clickInFocusedWindow (juce::Component& window, juce::Point<float> at, Check landed)
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            ASSERT_TRUE (takeDisplayFocus (window));
            click (window, at);
            if (landed() || window.getPeer()->isFocused())
                return;
        }
    }
}

TEST (DesktopPointerPoll, TextFieldsLeaveItStoppedAndStillSeeClicks)
{
    ASSERT_FALSE (desktopPolls()) << "a global listener is left over from another test";
    auto window = std::make_unique<Window>();
    window->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window->setVisible (true);
    window->editor.setClicksOutsideDismissVirtualKeyboard (true);
    ASSERT_TRUE (takeDisplayFocus (*window));
    window->other.grabKeyboardFocus();
    ASSERT_FALSE (window->editor.hasKeyboardFocus (true));
    EXPECT_FALSE (desktopPolls());

    // A click in the field focuses it and its listener sees the click; one
    // outside takes the focus away and the listener sees that too.
    clickInFocusedWindow (*window, { 50.0f, 25.0f }, [&] { return window->editor.hasKeyboardFocus (true); });
    EXPECT_TRUE (window->editor.hasKeyboardFocus (true));
    EXPECT_TRUE (window->editor.isTextInputActive());
    EXPECT_FALSE (desktopPolls());
    clickInFocusedWindow (*window, { 50.0f, 75.0f }, [&] { return window->other.hasKeyboardFocus (false); });
    EXPECT_FALSE (window->editor.hasKeyboardFocus (true));
    EXPECT_FALSE (window->editor.isTextInputActive());
    EXPECT_FALSE (desktopPolls());

    // A listener that wants moves (a menu, a viewport drag, tooltips) starts
    // the poll, and it stops again when that listener leaves.
    MoveListener moves;
    juce::Desktop::getInstance().addGlobalMouseListener (&moves);
    EXPECT_TRUE (desktopPolls());
    juce::Desktop::getInstance().removeGlobalMouseListener (&moves);
    EXPECT_FALSE (desktopPolls());
}
