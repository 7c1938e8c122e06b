/*
 * Runs the vocoder's editor: buttons that pick the modulator input or switch it off, and five bars
 * that set levels from 0 to 1. A user action changes the panel's own fields first, then calls
 * onChange, which carries no arguments, so the listener reads the new state from those fields.
 * Values coming the other way enter through setRoute and setBars, which raise the loading flag and
 * store without calling onChange, so loading a state does not echo back as an edit. The field
 * input holds the current choice or -1 for off, while lastInput remembers what switching on should
 * restore.
 */
#include "effects/VocoderPanel.h"
#include "effects/PanelStyle.h"

#include <cmath>

//==============================================================================
VocoderPanel::Bar::Bar (const juce::String& barName, double fallback)
    : name (barName), value (fallback), defaultValue (fallback)
{
    // Both calls are needed to leave keyboard focus where it was when a bar is clicked or dragged.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

// Mouse, MIDI and loading all store through here. The result is true only when the value was
// really stored.
bool VocoderPanel::Bar::setValue (double v, bool report)
{
    // This has to come before the clamp: a NaN fails both comparisons in jlimit, so it would pass
    // through and be stored.
    if (! std::isfinite (v))
        return false;
    // Clamping before the comparison keeps a drag beyond the end quiet: at value 1.0, a position
    // worth 1.3 becomes 1.0, differs by nothing and reports nothing.
    v = juce::jlimit (0.0, 1.0, v);
    if (std::abs (v - value) < 1e-5)
        return false;
    // Stored before onChange runs, because the listener reads the value from the bar.
    value = v;
    repaint();
    if (report && onChange)
        onChange();
    return true;
}

juce::String VocoderPanel::Bar::shownValue() const
{
    return valueText ? valueText (value) : juce::String (value, 2);
}

// Maps the frame that paint draws, inset by one pixel on each side, to 0..1. In a bar 102 pixels
// wide, x = 51 gives 50 / 100 = 0.5. The divisor stays at 1 or more for very narrow bars, and
// positions outside the frame give values outside 0..1, which setValue clamps.
double VocoderPanel::Bar::valueAtX (float x) const
{
    return ((double) x - 1.0) / std::max ((double) getWidth() - 2.0, 1.0);
}

void VocoderPanel::Bar::setNormalisedValue (float x)
{
    // Tested before jlimit, which would otherwise turn an infinity into a valid 0 or 1. The change
    // is reported just like a mouse edit.
    if (std::isfinite (x))
        setValue (juce::jlimit (0.0, 1.0, (double) x), true);
}

void VocoderPanel::Bar::mouseDown (const juce::MouseEvent& e)
{
    // The flag lasts until the button is released, so that a small movement during the second
    // press cannot replace the default just set with the pointer's position.
    doubleClicked = e.getNumberOfClicks() >= 2;
    setValue (doubleClicked ? defaultValue : valueAtX (e.position.x), true);
}

void VocoderPanel::Bar::mouseDrag (const juce::MouseEvent& e)
{
    if (! doubleClicked)
        setValue (valueAtX (e.position.x), true);
}

// Adds a second way to detect a double-click, for two presses that each arrive with a click count
// of 1. It times the releases itself, and lastClickTime = 0 means that no first click is waiting.
void VocoderPanel::Bar::mouseUp (const juce::MouseEvent& e)
{
    // The press already restored the default, so the pending click is dropped too; otherwise a
    // third click could pair with it.
    if (doubleClicked || e.getNumberOfClicks() >= 2)
    {
        doubleClicked = false;
        lastClickTime = 0;
        return;
    }
    const auto offset = e.getOffsetFromDragStart();
    // Up to 7 pixels of travel on each axis still counts as a click. A longer drag also cancels a
    // waiting first click.
    const bool click = std::abs (offset.x) <= 7 && std::abs (offset.y) <= 7;
    const auto now = juce::Time::getMillisecondCounter();
    // With a timeout of 400 ms, releases at 1000 and 1300 are 300 apart and restore the default.
    // The subtraction is unsigned, so it stays right when the millisecond counter wraps round to
    // zero.
    if (! click)
        lastClickTime = 0;
    else if (lastClickTime != 0 && now - lastClickTime <= (juce::uint32) juce::MouseEvent::getDoubleClickTimeout())
    {
        lastClickTime = 0;
        setValue (defaultValue, true);
    }
    else
        lastClickTime = std::max (now, (juce::uint32) 1);
}

void VocoderPanel::Bar::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (1.0f).withWidth (std::max ((float) getWidth() - 2.0f, 0.0f))
                       .withHeight (std::max ((float) getHeight() - 2.0f, 0.0f));
    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillRoundedRectangle (r, 6.0f);
    const double v = juce::jlimit (0.0, 1.0, value);
    if (v > 0.001)
    {
        juce::Path shape;
        shape.addRoundedRectangle (r, 6.0f);
        // The rounded clip gives the plain rectangle below the frame's corners. It ends with this
        // block, so the outline and the texts are drawn unclipped.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (shape);
        g.setColour (juce::Colour (0xff3a4046));
        // Values just above the 0.001 threshold still show: 0.005 of a 178 pixel frame is 0.89
        // pixels and is widened to 2.
        g.fillRect (r.withWidth (std::max (r.getWidth() * (float) v, 2.0f)));
    }
    g.setColour (juce::Colour (isMouseOver (true) ? 0xff9197a1 : 0xff6e7681));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);

    const auto textArea = juce::Rectangle<float> (r.getX() + 8.0f, r.getY() + 2.0f, std::max (r.getWidth() - 16.0f, 0.0f),
                                                  std::max (r.getHeight() - 4.0f, 0.0f)).getSmallestIntegerContainer();
    const auto font = PanelStyle::font (12.0f);
    g.setFont (font);
    // The name gets its measured width plus a gap of 6, but at most half the bar, so a long name
    // cannot push the value out.
    const int nameWidth = std::min (textArea.getWidth() / 2, (int) std::ceil (font.getStringWidthFloat (name)) + 6);
    auto area = textArea;
    g.setColour (juce::Colour (0xff9197a1));
    g.drawText (name, area.removeFromLeft (nameWidth), juce::Justification::centredLeft, false);
    g.setColour (juce::Colour (0xffe7e9ea));
    g.drawText (shownValue(), area, juce::Justification::centredRight, false);
}

//==============================================================================
juce::String VocoderPanel::sharpText (double v)
{
    // Spreads 0..1 over 2.5..12.0, so the default 0.35 gives 2.5 + 3.325 and reads as 5.8. A value
    // that is not finite reads as 2.5.
    const double x = juce::jlimit (2.5, 12.0, 2.5 + 9.5 * (std::isfinite (v) ? v : 0.0));
    return juce::String (x, 1);
}

juce::String VocoderPanel::formantText (double v)
{
    // The middle of the bar is 0 and the ends are -100 and +100: 0.75 reads as "+50" and 0.2 as
    // "-60". Zero is handled apart so that it shows no plus sign.
    const long n = PanelStyle::nearest ((2.0 * v - 1.0) * 100.0);
    if (n == 0)
        return "0";
    return n > 0 ? "+" + juce::String (n) : juce::String (n);
}

VocoderPanel::VocoderPanel()
{
    struct ButtonRow { juce::TextButton* button; const char* tip; std::function<void()> action; };
    const ButtonRow buttons[] = {
        { &onOffButton, "Turn the vocoder on or off. Off, the Sampler plays as it is. On brings back the input it had.",
          [this] { toggleOnOff(); } },
        { &samplerButton, "The Sampler keys are the carrier. Play or hold notes for the pitch. The dry Sampler is replaced "
                          "by the vocoder while it is on. A bright, sustained sample speaks clearest; Sustain and Fill help "
                          "the rest.",
          [this] {
              // There is just one carrier, so a click cannot deselect it. It still goes through
              // changed(), which lights the button again and tells the listener.
              if (loading)
                  return;
              carrier = 1;
              changed();
          } },
        { &micButton, "The microphone speaks through the carrier. Record prints it. Use headphones.", [this] { chooseInput (1); } },
        { &seqButton, "The drum sequencer speaks through the carrier. Mix blends that with the dry sequence.",
          [this] { chooseInput (4); } },
        { &rollButton, "The piano roll speaks through the carrier. Mix blends that with the dry roll.", [this] { chooseInput (3); } },
    };
    // The table is local to the constructor, but each action is copied into its button and
    // captures only the panel, so it stays valid afterwards.
    for (const auto& row : buttons)
    {
        PanelStyle::styleToggle (*row.button, false);
        row.button->setTooltip (row.tip);
        row.button->onClick = row.action;
        addAndMakeVisible (*row.button);
    }
    for (auto* label : { &carrierLabel, &inputLabel })
    {
        label->setFont (PanelStyle::font (12.0f));
        label->setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
        addAndMakeVisible (*label);
    }

    const auto percent = [] (double v) { return juce::String (PanelStyle::nearest (v * 100.0)) + "%"; };
    struct BarRow { Bar* bar; std::function<juce::String (double)> text; const char* tip; };
    const BarRow bars[] = {
        { &mixBar, percent, "How much of the vocoded sound you hear. Seq and Piano Roll keep the rest of the dry input. Mic "
                            "uses this as the level. Double-click returns to 80%." },
        { &sharpBar, sharpText, "How narrow the vocoder bands are. Wider is easier to understand. Narrower is thinner. "
                                "Double-click returns to the usual width." },
        { &sustainBar, percent, "Holds the voice steady while a key sounds, so a fading piano or pluck keeps speaking until "
                                "you let go. 0 follows the sample's own fade. Double-click returns to 80%." },
        { &fillBar, percent, "Adds harmonics and air to the carrier, so a soft pad, a sine, or a dull sample still has highs "
                             "for the words. Double-click returns to 25%." },
        { &formantBar, formantText, "Moves the voice's shape up or down without changing the notes. Right sounds smaller and "
                                    "brighter, left bigger and deeper. Double-click returns to the middle." },
    };
    for (const auto& row : bars)
    {
        row.bar->valueText = row.text;
        row.bar->setTooltip (row.tip);
        // Bars call onChange directly rather than changed(), as no button's look depends on a
        // bar's value.
        row.bar->onChange = [this] {
            if (! loading && onChange)
                onChange();
        };
        addAndMakeVisible (*row.bar);
    }
    refreshButtons();
}

VocoderPanel::~VocoderPanel() = default;

void VocoderPanel::changed()
{
    // The buttons are brought up to date first, so the listener finds a panel that already matches
    // its fields.
    refreshButtons();
    if (onChange)
        onChange();
}

// Switching off input 4 leaves input = -1 and lastInput = 4, and switching on puts 4 back. On a
// new panel lastInput is 1, so the first switch-on selects the microphone.
void VocoderPanel::toggleOnOff()
{
    if (loading)
        return;
    if (input == -1)
        input = lastInput;
    else
    {
        lastInput = input;
        input = -1;
    }
    changed();
}

void VocoderPanel::chooseInput (int which)
{
    if (loading)
        return;
    // Clicking the active input turns the vocoder off, and clicking another one switches straight
    // to it. Either way the clicked input is what the On button brings back.
    input = input == which ? -1 : which;
    lastInput = which;
    changed();
}

void VocoderPanel::setRoute (int newInput, double mix, double sharp)
{
    // The earlier flag is restored at the end instead of being set to false, so a call made while
    // the panel is already loading does not end that loading early.
    const bool wasLoading = loading;
    loading = true;
    // Any other number means off and leaves lastInput alone, so the On button still returns to the
    // last usable input.
    const bool valid = newInput == 1 || newInput == 3 || newInput == 4;
    input = valid ? newInput : -1;
    if (valid)
        lastInput = newInput;
    carrier = 1;
    mixBar.setValue (mix, false);
    sharpBar.setValue (sharp, false);
    refreshButtons();
    repaint();
    loading = wasLoading;
}

void VocoderPanel::setBars (double sustain, double fill, double formant)
{
    const bool wasLoading = loading;
    loading = true;
    sustainBar.setValue (sustain, false);
    fillBar.setValue (fill, false);
    if (std::isfinite (formant))
        formantBar.setValue (formant * 0.5 + 0.5, false);
    loading = wasLoading;
}

// Derives every button's look from input. The states are set without notification because a
// notified toggle acts as a click and would run the button's action, changing input again.
void VocoderPanel::refreshButtons()
{
    samplerButton.setToggleState (true, juce::dontSendNotification);
    micButton.setToggleState (input == 1, juce::dontSendNotification);
    rollButton.setToggleState (input == 3, juce::dontSendNotification);
    seqButton.setToggleState (input == 4, juce::dontSendNotification);
    onOffButton.setToggleState (input >= 0, juce::dontSendNotification);
    onOffButton.setButtonText (input >= 0 ? "On" : "Off");
}

void VocoderPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void VocoderPanel::resized()
{
    const int g = std::max (getWidth() - 16, 0);
    const int e = std::max (getHeight() - 12, 0);
    const int left = 8, top = 6;
    // Places a box of the wanted size, cut to what is left of the inner area.
    auto place = [&] (juce::Component& c, int x, int y, int w, int h) {
        // With an inner width of 250, the Piano Roll button at x = 212 gets 38 pixels instead of
        // 84. A box that starts beyond the edge is parked there with size 0.
        const int cw = juce::jlimit (0, std::max (g - x, 0), w);
        const int ch = juce::jlimit (0, std::max (e - y, 0), h);
        c.setBounds (left + std::min (x, g), top + std::min (y, e), cw, ch);
    };
    place (onOffButton, 0, 0, 48, 26);
    place (carrierLabel, 60, 0, 52, 26);
    place (samplerButton, 112, 0, 72, 26);
    place (inputLabel, 60, 32, 52, 26);
    place (micButton, 112, 32, 44, 26);
    place (seqButton, 162, 32, 44, 26);
    place (rollButton, 212, 32, 84, 26);

    // The bars start at 66: the second button row begins at 32, is 26 high and is followed by a
    // gap of 8.
    const int barsTop = 32 + 26 + 8;
    auto bar = [&] (Bar& b, int column, int row, int width) {
        place (b, column * (width + 12), barsTop + row * 28, width, 22);
    };
    // Two columns of 180 and their gap of 12 need 372, so anything narrower stacks all five bars.
    // That stack ends at 66 + 4 * 28 + 22 = 200, which takes a panel height of 212 with the
    // margins.
    if (g < 372)
    {
        const int w = std::min (g, 180);
        int row = 0;
        for (auto* b : { &mixBar, &sharpBar, &sustainBar, &fillBar, &formantBar })
            bar (*b, 0, row++, w);
    }
    else if (g < 384)
    {
        bar (mixBar, 0, 0, 180);
        bar (sharpBar, 0, 1, 180);
        bar (formantBar, 0, 2, 180);
        bar (sustainBar, 1, 0, 180);
        bar (fillBar, 1, 1, 180);
    }
    else
    {
        // Three columns share what two gaps of 12 leave: 120 each at an inner width of 384,
        // growing until the cap of 180 is reached at 564.
        const int w = std::min ((g - 24) / 3, 180);
        bar (mixBar, 0, 0, w);
        bar (sharpBar, 0, 1, w);
        bar (sustainBar, 1, 0, w);
        bar (fillBar, 1, 1, w);
        bar (formantBar, 2, 0, w);
    }
}
