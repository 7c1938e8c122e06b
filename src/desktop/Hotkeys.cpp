/*
 * Turns binding texts into Combo values and back, and compares them with key presses and held
 * keys. parse and parseMouseCombo trim, lower-case and split a text at "+"; text and
 * mouseComboText write the result back in one fixed word order, and the label functions make the
 * display form. A failed parse gives the fallback, whose default has no key, button or wheel, so
 * callers here detect failure by testing for those. The tables are constant and the functions keep
 * no state of their own, so they need no order of calls.
 */
#include "desktop/Hotkeys.h"

namespace Hotkeys
{
namespace
{
    struct ActionRow
    {
        const char* id;
        // defaults() hands this text out without parsing it, so it has to be written the way
        // text() writes a binding: "command+shift+z", not "Shift+Ctrl+Z".
        const char* defaultKey;
        const char* label;
        const char* group;
    };
    // Read by the Action value as index, so the rows must keep the enum's order. The id is also
    // the property name fromSetting looks up: after changing one, a binding stored under the old
    // id is no longer found.
    const ActionRow actions[count] {
        { "play", "space", "Play or pause", "Playback" },
        { "undo", "command+z", "Undo", "Editing" },
        { "redo", "command+shift+z", "Redo", "Editing" },
        { "rename", "command+r", "Rename the clip", "Editing" },
        { "copy", "command+c", "Copy notes or steps", "Editing" },
        { "cut", "command+x", "Cut notes or steps", "Editing" },
        { "paste", "command+v", "Paste notes or steps", "Editing" },
        { "duplicate", "command+d", "Duplicate", "Editing" },
        { "pen", "b", "Pen on or off", "Piano roll and Seq" },
        { "find", "command+f", "Find on the page", "Browser" },
        { "back", "alt+left", "Page back", "Browser" },
        { "forward", "alt+right", "Page forward", "Browser" },
        { "tap", "", "Tap tempo (with Tap lit)", "Tempo" },
        { "screenshot", "f12", "Screenshot", "App" },
        { "effectsOff", "", "All effects off", "App" },
    };

    // Column 0 is the label and column 1 the default, written as mouseComboText would write it.
    const char* const waveRows[3][2] {
        { "Zoom in", "command+wheelup" }, { "Zoom out", "command+wheeldown" }, { "Move the view", "middle" },
    };

    // "Ctrl", "Shift", "Alt" for the set flags, in that order.
    juce::StringArray modifierLabels (const Combo& combo)
    {
        juce::StringArray words;
        if (combo.command) words.add ("Ctrl");
        if (combo.shift)   words.add ("Shift");
        if (combo.alt)     words.add ("Alt");
        return words;
    }

    // name is what a binding holds, in lower case because parse lowers its text first; code is
    // what JUCE reports; shown is what label prints, so "pageup" appears as "Page Up".
    struct NamedKey
    {
        const char* name;
        int code;
        const char* shown;
    };
    const NamedKey namedKeys[] {
        { "space", juce::KeyPress::spaceKey, "Space" },       { "tab", juce::KeyPress::tabKey, "Tab" },
        { "delete", juce::KeyPress::deleteKey, "Delete" },    { "backspace", juce::KeyPress::backspaceKey, "Backspace" },
        { "left", juce::KeyPress::leftKey, "Left" },          { "right", juce::KeyPress::rightKey, "Right" },
        { "up", juce::KeyPress::upKey, "Up" },                { "down", juce::KeyPress::downKey, "Down" },
        { "enter", juce::KeyPress::returnKey, "Enter" },      { "home", juce::KeyPress::homeKey, "Home" },
        { "end", juce::KeyPress::endKey, "End" },             { "pageup", juce::KeyPress::pageUpKey, "Page Up" },
        { "pagedown", juce::KeyPress::pageDownKey, "Page Down" },
    };

    // Position i holds the code of F(i + 1): "f12" has number 12 and its code is at index 11.
    const int functionKeys[16] {
        juce::KeyPress::F1Key,  juce::KeyPress::F2Key,  juce::KeyPress::F3Key,  juce::KeyPress::F4Key,
        juce::KeyPress::F5Key,  juce::KeyPress::F6Key,  juce::KeyPress::F7Key,  juce::KeyPress::F8Key,
        juce::KeyPress::F9Key,  juce::KeyPress::F10Key, juce::KeyPress::F11Key, juce::KeyPress::F12Key,
        juce::KeyPress::F13Key, juce::KeyPress::F14Key, juce::KeyPress::F15Key, juce::KeyPress::F16Key,
    };
    // The position is the digit, so 7 on the number pad gets the same name, "7", as 7 in the main
    // row.
    const int numberPad[10] {
        juce::KeyPress::numberPad0, juce::KeyPress::numberPad1, juce::KeyPress::numberPad2, juce::KeyPress::numberPad3,
        juce::KeyPress::numberPad4, juce::KeyPress::numberPad5, juce::KeyPress::numberPad6, juce::KeyPress::numberPad7,
        juce::KeyPress::numberPad8, juce::KeyPress::numberPad9,
    };

    const NamedKey* namedKey (const juce::String& name)
    {
        for (const auto& k : namedKeys)
            if (name == k.name)
                return &k;
        return nullptr;
    }

    // "f1" to "f16" written exactly as the number: 1..16, else 0.
    int functionNumber (const juce::String& name)
    {
        // A leading zero is refused, so "f05" is no key. A bare "f" is too short to count here and
        // stays the letter.
        if (name.length() < 2 || name[0] != 'f' || ! name.substring (1).containsOnly ("0123456789") || name[1] == '0')
            return 0;
        // At most three digits are converted, so a long run of them cannot overflow. The length
        // test then refuses "f100" and longer, the range test "f17".
        const int n = name.substring (1, 4).getIntValue();
        return name.length() <= 3 && n >= 1 && n <= 16 ? n : 0;
    }

    // Expects lower-case input. An empty name is refused as well, which is how parse turns down a
    // text made of modifiers alone, such as "ctrl+shift".
    bool isVocabulary (const juce::String& key)
    {
        if (key.length() == 1)
            return (key[0] >= 'a' && key[0] <= 'z') || (key[0] >= '0' && key[0] <= '9');
        return namedKey (key) != nullptr || functionNumber (key) > 0;
    }
}

juce::String actionId (int action)
{
    return action >= 0 && action < count ? juce::String (actions[action].id) : juce::String();
}

juce::String defaultText (int action)
{
    return action >= 0 && action < count ? juce::String (actions[action].defaultKey) : juce::String();
}

juce::String hotkeyLabel (int action)
{
    return action >= 0 && action < count ? juce::String (actions[action].label) : juce::String();
}

juce::String hotkeyGroup (int action)
{
    return action >= 0 && action < count ? juce::String (actions[action].group) : juce::String();
}

// A row out of range takes the nearest one: -1 reads row 0, 7 reads row 2.
juce::String waveRowLabel (int row)
{
    return waveRows[juce::jlimit (0, 2, row)][0];
}

juce::String waveRowDefault (int row)
{
    return waveRows[juce::jlimit (0, 2, row)][1];
}

std::array<juce::String, count> defaults()
{
    std::array<juce::String, count> texts;
    for (int i = 0; i < count; ++i)
        texts[(size_t) i] = actions[i].defaultKey;
    return texts;
}

// Modifiers may come in any order, before or after the key, and repeating one changes nothing: "
// Shift+Ctrl+Z " gives command, shift and the key "z". A second key word, as in "a+b", fails the
// whole text.
Combo parse (const juce::String& source, const Combo& fallback)
{
    const auto lowered = source.trim().toLowerCase();
    if (lowered.isEmpty())
        return fallback;
    Combo combo;
    for (auto piece : juce::StringArray::fromTokens (lowered, "+", ""))
    {
        piece = piece.trim();
        // Empty pieces are skipped, so "command++z" reads as "command+z"; parseMouseCombo refuses
        // such a text.
        if (piece.isEmpty())
            continue;
        if (piece == "command" || piece == "ctrl" || piece == "cmd")
            combo.command = true;
        else if (piece == "shift")
            combo.shift = true;
        else if (piece == "alt" || piece == "option")
            combo.alt = true;
        else if (combo.key.isNotEmpty())
            return fallback;
        else
            combo.key = piece == "return" ? juce::String ("enter") : piece;
    }
    if (! isVocabulary (combo.key))
        return fallback;
    return combo;
}

// A later button or wheel word replaces an earlier one of its kind: "left+right" gives button 2. A
// button and a wheel direction can both end up set; the functions that write the combo out settle
// which one counts.
Combo parseMouseCombo (const juce::String& source, const Combo& fallback)
{
    const auto lowered = source.trim().toLowerCase();
    if (lowered.isEmpty())
        return fallback;
    Combo combo;
    // Split keeping empty pieces: "command++left" is not a binding.
    juce::StringArray pieces;
    pieces.addTokens (lowered, "+", "");
    for (auto piece : pieces)
    {
        piece = piece.trim();
        if (piece == "command" || piece == "ctrl" || piece == "cmd")
            combo.command = true;
        else if (piece == "shift")
            combo.shift = true;
        else if (piece == "alt")
            combo.alt = true;
        else if (piece == "left" || piece == "right" || piece == "middle")
            combo.button = piece == "left" ? 1 : piece == "right" ? 2 : 3;
        else if (piece == "wheelup" || piece == "scrollup")
            combo.wheel = 1;
        else if (piece == "wheeldown" || piece == "scrolldown")
            combo.wheel = 2;
        else
            return fallback;
    }
    if (combo.button == 0 && combo.wheel == 0)
        return fallback;
    return combo;
}

// The wheel is tested first, so a combo parsed from "left+wheelup" is written as "wheelup".
juce::String mouseComboText (const Combo& combo)
{
    juce::StringArray words;
    if (combo.command) words.add ("command");
    if (combo.shift)   words.add ("shift");
    if (combo.alt)     words.add ("alt");
    if (combo.wheel != 0)
        words.add (combo.wheel == 1 ? "wheelup" : "wheeldown");
    else
        words.add (combo.button == 2 ? "right" : combo.button == 3 ? "middle" : "left");
    return words.joinIntoString ("+");
}

juce::String mouseComboLabel (const juce::String& source)
{
    const auto combo = parseMouseCombo (source);
    // No text that parses leaves both at 0, so this means the parse failed.
    if (combo.button == 0 && combo.wheel == 0)
        return source;
    auto words = modifierLabels (combo);
    if (combo.wheel != 0)
        words.add (combo.wheel == 1 ? "scroll up" : "scroll down");
    else
        words.add (combo.button == 1 ? "left click" : combo.button == 2 ? "right click" : "middle click");
    return words.joinIntoString (" + ");
}

// Gives each binding a single spelling whatever its source used: "Alt+Ctrl+Return" parses to
// command, alt and "enter", and comes out as "command+alt+enter".
juce::String text (const Combo& combo)
{
    if (combo.key.isEmpty())
        return {};
    juce::StringArray words;
    if (combo.command) words.add ("command");
    if (combo.shift)   words.add ("shift");
    if (combo.alt)     words.add ("alt");
    words.add (combo.key);
    return words.joinIntoString ("+");
}

juce::String label (const juce::String& source)
{
    const auto combo = parse (source);
    if (combo.key.isEmpty())
        return source;
    auto words = modifierLabels (combo);
    if (const auto* named = namedKey (combo.key))
        words.add (named->shown);
    else
        words.add (combo.key.toUpperCase());
    return words.joinIntoString (" + ");
}

juce::String keyNameForCode (int code)
{
    // Escape has no name, so no press of it can match a binding.
    if (code == juce::KeyPress::escapeKey)
        return {};
    for (const auto& k : namedKeys)
        if (code == k.code)
            return k.name;
    for (int i = 0; i < 16; ++i)
        if (code == functionKeys[i])
            return "f" + juce::String (i + 1);
    for (int i = 0; i < 10; ++i)
        if (code == numberPad[i])
            return juce::String (i);
    // Codes of letters are taken in either case and named in lower case, so 'Z' and 'z' both match
    // a binding with the key "z".
    if ((code >= 'a' && code <= 'z') || (code >= '0' && code <= '9'))
        return juce::String::charToString ((juce::juce_wchar) code);
    if (code >= 'A' && code <= 'Z')
        return juce::String::charToString ((juce::juce_wchar) (code - 'A' + 'a'));
    return {};
}

bool pressMatches (const juce::String& binding, const juce::KeyPress& press)
{
    const auto combo = parse (binding);
    if (combo.key.isEmpty() || keyNameForCode (press.getKeyCode()) != combo.key)
        return false;
    const auto mods = press.getModifiers();
    // Compared for equality, not just presence: Ctrl+Shift+Z must not match "command+z", or redo
    // would also set off undo.
    return mods.isCommandDown() == combo.command && mods.isShiftDown() == combo.shift && mods.isAltDown() == combo.alt;
}

bool worksWhileTyping (const juce::String& binding)
{
    const auto combo = parse (binding);
    if (combo.key.isEmpty())
        return false;
    // Shift alone does not count, since Shift with a letter still types text: "shift+a" gives
    // false, "shift+f5" true.
    return combo.command || combo.alt || functionNumber (combo.key) > 0;
}

bool isDown (const juce::String& binding)
{
    const auto combo = parse (binding);
    if (combo.key.isEmpty())
        return false;
    if (combo.key.length() == 1)
    {
        const auto c = combo.key[0];
        // The key is held in lower case, while the code asked about may be the capital's, so both
        // are tried.
        return juce::KeyPress::isKeyCurrentlyDown ((int) juce::CharacterFunctions::toUpperCase (c))
            || juce::KeyPress::isKeyCurrentlyDown ((int) c);
    }
    if (const auto* named = namedKey (combo.key))
        return juce::KeyPress::isKeyCurrentlyDown (named->code);
    // n is 1 to 16 here, so the index stays within the sixteen entries.
    if (const int n = functionNumber (combo.key); n > 0)
        return juce::KeyPress::isKeyCurrentlyDown (functionKeys[n - 1]);
    return false;
}

std::array<juce::String, count> fromSetting (const juce::var& stored)
{
    auto texts = defaults();
    auto* object = stored.getDynamicObject();
    if (object == nullptr || stored.isArray())
        return texts;
    for (int i = 0; i < count; ++i)
    {
        // Going by the known ids means that other properties in the stored object are ignored.
        const juce::Identifier id (actions[i].id);
        if (! object->hasProperty (id))
            continue;
        // Parsing and writing back normalises the text: "Ctrl+Return" becomes "command+enter". An
        // unreadable text parses to a Combo without a key, which text() turns into an empty
        // string, not into the default.
        const auto value = object->getProperty (id);
        // Only a text can name a key; anything else leaves the action without one.
        texts[(size_t) i] = value.isString() ? text (parse (value.toString())) : juce::String();
    }
    return texts;
}
}
