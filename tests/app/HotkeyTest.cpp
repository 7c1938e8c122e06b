#include "app/Hotkeys.h"
#include "app/MainComponent.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
    const auto command = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto alt = juce::ModifierKeys::altModifier;
}

TEST (Hotkeys, TextsReadIntoOneFormAndShowAsLabels)
{
    struct Case { const char* stored; const char* text; const char* label; } cases[] {
        { "Shift+Cmd+Z", "command+shift+z", "Cmd + Shift + Z" },
        { "cmd+Return", "command+enter", "Cmd + Enter" },
        { "alt + left", "alt+left", "Alt + Left" },
        { " F12 ", "f12", "F12" },
        { "space", "space", "Space" },
        { "option+pagedown", "alt+pagedown", "Alt + Page Down" },
        { "ctrl+ctrl+7", "command+7", "Cmd + 7" },
        { "b", "b", "B" },
        // No key, two keys, keys outside the vocabulary: nothing.
        { "command", "", "command" },
        { "z+x", "", "z+x" },
        { "command+f17", "", "command+f17" },
        { "command+f01", "", "command+f01" },
        { "f0", "", "f0" },
        { "command+;", "", "command+;" },
        { "", "", "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Hotkeys::text (Hotkeys::parse (c.stored)), c.text) << c.stored;
        EXPECT_EQ (Hotkeys::label (c.stored), c.label) << c.stored;
    }
    Hotkeys::Combo fallback;
    fallback.key = "q";
    EXPECT_EQ (Hotkeys::text (Hotkeys::parse ("nonsense", fallback)), "q");
}

TEST (Hotkeys, PressesMatchTheKeyAndExactlyTheModifiers)
{
    struct Case { const char* binding; juce::KeyPress press; bool matches; } cases[] {
        { "command+z", { 'z', command, 0 }, true },
        { "command+z", { 'Z', command, 0 }, true },
        { "command+z", { 'z', command | shift, 0 }, false },
        { "command+z", { 'z', 0, 0 }, false },
        { "z", { 'z', 0, 0 }, true },
        { "z", { 'z', alt, 0 }, false },
        { "alt+left", { juce::KeyPress::leftKey, alt, 0 }, true },
        { "f12", { juce::KeyPress::F12Key, 0, 0 }, true },
        { "f12", { juce::KeyPress::F12Key, shift, 0 }, false },
        { "3", { juce::KeyPress::numberPad3, 0, 0 }, true },
        { "enter", { juce::KeyPress::returnKey, 0, 0 }, true },
        { "", { 'z', 0, 0 }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Hotkeys::pressMatches (c.binding, c.press), c.matches) << c.binding << " " << c.press.getTextDescription();
    for (int unusable : { (int) juce::KeyPress::escapeKey, (int) '.', (int) juce::KeyPress::F17Key, (int) juce::KeyPress::insertKey })
        EXPECT_EQ (Hotkeys::keyNameForCode (unusable), "") << unusable;
}

TEST (Hotkeys, OnlyModifierAndFunctionKeysWorkWhileTyping)
{
    struct Case { const char* binding; bool works; } cases[] {
        { "command+f", true }, { "alt+left", true }, { "f12", true }, { "b", false }, { "shift+b", false },
        { "space", false }, { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Hotkeys::worksWhileTyping (c.binding), c.works) << c.binding;
}

TEST (Hotkeys, StoredObjectOverTheDefaults)
{
    auto* stored = new juce::DynamicObject();
    stored->setProperty ("undo", "Shift+Cmd+Z");
    stored->setProperty ("pen", "");
    stored->setProperty ("copy", "z+x");
    stored->setProperty ("find", 5);
    stored->setProperty ("unknown", "command+q");
    const auto texts = Hotkeys::fromSetting (juce::var (stored));
    EXPECT_EQ (texts[Hotkeys::undo], "command+shift+z");
    EXPECT_EQ (texts[Hotkeys::pen], "");
    EXPECT_EQ (texts[Hotkeys::copy], "");
    EXPECT_EQ (texts[Hotkeys::find], "");
    EXPECT_EQ (texts[Hotkeys::redo], "command+shift+z");   // missing: the default
    EXPECT_EQ (texts[Hotkeys::play], "space");

    for (const juce::var& broken : { juce::var ("garbage"), juce::var (juce::Array<juce::var> { 1, 2 }), juce::var() })
        EXPECT_EQ (Hotkeys::fromSetting (broken), Hotkeys::defaults());
}

TEST (Hotkeys, MainComponentReadsTheSettingAtStart)
{
    TempFolder data { true };
    auto* stored = new juce::DynamicObject();
    stored->setProperty ("duplicate", "alt+d");
    auto session = MainHelpers::loadSession();
    session.getDynamicObject()->setProperty ("hotkeys", juce::var (stored));
    ASSERT_TRUE (MainHelpers::saveSession (session));

    MainComponent main;
    EXPECT_EQ (main.hotkeyText (Hotkeys::duplicate), "Alt + D");
    EXPECT_EQ (main.hotkeyText (Hotkeys::undo), "Cmd + Z");
    for (int none : { (int) Hotkeys::tap, -1, 15 })
        EXPECT_EQ (main.hotkeyText (none), "None") << none;
    EXPECT_TRUE (main.hotkeyMatches (Hotkeys::duplicate, { 'd', alt, 0 }));
    EXPECT_FALSE (main.hotkeyMatches (15, { 'd', alt, 0 }));
    EXPECT_TRUE (main.hotkeyWorksWhileTyping (Hotkeys::find));
    EXPECT_FALSE (main.hotkeyWorksWhileTyping (Hotkeys::pen));
    EXPECT_FALSE (main.isHotkeyDown (Hotkeys::play));
}
