/*
 * Checks hotkey texts from the stored setting to the matched press. The Hotkeys functions read
 * loosely written text into a Combo, write it back in one form, make labels and compare bindings
 * with presses. MainComponent reads the saved session when it is built, repairs what it finds,
 * keeps the texts in hotkeys and the wave fields, and saves changes again. A test that needs
 * stored bindings must therefore save the session before it creates the component.
 */
#include "desktop/Hotkeys.h"
#include "app/MainComponent.h"
#include "support/TempFolder.h"
#include "support/WriteWatch.h"

#include <gtest/gtest.h>

namespace
{
    // Outside macOS commandModifier is the Ctrl key, which is why bindings written with "command"
    // are expected to show as "Ctrl".
    const auto command = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto alt = juce::ModifierKeys::altModifier;
}

TEST (Hotkeys, TextsReadIntoOneFormAndShowAsLabels)
{
    // Reading ignores case and spaces, takes other names such as cmd, ctrl, option and return, and
    // merges a repeated modifier. "Shift+Cmd+Z" thus becomes command, shift and z, and is written
    // as "command+shift+z" whatever the order was. The label of a text that can not be read is
    // that text unchanged.
    struct Case { const char* stored; const char* text; const char* label; } cases[] {
        { "Shift+Cmd+Z", "command+shift+z", "Ctrl + Shift + Z" },
        { "cmd+Return", "command+enter", "Ctrl + Enter" },
        { "alt + left", "alt+left", "Alt + Left" },
        { " F12 ", "f12", "F12" },
        { "space", "space", "Space" },
        { "option+pagedown", "alt+pagedown", "Alt + Page Down" },
        { "ctrl+ctrl+7", "command+7", "Ctrl + 7" },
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
    // The fallback is returned whole when the text can not be read. Without one, as in the cases
    // above, the result is a Combo with no key, whose text is empty.
    Hotkeys::Combo fallback;
    fallback.key = "q";
    EXPECT_EQ (Hotkeys::text (Hotkeys::parse ("nonsense", fallback)), "q");
}

TEST (Hotkeys, PressesMatchTheKeyAndExactlyTheModifiers)
{
    // Modifiers must be equal, not just included: "command+z" does not match a press with Ctrl and
    // Shift, which keeps Undo apart from Redo on "command+shift+z". Letter case is ignored, the
    // number pad's 3 counts as 3, and an empty binding matches no press.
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
    // A key outside the vocabulary has the empty name, so a binding can not be made from it.
    for (int unusable : { (int) juce::KeyPress::escapeKey, (int) '.', (int) juce::KeyPress::F17Key, (int) juce::KeyPress::insertKey })
        EXPECT_EQ (Hotkeys::keyNameForCode (unusable), "") << unusable;
}

TEST (Hotkeys, OnlyModifierAndFunctionKeysWorkWhileTyping)
{
    // Shift alone does not help, since Shift + B still types a letter. A function key types
    // nothing and so works without a modifier.
    struct Case { const char* binding; bool works; } cases[] {
        { "command+f", true }, { "alt+left", true }, { "f12", true }, { "b", false }, { "shift+b", false },
        { "space", false }, { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Hotkeys::worksWhileTyping (c.binding), c.works) << c.binding;
}

TEST (Hotkeys, StoredObjectOverTheDefaults)
{
    // A missing entry takes its default, but an entry that is present and can not be used, such as
    // "z+x" or the number 5, means no key. Names that are not actions are ignored.
    auto* stored = new juce::DynamicObject();
    stored->setProperty ("undo", "Shift+Cmd+Z");
    stored->setProperty ("pen", "");
    stored->setProperty ("copy", "z+x");
    stored->setProperty ("find", 5);
    stored->setProperty ("unknown", "command+q");
    // The var takes over the reference-counted object, so stored must not be used after this
    // statement.
    const auto texts = Hotkeys::fromSetting (juce::var (stored));
    EXPECT_EQ (texts[Hotkeys::undo], "command+shift+z");
    EXPECT_EQ (texts[Hotkeys::pen], "");
    EXPECT_EQ (texts[Hotkeys::copy], "");
    EXPECT_EQ (texts[Hotkeys::find], "");
    EXPECT_EQ (texts[Hotkeys::redo], "command+shift+z");   // missing: the default
    EXPECT_EQ (texts[Hotkeys::play], "space");

    // One bad entry costs only its own key, but a setting that is not an object at all is dropped
    // for the full defaults.
    for (const juce::var& broken : { juce::var ("garbage"), juce::var (juce::Array<juce::var> { 1, 2 }), juce::var() })
        EXPECT_EQ (Hotkeys::fromSetting (broken), Hotkeys::defaults());
}

TEST (Hotkeys, MainComponentReadsTheSettingAtStart)
{
    TempFolder data { true };
    auto* stored = new juce::DynamicObject();
    stored->setProperty ("duplicate", "alt+d");
    // The changed session has to be saved before main is built below, since the hotkeys are read
    // then. getDynamicObject gives the object inside session, so setting a property on it changes
    // session itself.
    auto session = SettingsStore::loadSession();
    session.getDynamicObject()->setProperty ("hotkeys", juce::var (stored));
    ASSERT_TRUE (SettingsStore::saveSession (session));

    MainComponent main;
    EXPECT_EQ (main.hotkeyText (Hotkeys::duplicate), "Alt + D");
    EXPECT_EQ (main.hotkeyText (Hotkeys::undo), "Ctrl + Z");
    // The actions are numbered 0 to 14. Tap has no default key, and -1 and 15 lie just outside the
    // range; they must give "None" and not read past the array.
    for (int none : { (int) Hotkeys::tap, -1, 15 })
        EXPECT_EQ (main.hotkeyText (none), "None") << none;
    EXPECT_TRUE (main.hotkeyMatches (Hotkeys::duplicate, { 'd', alt, 0 }));
    EXPECT_FALSE (main.hotkeyMatches (15, { 'd', alt, 0 }));
    EXPECT_TRUE (main.hotkeyWorksWhileTyping (Hotkeys::find));
    EXPECT_FALSE (main.hotkeyWorksWhileTyping (Hotkeys::pen));
    EXPECT_FALSE (main.isHotkeyDown (Hotkeys::play));
}

TEST (Hotkeys, MouseBindingsReadIntoOneFormAndShowAsLabels)
{
    // Button 3 is the middle one, so each text below that is not a mouse binding is expected to
    // come back as "middle".
    Hotkeys::Combo fallback;
    fallback.button = 3;
    // A binding is one button or wheel direction with optional modifiers. Alt is accepted with the
    // right button but not with the left; an empty part between two plus signs, modifiers alone or
    // a keyboard key also make the text unreadable.
    struct Case { const char* stored; const char* text; const char* label; } cases[] {
        { "Shift+Cmd+wheelUp", "command+shift+wheelup", "Ctrl + Shift + scroll up" },
        { "middle", "middle", "middle click" },
        { " ctrl + scrolldown ", "command+wheeldown", "Ctrl + scroll down" },
        { "left+wheeldown", "wheeldown", "scroll down" },      // a wheel wins over a button
        { "right+left", "left", "left click" },                // the later button
        { "alt+right", "alt+right", "Alt + right click" },
        // Not a mouse binding: the fallback, and the label as written.
        { "option+left", "middle", "option+left" },
        { "command++left", "middle", "command++left" },
        { "command+shift", "middle", "command+shift" },
        { "command+z", "middle", "command+z" },
        { "", "middle", "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Hotkeys::mouseComboText (Hotkeys::parseMouseCombo (c.stored, fallback)), c.text) << c.stored;
        EXPECT_EQ (Hotkeys::mouseComboLabel (c.stored), c.label) << c.stored;
    }
    // A Combo that nobody has filled in stands for the plain left button.
    EXPECT_EQ (Hotkeys::mouseComboText ({}), "left");
}

//==============================================================================
namespace
{
    // Builds a single click by hand, with no drag. Buttons and modifier keys both travel in mods,
    // which is the part the bindings are compared with; the position stays at zero.
    juce::MouseEvent hotkeyMouse (juce::Component& c, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, {}, now, 1, false);
    }

    // Loads the session again on each call and prints the property on one line, so two moments can
    // be compared as text.
    juce::String storedJson (const juce::String& key)
    {
        return juce::JSON::toString (SettingsStore::loadSession().getProperty (key, {}), true);
    }

    // main is a pointer so that a test can fill the session first; a plain member would read it
    // before the test body runs. It is declared after data, so it is destroyed while the folder
    // still exists.
    struct HotkeyModel : ::testing::Test
    {
        TempFolder data { true };
        std::unique_ptr<MainComponent> main;

        // Lets store edit the session and saves it, then builds main, which reads it. Without
        // store the component starts from whatever the folder holds.
        void start (std::function<void (juce::DynamicObject&)> store = {})
        {
            if (store)
            {
                auto session = SettingsStore::loadSession();
                // A session that holds no object gets a new one, so that store has something to
                // write into.
                if (session.getDynamicObject() == nullptr)
                    session = juce::var (new juce::DynamicObject());
                store (*session.getDynamicObject());
                ASSERT_TRUE (SettingsStore::saveSession (session));
            }
            main = std::make_unique<MainComponent>();
        }
    };
}

TEST_F (HotkeyModel, StoredTextsAreReadRepairedAndWrittenBackInOneForm)
{
    start ([] (juce::DynamicObject& s)
    {
        auto* keys = new juce::DynamicObject();
        keys->setProperty ("copy", "Shift+Cmd+Z");
        keys->setProperty ("paste", "cmd+Return");
        // Each of these ids gets a text without a usable key: a modifier alone, two keys, two
        // function keys outside the vocabulary, and the empty text for pen.
        for (auto id : { "find", "cut", "screenshot", "back", "pen" })
            keys->setProperty (id, juce::String (id) == "find" ? "command" : juce::String (id) == "cut" ? "z+x"
                                   : juce::String (id) == "screenshot" ? "command+f17" : juce::String (id) == "back" ? "command+f01" : "");
        // A very long text must also end as no key.
        keys->setProperty ("forward", juce::String::repeatedString ("x", 10000));
        s.setProperty ("hotkeys", juce::var (keys));
        // Undo, redo and tap have stored entries of their own beside the hotkeys object. Tap asks
        // for Ctrl + Z, the key that Undo ends up with, and is left without one.
        s.setProperty ("editUndo", "command+shift+z");
        s.setProperty ("editRedo", "command+y");
        s.setProperty ("tapTempo", "Cmd+Z");
        s.setProperty ("waveZoomIn", "command+left");
        s.setProperty ("waveZoomOut", 42);
        s.setProperty ("wavePan", "option+middle");
    });
    auto& m = *main;
    EXPECT_EQ (m.hotkeys[Hotkeys::copy], "command+shift+z");
    EXPECT_EQ (m.hotkeys[Hotkeys::paste], "command+enter");
    for (int none : { (int) Hotkeys::find, (int) Hotkeys::cut, (int) Hotkeys::screenshot, (int) Hotkeys::back,
                      (int) Hotkeys::pen, (int) Hotkeys::forward, (int) Hotkeys::tap })
        EXPECT_EQ (m.hotkeys[(size_t) none], "") << none;
    EXPECT_EQ (m.hotkeys[Hotkeys::undo], "command+z");            // the old pair is repaired
    EXPECT_EQ (m.hotkeys[Hotkeys::redo], "command+shift+z");
    EXPECT_EQ (m.hotkeys[Hotkeys::play], "space");                // not listed: the default
    // All three wave controls come back on their defaults, also zoom in, although "command+left"
    // can be read as a mouse binding. The 42 is not a text at all.
    EXPECT_EQ (m.waveZoomIn, "command+wheelup");
    EXPECT_EQ (m.waveZoomOut, "command+wheeldown");
    EXPECT_EQ (m.wavePan, "middle");

    // Written back in the one form, as jq reads the file.
    const auto file = data / "session.json";
    // One value is printed per line; the two empty lines are find and tapTempo, which have no key.
    EXPECT_EQ (jqRaw (file, ".hotkeys.copy, .hotkeys.paste, .hotkeys.find, .editUndo, .editRedo, .tapTempo, .waveZoomIn"),
               "command+shift+z\ncommand+enter\n\ncommand+z\ncommand+shift+z\n\ncommand+wheelup");
    // keys_unsorted keeps the order of the file, so this checks that all 15 actions are written,
    // in their numbered order, even those the stored object did not name.
    EXPECT_EQ (jqRaw (file, ".hotkeys | keys_unsorted | join(\",\")"),
               "play,undo,redo,rename,copy,cut,paste,duplicate,pen,find,back,forward,tap,screenshot,effectsOff");
}

TEST_F (HotkeyModel, BindingsAtTheirDefaultsWriteNothing)
{
    start();
    const auto file = data / "session.json";
    const auto before = file.loadFileAsString();
    ASSERT_TRUE (before.contains ("\"hotkeys\""));
    // The watch starts after main is built, because the first start has already written the
    // hotkeys and that write must not count.
    WriteWatch watch (data.folder);
    main->loadHotkeys();
    main->saveHotkeys();
    main->resetHotkeys();
    // Counting writes also catches one that puts the same bytes back, which the text comparison
    // below would miss.
    EXPECT_EQ (watch.count ("session.json"), 0);
    EXPECT_EQ (file.loadFileAsString(), before);
}

TEST_F (HotkeyModel, ChangesAreRefusedOnConflictsAndReportedOtherwise)
{
    start();
    auto& m = *main;
    // Kept for two checks: the stored object must differ from it after the changes and equal it
    // again after the reset.
    const auto stored = storedJson ("hotkeys");
    // The rows run in order on one component, so each sees the changes before it. kept is the
    // binding after the call: Undo refuses Redo's key and stays on "command+z", while Tap takes
    // "alt+t" because no other action has it.
    struct Case { int action; const char* text; const char* status; const char* kept; } cases[] {
        { Hotkeys::undo, "command+shift+z", "Ctrl + Shift + Z is already Redo. Pick another, or change that one first.", "command+z" },
        { Hotkeys::tap, "space", "Space is already Play or pause. Pick another, or change that one first.", "" },
        { Hotkeys::undo, "command+z", "Undo is Ctrl + Z.", "command+z" },          // its own key again
        { Hotkeys::pen, "", "Pen on or off has no key now.", "" },
        { Hotkeys::effectsOff, "", "All effects off has no key now.", "" },      // no key never conflicts
        { Hotkeys::tap, "alt+t", "Tap tempo (with Tap lit) is Alt + T.", "alt+t" },
    };
    for (const auto& c : cases)
    {
        m.setHotkey (c.action, c.text);
        EXPECT_EQ (m.getLastStatusText(), c.status) << c.text;
        EXPECT_EQ (m.hotkeys[(size_t) c.action], c.kept) << c.text;
    }
    EXPECT_NE (storedJson ("hotkeys"), stored);
    // The change is already in the saved session, under Tap's own entry, with no separate call to
    // save.
    EXPECT_EQ (SettingsStore::sessionString ("tapTempo"), "alt+t");

    // F17 has no name in the vocabulary, so the press is refused before a binding is made and
    // Rename keeps its key.
    m.setHotkeyFromKeyPress (Hotkeys::rename, juce::KeyPress (juce::KeyPress::F17Key));
    EXPECT_EQ (m.getLastStatusText(), "That key cannot be used. Pick another.");
    EXPECT_EQ (m.hotkeys[Hotkeys::rename], "command+r");
    m.setHotkeyFromKeyPress (Hotkeys::rename, juce::KeyPress ('n', command | shift, 0));
    EXPECT_EQ (m.hotkeys[Hotkeys::rename], "command+shift+n");
    EXPECT_EQ (m.hotkeyText (Hotkeys::rename), "Ctrl + Shift + N");

    // Wave controls: one per row; a wheel step under the capture threshold
    // sets nothing, an X11 notch (50/256) does.
    m.setWaveBinding (1, "middle");
    EXPECT_EQ (m.getLastStatusText(), "That control is already used. Pick another.");
    EXPECT_EQ (m.waveZoomOut, "command+wheeldown");
    m.setWaveBinding (2, "shift+middle");
    EXPECT_EQ (m.getLastStatusText(), "Move the view is Shift + middle click.");
    EXPECT_EQ (SettingsStore::sessionString ("wavePan"), "shift+middle");
    m.setStatus ("-");
    // The capture threshold lies between these two steps: 0.1 is ignored, while 50/256, about
    // 0.195, is taken. A positive delta is read as scroll up.
    m.setWaveBindingFromWheel (0, hotkeyMouse (m, shift), 0.1f);
    EXPECT_EQ (m.waveZoomIn, "command+wheelup");
    m.setWaveBindingFromWheel (0, hotkeyMouse (m, shift), 50.0f / 256.0f);
    EXPECT_EQ (m.waveZoomIn, "shift+wheelup");
    EXPECT_EQ (m.getLastStatusText(), "Zoom in is Shift + scroll up.");
    m.setWaveBindingFromClick (1, hotkeyMouse (m, juce::ModifierKeys::leftButtonModifier | command));
    EXPECT_EQ (m.waveZoomOut, "command+left");

    // Matching: the wheel needs 0.01 and exact modifiers; a press its button.
    EXPECT_EQ (m.waveWheelZoom (shift, 0.01f), 1);
    EXPECT_EQ (m.waveWheelZoom (shift, 0.009f), 0);
    EXPECT_EQ (m.waveWheelZoom (shift | command, 0.5f), 0);
    // The result is the row number plus one, with 0 for no match: zoom out is row 1 and gives 2,
    // moving the view is row 2 and gives 3. The plain middle button no longer matches, as that row
    // now needs Shift.
    EXPECT_EQ (m.waveMouseBinding (hotkeyMouse (m, juce::ModifierKeys::leftButtonModifier | command)), 2);
    EXPECT_EQ (m.waveMouseBinding (hotkeyMouse (m, juce::ModifierKeys::middleButtonModifier | shift)), 3);
    EXPECT_EQ (m.waveMouseBinding (hotkeyMouse (m, juce::ModifierKeys::middleButtonModifier)), 0);

    m.resetHotkeys();
    EXPECT_EQ (m.getLastStatusText(), "Hotkeys are back to the defaults.");
    EXPECT_EQ (m.hotkeys, Hotkeys::defaults());
    EXPECT_EQ (m.waveZoomIn + m.waveZoomOut + m.wavePan, "command+wheelupcommand+wheeldownmiddle");
    // The reset is saved as well, not only applied in memory.
    EXPECT_EQ (storedJson ("hotkeys"), stored);
}
