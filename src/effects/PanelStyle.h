#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <cmath>

// Looks shared by the effect device panels. Message thread only.
namespace PanelStyle
{
    // The pinned face of panel texts, so pictures stay the same everywhere.
    inline juce::Font font (float height)
    {
        return juce::Font ("DejaVu Sans", height, juce::Font::plain);
    }

    // The tooltip of every effect panel's target chip.
    inline const char* const chipTip = "Choose Drums, Seq, Synth, Piano, Sampler, Looper, Vocoder, or a clip. Drop a clip "
                                       "to give it its own settings. Switching back keeps what you set.";

    // The Tuner accent (voice 1 of the harmony grid).
    // wire: Accents::Slot Tuner once the accent table exists.
    inline juce::Colour tunerAccent() { return juce::Colour (0xffff783e); }

    // The toggle colours of the effect panels' text buttons; the button never
    // takes keyboard focus and toggles on click only when asked.
    inline void styleToggle (juce::Button& b, bool clickToggles)
    {
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
        b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff22282a));
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9197a1));
        b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
        b.setClickingTogglesState (clickToggles);
        b.setWantsKeyboardFocus (false);
        b.setMouseClickGrabsKeyboardFocus (false);
    }

    // A label of the given height in the bright or the dim text colour: left,
    // centred, never squeezed, no clicks.
    inline void styleLabel (juce::Label& label, bool bright, float height)
    {
        label.setFont (juce::Font (height));
        label.setColour (juce::Label::textColourId, juce::Colour (bright ? 0xffe7e9ea : 0xff9197a1));
        label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setMinimumHorizontalScale (1.0f);
        label.setInterceptsMouseClicks (false, false);
    }

    // A button that switches one unit of a device (an FX block, a Dynamics
    // unit): the look draws a lamp on it, green while the unit is on, so
    // every unit's state shows at a glance whichever one is in view.
    inline void markUnit (juce::Button& b) { b.getProperties().set ("unitMark", true); }

    // The dark chooser of the tool panels; it never takes keyboard focus.
    inline void styleChooser (juce::ComboBox& box)
    {
        box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff0c0c0c));
        box.setColour (juce::ComboBox::textColourId, juce::Colour (0xffe7e9ea));
        box.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff6e7681));
        box.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff9197a1));
        box.setWantsKeyboardFocus (false);
        box.setMouseClickGrabsKeyboardFocus (false);
    }

    // A press that opens a menu: the right button, or the left with control
    // held (the system counts only the right button as a menu click).
    inline bool isMenuClick (const juce::MouseEvent& e)
    {
        return e.mods.isPopupMenu() || (e.mods.isCtrlDown() && e.mods.isLeftButtonDown());
    }

    // Rounds halves away from zero.
    inline long nearest (double v) { return std::isfinite (v) ? std::lround (v) : 0L; }

    inline juce::String percent (float v)
    {
        return juce::String (nearest (100.0 * juce::jlimit (0.0f, 1.0f, v))) + "%";
    }
}
