// The main component's own keys (after the focused component declined
// them), the hot-key lookups and the caption buttons.

#include "app/CaptionButton.h"


namespace
{
    bool validAction (int action) { return action >= 0 && action < Hotkeys::count; }

    bool textEditorHasFocus()
    {
        return dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr;
    }
}

//==============================================================================
void MainComponent::loadHotkeys()
{
    hotkeys = Hotkeys::fromSetting (MainHelpers::loadSession().getProperty ("hotkeys", {}));
}

bool MainComponent::hotkeyMatches (int action, const juce::KeyPress& key) const
{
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
    if (! validAction (action) || hotkeys[(size_t) action].isEmpty())
        return "None";
    return Hotkeys::label (hotkeys[(size_t) action]);
}

//==============================================================================
bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && midiMapOverlay != nullptr && midiMapOverlay->isMapMode())
    {
        setMidiMapMode (false);
        return true;
    }

    const bool typing = textEditorHasFocus();
    for (int action : { Hotkeys::screenshot, Hotkeys::back, Hotkeys::forward, Hotkeys::find })
    {
        if (! hotkeyMatches (action, key) || (typing && ! hotkeyWorksWhileTyping (action)))
            continue;
        switch (action)
        {
            case Hotkeys::screenshot: takeScreenshot(); break;
            case Hotkeys::back:       pageBack(); break;
            case Hotkeys::forward:    pageForward(); break;
            default:         openFindBar(); break;
        }
        return true;
    }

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
    if (hotkeyMatches (Hotkeys::tap, key) && tapMode)
    {
        tapTempo();
        return true;
    }
    if (hotkeyMatches (Hotkeys::pen, key))
    {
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
        const bool takeRecording = recording.load();
        if (seqOpen && ! takeRecording)
        {
            playKeyHeld = true;
            drumRack.setPlaying (! drumRack.isPlaying());
            return true;
        }
        const int row = selectedClipRow();
        if (row < 0 || row >= (int) clips.size() || takeRecording)
            return false;
        playKeyHeld = true;
        if (row == playingRow && previewActive())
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
        if (playKeyHeld && ! isHotkeyDown (Hotkeys::play))
            playKeyHeld = false;
        if (penKeyHeld && ! isHotkeyDown (Hotkeys::pen))
            penKeyHeld = false;
    }
    return false;
}

void MainComponent::requestQuit()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

//==============================================================================
void MainComponent::setupClipKeys()
{
    loadHotkeys();
    for (int kind = 0; kind < 3; ++kind)
        addChildComponent (captionButtons.add (new CaptionButton (*this, kind)));
}

MainComponent::CaptionButton::CaptionButton (MainComponent& ownerToUse, int kindToUse)
    : juce::Button (kindToUse == 0 ? "Minimise" : kindToUse == 1 ? "Maximise" : "Close"), kind (kindToUse), owner (ownerToUse)
{
}

void MainComponent::CaptionButton::paintButton (juce::Graphics& g, bool mouseOver, bool buttonDown)
{
    auto colour = juce::Colour (0xff9197a1);
    if (mouseOver)
        colour = kind == 2 ? juce::Colour (0xffef0101) : juce::Colours::white;
    if (buttonDown)
        colour = juce::Colours::white;
    g.setColour (colour);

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

void MainComponent::CaptionButton::clicked()
{
    if (kind == 2)
        owner.requestQuit();
}
