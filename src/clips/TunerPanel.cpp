/*
 * Shows a detected note and its deviation in cents, steadied against jumpy readings. setReading()
 * decides which note is shown and sets the needle's target, the timer eases the needle towards it,
 * and paint() draws only from that state. The timer is started by a reading and stops itself once
 * the panel is at rest. The same area can host an Auto-Tune panel instead, which is owned
 * elsewhere; showAutoTune() switches between the two and lays the row out again.
 */
#include "clips/TunerPanel.h"
#include "clips/ClipReadings.h"
#include "clips/analysis/AnalysisPanelStyle.h"
#include "ui/Accents.h"

#include <cmath>

namespace
{
    const juce::Colour light (0xffe7e9ea), dim (0xff6e7681), line (0xff2a2e32);
    using AnalysisPanelStyle::face;
}

TunerPanel::TunerPanel()
{
    // The item id is the frequency itself, so the selected id can be read directly as the A4
    // reference in Hz.
    for (int hz = 432; hz <= 448; hz += 2)
        a4Box.addItem (juce::String (hz), hz);
    a4Box.setSelectedId (440, juce::dontSendNotification);
    addAndMakeVisible (a4Box);

    const char* const sources[] = { "Auto", "Clip", "Synth", "Sampler", "Sequencer", "Piano roll", "Drums", "Looper",
                                    "Vocoder", "Mic", "Output" };
    // Ids start at 1 because a ComboBox uses 0 for "nothing selected". sourceId() hands these ids
    // out, so the order of the names matters.
    for (int i = 0; i < 11; ++i)
        sourceBox.addItem (sources[i], i + 1);
    sourceBox.setSelectedId (1, juce::dontSendNotification);
    sourceBox.setTooltip ("What the tuner listens to. Auto follows the Sampler or piano roll while they play, the "
                          "microphone while it is open, and the selected clip otherwise.");
    addAndMakeVisible (sourceBox);

    tunerTab.setTooltip ("Tuner. Reads the note of what is playing: the selected clip, an instrument, or the microphone.");
    autoTuneTab.setTooltip ("Auto-Tune. Tunes your microphone to a key and scale as you sing.");
    onButton.setTooltip ("Turn the tuner on or off. Off, it stops listening.");
    AnalysisPanelStyle::styleButton (tunerTab);
    AnalysisPanelStyle::styleButton (autoTuneTab);
    AnalysisPanelStyle::makeOnSwitch (onButton, onToggle);
    for (auto* b : { &tunerTab, &autoTuneTab, &onButton })
        addAndMakeVisible (*b);
    tunerTab.setToggleState (true, juce::dontSendNotification);

    aCaption.setFont (face (14.5f));
    aCaption.setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
    aCaption.setJustificationType (juce::Justification::centredRight);
    keyLabel.setFont (face (14.5f));
    keyLabel.setColour (juce::Label::textColourId, juce::Colour (0xffd4d6dc));
    keyLabel.setJustificationType (juce::Justification::centredRight);
    for (auto* l : { &aCaption, &keyLabel })
    {
        l->setBorderSize ({});
        l->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*l);
    }
    // An opaque component must cover its whole area, which paint() does by filling it first.
    setOpaque (true);
}

// The hosted Auto-Tune panel belongs to the main component; it is only
// detached here, with the other children.
TunerPanel::~TunerPanel()
{
    stopTimer();
}

void TunerPanel::setOn (bool on)
{
    AnalysisPanelStyle::setOn (onButton, on);
}

void TunerPanel::setReading (const juce::String& name, const juce::String& key, double midi)
{
    lastNote = name;
    lastKey = key;
    lastMidi = midi;
    keyLabel.setText (key.isNotEmpty() ? "Key  " + key : juce::String ("Key  -"), juce::dontSendNotification);

    // The negated comparison catches NaN too, and the upper bound keeps the rounding to int in
    // range.
    if (! (midi >= 0.0) || ! std::isfinite (midi) || midi > 1000.0 || name.isEmpty())
    {
        // Holds the count before this miss, so misses one to seven leave a held note alone and the
        // eighth lets it go. With nothing held, the resting state is set at once.
        const int before = misses++;
        if (before <= 6 && held)
        {
            repaint();
            return;
        }
        held = false;
        // 69 is the MIDI number of A4. The needle is not touched here, so it glides back to the
        // centre instead of jumping.
        note = 69;
        noteText = "A4";
        target = 0.0;
        misses = 0;
        candidate = -1;
        candidateCount = 0;
    }
    else
    {
        misses = 0;
        held = true;
        const int n = (int) std::lround (midi);
        // -1 means no note has been taken since the resting state, so the first reading is shown
        // without waiting. A real reading is never negative and cannot be mistaken for it.
        if (candidate == -1)
        {
            note = n;
            candidate = n;
            candidateCount = 0;
        }
        else if (n == note)
        {
            candidate = n;
            candidateCount = 0;
        }
        else if (n == candidate)
        {
            // The first reading of a new note went through the branch below and set the count to
            // 1, so the fourth in a row switches. From 69 to 71 takes four readings; from 69 to
            // 81, an octave, takes six.
            if (++candidateCount >= (std::abs (n - note) >= 8 ? 6 : 4))
            {
                note = n;
                candidateCount = 0;
            }
        }
        else
        {
            // Yet another note starts the count afresh, so readings that keep changing do not move
            // the display.
            candidate = n;
            candidateCount = 1;
        }
        noteText = MainHelpers::noteName (note);
        // Measured from the shown note, not the nearest one: while 69 is still shown, a reading of
        // 71.1 is 210 cents off and pins the needle at 50.
        target = juce::jlimit (-50.0, 50.0, (midi - note) * 100.0);
    }

    if (! isTimerRunning())
        startTimer (30);
    repaint();
}

// Sets the needle to the centre at once, unlike a run of missing readings. A running timer is left
// alone, as its next tick finds the panel at rest and stops it.
void TunerPanel::reset()
{
    lastNote.clear();
    lastKey.clear();
    lastMidi = -1.0;
    note = 69;
    noteText = "A4";
    held = false;
    needle = target = 0.0;
    misses = 0;
    candidate = -1;
    candidateCount = 0;
    repaint();
}

void TunerPanel::timerCallback()
{
    const double aim = held ? target : 0.0;
    // Covers 18% of the remaining distance per tick: from 0 towards 50 it goes to 9, 16.4, 22.4
    // and so on. The snap below ends an approach that would otherwise drag on.
    needle += (aim - needle) * 0.18;
    if (std::abs (aim - needle) < 0.2)
        needle = aim;
    repaint();
    // While a note is held the timer keeps running, even with the needle already on target.
    if (! held && note == 69 && std::abs (needle) < 0.3)
        stopTimer();
}

void TunerPanel::showAutoTune (juce::Component* panel, bool autoTune)
{
    // A null panel keeps the one added earlier, so callers can switch tabs without passing it
    // again.
    if (panel != nullptr && panel != autoTunePanel)
    {
        // The parent is checked because the old panel may have been moved to another component
        // since.
        if (autoTunePanel != nullptr && autoTunePanel->getParentComponent() == this)
            removeChildComponent (autoTunePanel);
        autoTunePanel = panel;
        // Added without being made visible; its visibility is set below, along with the tab.
        addChildComponent (panel);
    }
    autoTuneShown = autoTunePanel != nullptr && autoTune;
    // Without a panel the Tuner tab stays selected even if Auto-Tune was asked for, so one of the
    // two tabs is always on.
    tunerTab.setToggleState (! autoTune || autoTunePanel == nullptr, juce::dontSendNotification);
    autoTuneTab.setToggleState (autoTuneShown, juce::dontSendNotification);
    const bool tunerShown = tunerTab.getToggleState();
    sourceBox.setVisible (tunerShown);
    keyLabel.setVisible (tunerShown);
    onButton.setVisible (tunerShown);
    if (autoTunePanel != nullptr)
        autoTunePanel->setVisible (autoTuneShown);
    // The On button takes up room only on the Tuner tab, so the controls after it move when the
    // tab changes.
    resized();
    repaint();
}

void TunerPanel::resized()
{
    const int right = getWidth() - 8;
    int x = 8;
    // Each width shrinks to what is left of the row.
    auto place = [&] (juce::Component& c, int width, int gapAfter)
    {
        const int w = juce::jlimit (0, juce::jmax (0, right - x), width);
        c.setBounds (x, 4, w, 26);
        x = juce::jmin (right, x + w + gapAfter);
    };
    place (tunerTab, 64, 4);
    place (autoTuneTab, 88, 14);
    if (tunerTabShown())
        place (onButton, 48, 10);
    place (aCaption, 16, 4);
    place (a4Box, 78, 8);

    const int o = juce::jmax (0, right - x);
    // The key text gets what the source box can spare, up to 120 px. With 200 px left, k is 60,
    // the box gets 132 and the key the last 60; below 140 px the key disappears.
    const int k = o < 140 ? 0 : o < 260 ? o - 140 : 120;
    place (sourceBox, juce::jlimit (juce::jmin (o, 70), 140, o - k - 8), 8);
    const int keyWidth = juce::jmin (k, juce::jmax (0, right - x));
    keyLabel.setBounds (right - keyWidth, 4, keyWidth, 26);

    // Leaves the row of controls free: 4 px above it, 26 px of height and 2 px below.
    if (autoTunePanel != nullptr)
        autoTunePanel->setBounds (getLocalBounds().withTrimmedTop (32));
}

void TunerPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    if (! tunerTabShown())
        return;

    const auto accent = Accents::colour (Accents::Slot::Tuner);
    const int shownCents = (int) juce::jlimit (-50L, 50L, std::lround (needle));
    // Up to 5 cents either way counts as in tune and is drawn in the light colour, as is the
    // resting state.
    const auto c = (! held || std::abs (shownCents) < 6) ? light : accent;
    const int left = 8, width = juce::jmax (1, getWidth() - 16);

    // Note name, then the divider.
    int y = 34;
    g.setColour (c);
    g.setFont (face (26.0f, true));
    g.drawText (noteText, left, y, width, 30, juce::Justification::centred, false);
    y += 32;
    g.setColour (line);
    g.fillRect (left, y, width, 1);
    y += 4;

    // Ruler of the 13 notes around the shown one, with a marker at the centre.
    const int shown = held ? note : 69;
    for (int i = shown - 6; i <= shown + 6; ++i)
    {
        // The notes sit at 1/14 to 13/14 of the width, which puts the shown note, the seventh,
        // exactly in the middle. Labels too close to the edges are skipped below.
        const float x = (float) left + (float) width * (float) (i - (shown - 7)) / 14.0f;
        if (x < (float) left + 10.0f || x > (float) (left + width) - 10.0f)
            continue;
        const bool centre = i == shown;
        g.setColour (centre ? light : dim);
        g.setFont (face (centre ? 14.0f : 12.0f, centre));
        g.drawText (MainHelpers::noteName (i), juce::Rectangle<float> (x - 20.0f, (float) y, 40.0f, 18.0f),
                    juce::Justification::centred, false);
    }
    g.setColour (accent);
    g.fillRect ((float) left + (float) width / 2.0f - 1.0f, (float) y + 19.0f, 2.0f, 5.0f);
    y += 28;

    // Cents meter: labels at both ends, the bar, the in-tune zone, the
    // centre tick and the needle, then the cents.
    const int textW = 58;
    const auto barArea = juce::Rectangle<int> (left + 30, y, juce::jmax (1, width - 60 - textW), 6).toFloat();
    g.setFont (face (11.0f));
    g.setColour (dim);
    g.drawText ("-50", left, y - 5, 28, 16, juce::Justification::centredLeft, false);
    g.drawText ("+50", (int) barArea.getRight() + 2, y - 5, 28, 16, juce::Justification::centredRight, false);
    g.setColour (line);
    g.fillRoundedRectangle (barArea, 2.0f);
    g.setColour (juce::Colour (0xff1a1a1a));
    // The bar spans 100 cents, so a tenth of it marks 5 cents to each side, matching the colour
    // rule above.
    g.fillRect (barArea.withSizeKeepingCentre (barArea.getWidth() * 0.1f, barArea.getHeight()));
    g.setColour (dim);
    g.fillRect (barArea.getCentreX() - 0.5f, barArea.getY(), 1.0f, barArea.getHeight());
    // 50 cents is half the bar: at +25 on a bar of 200 px the needle stands 50 px right of the
    // centre.
    const float needleX = barArea.getCentreX() + (float) shownCents / 50.0f * barArea.getWidth() / 2.0f;
    g.setColour (c);
    g.fillRoundedRectangle (needleX - 1.5f, barArea.getY() - 3.0f, 3.0f, barArea.getHeight() + 6.0f, 1.0f);
    g.setFont (face (12.0f));
    g.drawText ((shownCents > 0 ? "+" : "") + juce::String (shownCents) + " ct", left + width - textW, y - 5, textW, 16,
                juce::Justification::centredRight, false);
}
