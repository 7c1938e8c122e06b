/*
 * Converts key bindings between text such as "command+shift+z", a parsed Combo, a label for
 * display and live key presses. Matching, labelling and key state queries start with parse(),
 * which accepts loose spelling and refuses keys outside a fixed vocabulary; an empty key
 * afterwards means there is no binding. keyNameForCode() maps a press into the same vocabulary, so
 * names can be compared directly. fromSetting() lays stored texts over the defaults.
 */
#include "app/Hotkeys.h"

namespace Hotkeys
{
namespace
{
    struct ActionRow
    {
        const char* id;
        const char* defaultKey;
    };
    // The row's position is the action number, so the order matters. The ids are also the property
    // names fromSetting() looks up, so renaming one loses its stored binding. An empty key means
    // the action starts without one.
    const ActionRow actions[count] {
        { "play", "space" },          { "undo", "command+z" },    { "redo", "command+shift+z" },
        { "rename", "command+r" },    { "copy", "command+c" },    { "cut", "command+x" },
        { "paste", "command+v" },     { "duplicate", "command+d" }, { "pen", "b" },
        { "find", "command+f" },      { "back", "alt+left" },     { "forward", "alt+right" },
        { "tap", "" },                { "screenshot", "f12" },    { "effectsOff", "" },
    };

    struct NamedKey
    {
        const char* name;
        int code;
        const char* shown;
    };
    // Names are in lower case because parse() lowers its input before the lookup; the third column
    // is what label() shows.
    const NamedKey namedKeys[] {
        { "space", juce::KeyPress::spaceKey, "Space" },       { "tab", juce::KeyPress::tabKey, "Tab" },
        { "delete", juce::KeyPress::deleteKey, "Delete" },    { "backspace", juce::KeyPress::backspaceKey, "Backspace" },
        { "left", juce::KeyPress::leftKey, "Left" },          { "right", juce::KeyPress::rightKey, "Right" },
        { "up", juce::KeyPress::upKey, "Up" },                { "down", juce::KeyPress::downKey, "Down" },
        { "enter", juce::KeyPress::returnKey, "Enter" },      { "home", juce::KeyPress::homeKey, "Home" },
        { "end", juce::KeyPress::endKey, "End" },             { "pageup", juce::KeyPress::pageUpKey, "Page Up" },
        { "pagedown", juce::KeyPress::pageDownKey, "Page Down" },
    };

    const int functionKeys[16] {
        juce::KeyPress::F1Key,  juce::KeyPress::F2Key,  juce::KeyPress::F3Key,  juce::KeyPress::F4Key,
        juce::KeyPress::F5Key,  juce::KeyPress::F6Key,  juce::KeyPress::F7Key,  juce::KeyPress::F8Key,
        juce::KeyPress::F9Key,  juce::KeyPress::F10Key, juce::KeyPress::F11Key, juce::KeyPress::F12Key,
        juce::KeyPress::F13Key, juce::KeyPress::F14Key, juce::KeyPress::F15Key, juce::KeyPress::F16Key,
    };
    // Pad digits share the names of the ordinary digits, so a binding to "5" matches a press of
    // either key.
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
        // The first digit may not be 0, so "f0" and "f01" are refused.
        if (name.length() < 2 || name[0] != 'f' || ! name.substring (1).containsOnly ("0123456789") || name[1] == '0')
            return 0;
        // Reads at most three digits, so a long run of them cannot overflow. "f12" gives 12; "f17"
        // and "f123" give 0.
        const int n = name.substring (1, 4).getIntValue();
        return name.length() <= 3 && n >= 1 && n <= 16 ? n : 0;
    }

    // An empty key fails every test here, which is how parse() refuses a binding made of modifiers
    // alone.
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

std::array<juce::String, count> defaults()
{
    std::array<juce::String, count> texts;
    for (int i = 0; i < count; ++i)
        texts[(size_t) i] = actions[i].defaultKey;
    return texts;
}

// Reads the pieces between plus signs in any order and letter case, ignoring spaces and empty
// pieces: " Ctrl + Z " becomes command with "z". Empty text, a second key as in "a+b", or an
// unknown key gives the whole fallback, never a partly filled combination.
Combo parse (const juce::String& source, const Combo& fallback)
{
    const auto lowered = source.trim().toLowerCase();
    if (lowered.isEmpty())
        return fallback;
    Combo combo;
    for (auto piece : juce::StringArray::fromTokens (lowered, "+", ""))
    {
        piece = piece.trim();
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

// Writes one fixed spelling with the modifiers in a set order, so "Shift+Ctrl+Z", once parsed,
// comes out as "command+shift+z".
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
    // A text that gives no key is shown as it stands. Otherwise "command+pageup" becomes "Cmd +
    // Page Up".
    const auto combo = parse (source);
    if (combo.key.isEmpty())
        return source;
    juce::StringArray words;
    if (combo.command) words.add ("Cmd");
    if (combo.shift)   words.add ("Shift");
    if (combo.alt)     words.add ("Alt");
    if (const auto* named = namedKey (combo.key))
        words.add (named->shown);
    else
        words.add (combo.key.toUpperCase());
    return words.joinIntoString (" + ");
}

juce::String keyNameForCode (int code)
{
    // Escape gets no name, so no binding can match it.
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
    if ((code >= 'a' && code <= 'z') || (code >= '0' && code <= '9'))
        return juce::String::charToString ((juce::juce_wchar) code);
    // Letter codes may come in upper case, while the vocabulary is lower case: 'Z' is 90, and 90 -
    // 65 + 97 = 122 is 'z'.
    if (code >= 'A' && code <= 'Z')
        return juce::String::charToString ((juce::juce_wchar) (code - 'A' + 'a'));
    return {};
}

bool pressMatches (const juce::String& binding, const juce::KeyPress& press)
{
    const auto combo = parse (binding);
    // The empty key must be refused first: a press without a name also gives an empty text, and
    // the two would compare equal.
    if (combo.key.isEmpty() || keyNameForCode (press.getKeyCode()) != combo.key)
        return false;
    const auto mods = press.getModifiers();
    // Modifiers must match exactly, both those held and those not held. This keeps "command+z"
    // from firing on the press meant for "command+shift+z".
    return mods.isCommandDown() == combo.command && mods.isShiftDown() == combo.shift && mods.isAltDown() == combo.alt;
}

bool worksWhileTyping (const juce::String& binding)
{
    const auto combo = parse (binding);
    if (combo.key.isEmpty())
        return false;
    // Shift alone does not count, since Shift with a letter types a capital. "shift+b" and "space"
    // give false; "command+c", "alt+left" and "f12" give true.
    return combo.command || combo.alt || functionNumber (combo.key) > 0;
}

// Asks for the current state of the main key and ignores the binding's modifiers, so "command+b"
// counts as down while B is held by itself.
bool isDown (const juce::String& binding)
{
    const auto combo = parse (binding);
    if (combo.key.isEmpty())
        return false;
    if (combo.key.length() == 1)
    {
        const auto c = combo.key[0];
        // A letter is asked for in both cases and either one counts; for a digit the two codes are
        // the same.
        return juce::KeyPress::isKeyCurrentlyDown ((int) juce::CharacterFunctions::toUpperCase (c))
            || juce::KeyPress::isKeyCurrentlyDown ((int) c);
    }
    if (const auto* named = namedKey (combo.key))
        return juce::KeyPress::isKeyCurrentlyDown (named->code);
    // Function numbers start at 1 and the table at 0, so "f12" reads entry 11.
    if (const int n = functionNumber (combo.key); n > 0)
        return juce::KeyPress::isKeyCurrentlyDown (functionKeys[n - 1]);
    return false;
}

// Starts from the defaults and replaces those actions that have a stored property. Each stored
// text goes through parse() and text(), so "Ctrl+Z" is returned as "command+z", and an unreadable
// one leaves its action without a key.
std::array<juce::String, count> fromSetting (const juce::var& stored)
{
    auto texts = defaults();
    auto* object = stored.getDynamicObject();
    if (object == nullptr || stored.isArray())
        return texts;
    for (int i = 0; i < count; ++i)
    {
        const juce::Identifier id (actions[i].id);
        // An absent property and an empty text differ: the first keeps the default, while the
        // second leaves the action without a key.
        if (! object->hasProperty (id))
            continue;
        const auto value = object->getProperty (id);
        // Only a text can name a key; anything else leaves the action without one.
        texts[(size_t) i] = value.isString() ? text (parse (value.toString())) : juce::String();
    }
    return texts;
}
}
