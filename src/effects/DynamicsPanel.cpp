/*
 * Runs the editors for a compressor, a limiter and a gate, with the two pages stacked under one
 * header that picks which is shown. Settings come in through the setValues and setGateValues
 * loaders, which raise a loading flag so that no edit callbacks go out. User edits leave as a
 * start, change, end sequence that the owner hooks up. Separately, 15 Hz timers pull levels from
 * the owner's source functions, let the bars fall smoothly and report to a rest helper whether a
 * bar is still up. On a device panel, setUnits must attach the pages before their tabs can switch
 * anything.
 */
#include "effects/DynamicsPanel.h"
#include "effects/PanelStyle.h"

#include <cmath>
#include <cstdio>

namespace
{
    // Rounds before formatting so that a tiny negative value does not print as "-0.00": -0.004
    // rounds to -0.0, which compares equal to 0.0 and is replaced by plain zero.
    juce::String twoDecimals (float v)
    {
        const double r = std::round ((double) v * 100.0) / 100.0;
        return juce::String (r == 0.0 ? 0.0 : r, 2);
    }

    void styleButton (juce::Button& b) { PanelStyle::styleToggle (b, false); }

    // Puts the range in place before the default value is set. The same def serves as the range's
    // default and as the starting value, so the two cannot drift apart.
    void setKnob (CompKnob& k, const char* caption, float lo, float hi, float step, float interval, float def,
                  std::function<juce::String (float)> text, const char* tip)
    {
        k.setLabel (caption);
        k.setRange (lo, hi, step, def);
        k.setInterval (interval);
        k.setValue (def, false);
        k.valueText = std::move (text);
        k.setTooltip (tip);
    }

    // Falls by the factor per tick, vanishes under 0.004.
    float fall (float fresh, float old, float factor)
    {
        // A louder fresh value wins at once, while a quieter one lets the old value sink. With
        // factor 0.82 a full bar reaches zero after 28 ticks, about 1.9 s at 15 Hz; with 0.72 it
        // takes 17.
        float v = juce::jmax (fresh, factor * old);
        // The cut to exactly zero matters: multiplying alone would leave a tiny remainder for a
        // long time, and the timer callbacks test for level > 0. It also clears a NaN or infinity,
        // so one bad reading cannot stick in the meter.
        if (! std::isfinite (v) || v < 0.004f)
            v = 0.0f;
        return juce::jmin (v, 1.0f);
    }

    // A template because CompPanel and LimitPanel share member names but no base class of their
    // own. The lambdas hold the panel by reference, so the knob must not call them after the panel
    // is gone; here the knobs are the panel's members.
    template <typename Panel>
    void wire (Panel& panel, CompKnob& knob)
    {
        knob.onDragStart = [&panel]
        {
            if (! panel.loading && panel.onEditStart)
                panel.onEditStart();
        };
        knob.onChange = [&panel] (float)
        {
            // The callback passes no value, so the owner reads the knobs itself. The loading test
            // keeps a programmatic load from being reported as a user edit.
            if (! panel.loading && panel.onChange)
                panel.onChange();
        };
        knob.onDragEnd = [&panel]
        {
            if (! panel.loading && panel.onEditEnd)
                panel.onEditEnd();
        };
    }

    // Switches a page's unit and reports it as one complete edit. A disabled unit or an unchanged
    // state does nothing, so repeated calls produce no empty edits.
    template <typename Panel>
    void switchUnit (Panel& panel, bool shouldBeOn)
    {
        if (! panel.enabled || panel.on == shouldBeOn)
            return;
        // The state changes before the callbacks run, so a handler that reads panel.on sees the
        // new value. While loading, the state still changes but silently.
        panel.on = shouldBeOn;
        if (panel.loading)
            return;
        if (panel.onEditStart)
            panel.onEditStart();
        if (panel.onChange)
            panel.onChange();
        if (panel.onEditEnd)
            panel.onEditEnd();
    }

    // Right-aligned inside an 8 pixel margin, with 12 pixels free above and below. A 400 pixel
    // wide page gives W = 384 and a 14 pixel bar from x = 378 to 392. Tiny bounds shrink the bar
    // to zero instead of going negative.
    juce::Rectangle<int> meterBarIn (juce::Rectangle<int> bounds)
    {
        const int W = juce::jmax (bounds.getWidth() - 16, 0);
        const int bw = juce::jmin (W, 14);
        return { 8 + W - bw, 12, bw, juce::jmax (bounds.getHeight() - 24, 0) };
    }

    // The gain reduction read-out of the compressor and limiter pages.
    void styleReadout (juce::Label& readout)
    {
        readout.setText ("GR -0.00 dB", juce::dontSendNotification);
        readout.setFont (juce::Font (14.5f));
        readout.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
        readout.setJustificationType (juce::Justification::centredRight);
        // Lets mouse clicks pass through the read-out to whatever lies under it.
        readout.setInterceptsMouseClicks (false, false);
    }

    // Reduction is counted as a positive number of dB; negative and non-finite readings show as
    // none.
    float reductionShown (float reductionDb) { return std::isfinite (reductionDb) ? juce::jmax (reductionDb, 0.0f) : 0.0f; }

    void showReductionText (juce::Label& readout, float reductionDb)
    {
        // The minus sign is part of the text, so a reduction of 3.456 reads "GR -3.46 dB".
        readout.setText ("GR -" + twoDecimals (reductionShown (reductionDb)) + " dB", juce::dontSendNotification);
    }

    // Places the read-out right-aligned over `area` knobs; returns the knobs' top.
    int placeReadout (juce::Component& panel, juce::Label& readout, int area)
    {
        const int h = panel.getHeight();
        // Measured from a fixed sample text rather than the current one, so the box keeps its
        // width as the digits change.
        const int textWidth = juce::jmin (area, (int) std::ceil (readout.getFont().getStringWidthFloat ("GR -24.00 dB")) + 14);
        const int textHeight = juce::jmin (juce::jmax (h - 12, 0), 16);
        readout.setBounds (8 + area - textWidth, 6, textWidth, textHeight);
        // With a height of 200 the text takes 16 pixels and the knobs start at 26. At height 20
        // the text gets 8, the gap drops to 0 and the result is 14, which leaves the knobs a
        // height of zero rather than a negative one.
        return 6 + textHeight + juce::jmin (4, juce::jmax (h - 12 - textHeight, 0));
    }
}

void drawDynamicsMeter (juce::Graphics& g, juce::Rectangle<int> bar, float level)
{
    if (bar.isEmpty())
        return;
    g.setColour (juce::Colour (0xff16181a));
    g.fillRect (bar);
    g.setColour (juce::Colour (0xff6e7681));
    g.drawRect (bar, 1);
    // The finite test comes first because clamping does not reliably remove a NaN, and rounding
    // one to an integer gives no usable height.
    const float l = std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, level) : 0.0f;
    // The two pixels taken off are the outline, so the fill stays inside it: a 102 pixel bar at
    // level 0.5 gets 50 pixels.
    const int fill = juce::roundToInt (l * (float) (bar.getHeight() - 2));
    if (fill > 0)
    {
        g.setColour (juce::Colour (0xff3ddc6a));
        g.fillRect (bar.getX() + 1, bar.getBottom() - 1 - fill, bar.getWidth() - 2, fill);
    }
}

// ---- Compressor page ---------------------------------------------------------------

CompPanel::CompPanel()
{
    setKnob (thresh, "Thresh", -48.0f, 0.0f, 0.1f, 0.01f, -18.0f, [] (float v) { return twoDecimals (v) + " dB"; },
             "Level where compression starts. Drag up or down. Double-click returns to -18 dB.");
    setKnob (ratio, "Ratio", 1.0f, 20.0f, 0.1f, 0.0f, 4.0f, [] (float v) { return twoDecimals (v) + ":1"; },
             "How hard it compresses, from 1:1 to 20:1. Drag up or down. Double-click returns to 4.");
    setKnob (attack, "Attack", 0.2f, 80.0f, 0.5f, 0.01f, 12.0f, [] (float v) { return twoDecimals (v) + " ms"; },
             "How fast the compressor grabs, in milliseconds. Drag up or down. Double-click returns to 12.");
    setKnob (release, "Release", 10.0f, 500.0f, 1.0f, 0.01f, 140.0f, [] (float v) { return twoDecimals (v) + " ms"; },
             "How fast it lets go, in milliseconds. Drag up or down. Double-click returns to 140.");
    setKnob (gain, "Gain", 0.0f, 24.0f, 0.1f, 0.0f, 0.0f, [] (float v) { return "+" + twoDecimals (v) + " dB"; },
             "Makeup gain, in dB. Drag up or down. Double-click returns to 0.");
    for (auto* k : { &thresh, &ratio, &attack, &release, &gain })
    {
        arm (*k);
        addAndMakeVisible (*k);
    }
    styleReadout (readout);
    addAndMakeVisible (readout);
    // Starts enabled but switched off, with the same numbers as the knob defaults above; change
    // both together.
    setValues (true, false, -18.0f, 4.0f, 12.0f, 140.0f, 0.0f);
}

// Stops the ticks while the members that timerCallback uses still exist, since the Timer base is
// destroyed after them.
CompPanel::~CompPanel() { stopTimer(); }

// Loads a complete state without telling the owner. It writes on directly instead of calling
// setOn, and a disabled unit is forced off whatever isOn says. The meter level is left alone, so
// the bar carries on falling across a load.
void CompPanel::setValues (bool isEnabled, bool isOn, float threshold, float ratioValue, float attackMs,
                                          float releaseMs, float makeup)
{
    loading = true;
    thresh.setValue (threshold, false);
    ratio.setValue (ratioValue, false);
    attack.setValue (attackMs, false);
    release.setValue (releaseMs, false);
    gain.setValue (makeup, false);
    on = isEnabled && isOn;
    enabled = isEnabled;
    for (auto* k : { &thresh, &ratio, &attack, &release, &gain })
        k->setEnabled (isEnabled);
    loading = false;
    repaint();
}

void CompPanel::setOn (bool shouldBeOn) { switchUnit (*this, shouldBeOn); }
void CompPanel::arm (CompKnob& knob) { wire (*this, knob); }

void CompPanel::meterTick (float reductionDb)
{
    showReductionText (readout, reductionDb);
    // 24 dB fills the bar, so 12 dB gives 0.5 and anything deeper stays at 1. The text shows the
    // current reading, while the bar falls behind it.
    const float next = fall (juce::jmin (reductionShown (reductionDb) / 24.0f, 1.0f), meterLevel, 0.82f);
    if (next != meterLevel)
    {
        meterLevel = next;
        repaint();
    }
}

void CompPanel::visibilityChanged()
{
    if (isVisible())
        startTimerHz (15);
    else
        rest.stop();
}

// Without a source the reading is 0, which lets a raised bar sink. The rest helper is told
// afterwards, so it judges the level just computed and not the one from the tick before.
void CompPanel::timerCallback()
{
    meterTick (reductionSource ? reductionSource() : 0.0f);
    rest.tick (meterLevel > 0.0f);
}

void CompPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    drawDynamicsMeter (g, meterBar, meterLevel);
}

void CompPanel::resized()
{
    meterBar = meterBarIn (getLocalBounds());
    const int W = juce::jmax (getWidth() - 16, 0);
    // This local hides the TimerRest member of the same name within resized.
    const int rest = W - meterBar.getWidth();
    const int top = placeReadout (*this, readout, rest - juce::jmin (rest, 8));
    // The 32 is four gaps of 8 between five knobs. At a width of 400, 370 pixels remain beside the
    // bar, 362 after its gap, and each knob gets (362 - 32) / 5 = 66.
    const int kw = juce::jmax ((rest - juce::jmin (rest, 8) - 32) / 5, 0);
    int x = 8;
    for (auto* k : { &thresh, &ratio, &attack, &release, &gain })
    {
        k->setBounds (x, top, kw, juce::jmax (getHeight() - 6 - top, 0));
        x += kw + 8;
    }
}

// ---- Limiter page --------------------------------------------------------------------

LimitPanel::LimitPanel()
{
    setKnob (gain, "Gain", 0.0f, 24.0f, 0.1f, 0.1f, 0.0f, [] (float v) { return "+" + juce::String (v, 1) + " dB"; },
             "Pushes the sound into the limiter, so it gets louder while the peaks stay at the threshold. Drag up or down. "
             "Double-click returns to 0 dB.");
    setKnob (thresh, "Thresh", -24.0f, 0.0f, 0.1f, 0.01f, -3.0f, [] (float v) { return twoDecimals (v) + " dB"; },
             "Level where the limiter holds the peak. It looks ahead, so peaks are caught cleanly. Drag up or down. "
             "Double-click returns to -3 dB.");
    setKnob (release, "Release", 10.0f, 500.0f, 1.0f, 0.01f, 80.0f, [] (float v) { return twoDecimals (v) + " ms"; },
             "How fast the limiter lets go, in milliseconds. Drag up or down. Double-click returns to 80.");
    setKnob (ceiling, "Ceiling", -12.0f, 0.0f, 0.1f, 0.01f, -0.3f, [] (float v) { return twoDecimals (v) + " dB"; },
             "Nothing gets louder than this. Drag up or down. Double-click returns to -0.30 dB.");
    for (auto* k : { &gain, &thresh, &release, &ceiling })
    {
        arm (*k);
        addAndMakeVisible (*k);
    }
    styleReadout (readout);
    addAndMakeVisible (readout);
    setValues (true, false, -3.0f, 80.0f, -0.3f, 0.0f);
}

LimitPanel::~LimitPanel() { stopTimer(); }

// The arguments run threshold, release, ceiling, gain, which is not the order the knobs stand in
// on the page; since all are floats, a mix-up would compile. Loading is silent, as on the
// compressor page.
void LimitPanel::setValues (bool isEnabled, bool isOn, float threshold, float releaseMs, float ceilingDb,
                                           float inputGain)
{
    loading = true;
    thresh.setValue (threshold, false);
    release.setValue (releaseMs, false);
    ceiling.setValue (ceilingDb, false);
    gain.setValue (inputGain, false);
    on = isEnabled && isOn;
    enabled = isEnabled;
    for (auto* k : { &gain, &thresh, &release, &ceiling })
        k->setEnabled (isEnabled);
    loading = false;
    repaint();
}

void LimitPanel::setOn (bool shouldBeOn) { switchUnit (*this, shouldBeOn); }
void LimitPanel::arm (CompKnob& knob) { wire (*this, knob); }

void LimitPanel::showReduction (float reductionDb)
{
    showReductionText (readout, reductionDb);
    const float next = fall (juce::jmin (reductionShown (reductionDb) / 24.0f, 1.0f), meterLevel, 0.82f);
    // Skips repaints for changes too small to see. The fall is not held up by this: a non-zero
    // level is at least 0.004, so one step of 0.82 lowers it by at least 0.00072, above the limit.
    if (std::abs (next - meterLevel) > 0.0005f)
    {
        meterLevel = next;
        // Redrawing the bar's area is enough, because the read-out is a Label that repaints itself
        // when its text changes.
        repaint (meterBar);
    }
}

void LimitPanel::visibilityChanged()
{
    if (isVisible())
        startTimerHz (15);
    else
        rest.stop();
}

void LimitPanel::timerCallback()
{
    showReduction (reductionSource ? reductionSource() : 0.0f);
    rest.tick (meterLevel > 0.0f);
}

void LimitPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    drawDynamicsMeter (g, meterBar, meterLevel);
}

void LimitPanel::resized()
{
    meterBar = meterBarIn (getLocalBounds());
    const int W = juce::jmax (getWidth() - 16, 0);
    const int A = W - meterBar.getWidth() - juce::jmin (W - meterBar.getWidth(), 8);
    const int top = placeReadout (*this, readout, A);
    // Three gaps of 12 make up the 36. A 400 pixel wide page has A = 362, so each of the four
    // knobs is 81 wide and the rounding leaves 2 pixels spare.
    const int kw = juce::jmax ((A - 36) / 4, 0);
    int x = 8;
    for (auto* k : { &gain, &thresh, &release, &ceiling })
    {
        k->setBounds (x, top, kw, juce::jmax (getHeight() - 6 - top, 0));
        x += kw + 12;
    }
}

// ---- Device panel and gate -------------------------------------------------------------

juce::String DynamicsPanel::timeText (double ms)
{
    // The unit is chosen from the unrounded value: 2000 gives "2.00 s", 100 gives "100 ms" and
    // 0.794 gives "0.8 ms".
    if (ms >= 1000.0)
        return juce::String (ms / 1000.0, 2) + " s";
    if (ms < 10.0)
        return juce::String (ms, 1) + " ms";
    char text[32];
    std::snprintf (text, sizeof (text), "%g", ms);   // six significant digits, no trailing zeros
    return juce::String (text) + " ms";
}

// Maps the knob's 0..1 linearly onto -80..0 dB, so 0.5 reads "-40 dB". A non-finite value reads as
// the bottom of the range.
juce::String DynamicsPanel::thresholdText (float v)
{
    const float x = std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
    return juce::String (juce::roundToInt (-80.0f + 80.0f * x)) + " dB";
}

juce::String DynamicsPanel::attackText (float v)
{
    const double x = std::isfinite (v) ? juce::jlimit (0.0, 1.0, (double) v) : 0.0;
    // An exponential scale from 0.1 ms to 100 ms, giving each third of the travel a factor of ten.
    // The default 0.3 comes to about 0.794 ms.
    return timeText (0.1 * std::pow (1000.0, x));
}

juce::String DynamicsPanel::releaseText (float v)
{
    const double x = std::isfinite (v) ? juce::jlimit (0.0, 1.0, (double) v) : 0.0;
    // Runs from 5 ms to 2000 ms. Halfway is 5 * 20 = 100 ms, because the square root of 400 is 20.
    return timeText (5.0 * std::pow (400.0, x));
}

DynamicsPanel::DynamicsPanel()
{
    chip.setTooltip ("Choose Drums, Seq, Synth, Piano, Sampler, Looper, Vocoder, or a clip. Drop a clip to give it its own "
                     "settings. Switching back keeps what you set.");
    // The lambda looks up the panel's callback when it fires, so the owner may assign or replace
    // it after construction.
    chip.onTargetChosen = [this] (const juce::String& id) { if (onTargetChosen) onTargetChosen (id); };
    chip.onClipDropped = [this] (const juce::String& id) { if (onClipDropped) onClipDropped (id); };
    addAndMakeVisible (chip);

    styleButton (dynamicsButton);
    dynamicsButton.setTooltip ("Turn Dynamics on or off. Off turns Comp, Limit, and Gate off; On brings back the ones that were on.");
    dynamicsButton.onClick = [this] { toggleAll(); };
    addAndMakeVisible (dynamicsButton);
    const char* const names[3] = { "Comp", "Limit", "Gate" };
    const char* const tips[3] = {
        "Compressor. Click to show it and turn it on. Click again while it is showing to turn it off.",
        "Limiter. Click to show it and turn it on. Click again while it is showing to turn it off.",
        "Rhythmic gate. Click to show it and turn it on. Click again while it is showing to turn it off.",
    };
    // The index is the unit number used throughout the panel: 0 compressor, 1 limiter, 2 gate. The
    // tabs, rememberedOn, unitOn and setUnitOn all rely on that order.
    for (int i = 0; i < 3; ++i)
    {
        tabButtons[i].setButtonText (names[i]);
        tabButtons[i].setTooltip (tips[i]);
        styleButton (tabButtons[i]);
        PanelStyle::markUnit (tabButtons[i]);
        tabButtons[i].onClick = [this, i] { tabClicked (i); };
        addAndMakeVisible (tabButtons[i]);
    }

    setKnob (gateThreshold, "Threshold", 0.0f, 1.0f, 0.005f, 0.0f, 0.5f, thresholdText,
             "Sound under this level is shut off. Drag up or down. Double-click returns to -40 dB.");
    setKnob (gateAttack, "Attack", 0.0f, 1.0f, 0.005f, 0.0f, 0.3f, attackText,
             "How fast the gate opens when the sound goes over the threshold. Double-click returns to 0.8 ms.");
    setKnob (gateRelease, "Release", 0.0f, 1.0f, 0.005f, 0.0f, 0.5f, releaseText,
             "How slowly the gate closes after the sound drops under the threshold. Double-click returns to 100 ms.");
    for (auto* k : { &gateThreshold, &gateAttack, &gateRelease })
    {
        armGate (*k);
        // Added hidden, because the panel starts on tab 0; showTab reveals them on the gate tab.
        addChildComponent (*k);
    }
    setGateValues (true, false, 0.5f, 0.3f, 0.5f);
}

DynamicsPanel::~DynamicsPanel() { stopTimer(); }

void DynamicsPanel::setGateValues (bool isEnabled, bool isOn, float threshold, float attack, float release)
{
    loading = true;
    gateThreshold.setValue (threshold, false);
    gateAttack.setValue (attack, false);
    gateRelease.setValue (release, false);
    gateOn = isEnabled && isOn;
    gateEnabled = isEnabled;
    for (auto* k : { &gateThreshold, &gateAttack, &gateRelease })
        k->setEnabled (isEnabled);
    loading = false;
    // The gate's tab and the Dynamics button both reflect gateOn, so they are brought up to date
    // here without sending an edit.
    refreshButtons();
    repaint();
}

// Does for the gate what switchUnit does for the pages, with the panel's own gate callbacks. It
// leaves the buttons alone; tabClicked and toggleAll refresh them afterwards.
void DynamicsPanel::setGateOn (bool shouldBeOn)
{
    if (! gateEnabled || gateOn == shouldBeOn)
        return;
    gateOn = shouldBeOn;
    if (loading)
        return;
    if (onGateEditStart)
        onGateEditStart();
    if (onGateChange)
        onGateChange();
    if (onGateEditEnd)
        onGateEditEnd();
}

void DynamicsPanel::armGate (CompKnob& knob)
{
    knob.onDragStart = [this]
    {
        if (! loading && onGateEditStart)
            onGateEditStart();
    };
    knob.onChange = [this] (float)
    {
        if (! loading && onGateChange)
            onGateChange();
    };
    knob.onDragEnd = [this]
    {
        if (! loading && onGateEditEnd)
            onGateEditEnd();
    };
}

// Keeps plain pointers and takes no ownership, so the pages must stay alive for as long as the
// panel uses them. The closing showTab gives them their visibility and bounds.
void DynamicsPanel::setUnits (CompPanel& comp, LimitPanel& limit)
{
    compPanel = &comp;
    limitPanel = &limit;
    addChildComponent (comp);
    addChildComponent (limit);
    showTab (shownTab);
}

std::unique_ptr<DynamicsPanel> DynamicsPanel::makeWithPages()
{
    auto panel = std::make_unique<DynamicsPanel>();
    // The panel stores the pages before handing out references to them, so those references stay
    // valid when the returned pointer is moved.
    panel->ownedComp = std::make_unique<CompPanel>();
    panel->ownedLimit = std::make_unique<LimitPanel>();
    panel->setUnits (*panel->ownedComp, *panel->ownedLimit);
    return panel;
}

// Changes what is visible, not what is on. Showing or hiding a page also triggers its
// visibilityChanged, which starts its meter timer or puts it to rest.
void DynamicsPanel::showTab (int tab)
{
    shownTab = juce::jlimit (0, 2, tab);
    if (compPanel != nullptr)
        compPanel->setVisible (shownTab == 0);
    if (limitPanel != nullptr)
        limitPanel->setVisible (shownTab == 1);
    for (auto* k : { &gateThreshold, &gateAttack, &gateRelease })
        k->setVisible (shownTab == 2);
    refreshButtons();
    resized();
}

bool DynamicsPanel::unitOn (int unit) const
{
    switch (unit)
    {
        case 0: return compPanel != nullptr && compPanel->on;
        case 1: return limitPanel != nullptr && limitPanel->on;
        // Any index other than 0 or 1 reads as the gate, whereas setUnitOn ignores an unknown one.
        // A page that has not been attached counts as off.
        default: return gateOn;
    }
}

void DynamicsPanel::setUnitOn (int unit, bool shouldBeOn)
{
    if (unit == 0 && compPanel != nullptr)
        compPanel->setOn (shouldBeOn);
    else if (unit == 1 && limitPanel != nullptr)
        limitPanel->setOn (shouldBeOn);
    else if (unit == 2)
        setGateOn (shouldBeOn);
}

bool DynamicsPanel::anyOn() const
{
    return unitOn (0) || unitOn (1) || unitOn (2);
}

void DynamicsPanel::tabClicked (int tab)
{
    tab = juce::jlimit (0, 2, tab);
    // With Comp showing and on, a click on Comp turns it off. A click on Limit shows it and turns
    // it on if needed; if it was already on, it is just shown.
    if (tab == shownTab && unitOn (tab))
    {
        setUnitOn (tab, false);
        refreshButtons();
        return;
    }
    showTab (tab);
    if (! unitOn (tab))
        setUnitOn (tab, true);
    // Needed again although showTab has refreshed the buttons, because the unit may have been
    // switched on since. A disabled unit ignores the switch and its tab stays unlit.
    refreshButtons();
}

// Derives every button state from the units, without notifications so that no click handler runs.
// The pages' setValues and setOn do not call this, so code that changes a page directly has to
// refresh the buttons itself.
void DynamicsPanel::refreshButtons()
{
    for (int i = 0; i < 3; ++i)
        tabButtons[i].setToggleState (unitOn (i), juce::dontSendNotification);
    const bool any = anyOn();
    dynamicsButton.setToggleState (any, juce::dontSendNotification);
    dynamicsButton.setButtonText (any ? "On" : "Off");
}

void DynamicsPanel::toggleAll()
{
    if (anyOn())
    {
        // All three states are recorded before anything is switched off, since setUnitOn erases
        // them and runs owner callbacks along the way. Compressor and gate on, for example, is
        // kept as true, false, true, and the next press restores just those two.
        for (int i = 0; i < 3; ++i)
            rememberedOn[i] = unitOn (i);
        rememberedTarget = target;
        for (int i = 0; i < 3; ++i)
            if (unitOn (i))
                setUnitOn (i, false);
    }
    else
    {
        // A memory that belongs to another target, or that holds nothing, is replaced by the unit
        // whose tab is showing, so that pressing On has something to switch.
        if (rememberedTarget != target || (! rememberedOn[0] && ! rememberedOn[1] && ! rememberedOn[2]))
        {
            for (int i = 0; i < 3; ++i)
                rememberedOn[i] = i == shownTab;
            rememberedTarget = target;
        }
        for (int i = 0; i < 3; ++i)
            if (rememberedOn[i])
                setUnitOn (i, true);
    }
    refreshButtons();
}

void DynamicsPanel::meterTick (float inPeak, float reductionShare)
{
    float in = 0.0f;
    // Maps -48..0 dB onto 0..1: a peak of 0.25 is about -12 dB and gives 0.75. The lower limit
    // keeps zero and negative peaks away from the logarithm.
    if (std::isfinite (inPeak) && inPeak > 1.0e-8f)
        in = juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (inPeak) + 48.0f) / 48.0f);
    const float gr = std::isfinite (reductionShare) ? juce::jlimit (0.0f, 1.0f, reductionShare) : 0.0f;
    const float nextIn = fall (in, inLevel, 0.72f), nextReduction = fall (gr, gateReduction, 0.72f);
    const bool changed = nextIn != inLevel || nextReduction != gateReduction;
    inLevel = nextIn;
    gateReduction = nextReduction;
    // Both levels go on falling while another tab is showing; just the repaint is skipped, so the
    // bars are current when the gate tab returns.
    if (shownTab == 2 && changed)
        repaint();
}

void DynamicsPanel::visibilityChanged()
{
    if (isVisible())
        startTimerHz (15);
    else
        rest.stop();
}

void DynamicsPanel::timerCallback()
{
    meterTick (inLevelSource ? inLevelSource() : 0.0f, gateReductionSource ? gateReductionSource() : 0.0f);
    rest.tick (inLevel > 0.0f || gateReduction > 0.0f);
}

void DynamicsPanel::drawMeter (juce::Graphics& g, juce::Rectangle<int> bar, float level,
                                              const juce::String& label) const
{
    drawDynamicsMeter (g, bar, level);
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (juce::Font (11.0f));
    g.drawText (label, juce::Rectangle<int> (bar.getX() - 8, bar.getBottom(), bar.getWidth() + 16, 12),
                juce::Justification::centred, false);
}

void DynamicsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    // The two bars belong to the gate tab; the compressor and limiter pages draw their own.
    if (shownTab != 2)
        return;
    drawMeter (g, inBar, inLevel, "In");
    drawMeter (g, grBar, gateReduction, "GR");
}

void DynamicsPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int W = juce::jmax (w - 16, 0), H = juce::jmax (h - 8, 0), R = juce::jmin (H, 26);
    // The chip claims its width first and the buttons share what is left. At a width of 600 it
    // gets the full 188 pixels and starts at x = 404.
    const int chipWidth = juce::jmin (juce::jmax (w - 226, 0), W, 188);
    chip.setBounds (8 + W - chipWidth, 4, chipWidth, R);

    int left = 8;
    int remaining = W - chipWidth;
    if (remaining > 6)
        remaining -= 6;
    // Hands out no more than what remains, so when space runs short the items placed last shrink
    // first and nothing runs into the chip.
    const auto take = [&] (int want) { const int t = juce::jlimit (0, juce::jmax (remaining, 0), want); remaining -= t; return t; };
    const auto place = [&] (juce::Component& c, int want) { const int t = take (want); c.setBounds (left, 4, t, R); left += t; };
    const auto gap = [&] (int want) { left += take (want); };
    place (dynamicsButton, 48);
    gap (12);
    place (tabButtons[0], 64);
    gap (6);
    place (tabButtons[1], 64);
    gap (6);
    place (tabButtons[2], 58);

    const juce::Rectangle<int> page (8, 4 + R, W, H - R);
    if (compPanel != nullptr)
        compPanel->setBounds (page);
    if (limitPanel != nullptr)
        limitPanel->setBounds (page);

    const int top = 4 + R + 2, height = juce::jmax (H - R - 4, 0);
    // The 42 is a 16 pixel bar, a gap of 10 and another 16 pixel bar. At a width of 600 the block
    // starts at x = 550, with the second bar at 576.
    const int block = juce::jmin (W, 42);
    // The bars end 14 pixels above the knobs' bottom edge, which leaves room for the 12 pixel
    // labels that drawMeter puts under them.
    const int barHeight = juce::jmax (H - R - 18, 0);
    const int blockX = 8 + W - block;
    const int inWidth = juce::jmin (W, 16);
    inBar = { blockX, top, inWidth, barHeight };
    const int gapWidth = juce::jmin (10, juce::jmax (block - inWidth, 0));
    grBar = { blockX + inWidth + gapWidth, top, juce::jmin (16, juce::jmax (block - inWidth - gapWidth, 0)), barHeight };
    // Takes off the bar block, a 12 pixel gap before it and two 12 pixel gaps between knobs: (584
    // - 42 - 12 - 24) / 3 = 168 at a width of 600.
    const int kw = juce::jmax ((W - block - juce::jmin (W - block, 12) - 24) / 3, 0);
    int x = 8;
    for (auto* k : { &gateThreshold, &gateAttack, &gateRelease })
    {
        k->setBounds (x, top, kw, height);
        x += kw + 12;
    }
}
