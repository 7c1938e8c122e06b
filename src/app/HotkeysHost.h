#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the Hotkeys editor reads and changes: the keys of the actions, the
// mouse controls of the wave rows and the window that owns the editor.
// Actions and rows are numbered as Hotkeys numbers them. Message thread only.
class HotkeysHost
{
public:
    virtual ~HotkeysHost() = default;

    // An action's key as the editor shows it, whether it has one, and a new one.
    virtual juce::String hotkeyText (int action) const = 0;
    virtual bool hasHotkey (int action) const = 0;
    virtual void setHotkey (int action, const juce::String& text) = 0;
    virtual void setHotkeyFromKeyPress (int action, const juce::KeyPress& press) = 0;
    // A wave row's mouse control, and a new one.
    virtual juce::String waveBinding (int row) const = 0;
    virtual void setWaveBinding (int row, const juce::String& text) = 0;
    virtual void setWaveBindingFromClick (int row, const juce::MouseEvent& event) = 0;
    virtual void setWaveBindingFromWheel (int row, const juce::MouseEvent& event, float delta) = 0;
    // Every key and control back to its default.
    virtual void resetHotkeys() = 0;
    // The open editor's panel, which the owner repaints when keys change (null: none).
    virtual juce::Component*& openHotkeysPanel() = 0;
    // The window the editor is centred on; closing the editor (posted).
    virtual juce::Component& hotkeysOwner() = 0;
    virtual void closeHotkeys() = 0;
};
