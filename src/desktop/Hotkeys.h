#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>

// The key model of the program's hot keys: fifteen actions, each bound to
// one key with optional Command, Shift and Alt. A binding is written as
// lower-case words joined by "+" ("command+shift+z", "alt+left", "f12");
// an empty text means the action has no key. The wave strip's mouse
// controls are written the same way with a button or wheel direction
// ("command+wheelup", "middle"). Command is the Ctrl key on this system:
// labels say "Ctrl".
namespace Hotkeys
{
    enum Action
    {
        play, undo, redo, rename, copy, cut, paste, duplicate, pen, find, back, forward, tap, screenshot, effectsOff
    };
    constexpr int count = 15;
    // The least wheel step that sets a wheel binding in the editor: under
    // one X11 notch (50/256). Matching a binding needs only 0.01.
    constexpr float wheelCaptureThreshold = 0.15f;

    struct Combo
    {
        bool command = false, shift = false, alt = false;
        juce::String key;   // a name of the key vocabulary; empty: none
        int button = 0;     // mouse: 0 none, 1 left, 2 right, 3 middle
        int wheel = 0;      // mouse: 0 none, 1 wheel up, 2 wheel down
    };

    // The id under which "hotkeys" stores an action, and its default text;
    // empty outside 0..14.
    juce::String actionId (int action);
    juce::String defaultText (int action);
    // The editor's row label and group heading; empty outside 0..14.
    juce::String hotkeyLabel (int action);
    juce::String hotkeyGroup (int action);
    std::array<juce::String, count> defaults();

    // The binding in a text, or the fallback when the text is not a valid
    // binding (one key of the vocabulary, any of the three modifiers).
    Combo parse (const juce::String& text, const Combo& fallback = {});
    juce::String text (const Combo& combo);
    // The display form: "Ctrl + Shift + Z", "Alt + Left", "F12", "Space".
    // A text that does not parse comes back unchanged.
    juce::String label (const juce::String& text);
    // A mouse binding: modifiers, then a button or a wheel direction (a
    // wheel wins over a button); the fallback for any other word, an empty
    // piece, "option", or neither button nor wheel.
    Combo parseMouseCombo (const juce::String& text, const Combo& fallback = {});
    juce::String mouseComboText (const Combo& combo);
    // "Ctrl + scroll up", "middle click"; unreadable text comes back unchanged.
    juce::String mouseComboLabel (const juce::String& text);
    // The wave rows: "Zoom in", "Zoom out", "Move the view" and their
    // defaults; the row is limited to 0..2.
    juce::String waveRowLabel (int row);
    juce::String waveRowDefault (int row);
    // The vocabulary name of a key code; empty for a key that cannot be used.
    juce::String keyNameForCode (int keyCode);
    // Whether a key press is the binding: the same key, and Command, Shift
    // and Alt exactly as bound.
    bool pressMatches (const juce::String& text, const juce::KeyPress& press);
    // A binding with Command or Alt, or a function key, works while a text
    // field has the keyboard focus.
    bool worksWhileTyping (const juce::String& text);
    // Whether the binding's key is held down now (modifiers not looked at).
    bool isDown (const juce::String& text);
    // The fifteen texts of a stored "hotkeys" object over the defaults: a
    // listed id takes its text (empty or unreadable: no key), a missing one
    // keeps its default; anything but an object gives the defaults.
    std::array<juce::String, count> fromSetting (const juce::var& stored);
}
