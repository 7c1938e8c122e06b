/*
 * Builds the filter section and keeps its buttons, choosers, knobs and pad in step with one
 * settings record. A user action writes to that record first, then the controls that show it are
 * brought up to date, the pad gets a fresh copy, and the owner's callbacks run. An owner that
 * changes the record itself must call refresh() afterwards. The refreshing flag is raised while
 * code moves the controls, so that their change handlers don't write back into the record.
 */
#include "midi/XyFilterPanel.h"
#include "effects/PanelStyle.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Indexed by settings.type, so the order here is also the meaning of the stored number. The
    // tips follow the same order.
    const char* const xyTypeNames[] = { "Low", "High", "Band", "Notch" };
    const char* const xyTypeTips[] = { "Low pass. The cutoff takes away the highs above it.",
                                       "High pass. The cutoff takes away the lows below it.",
                                       "Band pass. Only the band around the cutoff is heard.",
                                       "Notch. The band around the cutoff is taken away." };
    // Indexed by settings.model; a new entry also needs a larger button array, longer loops and a
    // wider clamp in the text reader.
    const char* const xyModelNames[] = { "Clean", "Analog", "Tape", "Tube", "Digital" };
    const char* const xyModelTips[] = {
        "Clean. The filter as it is, no colour.",
        "Analog. Warm, and the resonance saturates, so it sings and swells.",
        "Tape. Soft, rounded peaks, a little wow and flutter, and the very top rolled off.",
        "Tube. Lopsided warmth with even harmonics. Drive brings it forward.",
        "Digital. Hard clipping and crushed bits. Drive lowers the bits and the sample rate." };
    // Slowest first, so that turning the synced rate knob up makes the LFO faster, as it does in
    // Hz.
    const char* const xyNoteValues[] = { "4 bars", "2 bars", "1 bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" };
}

juce::String XyFilterPanel::cutoffText (float v)
{
    // A logarithmic scale from 20 Hz at 0 to 20 kHz at 1. A value of 0.5 gives about 632 Hz, and
    // 0.75 gives about 3557 Hz, shown as "3.6 kHz".
    const double f = 20.0 * std::pow (1000.0, (double) v);
    if (f < 1000.0)
        return juce::String ((int) std::lround (f)) + " Hz";
    return juce::String (f / 1000.0, 1) + " kHz";
}

juce::String XyFilterPanel::rateText (float v, bool sync)
{
    // The knob's range is rounded to nine steps: 0.45 * 8 = 3.6 rounds to 4, which is "1/4". The
    // clamp keeps the index inside the table.
    if (sync)
        return xyNoteValues[std::clamp ((int) std::lround (8.0 * v), 0, 8)];
    // Runs from 0.05 Hz at 0 to 20 Hz at 1, also logarithmic. 0.45 gives about 0.74 Hz; rates
    // below 1 Hz get a second decimal because they differ by so little.
    const double r = 0.05 * std::pow (400.0, (double) v);
    return juce::String (r, r < 1.0 ? 2 : 1) + " Hz";
}

XyFilterPanel::XyFilterPanel()
{
    setOpaque (true);

    PanelStyle::styleToggle (onOffButton, true);
    onOffButton.setTooltip ("Turn the filter on or off. The dot and the knobs stay where they are.");
    // Here the button's own toggle state is the source and the record follows. The type, slope and
    // model rows work the other way round: the record is set and the buttons are lit from it.
    onOffButton.onClick = [this]
    {
        settings.on = onOffButton.getToggleState();
        onOffButton.setButtonText (settings.on ? "On" : "Off");
        clicked();
    };
    addAndMakeVisible (onOffButton);

    for (int i = 0; i < 4; ++i)
    {
        auto& b = typeButtons[i];
        b.setButtonText (xyTypeNames[i]);
        b.setTooltip (xyTypeTips[i]);
        PanelStyle::styleToggle (b, false);
        b.onClick = [this, i] { settings.type = i; refreshButtons(); clicked(); };
        addAndMakeVisible (b);
    }
    for (int i = 0; i < 4; ++i)
    {
        auto& b = poleButtons[i];
        // Poles count from 1 while the buttons count from 0. Each pole adds 6 dB of slope, so the
        // four captions run 6, 12, 18 and 24 dB.
        const int n = i + 1;
        b.setButtonText (juce::String (6 * n) + " dB");
        b.setTooltip (n == 1 ? juce::String ("1 pole. The gentlest slope.")
                             : juce::String (n) + " poles. Steeper as the number goes up.");
        PanelStyle::styleToggle (b, false);
        b.onClick = [this, n] { settings.poles = n; refreshButtons(); clicked(); };
        addAndMakeVisible (b);
    }
    for (int i = 0; i < 5; ++i)
    {
        auto& b = modelButtons[i];
        b.setButtonText (xyModelNames[i]);
        b.setTooltip (xyModelTips[i]);
        PanelStyle::styleToggle (b, false);
        b.onClick = [this, i] { settings.model = i; refreshButtons(); clicked(); };
        addAndMakeVisible (b);
    }

    PanelStyle::styleToggle (lfoButton, false);
    lfoButton.setTooltip ("Turn the LFO on or off. On, it swings the cutoff by Depth at Rate.");
    lfoButton.onClick = [this] { settings.lfoOn = ! settings.lfoOn; refreshButtons(); clicked(); };
    addAndMakeVisible (lfoButton);

    PanelStyle::styleChooser (shapeBox);
    shapeBox.addItemList ({ "Sine", "Triangle", "Square", "Random" }, 1);
    shapeBox.setTooltip ("The LFO's shape: sine, triangle, square, or random steps.");
    shapeBox.onChange = [this]
    {
        if (refreshing)
            return;
        // Combo box ids start at 1 because JUCE uses 0 for no selection, so Triangle, id 2, is
        // stored as 1. The clamp turns an id of 0 into the first shape.
        settings.lfoShape = std::clamp (shapeBox.getSelectedId() - 1, 0, 3);
        clicked();
    };
    addAndMakeVisible (shapeBox);

    PanelStyle::styleToggle (syncButton, false);
    syncButton.setTooltip ("Rate as a note value at the tempo (1/4, 1/8, 1 bar) instead of Hz.");
    syncButton.onClick = [this]
    {
        settings.lfoSync = ! settings.lfoSync;
        // Sync changes the knob's text but not its value, so the knob has to be told to redraw.
        rateKnob.repaint();
        refreshButtons();
        clicked();
    };
    addAndMakeVisible (syncButton);

    PanelStyle::styleChooser (targetBox);
    // Code 4 is left out, and the text reader turns a stored 4 into 6. Item ids are the code plus
    // one, so Piano roll, code 5, has id 6; the gap is why the code can't be taken from an item's
    // place in the list.
    const std::pair<int, const char*> targets[] = { { 0, "Everything" }, { 1, "Loaded clip" }, { 2, "Drums" }, { 3, "Seq" },
                                                    { 5, "Piano roll" }, { 6, "Sampler" }, { 7, "Looper" }, { 8, "Vocoder" } };
    for (auto& [code, name] : targets)
        targetBox.addItem (name, code + 1);
    targetBox.setTooltip ("What the filter changes: everything you hear, the clip loaded with Load clip, or one instrument.");
    targetBox.onChange = [this]
    {
        if (refreshing)
            return;
        settings.target = std::clamp (targetBox.getSelectedId() - 1, 0, 8);
        clicked();
    };
    addAndMakeVisible (targetBox);

    PanelStyle::styleToggle (loadClipButton, false);
    loadClipButton.setTooltip ("Pick a clip to loop through the filter. You can also drop a clip from the list onto this panel.");
    loadClipButton.onClick = [this] { showClipMenu(); };
    addAndMakeVisible (loadClipButton);

    recordDot.setTooltip ("Record the output while you move the filter or anything else. Click again to stop. The take is a new clip.");
    recordDot.onClick = [this]
    {
        if (onRecord)
            onRecord();
    };
    addAndMakeVisible (recordDot);

    pad.setTooltip ("Drag the dot. Left and right is the cutoff, up and down is the resonance.");
    pad.onMove = [this] (float x, float y) { padMoved (x, y); };
    // Dragging reports every step through padMoved(), and storing waits for the release, so one
    // drag gives one commit.
    pad.onDragEnd = [this]
    {
        if (onCommit)
            onCommit();
    };
    addAndMakeVisible (pad);

    setupKnob (cutoffKnob, "Cutoff", "Cutoff, the same as moving the dot across. A MIDI knob can play it.", 0.75f,
               [] (float v) { return cutoffText (v); });
    setupKnob (resonanceKnob, "Res", "Resonance, the same as moving the dot up and down.", 0.2f, PanelStyle::percent);
    setupKnob (driveKnob, "Drive", "Pushes the sound into the filter for grit.", 0.0f, PanelStyle::percent);
    setupKnob (mixKnob, "Dry/Wet", "How much of the filtered sound you hear.", 1.0f, PanelStyle::percent);
    // The text function reads lfoSync each time it is called, so the same knob can show Hz or a
    // note value without being set up again.
    setupKnob (rateKnob, "Rate",
               "LFO rate: how fast the cutoff wobbles, from a slow sweep to a fast flutter. Sync makes it a note value.", 0.45f,
               [this] (float v) { return rateText (v, settings.lfoSync); });
    setupKnob (depthKnob, "Depth", "LFO depth: how far the cutoff wobbles, up to three octaves each way. 0 holds it still.",
               0.0f, PanelStyle::percent);

    // Comes last because it needs the chooser items and the knobs' ranges in place. It also
    // replaces the knobs' default values with those of the record.
    refresh();
}

XyFilterPanel::~XyFilterPanel() = default;

// Every knob runs from 0 to 1, the same unit the record stores; only the text function turns that
// into Hz, a note value or a percentage.
void XyFilterPanel::setupKnob (ToolKnob& knob, const juce::String& caption, const juce::String& tooltip, float defaultValue,
                               std::function<juce::String (float)> text)
{
    knob.label = caption;
    knob.setTooltip (tooltip);
    knob.minimum = 0.0f;
    knob.maximum = 1.0f;
    knob.interval = 0.0f;
    knob.defaultValue = defaultValue;
    knob.value = defaultValue;
    knob.textFromValue = std::move (text);
    knob.onChange = [this] (float) { knobsChanged(); };
    knob.onDragEnd = [this]
    {
        if (onCommit)
            onCommit();
    };
    addAndMakeVisible (knob);
}

void XyFilterPanel::knobsChanged()
{
    // The handler copies all six knobs at once. If it ran while refresh() had set only the first,
    // the old values of the other five would overwrite the record.
    if (refreshing)
        return;
    settings.cutoff = cutoffKnob.value;
    settings.resonance = resonanceKnob.value;
    settings.drive = driveKnob.value;
    settings.mix = mixKnob.value;
    settings.lfoRate = rateKnob.value;
    settings.lfoDepth = depthKnob.value;
    // The pad draws from its own copy of the record, so a change shows there only after the copy
    // is replaced.
    pad.settings = settings;
    pad.repaint();
    if (onChange)
        onChange();
}

// The shared end of every click and choice. The change is applied before it is stored, and the
// caller must have updated the record already.
void XyFilterPanel::clicked()
{
    pad.settings = settings;
    pad.repaint();
    if (onChange)
        onChange();
    if (onCommit)
        onCommit();
}

void XyFilterPanel::padMoved (float x, float y)
{
    settings.cutoff = x;
    settings.resonance = y;
    // The knobs follow the dot under the flag, so that knobsChanged() doesn't run between the two
    // calls and copy a resonance that is still old.
    refreshing = true;
    cutoffKnob.setValue (x);
    resonanceKnob.setValue (y);
    refreshing = false;
    // Moving the dot of a silent filter would do nothing audible, so it is switched on. The button
    // is set without notification, which leaves the onChange below as the single report of the
    // move.
    if (! settings.on)
    {
        settings.on = true;
        onOffButton.setToggleState (true, juce::dontSendNotification);
        onOffButton.setButtonText ("On");
    }
    pad.settings = settings;
    pad.repaint();
    if (onChange)
        onChange();
}

void XyFilterPanel::refreshButtons()
{
    // Lighting each button by comparison keeps a row exclusive: at most one index can equal the
    // stored value, and a click on the lit button leaves it lit.
    for (int i = 0; i < 4; ++i)
        typeButtons[i].setToggleState (i == settings.type, juce::dontSendNotification);
    for (int i = 0; i < 4; ++i)
        poleButtons[i].setToggleState (i + 1 == settings.poles, juce::dontSendNotification);
    for (int i = 0; i < 5; ++i)
        modelButtons[i].setToggleState (i == settings.model, juce::dontSendNotification);
    shapeBox.setSelectedId (settings.lfoShape + 1, juce::dontSendNotification);
    syncButton.setToggleState (settings.lfoSync, juce::dontSendNotification);
    lfoButton.setToggleState (settings.lfoOn, juce::dontSendNotification);
    // The LFO controls are only dimmed, not disabled, so they can be set up before the LFO is
    // turned on.
    const float alpha = settings.lfoOn ? 1.0f : 0.45f;
    for (juce::Component* c : { (juce::Component*) &shapeBox, (juce::Component*) &syncButton,
                                (juce::Component*) &rateKnob, (juce::Component*) &depthKnob })
        c->setAlpha (alpha);
}

void XyFilterPanel::refresh()
{
    refreshing = true;
    onOffButton.setToggleState (settings.on, juce::dontSendNotification);
    onOffButton.setButtonText (settings.on ? "On" : "Off");
    refreshButtons();
    targetBox.setSelectedId (settings.target + 1, juce::dontSendNotification);
    const std::pair<ToolKnob*, float> knobs[] = { { &cutoffKnob, settings.cutoff }, { &resonanceKnob, settings.resonance },
                                                  { &driveKnob, settings.drive },   { &mixKnob, settings.mix },
                                                  { &rateKnob, settings.lfoRate },  { &depthKnob, settings.lfoDepth } };
    for (auto& [knob, v] : knobs)
        knob->setValue (v);
    // Needed even when the rate is unchanged, because lfoSync may differ and with it the text.
    rateKnob.repaint();
    pad.settings = settings;
    pad.repaint();
    refreshing = false;
}

void XyFilterPanel::showClipMenu()
{
    juce::StringArray ids, names;
    if (getClips)
        getClips (ids, names);
    auto menu = clipMenu (names);
    // The menu outlives this call and the panel may be deleted while it is open, so the callback
    // holds a pointer that becomes null. It also keeps its own copy of the ids, so a choice
    // matches the list that was shown even if the clips have changed since.
    juce::Component::SafePointer<XyFilterPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loadClipButton),
                        [safe, ids] (int result)
                        {
                            if (safe != nullptr)
                                safe->clipMenuChosen (result, ids);
                        });
}

juce::PopupMenu XyFilterPanel::clipMenu (const juce::StringArray& names)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    const int count = std::min (names.size(), 400);
    for (int i = 0; i < count; ++i)
        menu.addItem (i + 1, names[i]);
    // A greyed line in place of an empty menu. Its id of -1 is outside the range that
    // clipMenuChosen() accepts.
    if (count == 0)
        menu.addItem (-1, "No clips in the list", false);
    return menu;
}

void XyFilterPanel::clipMenuChosen (int result, const juce::StringArray& ids)
{
    // JUCE reports 0 when a menu is dismissed, which fails the first test. Item 3 picks ids[2];
    // the upper test covers an id list shorter than the names.
    if (result >= 1 && result <= ids.size() && onPlayClip)
        onPlayClip (ids[result - 1]);
}

void XyFilterPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    if (dropHighlight && getWidth() > 2 && getHeight() > 2)
    {
        g.setColour (juce::Colour (0xffe7e9ea));
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 6.0f, 1.5f);
    }
}

void XyFilterPanel::resized()
{
    // The sizes are held at 0 or more, so a panel smaller than its margins still gives a valid
    // rectangle.
    auto area = juce::Rectangle<int> (8, 4, std::max (getWidth() - 16, 0), std::max (getHeight() - 8, 0));
    const int W = area.getWidth();

    auto row1 = area.removeFromTop (26);
    onOffButton.setBounds (row1.removeFromLeft (44));
    row1.removeFromLeft (8);
    for (auto& b : typeButtons)
    {
        b.setBounds (row1.removeFromLeft (52));
        row1.removeFromLeft (4);
    }
    row1.removeFromLeft (6);
    recordDot.setBounds (row1.removeFromRight (44));
    row1.removeFromRight (6);
    // Takes at most half of what is left, so the target chooser keeps some room in a narrow panel.
    // The right-hand controls are placed from the edge inwards, record dot first.
    loadClipButton.setBounds (row1.removeFromRight (std::min (row1.getWidth() / 2, 90)));
    row1.removeFromRight (6);
    targetBox.setBounds (row1.removeFromRight (130));

    area.removeFromTop (6);
    auto row2 = area.removeFromTop (24);
    for (auto& b : poleButtons)
    {
        b.setBounds (row2.removeFromLeft (56));
        row2.removeFromLeft (4);
    }
    row2.removeFromLeft (8);
    // Shares the rest of the row among five buttons with 4 px gaps. A panel 500 wide leaves 236
    // here, so 47 - 4 = 43 each; from 62 on they stop growing.
    const int modelWidth = std::min (std::max (row2.getWidth() / 5 - 4, 0), 62);
    for (auto& b : modelButtons)
    {
        b.setBounds (row2.removeFromLeft (modelWidth));
        row2.removeFromLeft (4);
    }

    area.removeFromTop (6);
    const int r3 = area.getHeight();
    // The knobs get up to 72 px but never more than half, and the pad takes the rest. In a panel
    // 300 high, 230 is left: 72 for the knobs, 6 for the gap and 152 for the pad.
    auto knobRow = area.removeFromBottom (std::min (r3 / 2, 72));
    pad.setBounds (area.removeFromTop (std::max (r3 - knobRow.getHeight() - 6, 0)));

    // The 136 is the 14 px gap plus the 122 px LFO block, which stand between the fourth and fifth
    // knobs. At a panel width of 600 this gives (584 - 136) / 6 = 74.
    const int kw = std::min (std::max ((W - 136) / 6, 0), 76);
    for (auto* k : { &cutoffKnob, &resonanceKnob, &driveKnob, &mixKnob })
        k->setBounds (knobRow.removeFromLeft (kw));
    knobRow.removeFromLeft (14);
    auto block = knobRow.removeFromLeft (122);
    auto buttons = block.removeFromTop (std::min (r3 / 2, 22));
    lfoButton.setBounds (buttons.removeFromLeft (56));
    buttons.removeFromLeft (8);
    syncButton.setBounds (buttons.removeFromLeft (56));
    block.removeFromTop (6);
    shapeBox.setBounds (block.removeFromTop (24));
    for (auto* k : { &rateKnob, &depthKnob })
        k->setBounds (knobRow.removeFromLeft (kw));
}

bool XyFilterPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith ("clip:");
}

void XyFilterPanel::itemDragEnter (const SourceDetails&)
{
    dropHighlight = true;
    repaint();
}

void XyFilterPanel::itemDragExit (const SourceDetails&)
{
    dropHighlight = false;
    repaint();
}

void XyFilterPanel::itemDropped (const SourceDetails& details)
{
    dropHighlight = false;
    repaint();
    // Cuts at the first "clip:" only, so an id that contains the same text again stays whole:
    // "clip:7" gives "7".
    const auto id = details.description.toString().fromFirstOccurrenceOf ("clip:", false, false);
    if (onPlayClip)
        onPlayClip (id);
}
