#pragma once

#include "ui/SharedWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// Presses anywhere in the window: a click outside a text field ends typing
// in it, a click on the window's own background ends the keyboard focus of
// whatever has it (so keys reach the window's hot keys), and a popup press
// on a work-area background opens the menu.
// isBackground tells the work-area backgrounds; showMenu opens the menu.
class DeviceBackgroundClicks : public juce::MouseListener
{
public:
    DeviceBackgroundClicks (juce::Component& window, std::function<bool (const juce::Component*)> isBackground,
                            std::function<void()> showMenu)
        : main (window), isWorkAreaBackground (std::move (isBackground)), showHideMenu (std::move (showMenu))
    {
        main.addMouseListener (this, true);
    }
    ~DeviceBackgroundClicks() override { main.removeMouseListener (this); }

    void mouseDown (const juce::MouseEvent& e) override
    {
        auto* pressed = e.eventComponent;
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
            focused != nullptr && (dynamic_cast<juce::TextEditor*> (focused) != nullptr || pressed == &main)
            && pressed != focused && (pressed == nullptr || ! focused->isParentOf (pressed)))
            juce::Component::unfocusAllComponents();
        if (! e.mods.isPopupMenu() || ! isWorkAreaBackground (pressed))
            return;
        if (juce::Component::getCurrentlyModalComponent() != nullptr)
            return;
        if (juce::Time::getMillisecondCounter() - gridRightClickMillis < 400)
            return;
        showHideMenu();
    }

private:
    juce::Component& main;
    std::function<bool (const juce::Component*)> isWorkAreaBackground;
    std::function<void()> showHideMenu;
};

// The window's focus order, with no first control: when the window's main
// component is given the keyboard focus (a click on its background, or a
// focused control of it hidden), the focus goes on to the window itself, not
// to its first control (a list that a Return would open, the star that a
// Return would work). Tab still walks the controls; the panels inside keep
// their own first controls.
class WindowFocusOrder : public juce::KeyboardFocusTraverser
{
public:
    explicit WindowFocusOrder (const juce::Component& window) : main (window) {}

    juce::Component* getDefaultComponent (juce::Component* parent) override
    {
        return parent == &main ? nullptr : juce::KeyboardFocusTraverser::getDefaultComponent (parent);
    }

private:
    const juce::Component& main;
};
