/*
 * Builds the MIDI settings panel and the window around it, both working straight on the host's
 * state. Controls write to the host through their callbacks, and refresh() copies that state back
 * into the controls, so the panel keeps no settings of its own. The panel registers itself with
 * the host while it lives, which lets code outside it ask for a refresh. Closing goes the other
 * way: Escape and the close button post a message, and the host then closes the window. The host
 * has to outlive the panel, since the panel's destructor still uses it.
 */
#include "midi/MidiPanel.h"
#include "instruments/KeyboardSynth.h"

namespace
{
    constexpr juce::uint32 midiPanelCaption = 0xff9197a1;
    constexpr juce::uint32 midiPanelBright = 0xffe7e9ea;
    constexpr juce::uint32 midiPanelDim = 0xff6e7681;

    // Clicking flips the toggle state before onClick runs, so learnClicked reads the new state
    // from the button.
    void midiPanelStyleLearn (juce::TextButton& button)
    {
        button.setButtonText ("Learn");
        button.setClickingTogglesState (true);
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff22282a));
        button.setColour (juce::TextButton::textColourOffId, juce::Colour (midiPanelBright));
        button.setColour (juce::TextButton::textColourOnId, juce::Colour (midiPanelBright));
        button.setWantsKeyboardFocus (false);
        button.setMouseClickGrabsKeyboardFocus (false);
    }

    void midiPanelStyleLabel (juce::Label& label, const juce::String& text, juce::uint32 colour, float height)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (juce::Font (height));
        label.setColour (juce::Label::textColourId, juce::Colour (colour));
        label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setBorderSize ({});
    }
}

MidiPanel::MidiPanel (MidiSettingsHost& host) : owner (host)
{
    owner.midiPanel = this;
    setOpaque (true);
    // The panel takes the keyboard focus itself and its box and buttons decline it, so Escape
    // reaches keyPressed below.
    setWantsKeyboardFocus (true);

    const std::pair<juce::Label*, const char*> captions[] {
        { &deviceLabel, "Device" }, { &tapLabel, "Tap tempo" }, { &drumLabel, "Drum rack" }, { &keysLabel, "Keyboard" }
    };
    for (auto [label, text] : captions)
    {
        midiPanelStyleLabel (*label, text, midiPanelCaption, 14.5f);
        addAndMakeVisible (*label);
    }
    midiPanelStyleLabel (tapNote, {}, midiPanelBright, 14.5f);
    midiPanelStyleLabel (drumRange, {}, midiPanelBright, 14.5f);
    midiPanelStyleLabel (helpText, "Tap uses one key. The drum rack uses that key and the next 15. Other notes play the keyboard.",
                         midiPanelDim, 13.5f);
    helpText.setJustificationType (juce::Justification::topLeft);
    for (auto* label : { &tapNote, &drumRange, &helpText })
        addAndMakeVisible (*label);

    deviceBox.onChange = [this] { deviceChosen(); };
    deviceBox.setWantsKeyboardFocus (false);
    addAndMakeVisible (deviceBox);

    midiPanelStyleLearn (tapLearn);
    midiPanelStyleLearn (drumLearn);
    // The numbers are the host's midiLearn states: 1 waits for the tap key, 2 for the lowest drum
    // key.
    tapLearn.onClick = [this] { learnClicked (1, tapLearn); };
    drumLearn.onClick = [this] { learnClicked (2, drumLearn); };
    addAndMakeVisible (tapLearn);
    addAndMakeVisible (drumLearn);

    for (auto* toggle : { &drumsOn, &keysOn })
    {
        toggle->setButtonText ("On");
        toggle->setWantsKeyboardFocus (false);
        toggle->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*toggle);
    }
    drumsOn.onClick = [this]
    {
        owner.midiDrumsOn.store (drumsOn.getToggleState());
        owner.saveMidiSettings();
    };
    keysOn.onClick = [this]
    {
        owner.midiKeysOn.store (keysOn.getToggleState());
        owner.saveMidiSettings();
    };

    // The size must be set here because the window takes its own size from its content.
    setSize (460, 248);
    refresh();
}

MidiPanel::~MidiPanel()
{
    // Clears the registration just when it still points here; if a newer panel has registered
    // since, its pointer must survive this one's end.
    if (owner.midiPanel == this)
        owner.midiPanel = nullptr;
}

juce::String MidiPanel::drumRangeText (int base)
{
    // The range covers 16 keys and stops at the top MIDI note: base 36 ends at 51, 112 ends at
    // 127, and 120 also ends at 127 instead of 135.
    return KeyboardSynth::noteName (base) + "  to  " + KeyboardSynth::noteName (base >= 112 ? 127 : base + 15);
}

void MidiPanel::refresh()
{
    // Filling the box must not look like a user's choice, or a refresh would reopen the device;
    // deviceChosen returns while this flag is set.
    const juce::ScopedValueSetter<bool> hold (refreshing, true);
    devices = juce::MidiInput::getAvailableDevices();
    deviceBox.clear (juce::dontSendNotification);
    // A ComboBox reserves id 0 for no selection, so "None" takes 1 and device i takes i + 2.
    // deviceChosen undoes the same offset.
    deviceBox.addItem ("None", 1);
    int selected = 1;
    for (int i = 0; i < devices.size(); ++i)
    {
        deviceBox.addItem (devices[i].name, i + 2);
        // The test on selected keeps the first match if two devices report the same identifier.
        if (owner.midiDevice.isNotEmpty() && devices[i].identifier == owner.midiDevice && selected == 1)
            selected = i + 2;
    }
    // ALSA identifiers change across replugs: the stored name stands in.
    if (selected == 1 && owner.midiDevice.isNotEmpty() && owner.midiDeviceName.isNotEmpty())
        for (int i = 0; i < devices.size(); ++i)
            if (devices[i].name == owner.midiDeviceName)
            {
                selected = i + 2;
                break;
            }
    deviceBox.setSelectedId (selected, juce::dontSendNotification);

    tapNote.setText (KeyboardSynth::noteName (owner.midiTapNote.load()), juce::dontSendNotification);
    drumRange.setText (drumRangeText (owner.midiDrumBase.load()), juce::dontSendNotification);

    // One read serves both buttons, so they can't show two different states if the value changes
    // meanwhile. State 3 lights neither of them.
    const int learn = owner.midiLearn.load();
    tapLearn.setToggleState (learn == 1, juce::dontSendNotification);
    tapLearn.setButtonText (learn == 1 ? "Listening" : "Learn");
    drumLearn.setToggleState (learn == 2, juce::dontSendNotification);
    drumLearn.setButtonText (learn == 2 ? "Listening" : "Learn");

    drumsOn.setToggleState (owner.midiDrumsOn.load(), juce::dontSendNotification);
    keysOn.setToggleState (owner.midiKeysOn.load(), juce::dontSendNotification);
}

void MidiPanel::deviceChosen()
{
    if (refreshing)
        return;
    const int id = deviceBox.getSelectedId();
    juce::String identifier;
    // Id 3 gives devices[1], taken from the list of the last refresh. "None" or no selection
    // leaves the identifier empty, which the host takes as no device.
    if (id >= 2 && id - 2 < devices.size())
        identifier = devices[id - 2].identifier;
    owner.openMidiDevice (identifier, true);
}

// Starts, switches or ends a learn. Both buttons share one state in the host: clicking Tap's Learn
// while the drum learn listens replaces 2 with 1, and the refresh at the end releases the drum
// button. Clicking the listening button again stores 0.
void MidiPanel::learnClicked (int state, juce::TextButton& button)
{
    // With no device chosen (the box shows "None") no key can arrive: the
    // learn does not start.
    const bool noInput = button.getToggleState() && deviceBox.getSelectedId() < 2;
    owner.midiLearn.store (button.getToggleState() && ! noInput ? state : 0);
    const int learn = owner.midiLearn.load();
    owner.setStatus (noInput     ? "Choose your MIDI device under Device first, then press Learn."
                     : learn == 1 ? "Press a MIDI key for tap tempo."
                     : learn == 2 ? "Press the MIDI key for pad 1."
                                  : "MIDI learn off.");
    // If another panel is the registered one, it has to show the new learn state too.
    if (owner.midiPanel != nullptr && owner.midiPanel != this)
        owner.midiPanel->refresh();
    // Also lets the clicked button spring back when the learn was refused for want of a device.
    refresh();
}

void MidiPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void MidiPanel::resized()
{
    // Each cut is limited to the room left, so in a small area the later controls end up empty. At
    // 460 x 248 the margins leave 428 x 220; the four rows with their gaps use 140, another 16 go
    // to spacing, and the help text gets 64.
    auto area = getLocalBounds();
    area.removeFromLeft (juce::jmin (16, area.getWidth()));
    area.removeFromRight (juce::jmin (16, area.getWidth()));
    area.removeFromTop (juce::jmin (14, area.getHeight()));
    area.removeFromBottom (juce::jmin (14, area.getHeight()));

    auto takeRow = [&area] (int gap)
    {
        area.removeFromTop (juce::jmin (gap, area.getHeight()));
        return area.removeFromTop (juce::jmin (28, area.getHeight()));
    };
    // Both helpers cut from the row they are given, so the order of calls sets the layout and the
    // control placed last takes what remains.
    auto caption = [] (juce::Rectangle<int>& row) { return row.removeFromLeft (juce::jmin (88, row.getWidth())); };
    auto right = [] (juce::Rectangle<int>& row, int w) { return row.removeFromRight (juce::jmin (w, row.getWidth())); };

    auto row = takeRow (0);
    deviceLabel.setBounds (caption (row));
    deviceBox.setBounds (row);

    row = takeRow (12);
    tapLabel.setBounds (caption (row));
    tapLearn.setBounds (right (row, 96));
    // The returned piece is dropped on purpose: it is the gap beside the button.
    right (row, 8);
    tapNote.setBounds (row);

    row = takeRow (8);
    drumLabel.setBounds (caption (row));
    drumLearn.setBounds (right (row, 96));
    right (row, 8);
    drumsOn.setBounds (right (row, 52));
    right (row, 8);
    drumRange.setBounds (row);

    row = takeRow (8);
    keysLabel.setBounds (caption (row));
    keysOn.setBounds (row.removeFromLeft (juce::jmin (52, row.getWidth())));

    area.removeFromTop (juce::jmin (16, area.getHeight()));
    helpText.setBounds (area);
}

bool MidiPanel::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    if (auto* window = findParentComponentOfClass<MidiWindow>())
        window->postClose();
    return true;
}

//==============================================================================
MidiWindow::MidiWindow (MidiSettingsHost& host, juce::Component& hostComponent)
    : juce::DocumentWindow ("MIDI", juce::Colours::black, juce::DocumentWindow::closeButton, true),
      owner (&host), ownerComponent (&hostComponent)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (32);
    setResizable (false, false);
    setColour (juce::DocumentWindow::textColourId, juce::Colour (midiPanelBright));
    // The window owns the panel through setContentOwned and deletes it; this pointer is just for
    // getPanel().
    panel = new MidiPanel (host);
    // True resizes the window to fit the panel, so centring has to come afterwards.
    setContentOwned (panel, true);
    centreAroundComponent (&hostComponent, getWidth(), getHeight());
}

MidiWindow::~MidiWindow() = default;

// The close is posted because closing can destroy this window while its own button or key handler
// is still running. The lambda copies what it needs and doesn't touch the window. Calling this
// twice posts two closes.
void MidiWindow::postClose()
{
    juce::MessageManager::callAsync ([safe = ownerComponent, host = owner]
    {
        if (safe != nullptr)
            host->closeMidi();
    });
}

void MidiWindow::closeButtonPressed()
{
    postClose();
}

bool MidiWindow::keyPressed (const juce::KeyPress& key)
{
    // Catches Escape when the panel hasn't handled it; other keys keep the window's standard
    // handling.
    if (key != juce::KeyPress::escapeKey)
        return juce::DocumentWindow::keyPressed (key);
    postClose();
    return true;
}
