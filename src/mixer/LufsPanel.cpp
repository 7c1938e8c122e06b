/*
 * Shows the master chain's loudness readings with a rolling graph, and turns button presses into
 * requests. A timer tick copies the chain's atomics into the shown values, which paint,
 * toTargetText and matchClicked then read, so the figure on screen and the one Match works from
 * are the same. A restart is only a flag that the audio thread takes later; until then the tick
 * leaves integrated loudness and peak alone. meterSource and the callbacks come from the owner,
 * and while meterSource is null, ticks and restarts do nothing.
 */
#include "mixer/LufsPanel.h"
#include "base/SettingsStore.h"
#include "mixer/MasterWidgets.h"
#include "ui/Accents.h"

#include <algorithm>
#include <cmath>

namespace
{
    juce::Font lufsFont (float points) { return juce::Font ("DejaVu Sans", points, juce::Font::plain); }

    juce::String oneDecimal (float v)
    {
        // No "-0.0": a value that rounds to zero shows without a sign.
        const double r = std::round ((double) v * 10.0) / 10.0;
        return juce::String (r == 0.0 ? 0.0 : r, 1);
    }

    // Each id is the target with its sign dropped, because a ComboBox keeps id 0 for no selection;
    // the change handler turns 16 back into -16. A new entry needs a whole number of LUFS below
    // zero and an id of its own.
    constexpr struct { int id; const char* text; } lufsTargets[] {
        { 14, "-14 LUFS  Streaming" }, { 16, "-16 LUFS  Podcast" }, { 9, "-9 LUFS  Club" },
        { 11, "-11 LUFS  Loud" },      { 23, "-23 LUFS  Broadcast" },
    };
}

LufsPanel::LufsPanel()
{
    setOpaque (true);
    for (auto* b : { &onButton, &matchButton, &resetButton })
    {
        styleMasterButton (*b);
        addAndMakeVisible (*b);
    }
    onButton.setClickingTogglesState (true);
    onButton.setTooltip ("Turn the loudness meter on or off. Off, it stops reading; the Chain still plays.");
    targetBox.setTooltip ("The loudness to aim for. The line on the graph marks it; Match pushes the Chain's Limiter to reach it.");
    matchButton.setTooltip ("Push the Chain's Limiter so the mix measured so far reaches the target. Play the loudest part first.");
    resetButton.setTooltip ("Start the loudness, the peak, and the graph over.");
    for (const auto& t : lufsTargets)
        targetBox.addItem (t.text, t.id);
    targetBox.setWantsKeyboardFocus (false);
    addAndMakeVisible (targetBox);

    onButton.onClick = [this] { setMeterOn (onButton.getToggleState()); };
    matchButton.onClick = [this] { matchClicked(); };
    resetButton.onClick = [this] { resetClicked(); };
    targetBox.onChange = [this] {
        const int id = targetBox.getSelectedId();
        if (id <= 0)
            return;
        target = (float) -id;
        repaint();
        if (onTargetChange)
            onTargetChange (target);
    };
    // timerCallback appends before it trims, so room for one extra value keeps the ticks from
    // reallocating.
    graphValues.reserve (graphLength + 1);
    setMeterOn (! SettingsStore::sessionBool ("lufsOff"));
}

LufsPanel::~LufsPanel()
{
    // The Timer base is destroyed after the members, so the ticks end here while what
    // timerCallback reads still exists.
    stopTimer();
}

void LufsPanel::setTarget (float newTarget)
{
    if (! std::isfinite (newTarget))
        return;
    target = newTarget;
    // A target between the listed ones still counts and is drawn, but leaves the box without a
    // selection: -14.5 rounds to id 15, which is not listed, while -14 gives 14 and selects it.
    const int id = (int) std::lround (-newTarget);
    bool listed = false;
    for (const auto& t : lufsTargets)
        listed = listed || (t.id == id && std::abs (-newTarget - (float) id) < 1.0e-4f);
    // Without a notification onChange does not run, which would report the target back to the
    // owner that just set it.
    targetBox.setSelectedId (listed ? id : 0, juce::dontSendNotification);
    repaint();
}

void LufsPanel::requestReset()
{
    // The meter's sums belong to the audio thread, so they are not touched here;
    // MasterChain::measure clears them at its next block.
    if (meterSource != nullptr)
        meterSource->resetRequested.store (true, std::memory_order_release);
}

void LufsPanel::startIfShowing()
{
    if (meterOn && isShowing())
        startTimerHz (10);
    else
        rest.stop();
}

void LufsPanel::setMeterOn (bool on)
{
    meterOn = on;
    SettingsStore::setSessionBool ("lufsOff", ! on);
    onButton.setToggleState (on, juce::dontSendNotification);
    onButton.setButtonText (on ? "On" : "Off");
    matchButton.setEnabled (on);
    resetButton.setEnabled (on);
    // The chain goes on measuring while the panel is off, so turning it on starts over and leaves
    // that time out of the integrated loudness.
    if (on)
        requestReset();
    else
        shownMomentary = shownShortTerm = shownIntegrated = shownPeak = -120.0f;
    startIfShowing();
    graphValues.clear();
    repaint();
}

void LufsPanel::matchClicked()
{
    if (! (shownIntegrated > -70.0f))
    {
        if (onNothingToMatch)
            onNothingToMatch();
        return;
    }
    if (! onMatch)
        return;
    // The gap in dB: target -14 and a measured -18.5 ask for +4.5, and a mix louder than the
    // target asks for a negative change.
    onMatch (target - shownIntegrated);
    // The mix is measured again from here, its peak too.
    requestReset();
    // Cleared by hand, since the tick does not overwrite them before the chain has taken the
    // restart. A second press of Match meanwhile finds nothing to match instead of pushing by the
    // same gap again.
    shownIntegrated = shownPeak = -120.0f;
    graphValues.clear();
    repaint();
}

void LufsPanel::resetClicked()
{
    requestReset();
    shownIntegrated = shownPeak = -120.0f;
    graphValues.clear();
    repaint();
}

void LufsPanel::visibilityChanged()
{
    startIfShowing();
}

void LufsPanel::timerCallback()
{
    if (meterSource == nullptr)
        return;
    const auto finiteOr = [] (float v) { return std::isfinite (v) ? v : -120.0f; };
    shownMomentary = finiteOr (meterSource->momentaryLufs.load (std::memory_order_relaxed));
    shownShortTerm = finiteOr (meterSource->shortTermLufs.load (std::memory_order_relaxed));
    // Until the chain has taken a restart its history and peak are still
    // those of what came before.
    if (! meterSource->resetRequested.load (std::memory_order_acquire))
    {
        shownIntegrated = finiteOr (integratedLoudness (*meterSource));
        // The exchange takes the highest sample since the last tick and leaves zero for the next
        // one, while shownPeak keeps the maximum since the restart. A sample of 0.5 shows as -6.0
        // dBFS.
        const float p = meterSource->peak.exchange (0.0f, std::memory_order_relaxed);
        if (p > 0.0f && std::isfinite (p))
            shownPeak = juce::jmax (shownPeak, juce::jmax (20.0f * std::log10 (p), -120.0f));
    }
    graphValues.push_back (shownShortTerm);
    if ((int) graphValues.size() > graphLength)
        graphValues.erase (graphValues.begin(), graphValues.end() - graphLength);
    repaint();
    // Nothing measured and a flat graph of nothing: another tick looks the same.
    const bool nothing = ! (shownMomentary > -120.0f) && ! (shownShortTerm > -120.0f)
                         && std::all_of (graphValues.begin(), graphValues.end(), [] (float v) { return ! (v > -120.0f); })
                         && (int) graphValues.size() >= graphLength;
    // Silence reads about -120.7 because of the chain's power floor, so the tests above ask for
    // "not above -120" and not for equality. The graph must also be full, or its line would still
    // be growing across the panel.
    rest.tick (! nothing);
}

juce::String LufsPanel::peakText (float peakDb)
{
    if (! (peakDb > -120.0f))
        return "-";
    const auto text = oneDecimal (peakDb);
    // The chain measures the sample peak: decibels relative to full scale.
    return (text.getDoubleValue() > 0.0 ? "+" : "") + text + " dBFS";
}

juce::String LufsPanel::loudnessText (float lufs)
{
    return lufs > -70.0f ? oneDecimal (lufs) : juce::String ("-");
}

juce::String LufsPanel::toTargetText() const
{
    if (! (shownIntegrated > -70.0f))
        return "-";
    const auto text = oneDecimal (shownIntegrated - target);
    return (text.getDoubleValue() > 0.0 ? "+" : "") + text + " LU";
}

float LufsPanel::graphY (float lufs) const
{
    const float h = (float) graphArea.getHeight();
    // -14 LUFS lands at (-14 + 40) / 40 = 0.65 of the height above the bottom; values outside the
    // range are held to the edges.
    return (float) graphArea.getBottom() - juce::jlimit (0.0f, 1.0f, (lufs + 40.0f) / 40.0f) * h;
}

void LufsPanel::resized()
{
    const auto bounds = getLocalBounds();
    const int b = bounds.getX() + 8, c = bounds.getY() + 6;
    const int W = juce::jmax (0, bounds.getWidth() - 16), E = juce::jmax (0, bounds.getHeight() - 12);
    const int t = juce::jmin (E, 26);
    juce::Rectangle<int> row (b, c, W, t);
    // A piece takes at most what is left of the row, so a narrow panel loses controls from the
    // right: at 300 pixels the row holds 284, Match gets 40 of its 60 and Reset gets none.
    const auto take = [&row] (int width, int gap) {
        auto piece = row.removeFromLeft (juce::jmin (width, row.getWidth()));
        row.removeFromLeft (juce::jmin (gap, row.getWidth()));
        return piece;
    };
    onButton.setBounds (take (48, 8));
    targetBox.setBounds (take (180, 8));
    matchButton.setBounds (take (60, 6));
    resetButton.setBounds (take (60, 0));

    const int top = c + t + juce::jmin (E - t, 8);
    const int height = juce::jmax (0, c + E - top);
    const int readoutWidth = juce::jmin (W / 2, 220);
    readoutArea = { b, top, readoutWidth, height };
    const int gap = juce::jmin (W - readoutWidth, 10);
    graphArea = { b + readoutWidth + gap, top, juce::jmax (0, W - readoutWidth - gap), height };
}

void LufsPanel::drawReadoutRow (juce::Graphics& g, juce::Rectangle<int>& area, const juce::String& label,
                                               const juce::String& value, bool first) const
{
    // The row is cut off the caller's rectangle, so the order of calls in paint is the order on
    // screen. Five rows take 30 + 4 * 18 = 102 pixels; in a lower area the last ones shrink to
    // nothing.
    auto row = area.removeFromTop (juce::jmin (area.getHeight(), first ? 30 : 18));
    const auto labelArea = row.removeFromLeft (juce::jmin (row.getWidth(), 76));
    g.setColour (juce::Colour (MasterPalette::dimText));
    g.setFont (lufsFont (11.0f));
    g.drawText (label, labelArea, juce::Justification::centredLeft, false);
    g.setColour (juce::Colour (MasterPalette::brightText));
    g.setFont (lufsFont (first ? 24.0f : 14.0f));
    g.drawText (value, row, juce::Justification::centredLeft, false);
}

void LufsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    auto rows = readoutArea;
    drawReadoutRow (g, rows, "Integrated", loudnessText (shownIntegrated), true);
    drawReadoutRow (g, rows, "To target", toTargetText(), false);
    drawReadoutRow (g, rows, "Short-term", loudnessText (shownShortTerm), false);
    drawReadoutRow (g, rows, "Momentary", loudnessText (shownMomentary), false);
    drawReadoutRow (g, rows, "Peak", peakText (shownPeak), false);

    if (graphArea.getWidth() <= 0 || graphArea.getHeight() <= 0)
        return;
    const auto area = graphArea.toFloat();
    const float X = area.getX(), Y = area.getY(), W = area.getWidth(), H = area.getHeight(), B = area.getBottom();
    g.setColour (juce::Colour (MasterPalette::meterTrack));
    g.fillRect (graphArea);
    g.setColour (juce::Colour (MasterPalette::border));
    for (float y : { B, B - H / 4.0f, B - H / 2.0f, B - 3.0f * H / 4.0f, Y })
        g.fillRect (X, std::round (y), W, 1.0f);
    g.setColour (juce::Colour (MasterPalette::meterFill).withAlpha (0.8f));
    g.fillRect (X, std::round (graphY (target)), W, 1.0f);

    if (graphValues.size() >= 2)
    {
        juce::Path curve;
        const float step = W / (float) (graphLength - 1);
        // The newest value sits at the right edge and older ones run to the left; the curve
        // reaches the left edge once all graphLength values are there.
        const float x0 = X + W - step * (float) (graphValues.size() - 1);
        for (size_t i = 0; i < graphValues.size(); ++i)
        {
            const juce::Point<float> p (x0 + step * (float) i, graphY (graphValues[i]));
            if (i == 0)
                curve.startNewSubPath (p);
            else
                curve.lineTo (p);
        }
        g.setColour (Accents::colour (Accents::Slot::Spectrum));
        g.strokePath (curve, juce::PathStrokeType (1.4f));
    }
    g.setColour (juce::Colour (MasterPalette::border));
    g.drawRect (area, 1.0f);
    if (! meterOn)
    {
        g.setColour (juce::Colour (MasterPalette::dimText));
        g.setFont (lufsFont (13.0f));
        g.drawText ("Off", graphArea, juce::Justification::centred, false);
    }
}
