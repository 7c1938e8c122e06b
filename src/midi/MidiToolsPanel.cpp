/*
 * Shows five tabbed sections for playing tools: arpeggio, chord, scale, note grabber and MIDI
 * mapping. The chord and scale controls write into one settings object and then call edited(),
 * which redraws the controls from it and hands it to the owner through onFxChanged. The remaining
 * controls hold no settings here and pass their clicks on through optional callbacks.
 * showSection() decides which controls are visible, while resized() places those of all sections
 * at once. The arp panel and the note grabber are supplied from outside and shown as children in
 * the area below the tabs.
 */
#include "midi/MidiToolsPanel.h"
#include "base/ScaleTable.h"
#include "effects/PanelStyle.h"

#include <algorithm>

namespace
{
    void midiToolsStyleButton (juce::TextButton& button, const juce::String& text, const juce::String& tip, bool toggles)
    {
        button.setButtonText (text);
        button.setTooltip (tip);
        PanelStyle::styleToggle (button, toggles);
    }

    // Boxes decline the keyboard focus, so picking an item doesn't take key presses away from the
    // component that has it.
    void midiToolsStyleBox (juce::ComboBox& box, const juce::String& tip)
    {
        box.setTooltip (tip);
        box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff0c0c0c));
        box.setColour (juce::ComboBox::textColourId, juce::Colour (0xffe7e9ea));
        box.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff6e7681));
        box.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff9197a1));
        box.setWantsKeyboardFocus (false);
        box.setMouseClickGrabsKeyboardFocus (false);
    }

    // Starts with a blank line because setLinkText puts the link count in front of it.
    const char* const midiToolsLinkHelp = "\n\nClick Map, click a lit knob or slider, then move a knob, fader, or key on your MIDI device. "
                                          "Right-click a lit control to unlink it. A key flips the control between its lowest and highest setting.";
}

MidiToolsPanel::MidiToolsPanel()
{
    setOpaque (true);

    const char* tabNames[5] { "Arp", "Chord", "Scale", "Note Grabber", "Map" };
    const char* tabTips[5] {
        "Arpeggio. Up, down, octaves, fifths, random, or a pattern you draw.",
        "Chord. Each key you press plays a whole chord.",
        "Scale. Every key you play lands inside the key and scale you pick.",
        "Note Grabber. Drop a melodic sample to read its notes, key, and scale, then send them to the piano roll or save them as MIDI.",
        "Map. Link MIDI knobs, faders, and keys to any knob or slider on screen.",
    };
    for (int i = 0; i < 5; ++i)
    {
        midiToolsStyleButton (tabs[(size_t) i], tabNames[i], tabTips[i], false);
        // The tab index is captured by value, since the loop variable is gone when the click
        // arrives. showSection sets which tab is lit.
        tabs[(size_t) i].onClick = [this, i] { showSection (i); };
        addAndMakeVisible (tabs[(size_t) i]);
    }

    midiToolsStyleButton (chordButton, "Off", "Turn Chord on or off.", true);
    chordButton.onClick = [this]
    {
        settings.chordOn = chordButton.getToggleState();
        edited();
    };
    midiToolsStyleBox (chordBox, "The chord each key plays. In Scale and In Scale 7th stack thirds inside the Scale, so every chord stays in key.");
    for (int i = 0; i < numChordTypes; ++i)
        chordBox.addItem (chordTable()[(size_t) i].name, i + 1);
    // Item ids are the chord index plus 1. Picking a chord also turns Chord on, which the
    // inversion, octave and voicing boxes don't do.
    chordBox.onChange = [this]
    {
        if (refreshing)
            return;
        // An empty selection has id 0 and would give -1; the clamp turns it into the first entry.
        // The other boxes follow the same pattern.
        settings.chordType = std::clamp (chordBox.getSelectedId() - 1, 0, numChordTypes - 1);
        settings.chordOn = true;
        edited();
    };
    midiToolsStyleBox (inversionBox, "Lifts the lowest notes up an octave, one at a time.");
    inversionBox.addItemList ({ "Root position", "1st inversion", "2nd inversion", "3rd inversion" }, 1);
    inversionBox.onChange = [this]
    {
        if (refreshing)
            return;
        settings.inversion = std::clamp (inversionBox.getSelectedId() - 1, 0, 3);
        edited();
    };
    midiToolsStyleBox (octaveBox, "Moves every key you play up or down by octaves, while Chord or Scale is on.");
    octaveBox.addItemList ({ "Octave -2", "Octave -1", "Octave 0", "Octave +1", "Octave +2" }, 1);
    octaveBox.onChange = [this]
    {
        if (refreshing)
            return;
        // Ids 1 to 5 stand for -2 to +2, so id 3 is no shift; refresh adds the 3 back.
        settings.octave = std::clamp (octaveBox.getSelectedId() - 3, -2, 2);
        edited();
    };
    midiToolsStyleBox (voicingBox, "Close keeps the chord tight. Open lifts the second note an octave. Wide drops the bottom note an octave.");
    voicingBox.addItemList ({ "Close", "Open", "Wide" }, 1);
    voicingBox.onChange = [this]
    {
        if (refreshing)
            return;
        settings.voicing = std::clamp (voicingBox.getSelectedId() - 1, 0, 2);
        edited();
    };

    midiToolsStyleButton (scaleButton, "Off", "Turn Scale on or off.", true);
    scaleButton.onClick = [this]
    {
        settings.scaleOn = scaleButton.getToggleState();
        edited();
    };
    midiToolsStyleBox (keyBox, "The key. The scale starts on this note.");
    for (int i = 0; i < 12; ++i)
        keyBox.addItem (midiKeyNames[i], i + 1);
    keyBox.onChange = [this]
    {
        if (refreshing)
            return;
        settings.key = std::clamp (keyBox.getSelectedId() - 1, 0, 11);
        edited();
    };
    midiToolsStyleBox (scaleBox, "The scale or mode. Custom uses the notes you light below, or the notes you play while Learn is on.");
    for (int i = 0; i < numScales; ++i)
        scaleBox.addItem (scaleTable()[(size_t) i].name, i + 1);
    // Picking a scale leaves the on/off switch as it is, unlike the note buttons below.
    scaleBox.onChange = [this]
    {
        if (refreshing)
            return;
        settings.scale = std::clamp (scaleBox.getSelectedId() - 1, 0, numScales - 1);
        edited();
    };
    midiToolsStyleBox (ruleBox, "What happens to a key outside the scale: it moves to the nearest note, up, down, or makes no sound.");
    ruleBox.addItemList ({ "Nearest note", "Next note up", "Next note down", "Leave it out" }, 1);
    ruleBox.onChange = [this]
    {
        if (refreshing)
            return;
        settings.rule = std::clamp (ruleBox.getSelectedId() - 1, 0, 3);
        edited();
    };
    for (int i = 0; i < 12; ++i)
    {
        auto& button = noteButtons[(size_t) i];
        midiToolsStyleButton (button, midiKeyNames[i],
                              "Light or clear this note of the scale. Changing a note switches the scale to Custom.", false);
        // Button i stands for the note i semitones above the key, not for a fixed note name;
        // refresh relabels the buttons when the key changes.
        button.onClick = [this, i]
        {
            // Flips one note of the scale now lit, so Custom starts as a copy of it with one
            // change: mask 0xAB5 with i = 1 becomes 0xAB7. It has to run before the scale is set
            // to Custom, because scaleMask() must still give the notes of the scale being left.
            settings.customMask = (settings.scaleMask() ^ (1 << i)) & 0xFFF;
            settings.scale = customScaleIndex;
            settings.scaleOn = true;
            edited();
        };
    }
    midiToolsStyleButton (learnButton, "Learn",
                          "Play the notes of your own scale on any keyboard. Each note you play is added to Custom. Click again to stop.", true);
    learnButton.onClick = [this] { learnClicked(); };

    midiToolsStyleButton (mapButton, "Map",
                          "Light every knob and slider. Click one, then move a knob, fader, or key on your MIDI device to link them. "
                          "Right-click a lit control to unlink it. Click Map again, or press Escape, to finish.", true);
    // The owner does the mapping; it can set the button's light through setMapLit when map mode
    // ends elsewhere.
    mapButton.onClick = [this]
    {
        if (onMapMode)
            onMapMode (mapButton.getToggleState());
    };
    midiToolsStyleButton (unmapButton, "Unmap all", "Remove every MIDI link.", false);
    unmapButton.onClick = [this]
    {
        if (onUnmapAll)
            onUnmapAll();
    };
    midiToolsStyleButton (recordArpButton, "Record arp notes",
                          "On: when the piano roll records, it writes every note the arpeggio plays. "
                          "Off: it writes only the keys you hold down, and the arp plays over them.", true);
    recordArpButton.onClick = [this]
    {
        if (onRecordArp)
            onRecordArp (recordArpButton.getToggleState());
    };
    midiToolsStyleBox (keysBox, "Where the keys of a MIDI keyboard play, and where the Note Grabber's notes sound: "
                                "the synth or the Sampler.");
    keysBox.addItem ("Keys play Synth", 1);
    keysBox.addItem ("Keys play Sampler", 2);
    // The starting choice is set silently, so the owner isn't told of it; setKeysTarget brings the
    // box in line with the owner.
    keysBox.setSelectedId (2, juce::dontSendNotification);
    keysBox.onChange = [this]
    {
        // Ids 1 and 2 become targets 0 (synth) and 1 (Sampler). An id of 0 means nothing is
        // selected and is ignored.
        if (onKeysTarget && keysBox.getSelectedId() > 0)
            onKeysTarget (keysBox.getSelectedId() == 2 ? 1 : 0);
    };
    linkText.setFont (juce::Font (12.0f));
    linkText.setJustificationType (juce::Justification::topLeft);
    linkText.setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
    linkText.setBorderSize ({});

    // Added hidden, because showSection alone decides what is seen; the constructor calls it at
    // the end.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &chordButton, &chordBox, &voicingBox, &inversionBox, &octaveBox, &scaleButton, &keyBox, &scaleBox, &ruleBox })
        addChildComponent (c);
    for (auto& b : noteButtons)
        addChildComponent (b);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &learnButton, &mapButton, &unmapButton, &recordArpButton, &keysBox, &linkText })
        addChildComponent (c);

    refresh();
    showSection (0);
}

MidiToolsPanel::~MidiToolsPanel()
{
    stopTimer();
}

// Copies the settings into the controls without notifying. Values out of range are shown as the
// nearest valid entry, but the settings themselves aren't corrected. The flag makes the box
// handlers return early, so a refresh can't be taken for an edit.
void MidiToolsPanel::refresh()
{
    const juce::ScopedValueSetter<bool> hold (refreshing, true);
    chordButton.setToggleState (settings.chordOn, juce::dontSendNotification);
    chordButton.setButtonText (settings.chordOn ? "On" : "Off");
    chordBox.setSelectedId (std::clamp ((int) settings.chordType, 0, numChordTypes - 1) + 1, juce::dontSendNotification);
    inversionBox.setSelectedId (std::clamp ((int) settings.inversion, 0, 3) + 1, juce::dontSendNotification);
    octaveBox.setSelectedId (std::clamp ((int) settings.octave, -2, 2) + 3, juce::dontSendNotification);
    voicingBox.setSelectedId (std::clamp ((int) settings.voicing, 0, 2) + 1, juce::dontSendNotification);
    scaleButton.setToggleState (settings.scaleOn, juce::dontSendNotification);
    scaleButton.setButtonText (settings.scaleOn ? "On" : "Off");
    const int key = std::clamp ((int) settings.key, 0, 11);
    keyBox.setSelectedId (key + 1, juce::dontSendNotification);
    scaleBox.setSelectedId (std::clamp ((int) settings.scale, 0, numScales - 1) + 1, juce::dontSendNotification);
    ruleBox.setSelectedId (std::clamp ((int) settings.rule, 0, 3) + 1, juce::dontSendNotification);
    const int mask = settings.scaleMask();
    for (int i = 0; i < 12; ++i)
    {
        auto& button = noteButtons[(size_t) i];
        // Labels run upward from the key and wrap after 12: with key 9, button 4 takes the name at
        // (9 + 4) % 12 = 1. The mask isn't rotated, as its bit 0 is the key itself.
        button.setButtonText (midiKeyNames[(key + i) % 12]);
        button.setToggleState (((mask >> i) & 1) != 0, juce::dontSendNotification);
    }
    // Learn is a state of this panel and not part of the settings, so it comes from learnOn.
    learnButton.setToggleState (learnOn, juce::dontSendNotification);
}

// Last step of each chord or scale edit. The controls are brought up to date first, so they
// already match the settings when the owner's callback runs.
void MidiToolsPanel::edited()
{
    refresh();
    if (onFxChanged)
        onFxChanged (settings);
}

void MidiToolsPanel::learnClicked()
{
    learnOn = learnButton.getToggleState();
    // While learning, the timer calls onLearnTick about every 20 ms so the owner can deal with
    // notes played since the last run.
    if (learnOn)
        startTimer (20);
    else
        stopTimer();
    // The owner keeps the learn state and hands its settings back.
    if (onLearn)
        onLearn (learnOn);
    // Runs after the callback so that settings changed by the owner during it show up at once.
    refresh();
}

void MidiToolsPanel::timerCallback()
{
    // A run that finds learn switched off stops the timer instead of calling the owner.
    if (! learnOn)
    {
        stopTimer();
        return;
    }
    if (onLearnTick)
        onLearnTick();
}

// Swaps the arp panel; null just removes the old one. Ownership stays with the caller, as adding a
// child doesn't transfer it.
void MidiToolsPanel::setArpPanel (juce::Component* panel)
{
    // The old panel is removed just when it is still a child here, since it may have been deleted
    // or moved to another parent in the meantime.
    if (arpPanel != nullptr && arpPanel->getParentComponent() == this)
        removeChildComponent (arpPanel.getComponent());
    arpPanel = panel;
    if (arpPanel != nullptr)
        addChildComponent (arpPanel.getComponent());
    // Showing the current section again gives the new panel its visibility and its bounds.
    showSection (section);
}

// Works like setArpPanel, for the section with index 3.
void MidiToolsPanel::setNoteGrabber (juce::Component* panel)
{
    if (noteGrabber != nullptr && noteGrabber->getParentComponent() == this)
        removeChildComponent (noteGrabber.getComponent());
    noteGrabber = panel;
    if (noteGrabber != nullptr)
        addChildComponent (noteGrabber.getComponent());
    showSection (section);
}

void MidiToolsPanel::setMapLit (bool on)
{
    // Silent, so the owner can call it from its map mode code without onMapMode being called in
    // return.
    mapButton.setToggleState (on, juce::dontSendNotification);
}

void MidiToolsPanel::setLinkText (const juce::String& countText)
{
    linkText.setText (countText + midiToolsLinkHelp, juce::dontSendNotification);
}

void MidiToolsPanel::setKeysTarget (int target)
{
    // Target 1 selects the Sampler, and any other value selects the synth.
    keysBox.setSelectedId (target == 1 ? 2 : 1, juce::dontSendNotification);
}

// Section numbers follow the tab order, 0 for Arp to 4 for Map, and an index outside that range is
// clamped. Switching just hides controls: a learn that is running goes on when the Scale tab is
// left.
void MidiToolsPanel::showSection (int s)
{
    section = std::clamp (s, 0, 4);
    for (int i = 0; i < 5; ++i)
        tabs[(size_t) i].setToggleState (i == section, juce::dontSendNotification);
    if (arpPanel != nullptr)
        arpPanel->setVisible (section == 0);
    recordArpButton.setVisible (section == 0);
    keysBox.setVisible (section == 0);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &chordButton, &chordBox, &voicingBox, &inversionBox, &octaveBox })
        c->setVisible (section == 1);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &scaleButton, &keyBox, &scaleBox, &ruleBox, &learnButton })
        c->setVisible (section == 2);
    for (auto& b : noteButtons)
        b.setVisible (section == 2);
    if (noteGrabber != nullptr)
        noteGrabber->setVisible (section == 3);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &mapButton, &unmapButton, &linkText })
        c->setVisible (section == 4);
    // Called directly because a change of section doesn't change the size, and a panel that was
    // just added has no bounds yet. The owner hears of the change last, when the layout is done.
    resized();
    if (onLayoutChanged)
        onLayoutChanged();
}

void MidiToolsPanel::paint (juce::Graphics& g)
{
    // The panel is declared opaque, so paint has to cover its whole area.
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colour (0xff16181a));
    // The line under the tabs keeps 8 pixels free on both sides, so it needs a width above 16.
    if (getWidth() > 16)
        g.fillRect (8, 30, getWidth() - 16, 1);
}

void MidiToolsPanel::resized()
{
    const int x0 = 8;
    const int width = juce::jmax (0, getWidth() - 16);
    const int height = getHeight();

    // Places a control of the wanted size at x in a row, limited to the room left.
    auto place = [&] (juce::Component& c, int& x, int y, int w, int h, int gapAfter)
    {
        // In a panel 300 wide the right edge for controls is 292. The fourth tab starts at 194 and
        // wants 100, so it gets 98; x then stops at 292 and the fifth tab gets width 0.
        const int roomW = juce::jmax (0, x0 + width - x);
        const int roomH = juce::jmax (0, height - y);
        c.setBounds (x, y, juce::jmin (w, roomW), juce::jmin (h, roomH));
        x = juce::jmin (x0 + width, x + w + gapAfter);
    };

    // 26 from a height of 32 upward, shrinking to 0 at a height of 6 or less.
    const int tabHeight = juce::jmax (0, juce::jmin (height, 32) - 6);
    const int tabWidths[5] { 58, 58, 58, 100, 58 };
    int x = x0;
    for (int i = 0; i < 5; ++i)
        place (tabs[(size_t) i], x, 3, tabWidths[i], tabHeight, 4);
    {
        // This button is aligned to the right and takes at most what the tabs leave. With all tabs
        // at full width x is 360 here, so a panel 800 wide puts it at 660 and the keys box, 150
        // wide, at 504. At 600 wide the button sits at 460 and the box shrinks to 94.
        const int w = juce::jmin (132, juce::jmax (0, x0 + width - x));
        recordArpButton.setBounds (x0 + width - w, 3, w, tabHeight);
        // The keys box sits left of it where the tabs leave room.
        const int boxW = juce::jmin (150, juce::jmax (0, recordArpButton.getX() - 6 - x));
        keysBox.setBounds (recordArpButton.getX() - 6 - boxW, 3, boxW, tabHeight);
    }

    const auto below = juce::Rectangle<int> (0, 32, getWidth(), juce::jmax (0, height - 32));
    if (arpPanel != nullptr)
        arpPanel->setBounds (below);
    if (noteGrabber != nullptr)
        noteGrabber->setBounds (below);

    // The chord, scale and map rows share the same place at y = 36. That works because showSection
    // makes one section visible at a time, and placing them all means a switch finds them ready.
    x = x0;
    place (chordButton, x, 36, 44, 26, 8);
    place (chordBox, x, 36, 130, 26, 8);
    place (voicingBox, x, 36, 90, 26, 8);
    place (inversionBox, x, 36, 130, 26, 8);
    place (octaveBox, x, 36, 110, 26, 8);

    x = x0;
    place (scaleButton, x, 36, 44, 26, 8);
    place (keyBox, x, 36, 64, 26, 6);
    place (scaleBox, x, 36, 170, 26, 6);
    place (ruleBox, x, 36, 140, 26, 0);

    {
        const int learnW = juce::jmin (60, width);
        learnButton.setBounds (x0 + width - learnW, 70, learnW, juce::jmin (28, juce::jmax (0, height - 70)));
        // Sets aside 60 for Learn and 8 as a gap, then splits the rest into 12 whole cells. A
        // panel 800 wide gives (784 - 68) / 12 = 59, so a note button is 56 wide with 3 between
        // neighbours.
        const int cell = juce::jmax (0, (width - 60 - 8) / 12);
        for (int i = 0; i < 12; ++i)
            noteButtons[(size_t) i].setBounds (x0 + i * cell, 70, juce::jmax (0, cell - 3), juce::jmin (28, juce::jmax (0, height - 70)));
    }

    x = x0;
    place (mapButton, x, 36, 64, 26, 8);
    place (unmapButton, x, 36, 84, 26, 0);
    // The link text takes the whole height that is left, as it holds the count and several lines
    // of help.
    linkText.setBounds (x0, 68, width, juce::jmax (0, height - 68));
}

// Goes through real clicks so that the onClick handlers update the settings and tell the owner.
// The state is tested first because a click toggles and would turn on a tool that is off.
// triggerClick posts its click, so the settings still hold their old values when this returns, and
// if both tools were on the owner is told once for each.
void MidiToolsPanel::turnChordAndScaleOff()
{
    if (chordButton.getToggleState())
        chordButton.triggerClick();
    if (scaleButton.getToggleState())
        scaleButton.triggerClick();
}
