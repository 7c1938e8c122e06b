#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What the tuner and spectrum panels share of their look: the pinned face,
// the dark button colour and the On switch.
namespace AnalysisPanelStyle
{
    inline juce::Font face (float height, bool bold = false)
    {
        return juce::Font ("DejaVu Sans", height, bold ? juce::Font::bold : juce::Font::plain);
    }

    inline void styleButton (juce::TextButton& b)
    {
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
        b.setWantsKeyboardFocus (false);
        b.setMouseClickGrabsKeyboardFocus (false);
    }

    // Shows the switch's state as "On" or "Off" without notifying.
    inline void setOn (juce::TextButton& b, bool on)
    {
        b.setToggleState (on, juce::dontSendNotification);
        b.setButtonText (on ? "On" : "Off");
    }

    // A click flips the switch, shows its new state and hands it to onToggle.
    inline void makeOnSwitch (juce::TextButton& b, const std::function<void (bool)>& onToggle)
    {
        styleButton (b);
        b.setClickingTogglesState (true);
        setOn (b, true);
        b.onClick = [&b, &onToggle]
        {
            const bool on = b.getToggleState();
            b.setButtonText (on ? "On" : "Off");
            if (onToggle)
                onToggle (on);
        };
    }
}
