/*
 * Lets the user recolour the accents, with the shared Accents::current as the only store of the
 * chosen colours. Swatches, the default buttons, the picker and the full reset all go through
 * choose, which writes the slot, refreshes the rows and then calls onChange. The constructor
 * builds the rows before anything refreshes or lays them out, since both steps use them unchecked.
 * ColorsWindow owns the panel and passes a close request on to onClose.
 */
#include "ui/ColorsWindow.h"

namespace
{
    constexpr juce::uint32 colorsBright = 0xffe7e9ea, colorsDim = 0xff9197a1;
    // The slots that get a row, in display order. The loops over rows walk this list rather than
    // the whole array, because a slot left out has a null row.
    const Accents::Slot colorsRowSlots[] { Accents::Slot::Notes, Accents::Slot::Playhead, Accents::Slot::Spectrum,
                                          Accents::Slot::Tuner, Accents::Slot::MidiMap };

    void colorsStyleButton (juce::TextButton& button, const juce::String& tooltip)
    {
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff22282a));
        button.setColour (juce::TextButton::textColourOffId, juce::Colour (colorsDim));
        button.setColour (juce::TextButton::textColourOnId, juce::Colour (colorsBright));
        // A click on one of these buttons leaves the keyboard focus where it was.
        button.setWantsKeyboardFocus (false);
        button.setMouseClickGrabsKeyboardFocus (false);
        if (tooltip.isNotEmpty())
            button.setTooltip (tooltip);
    }
}

//==============================================================================
void ColorsPanel::Shown::paint (juce::Graphics& g)
{
    // The half-pixel inset centres the one-pixel outline on whole pixels, and the clamp keeps a
    // tiny component from giving a negative size.
    const auto box = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, (float) getWidth() - 1.0f),
                                             juce::jmax (0.0f, (float) getHeight() - 1.0f));
    g.setColour (colour);
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (juce::Colour (0xff3a4046));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
}

ColorsPanel::Swatch::Swatch (const juce::String& name, juce::Colour colourToUse)
    : juce::Button (name), colour (colourToUse)
{
    setTooltip (name);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void ColorsPanel::Swatch::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (down ? colour.withMultipliedBrightness (0.8f) : colour);
    g.fillEllipse (area.reduced (2.0f));
    // The chosen state wins over hovering: a chosen swatch keeps its bright ring under the mouse,
    // an unchosen one gets the dim ring. Half of the 1.5 stroke is 0.75, so the ring just touches
    // the bounds without being cut off.
    if (highlighted || getToggleState())
    {
        g.setColour (juce::Colour (getToggleState() ? colorsBright : colorsDim));
        g.drawEllipse (area.reduced (0.75f), 1.5f);
    }
}

//==============================================================================
ColorsPanel::Picker::Picker (juce::Colour initial)
    : juce::ColourSelector (juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour
                                | juce::ColourSelector::showColourspace,
                            4, 7)
{
    // The starting colour is set silently and before the listener is added, so opening the picker
    // does not count as a choice.
    setCurrentColour (initial, juce::dontSendNotification);
    setColour (juce::ColourSelector::backgroundColourId, juce::Colour (0xff000000));
    setColour (juce::ColourSelector::labelTextColourId, juce::Colour (colorsBright));
    setSize (280, 300);
    addChangeListener (this);
}

ColorsPanel::Picker::~Picker()
{
    removeChangeListener (this);
}

void ColorsPanel::Picker::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The alpha is forced to full here, so onColour receives an opaque colour whatever the
    // selector holds.
    if (onColour)
        onColour (getCurrentColour().withAlpha ((juce::uint8) 0xff));
}

//==============================================================================
ColorsPanel::ColorsPanel()
{
    for (auto slot : colorsRowSlots)
    {
        auto row = std::make_unique<Row>();
        row->label.setText (Accents::rowLabel (slot), juce::dontSendNotification);
        row->label.setFont (juce::Font (13.5f));
        row->label.setColour (juce::Label::textColourId, juce::Colour (colorsBright));
        row->label.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (row->label);
        addAndMakeVisible (row->shown);
        for (int i = 0; i < 4; ++i)
        {
            auto swatch = std::make_unique<Swatch> (presetNames[i], juce::Colour (presetColours[i]));
            // Copied out so that the click handler holds the colour itself and does not depend on
            // the local swatch pointer, which is moved into the row below.
            const auto colour = swatch->colour;
            swatch->onClick = [this, slot, colour] { choose (slot, colour); };
            addAndMakeVisible (*swatch);
            row->swatches[(size_t) i] = std::move (swatch);
        }
        colorsStyleButton (row->custom, "Pick any colour.");
        colorsStyleButton (row->standard, "Back to this colour's default.");
        // This pointer stays good after the row is moved into rows: moving a unique_ptr hands over
        // ownership but leaves the Row, and the button in it, at the same address.
        auto* custom = &row->custom;
        row->custom.onClick = [this, slot, custom] { openPicker (slot, *custom); };
        row->standard.onClick = [this, slot] { choose (slot, Accents::defaults[(size_t) slot]); };
        addAndMakeVisible (row->custom);
        addAndMakeVisible (row->standard);
        rows[(size_t) slot] = std::move (row);
    }
    note.setText ("Seq Hits is the sequencer's steps; piano notes stay grey. Playhead is the line over the wave. "
                  "EQ / Spectrum is the live analyzer. Tuner also colours Auto-Tune and the first Harmonizer voice.",
                  juce::dontSendNotification);
    note.setFont (juce::Font (12.5f));
    note.setColour (juce::Label::textColourId, juce::Colour (colorsDim));
    note.setJustificationType (juce::Justification::topLeft);
    note.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (note);
    colorsStyleButton (resetButton, {});
    resetButton.onClick = [this] { resetAll(); };
    addAndMakeVisible (resetButton);
    refresh();
    // Setting the size calls resized, which reads every listed row, so this has to come after the
    // loop that fills them.
    setSize (600, 340);
}

ColorsPanel::~ColorsPanel() = default;

void ColorsPanel::refresh()
{
    for (auto slot : colorsRowSlots)
    {
        auto& r = *rows[(size_t) slot];
        const auto now = Accents::current[(size_t) slot];
        r.shown.colour = now;
        r.shown.repaint();
        // The default button is greyed out while the slot already has its default colour.
        r.standard.setEnabled (now != Accents::defaults[(size_t) slot]);
        for (auto& swatch : r.swatches)
            swatch->setToggleState (swatch->colour == now, juce::dontSendNotification);
    }
}

void ColorsPanel::choose (Accents::Slot slot, juce::Colour colour)
{
    // Made opaque before it is stored, so that it can equal the opaque presets in refresh. The
    // rows are updated before onChange, which therefore sees the panel and Accents::current in
    // agreement. Choosing the present colour again still reports it.
    Accents::current[(size_t) slot] = colour.withAlpha ((juce::uint8) 0xff);
    refresh();
    if (onChange)
        onChange (slot);
}

void ColorsPanel::resetAll()
{
    // Goes through choose slot by slot, so onChange is called once for each row, even for a slot
    // already at its default.
    for (auto slot : colorsRowSlots)
        choose (slot, Accents::defaults[(size_t) slot]);
}

void ColorsPanel::openPicker (Accents::Slot slot, juce::Component& anchor)
{
    auto picker = std::make_unique<Picker> (Accents::current[(size_t) slot]);
    // The call-out box owns the picker and can outlive this panel, so the callback holds a
    // SafePointer and does nothing once the panel is gone. A plain this would dangle.
    juce::Component::SafePointer<ColorsPanel> safe (this);
    picker->onColour = [safe, slot] (juce::Colour colour)
    {
        if (auto* panel = safe.getComponent())
            panel->choose (slot, colour);
    };
    // Taken before the move below empties picker. Being a SafePointer, it turns null when the box
    // deletes the picker.
    lastPicker = picker.get();
    // With no parent component the box sits on the desktop, which is why the anchor is given in
    // screen coordinates.
    juce::CallOutBox::launchAsynchronously (std::move (picker), anchor.getScreenBounds(), nullptr);
}

void ColorsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void ColorsPanel::resized()
{
    // At the constructor's 600 x 340 this leaves 568 x 312. A row uses 508 of the width (130 + 44
    // + 14 + 4 x 36 + 8 + 86 + 6 + 76), and five rows of 40 plus the note and reset button use 284
    // of the height. Changing a width or adding a row means checking these sums.
    auto area = getLocalBounds().reduced (16, 14);
    for (auto slot : colorsRowSlots)
    {
        auto& r = *rows[(size_t) slot];
        auto line = area.removeFromTop (30);
        area.removeFromTop (10);
        r.label.setBounds (line.removeFromLeft (130));
        r.shown.setBounds (line.removeFromLeft (44).reduced (2));
        line.removeFromLeft (14);
        for (auto& swatch : r.swatches)
        {
            swatch->setBounds (line.removeFromLeft (30).reduced (2));
            line.removeFromLeft (6);
        }
        line.removeFromLeft (8);
        r.custom.setBounds (line.removeFromLeft (86));
        line.removeFromLeft (6);
        r.standard.setBounds (line.removeFromLeft (76));
    }
    area.removeFromTop (4);
    note.setBounds (area.removeFromTop (44));
    area.removeFromTop (8);
    resetButton.setBounds (area.removeFromTop (28).removeFromRight (96));
}

//==============================================================================
ColorsWindow::ColorsWindow (ColorsPanel* panel, juce::LookAndFeel* look, juce::Component& centreOn)
    : juce::DocumentWindow ("Colors", juce::Colour (0xff000000), juce::DocumentWindow::closeButton, true)
{
    setLookAndFeel (look);
    setUsingNativeTitleBar (false);
    setTitleBarHeight (32);
    setResizable (false, false);
    setColour (juce::DocumentWindow::backgroundColourId, juce::Colour (0xff000000));
    setColour (juce::DocumentWindow::textColourId, juce::Colour (colorsBright));
    // Hands the panel over to the window, which deletes it, and sizes the window to fit it.
    // Centring comes afterwards because it needs that final size.
    setContentOwned (panel, true);
    centreAroundComponent (&centreOn, getWidth(), getHeight());
}

ColorsWindow::~ColorsWindow()
{
    // Detaches the look-and-feel, which the window does not own, before the base class is torn
    // down.
    setLookAndFeel (nullptr);
}

void ColorsWindow::closeButtonPressed()
{
    // Only reports the request: the window neither hides nor deletes itself, so without onClose
    // nothing happens.
    if (onClose)
        onClose();
}

bool ColorsWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        closeButtonPressed();
        return true;
    }
    return juce::DocumentWindow::keyPressed (key);
}
