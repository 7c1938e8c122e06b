/*
 * Shows and edits one Auto-Tune settings record. A user edit writes the control's value into the
 * record, then edited() pushes the record back into the controls and hands it to the owner. The
 * refreshing flag keeps that push from being taken for another edit. Separately, a timer that runs
 * while the panel is visible polls the note and status callbacks and repaints the meter when the
 * notes move.
 */
#include "midi/AutoTunePanel.h"
#include "base/ScaleTable.h"
#include "effects/PanelStyle.h"
#include "ui/Accents.h"

#include <algorithm>
#include <cmath>

namespace
{
    const char* const autoTuneKeyNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
}

juce::String AutoTunePanel::speedText (float v)
{
    // The lowest settings show a word instead of a time. Above them the text runs on a straight
    // line: 0.1 gives 0.1 * 300 + 2 = 32 ms and 1.0 gives 302 ms.
    if (v <= 0.005f)
        return "Robot";
    return juce::String ((int) std::lround (v * 300.0 + 2.0)) + " ms";
}

juce::String AutoTunePanel::pitchText (float v)
{
    const int n = (int) std::lround (v);
    // The sign follows the rounded number, so 0.4 shows as "0" without a plus. Negative numbers
    // bring their own minus.
    return (n >= 1 ? "+" : "") + juce::String (n);
}

juce::String AutoTunePanel::inputText (float v)
{
    return (v >= 0.0f ? "+" : "") + juce::String (v, 1) + " dB";
}

juce::String AutoTunePanel::noteName (float note)
{
    // NaN and infinity have to be caught before lround, which has no defined result for them.
    // Negative values stand for no note, as timerCallback() uses -1 for a missing reading.
    if (! std::isfinite (note) || note < 0.0f)
        return "-";
    const long n = std::lround (note);
    // For 69, 69 % 12 = 9 picks "A" and 69 / 12 - 1 gives octave 4. Note 0 is "C-1".
    return juce::String (autoTuneKeyNames[n % 12]) + juce::String (n / 12 - 1);
}

AutoTunePanel::AutoTunePanel()
{
    setOpaque (true);

    PanelStyle::styleToggle (onButton, true);
    onButton.setTooltip ("Turn Auto-Tune on. It opens the microphone you picked as the input and plays the tuned voice. "
                         "Use headphones. Record prints the tuned voice.");
    onButton.onClick = [this]
    {
        settings.on = onButton.getToggleState();
        edited();
    };
    addAndMakeVisible (onButton);

    PanelStyle::styleChooser (keyBox);
    // Item ids start at 1 because JUCE keeps 0 for "nothing selected", so the record's key is the
    // id minus 1.
    for (int i = 0; i < 12; ++i)
        keyBox.addItem (autoTuneKeyNames[i], i + 1);
    keyBox.setTooltip ("The key to tune to.");
    keyBox.onChange = [this]
    {
        if (refreshing || keyBox.getSelectedId() < 1)
            return;
        settings.key = keyBox.getSelectedId() - 1;
        edited();
    };
    addAndMakeVisible (keyBox);

    PanelStyle::styleChooser (scaleBox);
    for (int i = 0; i <= 12; ++i)
        scaleBox.addItem (scaleNameOf (i), i + 1);
    scaleBox.setTooltip ("The scale. Chromatic tunes to every note. A scale only allows its own notes, for the classic hard tune.");
    scaleBox.onChange = [this]
    {
        // Ids 1 to 13 are the built-in scales. Id 14 is the Custom entry that refresh() adds, and
        // choosing it leaves the record as it is.
        const int id = scaleBox.getSelectedId();
        if (refreshing || id < 1 || id > 13)
            return;
        settings.scale = id - 1;
        edited();
    };
    addAndMakeVisible (scaleBox);

    PanelStyle::styleToggle (midiScaleButton, true);
    midiScaleButton.setTooltip ("Tune to the key and scale set in MIDI > Scale, including a custom one.");
    midiScaleButton.onClick = [this]
    {
        settings.useMidiScale = midiScaleButton.getToggleState();
        edited();
    };
    addAndMakeVisible (midiScaleButton);

    setupKnob (speedKnob, "Speed", "Retune speed. Left is the instant robot snap, right is slow and natural.", 0.0f, 1.0f,
               0.1f, speedText, 0.0f);
    setupKnob (amountKnob, "Amount", "How much of the tuned voice you hear against the dry voice.", 0.0f, 1.0f, 1.0f,
               PanelStyle::percent, 0.0f);
    setupKnob (humanizeKnob, "Humanize", "Lets long held notes keep some of their own movement.", 0.0f, 1.0f, 0.2f,
               PanelStyle::percent, 0.0f);
    setupKnob (pitchKnob, "Pitch", "Moves the tuned voice up or down in semitones.", -12.0f, 12.0f, 0.0f, pitchText, 1.0f);
    setupKnob (inputKnob, "Input", "Mic level going in, in dB.", -12.0f, 24.0f, 0.0f, inputText, 0.0f);

    PanelStyle::styleLabel (statusLabel, false, 12.0f);
    addAndMakeVisible (statusLabel);

    // Runs after the knobs have their ranges and texts, and replaces their default positions with
    // the values in the record.
    refresh();
}

AutoTunePanel::~AutoTunePanel()
{
    // Ends the polling before the members that timerCallback() uses are destroyed.
    stopTimer();
}

void AutoTunePanel::setupKnob (ToolKnob& knob, const juce::String& caption, const juce::String& tooltip, float minimum,
                               float maximum, float defaultValue, std::function<juce::String (float)> text, float step)
{
    knob.label = caption;
    knob.setTooltip (tooltip);
    knob.minimum = minimum;
    // Keeps the range from being empty or reversed, which std::clamp below relies on.
    knob.maximum = std::max (maximum, minimum + 0.0001f);
    knob.interval = step;
    knob.defaultValue = std::clamp (defaultValue, knob.minimum, knob.maximum);
    knob.value = std::clamp (knob.value, knob.minimum, knob.maximum);
    // Moves the knob to its default, snapped to the step grid that starts at the minimum. For
    // Pitch that is -12 + round ((0 + 12) / 1) * 1 = 0. A step of 0 means no snapping.
    if (std::abs (knob.value - knob.defaultValue) > 0.00001f)
    {
        float v = knob.defaultValue;
        if (step > 0.0f)
            v = knob.minimum + std::round ((v - knob.minimum) / step) * step;
        knob.value = std::clamp (v, knob.minimum, knob.maximum);
    }
    knob.textFromValue = std::move (text);
    // The new value is ignored because knobsChanged() reads the five knobs again. The callback is
    // attached after the value is set, so setup cannot report an edit.
    knob.onChange = [this] (float) { knobsChanged(); };
    addAndMakeVisible (knob);
}

void AutoTunePanel::knobsChanged()
{
    // While refresh() is part way through, some knobs still hold old values. Copying them here
    // would overwrite the record that is being shown.
    if (refreshing)
        return;
    settings.speed = speedKnob.value;
    settings.amount = amountKnob.value;
    settings.humanize = humanizeKnob.value;
    settings.pitch = (int) std::lround (pitchKnob.value);
    settings.input = inputKnob.value;
    edited();
}

// Ends each accepted edit. The controls are refreshed before the owner is told, so the On/Off
// caption, the enabled state of the choosers and the Custom entry already match the record when
// onChange runs.
void AutoTunePanel::edited()
{
    refresh();
    if (onChange)
        onChange (settings);
}

void AutoTunePanel::refresh()
{
    refreshing = true;
    onButton.setToggleState (settings.on, juce::dontSendNotification);
    onButton.setButtonText (settings.on ? "On" : "Off");
    // An out-of-range key is clamped for display while the record keeps its own value.
    keyBox.setSelectedId (std::clamp (settings.key, 0, 11) + 1, juce::dontSendNotification);

    // A Custom scale shows as its own selected item, which leaves when
    // anything else is chosen.
    const bool custom = settings.scale >= 13;
    if (custom && scaleBox.indexOfItemId (14) < 0)
        scaleBox.addItem ("Custom", 14);
    else if (! custom && scaleBox.indexOfItemId (14) >= 0)
    {
        // Refilling the list drops the Custom entry. Clearing also loses the selection, so the id
        // is set again afterwards.
        scaleBox.clear (juce::dontSendNotification);
        for (int i = 0; i <= 12; ++i)
            scaleBox.addItem (scaleNameOf (i), i + 1);
    }
    // Scale 12 selects id 13, while 13 and above select id 14. A negative scale shows as the first
    // entry.
    scaleBox.setSelectedId (custom ? 14 : std::clamp (settings.scale, 0, 12) + 1, juce::dontSendNotification);

    midiScaleButton.setToggleState (settings.useMidiScale, juce::dontSendNotification);
    // With the MIDI scale in use, the panel's own key and scale are greyed out but stay in the
    // record, ready for when the button is turned off.
    keyBox.setEnabled (! settings.useMidiScale);
    scaleBox.setEnabled (! settings.useMidiScale);

    const std::pair<ToolKnob*, float> knobs[] = { { &speedKnob, settings.speed }, { &amountKnob, settings.amount },
                                                  { &humanizeKnob, settings.humanize }, { &pitchKnob, (float) settings.pitch },
                                                  { &inputKnob, settings.input } };
    for (auto& [knob, v] : knobs)
        knob->setValue (v);
    refreshing = false;
}

void AutoTunePanel::resized()
{
    // Each removeFrom call cuts a slice off what is left, so the order of these calls is the order
    // on screen.
    auto area = getLocalBounds().reduced (8, 4);
    auto top = area.removeFromTop (26);
    onButton.setBounds (top.removeFromLeft (48));
    top.removeFromLeft (8);
    keyBox.setBounds (top.removeFromLeft (64));
    top.removeFromLeft (6);
    scaleBox.setBounds (top.removeFromLeft (150));
    top.removeFromLeft (6);
    const auto font = getLookAndFeel().getTextButtonFont (midiScaleButton, 26);
    const int captionWidth = (int) std::ceil (measureText (font, midiScaleButton.getButtonText()).getWidth());
    // The button is at least 86 + 24 = 110 pixels wide. A caption 100 pixels wide makes it 124,
    // and the status label gets what remains of the row.
    midiScaleButton.setBounds (top.removeFromLeft (std::max (captionWidth, 86) + 24));
    top.removeFromLeft (10);
    statusLabel.setBounds (top);

    area.removeFromTop (6);
    // The meter takes a third of the width up to 210 pixels: 600 gives 200, and 900 gives 210. The
    // knobs share the rest equally.
    meterArea = area.removeFromLeft (std::min (area.getWidth() / 3, 210));
    area.removeFromLeft (10);
    const int knobWidth = area.getWidth() / 5;
    for (auto* k : { &speedKnob, &amountKnob, &humanizeKnob, &pitchKnob, &inputKnob })
        k->setBounds (area.removeFromLeft (knobWidth));
}

bool AutoTunePanel::centsDot (float heard, float tuned, juce::Point<float>& centre, bool& green) const
{
    // Written as a negated test so that NaN fails too, since comparisons with NaN are false.
    if (! (heard >= 0.0f && tuned >= 0.0f))
        return false;
    const float x = (float) meterArea.getX(), y = (float) meterArea.getY();
    const float w = (float) meterArea.getWidth(), h = (float) meterArea.getHeight();
    // The strip and bar sizes repeat those in paint(). Change both together, or the dot no longer
    // sits on the drawn bar.
    const float strip = std::min (std::max (h, 0.0f), 18.0f);
    const float barX = x + 12.0f, barW = std::max (w - 24.0f, 0.0f);
    const float barY = y + h - strip, barH = std::max (strip - 6.0f, 0.0f);
    // In hundredths of a cent, so that float readings such as 62.1 land on whole cents.
    const double deviation = std::round (((double) heard - ((double) tuned - settings.pitch)) * 10000.0) / 100.0;
    // Limits the dot to half a semitone either way, so its centre stays on the bar. The pitch
    // shift was taken off the tuned note first, so a shifted voice is not shown as out of tune.
    const float cents = (float) std::clamp (deviation, -50.0, 50.0);
    // The limit itself is not green. With 62.1 heard, 64 tuned and a pitch of 2, the difference is
    // 62.1 - 62, which rounds to exactly 10 cents and gives false.
    green = std::abs (cents) < 10.0f;
    // The middle is cut to a whole pixel as for the centre mark in paint(), so 0 cents lines up
    // with it. At 25 cents the dot lies a quarter of the bar's width to the right.
    centre = { (float) (int) (barX + barW / 2.0f) + cents / 50.0f * barW / 2.0f, barY + barH / 2.0f };
    return true;
}

void AutoTunePanel::paint (juce::Graphics& g)
{
    // The panel is declared opaque, so JUCE draws nothing behind it and the whole area has to be
    // filled here.
    g.fillAll (juce::Colours::black);
    if (meterArea.getWidth() <= 0 || meterArea.getHeight() <= 0)
        return;
    const float x = (float) meterArea.getX(), y = (float) meterArea.getY();
    const float w = (float) meterArea.getWidth(), h = (float) meterArea.getHeight();

    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillRoundedRectangle (meterArea.toFloat(), 6.0f);
    g.setColour (juce::Colour (0xff22282a));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f, 6.0f, 1.0f);

    const float column = std::max (w - 20.0f, 0.0f) / 2.0f;
    // Heights are held at 0 or more, so a very low meter shrinks its texts instead of producing
    // negative rectangles.
    const float captionHeight = std::min (std::max (h - 12.0f, 0.0f), 14.0f);
    g.setFont (PanelStyle::font (11.0f));
    g.setColour (juce::Colour (0xff9197a1));
    g.drawText ("Heard", juce::Rectangle<float> (x + 10.0f, y + 6.0f, column, captionHeight), juce::Justification::centredLeft, true);
    g.drawText ("Tuned to", juce::Rectangle<float> (x + 10.0f + column, y + 6.0f, column, captionHeight),
                juce::Justification::centredLeft, true);

    const float noteTop = y + 6.0f + captionHeight;
    const float noteHeight = std::min (30.0f, std::max (h - 6.0f - captionHeight, 0.0f));
    g.setFont (PanelStyle::font (24.0f));
    g.setColour (juce::Colour (0xffe7e9ea));
    g.drawText (noteName (shownHeard), juce::Rectangle<float> (x + 10.0f, noteTop, column, noteHeight),
                juce::Justification::centredLeft, true);
    // The tuned note has its accent colour only while Auto-Tune is on, and is grey otherwise.
    g.setColour (settings.on ? Accents::colour (Accents::Slot::Tuner) : juce::Colour (0xff6e7681));
    g.drawText (noteName (shownTuned), juce::Rectangle<float> (x + 10.0f + column, noteTop, column, noteHeight),
                juce::Justification::centredLeft, true);

    const float strip = std::min (std::max (h, 0.0f), 18.0f);
    const float barX = x + 12.0f, barW = std::max (w - 24.0f, 0.0f);
    const float barY = y + h - strip, barH = std::max (strip - 6.0f, 0.0f);
    g.setColour (juce::Colour (0xff22282a));
    g.fillRoundedRectangle (barX, barY, barW, barH, 3.0f);
    g.setColour (juce::Colour (0xff6e7681));
    g.fillRect ((float) (int) (barX + barW / 2.0f), barY - 2.0f, 1.0f, barH + 4.0f);

    juce::Point<float> centre;
    bool green = false;
    // With either note missing there is no dot, just the empty bar and its centre mark.
    if (centsDot (shownHeard, shownTuned, centre, green))
    {
        g.setColour (juce::Colour (green ? 0xff3ddc6a : 0xffe6c14a));
        g.fillEllipse (centre.x - 5.0f, centre.y - 5.0f, 10.0f, 10.0f);
    }
}

void AutoTunePanel::visibilityChanged()
{
    // Polls 24 times a second while visible, and a hidden panel costs no timer calls.
    if (isVisible())
        startTimerHz (24);
    else
        stopTimer();
}

void AutoTunePanel::timerCallback()
{
    // An unset callback counts as no note: -1 is drawn as "-" and hides the dot.
    const float heard = heardNote ? heardNote() : -1.0f;
    const float tuned = tunedNote ? tunedNote() : -1.0f;
    const auto text = statusText ? statusText() : juce::String();
    if (statusLabel.getText() != text)
        statusLabel.setText (text, juce::dontSendNotification);
    // Readings are compared with the last drawn ones, not the last polled ones. A slow drift
    // therefore adds up until it passes 0.01 semitone, one cent, and is then drawn.
    if (std::abs (heard - shownHeard) > 0.01f || std::abs (tuned - shownTuned) > 0.01f)
    {
        shownHeard = heard;
        shownTuned = tuned;
        repaint (meterArea);
    }
}
