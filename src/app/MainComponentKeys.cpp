// The main component's own keys (after the focused component declined
// them), the hot-key lookups and the caption buttons.

#include "app/MainComponent.h"
#include "app/CaptionButton.h"
#include "desktop/DesktopWindows.h"
#include "app/HotkeysWindow.h"
#include "clips/WaveStrip.h"
#include "midi/MidiMapOverlay.h"

#include <algorithm>
#include <cmath>


namespace
{
    // Guards the index into `hotkeys`: -1 and Hotkeys::count are both refused, and a negative
    // value would become huge in the size_t cast.
    bool validAction (int action) { return action >= 0 && action < Hotkeys::count; }

    // With nothing focused the cast of a null pointer gives null, which counts as not typing.
    bool textEditorHasFocus()
    {
        return dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr;
    }
}

//==============================================================================
void MainComponent::loadHotkeys()
{
    // Settings are laid over each other: defaults, then the single keys, then the "hotkeys"
    // object, the later one winning. The repairs in between touch only what came from the first
    // two.
    hotkeys = Hotkeys::defaults();
    // `has` tells a stored value, even an empty one, from a missing key. A missing key leaves the
    // earlier value alone.
    const auto session = SettingsStore::loadSession();
    const auto has = [&session] (const char* key) { return session.hasProperty (key); };
    const auto stored = [&session] (const char* key) { return session.getProperty (key, {}).toString(); };

    // The two tables run in parallel, in the row order of waveBinding: zoom in, zoom out, pan.
    juce::String* wave[] { &waveZoomIn, &waveZoomOut, &wavePan };
    const char* waveKeys[] { "waveZoomIn", "waveZoomOut", "wavePan" };
    for (int row = 0; row < 3; ++row)
        if (has (waveKeys[row]))
            *wave[row] = Hotkeys::mouseComboText (Hotkeys::parseMouseCombo (
                stored (waveKeys[row]), Hotkeys::parseMouseCombo (Hotkeys::waveRowDefault (row))));
    // Older settings zoomed with Ctrl and a button.
    if (waveZoomIn == "command+left")
        waveZoomIn = "command+wheelup";
    if (waveZoomOut == "command+right")
        waveZoomOut = "command+wheeldown";

    // References into the array, so the assignments below change `hotkeys` itself.
    auto& undoKey = hotkeys[Hotkeys::undo];
    auto& redoKey = hotkeys[Hotkeys::redo];
    auto& tapKey = hotkeys[Hotkeys::tap];
    // Parsing and writing the text again gives it one spelling, which the plain string comparisons
    // below depend on. The second argument is the combo to fall back on.
    if (has ("editUndo"))
        undoKey = Hotkeys::text (Hotkeys::parse (stored ("editUndo"), Hotkeys::parse ("command+z")));
    if (has ("editRedo"))
        redoKey = Hotkeys::text (Hotkeys::parse (stored ("editRedo"), Hotkeys::parse ("command+shift+z")));
    // Sets both keys together, since changing one alone could make it equal to the other.
    const auto standardPair = [&]
    {
        undoKey = "command+z";
        redoKey = "command+shift+z";
    };
    if (undoKey == "command+shift+z" && redoKey == "command+y")
        standardPair();
    // This must come before the equality test. With undo on "command+shift+z" and redo on
    // "command+r", redo becomes "command+shift+z" too, and the next test then resets the pair.
    if (redoKey == "command+r")
        redoKey = "command+shift+z";
    if (undoKey == "command+r" || undoKey == redoKey)
        standardPair();
    if (has ("tapTempo"))
        tapKey = Hotkeys::text (Hotkeys::parse (stored ("tapTempo").trim()));
    // On a clash the tap key gives way and is left empty; undo and redo keep theirs.
    if (tapKey.isNotEmpty() && (tapKey == undoKey || tapKey == redoKey || tapKey == "command+r"))
        tapKey = {};

    // The "hotkeys" object has the last word for the ids it lists.
    const auto listed = session.getProperty ("hotkeys", {});
    // Ids the object does not list keep the value worked out above. An array or a plain value is
    // passed over as a whole.
    if (auto* object = listed.isArray() ? nullptr : listed.getDynamicObject())
    {
        const auto fromObject = Hotkeys::fromSetting (listed);
        for (int i = 0; i < Hotkeys::count; ++i)
            if (object->hasProperty (Hotkeys::actionId (i)))
                hotkeys[(size_t) i] = fromObject[(size_t) i];
    }
    // Stores the merged result, so the single keys and the object agree at the next load. If
    // nothing changed, no write happens.
    saveHotkeys();
    pushPageKeys();
}

void MainComponent::saveHotkeys()
{
    // Loads the session afresh and changes only the hot-key entries, so the other settings in it
    // survive the save.
    auto session = SettingsStore::loadSession();
    auto* object = new juce::DynamicObject();
    for (int i = 0; i < Hotkeys::count; ++i)
        object->setProperty (Hotkeys::actionId (i), hotkeys[(size_t) i]);
    // The var takes a counted reference to the new object, so nothing here has to delete it.
    const juce::var listed (object);

    // Undo, redo and tap are stored twice, here and in the object, from the same array entries.
    // The three wave bindings are stored only here.
    struct Single { const char* key; juce::String text; };
    const Single singles[] { { "waveZoomIn", waveZoomIn }, { "waveZoomOut", waveZoomOut }, { "wavePan", wavePan },
                             { "editUndo", hotkeys[Hotkeys::undo] }, { "editRedo", hotkeys[Hotkeys::redo] },
                             { "tapTempo", hotkeys[Hotkeys::tap] } };
    // Compared as JSON text because two object vars are equal only when they hold the same object.
    // Property order counts too, so a different order leads to a save.
    bool same = juce::JSON::toString (session.getProperty ("hotkeys", {}), true) == juce::JSON::toString (listed, true);
    for (const auto& single : singles)
        same = same && session.getProperty (single.key, juce::String()).toString() == single.text;
    if (same)
        return;
    // A session that holds no object yet is replaced by an empty one, so the pointer below is not
    // null.
    if (session.getDynamicObject() == nullptr)
        session = juce::var (new juce::DynamicObject());
    auto* settings = session.getDynamicObject();
    settings->setProperty ("hotkeys", listed);
    for (const auto& single : singles)
        settings->setProperty (single.key, single.text);
    SettingsStore::saveSession (session);
}

void MainComponent::repaintHotkeysPanel()
{
    if (hotkeysPanel != nullptr)
    {
        hotkeysPanel->repaint();
        for (auto* child : hotkeysPanel->getChildren())
            child->repaint();
    }
}

void MainComponent::setHotkey (int action, const juce::String& text)
{
    if (! validAction (action))
        return;
    // An empty text removes the key. It skips the clash search because several actions may be
    // without one.
    if (text.isNotEmpty())
    {
        // Texts are compared as strings, so callers must pass the spelling Hotkeys::text makes.
        // Giving tap "command+z" while undo has it reports the clash and changes nothing.
        for (int other = 0; other < Hotkeys::count; ++other)
        {
            if (other == action || hotkeys[(size_t) other] != text)
                continue;
            setStatus (Hotkeys::label (text) + " is already " + Hotkeys::hotkeyLabel (other)
                       + ". Pick another, or change that one first.");
            repaintHotkeysPanel();
            return;
        }
    }
    // The array changes first, because saveHotkeys reads the new text from it.
    hotkeys[(size_t) action] = text;
    saveHotkeys();
    pushPageKeys();
    setStatus (text.isEmpty() ? Hotkeys::hotkeyLabel (action) + " has no key now."
                              : Hotkeys::hotkeyLabel (action) + " is " + Hotkeys::label (text) + ".");
    repaintHotkeysPanel();
}

void MainComponent::setHotkeyFromKeyPress (int action, const juce::KeyPress& press)
{
    if (! validAction (action))
        return;
    Hotkeys::Combo combo;
    combo.key = Hotkeys::keyNameForCode (press.getKeyCode());
    // An empty name marks a key that has no text form. It has to stop here: an empty text would
    // tell setHotkey to remove the key.
    if (combo.key.isEmpty())
    {
        setStatus ("That key cannot be used. Pick another.");
        repaintHotkeysPanel();
        return;
    }
    const auto mods = press.getModifiers();
    // JUCE's command modifier is Ctrl on Windows and Linux and Cmd on macOS, so one stored text
    // serves all of them.
    combo.command = mods.isCommandDown();
    combo.shift = mods.isShiftDown();
    combo.alt = mods.isAltDown();
    setHotkey (action, Hotkeys::text (combo));
}

juce::String MainComponent::waveBinding (int row) const
{
    // Rows outside 0 to 2 are clamped: -1 reads zoom in, 7 reads pan.
    row = juce::jlimit (0, 2, row);
    return row == 0 ? waveZoomIn : row == 1 ? waveZoomOut : wavePan;
}

void MainComponent::setWaveBinding (int row, const juce::String& text)
{
    row = juce::jlimit (0, 2, row);
    // Only the three wave rows are checked against each other; the key table is not searched.
    for (int other = 0; other < 3; ++other)
    {
        if (other != row && waveBinding (other) == text)
        {
            setStatus ("That control is already used. Pick another.");
            repaintHotkeysPanel();
            return;
        }
    }
    (row == 0 ? waveZoomIn : row == 1 ? waveZoomOut : wavePan) = text;
    saveHotkeys();
    setStatus (Hotkeys::waveRowLabel (row) + " is " + Hotkeys::mouseComboLabel (text) + ".");
    repaintHotkeysPanel();
}

void MainComponent::setWaveBindingFromClick (int row, const juce::MouseEvent& event)
{
    Hotkeys::Combo combo;
    // 1 is left, 2 right, 3 middle. With several buttons down, right wins over middle and middle
    // over left.
    combo.button = event.mods.isRightButtonDown() ? 2 : event.mods.isMiddleButtonDown() ? 3 : 1;
    combo.command = event.mods.isCommandDown();
    combo.shift = event.mods.isShiftDown();
    combo.alt = event.mods.isAltDown();
    setWaveBinding (row, Hotkeys::mouseComboText (combo));
}

// The finite test is needed on its own: a comparison with NaN is false, so the threshold alone
// would let it through.
void MainComponent::setWaveBindingFromWheel (int row, const juce::MouseEvent& event, float delta)
{
    // One X11 wheel notch is 50/256 (about 0.195): a notch sets a binding,
    // a touchpad's small drift does not.
    if (! std::isfinite (delta) || std::abs (delta) < Hotkeys::wheelCaptureThreshold)
        return;
    Hotkeys::Combo combo;
    combo.wheel = delta > 0 ? 1 : 2;
    combo.command = event.mods.isCommandDown();
    combo.shift = event.mods.isShiftDown();
    combo.alt = event.mods.isAltDown();
    setWaveBinding (row, Hotkeys::mouseComboText (combo));
}

void MainComponent::resetHotkeys()
{
    // All values are replaced before the single save, without the clash checks of the setters,
    // which could refuse a default that another row still holds halfway through.
    waveZoomIn = Hotkeys::waveRowDefault (0);
    waveZoomOut = Hotkeys::waveRowDefault (1);
    wavePan = Hotkeys::waveRowDefault (2);
    hotkeys = Hotkeys::defaults();
    saveHotkeys();
    pushPageKeys();
    setStatus ("Hotkeys are back to the defaults.");
    repaintHotkeysPanel();
}

bool MainComponent::mouseBindingMatches (const juce::String& binding, const juce::MouseEvent& event) const
{
    // The leading :: picks the free function. Without it the lookup would stop at this member of
    // the same name.
    return ::mouseBindingMatches (event, binding);
}

bool MainComponent::hotkeyMatches (int action, const juce::KeyPress& key) const
{
    // The range test comes first, so the array is not indexed with a bad action.
    return validAction (action) && Hotkeys::pressMatches (hotkeys[(size_t) action], key);
}

bool MainComponent::hotkeyWorksWhileTyping (int action) const
{
    return validAction (action) && Hotkeys::worksWhileTyping (hotkeys[(size_t) action]);
}

bool MainComponent::isHotkeyDown (int action) const
{
    return validAction (action) && Hotkeys::isDown (hotkeys[(size_t) action]);
}

juce::String MainComponent::hotkeyText (int action) const
{
    // An invalid action and an action without a key both read "None".
    if (! validAction (action) || hotkeys[(size_t) action].isEmpty())
        return "None";
    return Hotkeys::label (hotkeys[(size_t) action]);
}

//==============================================================================
bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // While the window closes its work takes no more edits.
    if (closeBegun)
        return true;
    // Map mode takes Escape before the find bar does: with both open, the first press leaves map
    // mode and the second closes the bar.
    if (key == juce::KeyPress::escapeKey && midiMapOverlay != nullptr && midiMapOverlay->isMapMode())
    {
        setMidiMapMode (false);
        return true;
    }

    const bool typing = textEditorHasFocus();
    for (int action : { Hotkeys::screenshot, Hotkeys::back, Hotkeys::forward, Hotkeys::find })
    {
        // A binding that does not work while typing is skipped, not consumed, so the key goes on
        // to the later checks and may still reach the text editor.
        if (! hotkeyMatches (action, key) || (typing && ! hotkeyWorksWhileTyping (action)))
            continue;
        switch (action)
        {
            case Hotkeys::screenshot: takeScreenshot(); break;
            case Hotkeys::back:       pageBack(); break;
            case Hotkeys::forward:    pageForward(); break;
            // Stands for find, the one action of the list without a case.
            default:         openFindBar(); break;
        }
        return true;
    }

    // Ctrl+S saves the work, also while typing, unless a hot key is bound to it.
    if (Hotkeys::pressMatches ("command+s", key)
        && std::none_of (hotkeys.begin(), hotkeys.end(), [&] (const juce::String& bound) { return Hotkeys::pressMatches (bound, key); }))
    {
        saveWork();
        return true;
    }

    // Ctrl+Q closes the program as the window's close button does.
    if (Hotkeys::pressMatches ("command+q", key)
        && std::none_of (hotkeys.begin(), hotkeys.end(), [&] (const juce::String& bound) { return Hotkeys::pressMatches (bound, key); }))
    {
        requestQuit();
        return true;
    }

    // The bindings below do not act while a text editor has the focus. False passes the key on;
    // Escape with the find bar open is the exception.
    if (typing)
    {
        if (key == juce::KeyPress::escapeKey && findBarOpen)
        {
            closeFindBar();
            return true;
        }
        return false;
    }

    if (hotkeyMatches (Hotkeys::effectsOff, key))
    {
        allEffectsOff();
        return true;
    }
    if (hotkeyMatches (Hotkeys::rename, key))
    {
        renameSelected();
        return true;
    }

    const bool rollOpen = isSectionOpen (sectionRoll), seqOpen = isSectionOpen (sectionSeq);
    const bool isCopy = hotkeyMatches (Hotkeys::copy, key), isCut = hotkeyMatches (Hotkeys::cut, key);
    const bool isDuplicate = hotkeyMatches (Hotkeys::duplicate, key), isPaste = hotkeyMatches (Hotkeys::paste, key);
    if (isCopy || isCut || isDuplicate)
    {
        // With both editors open and something selected in each, the roll wins. `copySource`
        // changes only after a copy or cut that returned true, so a failed one or a duplicate
        // leaves the paste order as it was.
        if (rollOpen && keyboardSynth.hasRollSelection())
        {
            if (isDuplicate)
                keyboardSynth.duplicateRollSelection();
            else if (isCopy ? keyboardSynth.copyRollSelection() : keyboardSynth.cutRollSelection())
                copySource = 1;
        }
        else if (seqOpen && drumRack.hasStepSelection())
        {
            if (isDuplicate)
                drumRack.duplicateStepSelection();
            else if (isCopy ? drumRack.copyStepSelection() : drumRack.cutStepSelection())
                copySource = 2;
        }
        else if (isDuplicate)
        {
            // Duplicate reaches the clips when no open editor has a selection, even if the roll or
            // the sequencer is showing.
            duplicateClips (selectedClipIds());
        }
        else
        {
            setStatus (rollOpen || seqOpen ? juce::String ("Select notes or steps to copy.")
                                           : hotkeyText (Hotkeys::duplicate) + " duplicates the selected clip.");
        }
        return true;
    }
    if (isPaste)
    {
        // An editor must be open and have something copied to be pasted into. Copy notes, close
        // the roll, then open the sequencer with steps copied earlier: the source is still 1, but
        // the steps are pasted.
        const bool rollReady = rollOpen && keyboardSynth.hasRollClipboard();
        const bool stepsReady = seqOpen && drumRack.hasCopiedSteps();
        // The last copy's source first, then the roll, then the steps.
        if (copySource == 1 && rollReady)
            keyboardSynth.pasteRollNotes();
        else if (copySource == 2 && stepsReady)
            drumRack.pasteSteps();
        else if (rollReady)
            keyboardSynth.pasteRollNotes();
        else if (stepsReady)
            drumRack.pasteSteps();
        else
            setStatus ("Copy notes or steps before pasting.");
        return true;
    }

    if (hotkeyMatches (Hotkeys::undo, key))
    {
        MainComponent::undo();
        return true;
    }
    if (hotkeyMatches (Hotkeys::redo, key))
    {
        MainComponent::redo();
        return true;
    }
    // Outside tap mode the key is not consumed and goes on to the checks below.
    if (hotkeyMatches (Hotkeys::tap, key) && tapMode)
    {
        tapTempo();
        return true;
    }
    if (hotkeyMatches (Hotkeys::pen, key))
    {
        // A held key repeats keyPressed. The flag lets only the first call switch the pencil, and
        // keyStateChanged clears it on release.
        if (! penKeyHeld)
        {
            penKeyHeld = true;
            // One pencil for both editors: off when the roll's is on, else
            // the opposite of the sequencer's.
            keyboardSynth.setRollPencil (keyboardSynth.rollPencil.load() ? false : ! drumRack.getPencil());
        }
        return true;
    }
    if (key == juce::KeyPress::escapeKey && findBarOpen)
    {
        closeFindBar();
        return true;
    }

    if (hotkeyMatches (Hotkeys::play, key))
    {
        if (playKeyHeld)
            return true;
        // Read once, so both tests below see the same value even if recording starts or stops in
        // between.
        const bool takeRecording = recording.load();
        if (seqOpen && ! takeRecording)
        {
            playKeyHeld = true;
            drumRack.setPlaying (! drumRack.isPlaying());
            return true;
        }
        const int row = selectedClipRow();
        // Without a valid selected row, or during a recording, the key counts as unhandled and the
        // held flag stays clear.
        if (row < 0 || row >= (int) clips.size() || takeRecording)
            return false;
        playKeyHeld = true;
        // A row that is already playing or about to start is paused or resumed; any other row
        // starts from the beginning of this branch's playClip call.
        if ((row == playingRow && previewActive()) || row == previewStartRow())
            togglePause();
        else
            playClip (row, true, 0.0);
        return true;
    }
    return false;
}

bool MainComponent::keyStateChanged (bool isKeyDown)
{
    if (! isKeyDown)
    {
        // The callback does not say which key moved, so each held flag looks at its own binding.
        // Letting go of another key leaves the flag set.
        if (playKeyHeld && ! isHotkeyDown (Hotkeys::play))
            playKeyHeld = false;
        if (penKeyHeld && ! isHotkeyDown (Hotkeys::pen))
            penKeyHeld = false;
    }
    return false;
}

void MainComponent::requestQuit()
{
    // Asks the application to quit instead of ending it, so its own closing steps can run. Without
    // a JUCE application object nothing happens.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

//==============================================================================
void MainComponent::setupClipKeys()
{
    loadHotkeys();
    loadAccents();
    refreshPenCursor();
    setupMouseInput();
    for (int kind = 0; kind < 3; ++kind)
    {
        auto* button = new CaptionButton (kind);
        // Set on all three buttons, though only kind 2 calls it. addChildComponent below adds them
        // without making them visible.
        button->onClose = [this] { requestQuit(); };
        addChildComponent (captionButtons.add (button));
    }
}

CaptionButton::CaptionButton (int kindToUse)
    : juce::Button (kindToUse == 0 ? "Minimise" : kindToUse == 1 ? "Maximise" : "Close"), kind (kindToUse)
{
}

void CaptionButton::paintButton (juce::Graphics& g, bool mouseOver, bool buttonDown)
{
    auto colour = juce::Colour (0xff9197a1);
    if (mouseOver)
        colour = kind == 2 ? juce::Colour (0xffef0101) : juce::Colours::white;
    // Tested last, so pressed wins over hover: the close button is red under the mouse and white
    // while held down.
    if (buttonDown)
        colour = juce::Colours::white;
    g.setColour (colour);

    // Insets of 17 at the sides and 11 above and below: a 46 by 32 button gets a 12 by 10 picture.
    // A smaller button gives zero size, not a negative one.
    const juce::Rectangle<float> box (17.0f, 11.0f, (float) juce::jmax (getWidth() - 34, 0),
                                      (float) juce::jmax (getHeight() - 22, 0));
    if (kind == 0)
        g.fillRect (box.getX(), box.getCentreY(), box.getWidth(), 1.0f);
    else if (kind == 1)
        g.drawRect (box, 1.0f);
    else
    {
        g.drawLine (box.getX(), box.getY(), box.getRight(), box.getBottom(), 1.0f);
        g.drawLine (box.getX(), box.getBottom(), box.getRight(), box.getY(), 1.0f);
    }
}

void CaptionButton::clicked()
{
    // The first two kinds do nothing here. The second test matters because calling an empty
    // std::function throws.
    if (kind == 2 && onClose)
        onClose();
}

//==============================================================================
void MainComponent::showHotkeys()
{
    // One window at a time: a second call brings the open one to the front.
    if (hotkeysWindow != nullptr)
    {
        hotkeysWindow->toFront (true);
        repaintHotkeysPanel();
        return;
    }
    auto* panel = new HotkeysPanel (*this);
    hotkeysWindow = std::make_unique<HotkeysWindow> (*this, panel, &getLookAndFeel());
    DesktopWindows::showDialog (*hotkeysWindow, this);
    // Comes after the dialog is shown, because JUCE gives keyboard focus only to a component that
    // is showing.
    panel->grabKeyboardFocus();
}

void MainComponent::closeHotkeys()
{
    if (hotkeysWindow == nullptr)
        return;
    // Detaches the window from the shared look before it is destroyed.
    hotkeysWindow->setLookAndFeel (nullptr);
    hotkeysWindow.reset();
}

bool MainComponent::hasHotkey (int action) const
{
    // Indexes directly, so the action must lie from 0 to Hotkeys::count - 1.
    return hotkeys[(size_t) action].isNotEmpty();
}

juce::Component*& MainComponent::openHotkeysPanel()
{
    // Returns the pointer by reference so that a caller can set or clear it; repaintHotkeysPanel
    // does nothing while it is null.
    return hotkeysPanel;
}

juce::Component& MainComponent::hotkeysOwner()
{
    return *this;
}
