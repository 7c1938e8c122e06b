// The keys panel: patch chooser, octave, model buttons and the two editors'
// settings copies; the shared dark button style and the closed hand.

#include "instruments/KeyboardSynthPanels.h"
#include "ui/DrawingHelpers.h"

using ScopedLock = juce::SpinLock::ScopedLockType;

void styleDarkButton (juce::TextButton& button)
{
    styleModuleButton (button);
    button.setWantsKeyboardFocus (false);
    button.setMouseClickGrabsKeyboardFocus (false);
}

juce::MouseCursor closedHandCursor()
{
    static const juce::MouseCursor cursor = makeHandCursor (true);
    return cursor;
}

//==============================================================================
Sh101Panel::Sh101Panel()
{
    for (auto* b : { &ampPage, &filterPage, &filterEnvOn })
    {
        styleDarkButton (*b);
        b->setClickingTogglesState (false);
        addAndMakeVisible (*b);
    }
    ampPage.onClick = [this] { showingFilterPage = false; refreshControls(); };
    filterPage.onClick = [this] { showingFilterPage = true; refreshControls(); };
}

void Sh101Panel::refreshControls()
{
    ampPage.setToggleState (! showingFilterPage, juce::dontSendNotification);
    filterPage.setToggleState (showingFilterPage, juce::dontSendNotification);
    filterEnvOn.setToggleState (settings.filterEnv, juce::dontSendNotification);
    filterEnvOn.setVisible (showingFilterPage);
    repaint();
}

void Sh101Panel::resized()
{
    ampPage.setBounds (4, 4, 48, 22);
    filterPage.setBounds (56, 4, 56, 22);
    filterEnvOn.setBounds (116, 4, 40, 22);
}

void Sh101Panel::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff14181c)); }

//==============================================================================
KeyboardSynth::KeysPanel::KeysPanel (KeyboardSynth& owner) : synth (owner)
{
    chooser.setTextWhenNothingSelected ("Custom");
    chooser.onChange = [this] { patchChosen(); };
    addAndMakeVisible (chooser);
    octaveLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (octaveLabel);
    previousButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb2")));
    nextButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xbc")));
    for (auto* b : { &deleteButton, &saveButton, &previousButton, &nextButton, &model101, &modelMega, &octaveDown, &octaveUp })
    {
        styleDarkButton (*b);
        addAndMakeVisible (*b);
    }
    deleteButton.onClick = [this] { deleteCurrentPatch(); };
    saveButton.onClick = [this] { savePatch(); };
    previousButton.onClick = [this] { stepPatch (-1); };
    nextButton.onClick = [this] { stepPatch (1); };
    model101.onClick = [this] { switchModel (1); };
    modelMega.onClick = [this] { switchModel (2); };
    octaveDown.onClick = [this] { synth.setOctave (synth.octave.load() - 1); };
    octaveUp.onClick = [this] { synth.setOctave (synth.octave.load() + 1); };
    addChildComponent (sh101Panel);
    addChildComponent (megaPanel);
    refreshPatchMenu();
}

KeyboardSynth::KeysPanel::~KeysPanel()
{
    if (dialog != nullptr)
        delete dialog.getComponent();
}

void KeyboardSynth::KeysPanel::resized()
{
    auto row = getLocalBounds().reduced (4).removeFromTop (24);
    auto place = [&row] (juce::Component& c, int w)
    {
        c.setBounds (row.removeFromLeft (w));
        row.removeFromLeft (4);
    };
    place (chooser, 180);
    place (previousButton, 24);
    place (nextButton, 24);
    place (deleteButton, 36);
    place (saveButton, 44);
    place (model101, 40);
    place (modelMega, 48);
    place (octaveDown, 24);
    place (octaveLabel, 40);
    place (octaveUp, 24);
    const auto editors = getLocalBounds().withTrimmedTop (32);
    sh101Panel.setBounds (editors);
    megaPanel.setBounds (editors);
}

void KeyboardSynth::KeysPanel::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff2c3238)); }
