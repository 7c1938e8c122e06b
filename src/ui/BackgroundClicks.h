#pragma once

#include "app/MainComponent.h"
#include "ui/SharedWidgets.h"

// Presses anywhere in the window: a click outside a text field ends typing
// in it, and a popup press on a work-area background opens the menu.
class MainComponent::DeviceBackgroundClicks : public juce::MouseListener
{
public:
    explicit DeviceBackgroundClicks (MainComponent& owner) : main (owner) { main.addMouseListener (this, true); }
    ~DeviceBackgroundClicks() override { main.removeMouseListener (this); }

    void mouseDown (const juce::MouseEvent& e) override
    {
        auto* pressed = e.eventComponent;
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
            dynamic_cast<juce::TextEditor*> (focused) != nullptr && pressed != focused
            && (pressed == nullptr || ! focused->isParentOf (pressed)))
            juce::Component::unfocusAllComponents();
        if (! e.mods.isPopupMenu() || ! main.isWorkAreaBackground (pressed))
            return;
        if (juce::Component::getCurrentlyModalComponent() != nullptr)
            return;
        if (juce::Time::getMillisecondCounter() - gridRightClickMillis < 400)
            return;
        main.showHideMenu();
    }

private:
    MainComponent& main;
};
