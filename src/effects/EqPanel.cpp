/*
 * Eight EQ points are edited here through three knobs, two choosers, a row of numbered buttons and
 * a draggable graph, all working on the same points array and one selected index. Loaders raise
 * loading so that widget handlers stay quiet; user edits run as onEditStart, then the change, then
 * onChange, then onEditEnd. refresh copies the knobs into the selected point before it updates the
 * buttons and choosers. Code that changes the selection or a point's values must therefore call
 * showPointOnKnobs first, or the old knob positions overwrite the new point. graphArea is the
 * shared geometry for painting, hit testing and dragging.
 */
#include "effects/EqPanel.h"
#include "clips/analysis/SpectrumMath.h"
#include "effects/PanelStyle.h"
#include "effects/dsp/EqProcessor.h"
#include "ui/Accents.h"
#include "ui/ArcKnob.h"

#include <cmath>

namespace
{
    juce::Colour spectrumAccent() { return Accents::colour (Accents::Slot::Spectrum); }

    void styleButton (juce::Button& b) { PanelStyle::styleToggle (b, false); }
}

juce::String EqPanel::formatHz (float hz)
{
    return MainHelpers::formatHz (hz);
}

EqPointArray EqPanel::defaultPanelPoints()
{
    return defaultEqPoints();
}

// loading starts out true, so the refresh below does not read the knobs into the points. The
// closing setPoints call lowers it and leaves the panel disabled until a target is loaded.
EqPanel::EqPanel() : points (defaultPanelPoints())
{
    for (int i = 0; i < 8; ++i)
    {
        auto& b = pointButtons[i];
        b.setButtonText (juce::String (i + 1));
        styleButton (b);
        b.setTooltip ("Turn this filter on or off. With every number off, EQ is off. A dot shows only while it is on.");
        b.onClick = [this, i] { pointButtonClicked (i); };
        addAndMakeVisible (b);
    }
    styleButton (eqButton);
    eqButton.setTooltip ("Turn EQ on or off. Off turns every number off; On brings back the ones that were on.");
    eqButton.onClick = [this] { toggleAll(); };
    addAndMakeVisible (eqButton);

    const char* const shapes[] = { "Bell", "Notch", "Low cut", "High cut", "Low shelf", "High shelf" };
    // Ids are the shape number plus one, because a ComboBox uses id 0 for "nothing selected". The
    // order of the names has to follow the shape numbers stored in a point.
    for (int i = 0; i < 6; ++i)
        shapeBox.addItem (shapes[i], i + 1);
    shapeBox.setTooltip ("Filter shape for the selected point.");
    shapeBox.onChange = [this] { shapeChosen(); };
    // These three ids are translated by hand in refresh and slopeChosen, so a new slope needs a
    // change in all three places.
    slopeBox.addItem ("12 dB", 1);
    slopeBox.addItem ("24 dB", 2);
    slopeBox.addItem ("96 dB", 3);
    slopeBox.setSelectedId (1, juce::dontSendNotification);
    slopeBox.setTooltip ("How steep a low cut or high cut is. 96 dB per octave is a steep drop. It does not raise the level.");
    slopeBox.onChange = [this] { slopeChosen(); };
    for (auto* box : { &shapeBox, &slopeBox })
    {
        box->setWantsKeyboardFocus (false);
        box->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*box);
    }

    freqKnob.setLabel ("Freq");
    // Each knob runs from 0 to 1 and the mapping functions turn that into units. Here 0.566 stands
    // for about 998 Hz; below, 0.5 is 0 dB and 0.26 is a Q of about 0.70.
    freqKnob.setRange (0.0f, 1.0f, 0.01f, 0.566f);
    freqKnob.valueText = [] (float x) { return formatHz (knobToFreq (x)); };
    freqKnob.setTooltip ("Frequency of the selected filter, from 20 Hz to 20 kHz. Drag up or down.");
    gainKnob.setLabel ("Gain");
    gainKnob.setRange (0.0f, 1.0f, 0.01f, 0.5f);
    gainKnob.valueText = [] (float x) { return juce::String (knobToGain (x), 1) + " dB"; };
    gainKnob.setTooltip ("Gain of the selected filter, from -12 dB to +12 dB. A notch has no gain. On a low cut or high cut this "
                         "is the level of the sound you keep. Drag up or down. Double-click returns to 0.");
    qKnob.setLabel ("Q");
    qKnob.setRange (0.0f, 1.0f, 0.01f, 0.26f);
    qKnob.valueText = [] (float x) { return juce::String (knobToQ (x), 2); };
    qKnob.setTooltip ("Width of a bell. On a low cut or high cut it sharpens the corner and does not raise the level. Drag up or down.");
    for (auto* k : { &freqKnob, &gainKnob, &qKnob })
    {
        armKnob (*k);
        addAndMakeVisible (*k);
    }

    chip.setTooltip ("Choose Drums, Seq, Synth, Piano, Sampler, Looper, Vocoder, or a clip. Drop a clip to give it its own "
                     "settings. Switching back keeps what you set.");
    chip.onTargetChosen = [this] (const juce::String& id) { if (onTargetChosen) onTargetChosen (id); };
    chip.onClipDropped = [this] (const juce::String& id) { if (onClipDropped) onClipDropped (id); };
    addAndMakeVisible (chip);

    showPointOnKnobs();
    refresh();
    setPoints (false, points, false);
}

EqPanel::~EqPanel() = default;

// ---- Knob mapping ---------------------------------------------------------------

float EqPanel::knobToFreq (float x) { return 20.0f * std::pow (1000.0f, juce::jlimit (0.0f, 1.0f, x)); }
// Linear in dB around the middle: 0.75 becomes (1.5 - 1) * 12 = 6 dB.
float EqPanel::knobToGain (float x) { return (2.0f * juce::jlimit (0.0f, 1.0f, x) - 1.0f) * 12.0f; }
// 80/3 is 8 divided by 0.3, so the knob covers a Q of 0.3 to 8 by ratio, with about 1.55 at the
// middle.
float EqPanel::knobToQ (float x) { return 0.3f * std::pow (80.0f / 3.0f, juce::jlimit (0.0f, 1.0f, x)); }

// Inverse of knobToFreq: 1000 Hz gives log(50) / log(1000), about 0.566. The early return also
// keeps zero and negative values away from the logarithm, and sends infinity to the bottom end.
float EqPanel::freqToKnob (float hz)
{
    if (! std::isfinite (hz) || hz < 20.0f)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, std::log (juce::jmin (hz, 20000.0f) / 20.0f) / std::log (1000.0f));
}

// Inverse of knobToGain: -6 dB gives 0.25. A value that is not finite lands on 0.5, which is 0 dB,
// rather than on an end of the range.
float EqPanel::gainToKnob (float db)
{
    return std::isfinite (db) ? juce::jlimit (0.0f, 1.0f, (db / 12.0f + 1.0f) / 2.0f) : 0.5f;
}

// Inverse of knobToQ: a Q of 1 gives about 0.367, and anything above 8 is held at the top.
float EqPanel::qToKnob (float q)
{
    if (! std::isfinite (q) || q < 0.3f)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, std::log (juce::jmin (q, 8.0f) / 0.3f) / std::log (80.0f / 3.0f));
}

// ---- Loading ----------------------------------------------------------------------

void EqPanel::setClipCuts (int rolloff, bool isEnabled, bool eqOn, float lowCutHz, float highCutHz)
{
    // While loading is up, refresh skips its knob reading, so the points are left alone. The
    // enabled state of the knobs and numbered buttons is set in setPoints, not here.
    loading = true;
    // The cuts travel back to the clip exactly as they were loaded.
    clipRolloff = juce::jlimit (0, 2, rolloff);
    clipLowCut = std::isfinite (lowCutHz) ? lowCutHz : 0.0f;
    clipHighCut = std::isfinite (highCutHz) ? highCutHz : 0.0f;
    eqOnFlag = eqOn;
    enabled = isEnabled;
    refresh();
    loading = false;
    repaint();
}

void EqPanel::setPoints (bool eqOn, const EqPointArray& newPoints, bool isEnabled)
{
    loading = true;
    points = newPoints;
    // Cleared on each load so that On cannot bring back flags that belonged to the previous
    // target.
    rememberedOn = {};
    if (! eqOn)
        for (size_t i = 0; i < points.size(); ++i)
        {
            // With points 2 and 5 flagged in an EQ that is off, both go dark here and their flags
            // wait in rememberedOn for toggleAll and keptPoints.
            rememberedOn[i] = points[i].on;
            points[i].on = false;
        }
    selected = 0;
    eqOnFlag = eqOn;
    enabled = isEnabled;
    // This enables slopeBox for every shape; the refresh further down narrows it to the two cut
    // shapes, so it has to run after this loop.
    for (auto* c : std::initializer_list<juce::Component*> { &freqKnob, &gainKnob, &qKnob, &shapeBox, &slopeBox })
        c->setEnabled (isEnabled);
    for (auto& b : pointButtons)
        b.setEnabled (isEnabled);
    showPointOnKnobs();
    refresh();
    loading = false;
    repaint();
}

// The levels are copied, and the repaint is limited to the graph with a 2 pixel margin, so a
// stream of new spectra does not redraw the controls.
void EqPanel::setSpectrum (const std::vector<float>& levels, bool live)
{
    spectrum = levels;
    spectrumLive = live;
    repaint (graphArea().expanded (2.0f).getSmallestIntegerContainer());
}

// Storing the shown flags as they are would lose the remembered set as soon as the EQ is switched
// off. If points 1 and 3 went dark through toggleAll, the result still has 1 and 3 on.
EqPointArray EqPanel::keptPoints() const
{
    auto kept = points;
    if (! anyPointOn())
        for (size_t i = 0; i < kept.size(); ++i)
            kept[i].on = rememberedOn[i];
    return kept;
}

bool EqPanel::anyPointOn() const
{
    return pointsOn() > 0;
}

int EqPanel::pointsOn() const
{
    int n = 0;
    for (const auto& p : points)
        n += p.on ? 1 : 0;
    return n;
}

void EqPanel::showPointOnKnobs()
{
    const auto& p = points[(size_t) juce::jlimit (0, 7, selected)];
    // The previous state is put back rather than set to false, because setPoints calls this while
    // its own loading phase is still running.
    const bool was = loading;
    loading = true;
    freqKnob.setValue (freqToKnob (p.freq), false);
    gainKnob.setValue (gainToKnob (p.gain), false);
    qKnob.setValue (qToKnob (p.q), false);
    loading = was;
}

// Data goes both ways: first from the knobs into the selected point, unless loading, then from the
// points out to the choosers and buttons. It does not move the knobs; that is the job of
// showPointOnKnobs.
void EqPanel::refresh()
{
    auto& p = points[(size_t) juce::jlimit (0, 7, selected)];
    if (! loading)
    {
        // A knob keeps the point's own value unless it moved from it, or the
        // value lies outside the knob's range.
        const auto take = [] (float& field, float knob, float lo, float hi, float (*toKnob) (float), float (*fromKnob) (float))
        {
            // The range test is written as a negation so that NaN counts as outside. The tolerance
            // is about 0.035% in frequency, which keeps a typed-in 440 Hz from drifting through
            // float rounding. A loaded gain of 18 dB shows at the top of the knob and becomes 12
            // dB on the first refresh after loading.
            if (! (field >= lo && field <= hi) || std::abs (toKnob (field) - knob) > 5.0e-5f)
                field = fromKnob (knob);
        };
        take (p.freq, freqKnob.getValue(), 20.0f, 20000.0f, freqToKnob, knobToFreq);
        take (p.gain, gainKnob.getValue(), -12.0f, 12.0f, gainToKnob, knobToGain);
        take (p.q, qKnob.getValue(), 0.3f, 8.0f, qToKnob, knobToQ);
    }
    const int shape = juce::jlimit (0, 5, p.shape);
    shapeBox.setSelectedId (shape + 1, juce::dontSendNotification);
    // Slopes between the choices fall to the lower one: 48 shows as 24 dB. The stored slope itself
    // is not changed by this.
    slopeBox.setSelectedId (p.slope >= 96 ? 3 : (p.slope < 24 ? 1 : 2), juce::dontSendNotification);
    // Shapes 2 and 3 are the low cut and the high cut, the two that the slope applies to.
    slopeBox.setEnabled (enabled && (shape == 2 || shape == 3));
    for (int i = 0; i < 8; ++i)
        pointButtons[i].setToggleState (points[(size_t) i].on, juce::dontSendNotification);
    eqButton.setEnabled (enabled);
    eqButton.setToggleState (anyPointOn(), juce::dontSendNotification);
    eqButton.setButtonText (anyPointOn() ? "On" : "Off");
}

// Gives a knob the same start, change, end sequence as the other gestures, with onChange free to
// fire many times in between. refresh runs before onChange so that a listener reads points that
// already hold the new value.
void EqPanel::armKnob (CompKnob& knob)
{
    knob.onDragStart = [this]
    {
        if (! loading && onEditStart)
            onEditStart();
    };
    knob.onChange = [this] (float)
    {
        if (loading)
            return;
        refresh();
        repaint();
        if (onChange)
            onChange();
    };
    knob.onDragEnd = [this]
    {
        if (! loading && onEditEnd)
            onEditEnd();
    };
}

// ---- Gestures ---------------------------------------------------------------------

void EqPanel::gesture (const std::function<void()>& change, bool selectionChanged)
{
    // Called before the change, so a listener can still capture the old points here.
    if (onEditStart)
        onEditStart();
    change();
    // Needed before refresh when another point becomes selected; otherwise refresh would write the
    // previous point's frequency, gain and Q into it.
    if (selectionChanged)
        showPointOnKnobs();
    refresh();
    repaint();
    if (onChange)
        onChange();
    if (onEditEnd)
        onEditEnd();
}

// Three cases: something is on, so remember the flags and clear them; nothing is on but flags are
// remembered, so restore them; neither, so turn on the selected point. With 1 and 3 on, one click
// darkens both and the next brings both back.
void EqPanel::toggleAll()
{
    if (loading || ! enabled)
        return;
    gesture ([this]
             {
                 bool remembered = false;
                 for (bool b : rememberedOn)
                     remembered = remembered || b;
                 if (anyPointOn())
                 {
                     for (size_t i = 0; i < 8; ++i)
                     {
                         rememberedOn[i] = points[i].on;
                         points[i].on = false;
                     }
                 }
                 else if (remembered)
                 {
                     for (size_t i = 0; i < 8; ++i)
                         points[i].on = rememberedOn[i];
                 }
                 else
                 {
                     // Without this case, On would do nothing on a target whose points have all
                     // been off since it was loaded.
                     points[(size_t) juce::jlimit (0, 7, selected)].on = true;
                 }
             },
             true);
}

// A click on another number selects it and makes sure it is on; a click on the selected number
// toggles it. Turning off a lit point that is not selected therefore takes two clicks.
void EqPanel::pointButtonClicked (int index)
{
    if (index < 0 || index > 7 || loading)
        return;
    // Worked out before the gesture, because the change itself overwrites selected.
    const bool moved = index != selected;
    gesture ([this, index]
             {
                 auto& p = points[(size_t) index];
                 if (index == selected)
                     p.on = ! p.on;
                 else
                 {
                     selected = index;
                     p.on = true;
                 }
             },
             moved);
}

void EqPanel::shapeChosen()
{
    // Id 0 means that the box has no selection, which must not be stored as a shape.
    const int id = shapeBox.getSelectedId();
    if (loading || id < 1)
        return;
    gesture ([this, id] { points[(size_t) selected].shape = juce::jlimit (0, 5, id - 1); }, false);
}

void EqPanel::slopeChosen()
{
    const int id = slopeBox.getSelectedId();
    if (loading)
        return;
    // The knobs still match the selected point, so they need no reload. An id other than 2 or 3 is
    // stored as 12 dB.
    gesture ([this, id] { points[(size_t) selected].slope = id == 3 ? 96 : (id == 2 ? 24 : 12); }, false);
}

// ---- Graph -----------------------------------------------------------------------

juce::Rectangle<float> EqPanel::graphArea() const
{
    // The 132 is the height of the controls stacked in resized: 72 + 4 + 26 + 4 + 26. Change one
    // and the other must follow, or the graph runs into the buttons. A panel of 400 by 300 gives a
    // graph at (8, 6) of 384 by 136; a very low panel gives height 0, not a negative one.
    const float w = (float) getWidth();
    int h = juce::jmax (getHeight() - 8, 0);
    for (int take : { 132, 8, 14, 2 })
        h -= juce::jmin (h, take);
    return { 8.0f, 6.0f, juce::jmax (w - 16.0f, 0.0f), (float) h };
}

juce::Point<float> EqPanel::pointPosition (int index) const
{
    const auto g = graphArea();
    const auto& p = points[(size_t) juce::jlimit (0, 7, index)];
    const float x = g.getX() + g.getWidth() * freqToKnob (p.freq);
    // A notch has no gain, so its dot stays on the 0 dB line whatever gain is stored. In a 384 by
    // 136 graph at (8, 6), a point at 1 kHz and 0 dB sits at about (225.5, 74).
    const float gain = p.shape == 1 ? 0.0f : p.gain;
    const float y = g.getBottom() - juce::jmax (g.getHeight(), 1.0f) * gainToKnob (gain);
    return { x, y };
}

// Returns the nearest lit point within 12 pixels, or -1. Points that are off have no dot and
// cannot be picked up.
int EqPanel::pointAt (float x, float y) const
{
    int best = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < 8; ++i)
    {
        if (! points[(size_t) i].on)
            continue;
        const float d = pointPosition (i).getDistanceFrom ({ x, y });
        // On a tie the higher number wins, which agrees with the paint order, where later dots
        // cover earlier ones.
        if (d <= 12.0f && (best < 0 || d <= bestDistance))
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Inverse of pointPosition, with the mouse held to the graph's edges. In a 384 by 136 graph at (8,
// 6), the position (200, 40) gives about 632 Hz and 6 dB. The size test keeps the divisions below
// away from zero.
void EqPanel::movePoint (int index, float x, float y)
{
    const auto g = graphArea();
    if (g.getWidth() < 8.0f || g.getHeight() < 8.0f || index < 0 || index > 7)
        return;
    auto& p = points[(size_t) index];
    p.freq = 20.0f * std::pow (1000.0f, juce::jlimit (0.0f, 1.0f, (x - g.getX()) / g.getWidth()));
    // The notch keeps its stored gain, so it returns if the shape is changed back.
    if (p.shape != 1)
        p.gain = 24.0f * juce::jlimit (0.0f, 1.0f, (g.getBottom() - y) / g.getHeight()) - 12.0f;
}

// ---- Mouse -----------------------------------------------------------------------

void EqPanel::mouseMove (const juce::MouseEvent& e)
{
    if (dragIndex >= 0)
        setMouseCursor (makeHandCursor (true));
    else if (enabled && pointAt (e.position.x, e.position.y) >= 0)
        setMouseCursor (makeHandCursor (false));
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void EqPanel::mouseDown (const juce::MouseEvent& e)
{
    if (! enabled || loading)
        return;
    const int i = pointAt (e.position.x, e.position.y);
    if (i < 0)
        return;
    if (onEditStart)
        onEditStart();
    // Selecting comes before showPointOnKnobs, which in turn has to come before refresh. onChange
    // fires on the press as well, although so far only the selection may have changed.
    selected = i;
    dragIndex = i;
    setMouseCursor (makeHandCursor (true));
    showPointOnKnobs();
    refresh();
    repaint();
    if (onChange)
        onChange();
}

void EqPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (! enabled || loading || dragIndex < 0)
        return;
    // dragIndex stays fixed for the whole drag, so passing close to another dot does not switch
    // points. The knobs then follow the point, and refresh finds them in agreement and leaves the
    // dragged values alone.
    movePoint (dragIndex, e.position.x, e.position.y);
    showPointOnKnobs();
    refresh();
    repaint();
    if (onChange)
        onChange();
}

void EqPanel::mouseUp (const juce::MouseEvent&)
{
    // Only a press that hit a dot sent onEditStart, so only that one gets an onEditEnd. enabled is
    // not tested, so a drag still closes if the panel is disabled halfway through.
    if (dragIndex < 0)
        return;
    dragIndex = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    if (onEditEnd)
        onEditEnd();
}

// ---- Painting --------------------------------------------------------------------

void EqPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    const auto area = graphArea();
    const float x0 = area.getX(), y0 = area.getY(), W = area.getWidth(), H = area.getHeight(), yb = area.getBottom();
    if (W < 8.0f || H < 8.0f)
        return;

    const int cw = (int) std::ceil (W);
    // Roughly one sample per pixel: a width of 384 gives 385 samples. The floor of 64 also keeps n
    // - 1 from being zero in the divisions below.
    const int n = juce::jmin (cw < 63 ? 64 : cw + 1, 4096);
    std::vector<double> response ((size_t) n);
    const bool on = anyPointOn();
    eqResponseDb (on, points, 48000.0, response.data(), n);
    const auto xAt = [&] (int i) { return x0 + W * (float) i / (float) (n - 1); };

    const auto clip = juce::Rectangle<float> (x0, y0, W, H).toNearestInt();
    if (spectrum.size() >= 2)
    {
        const int S = (int) spectrum.size();
        juce::Path fill;
        fill.startNewSubPath (x0, yb);
        for (int i = 0; i < n; ++i)
        {
            // Each level is centred in its own share of the width, hence the half step. With 100
            // levels, the middle of the graph reads at 49.5, halfway between levels 49 and 50.
            const float s = juce::jlimit (0.0f, (float) (S - 1), (float) S * (float) i / (float) (n - 1) - 0.5f);
            const int k = (int) std::floor (s);
            const float a = spectrum[(size_t) k], b = spectrum[(size_t) juce::jmin (k + 1, S - 1)];
            float level = a + (b - a) * (s - (float) k);
            const float d = (float) response[(size_t) i];
            // A boost lifts the drawn level by its dB amount, but not for a live spectrum, which
            // is drawn without that lift.
            if (! spectrumLive && d > 0.0f)
                level += d;
            // The height covers 84 dB: -84 is the bottom, -42 half way and 0 the top.
            float v = juce::jlimit (0.0f, 1.0f, (level + 84.0f) / 84.0f);
            // A cut shrinks the height instead of shifting it: -6 dB halves it, and -12 dB or less
            // flattens it. This applies to live spectra too.
            if (d < 0.0f)
                v *= juce::jlimit (0.0f, 1.0f, d / 12.0f + 1.0f);
            // NaN passes through jlimit, and one such point would spoil the whole path.
            if (! std::isfinite (v))
                v = 0.0f;
            fill.lineTo (xAt (i), yb - H * v);
        }
        fill.lineTo (x0 + W, yb);
        fill.closeSubPath();
        // The clip trims the outline along the graph's edges. It ends with this block, because the
        // frequency labels are drawn below the graph and would be cut away.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (clip);
        const auto accent = spectrumAccent();
        g.setColour (spectrumLive ? accent.withMultipliedBrightness (0.45f) : juce::Colour (0xff17191c));
        g.fillPath (fill);
        g.setColour (spectrumLive ? accent : juce::Colour (0xff2c3136));
        g.strokePath (fill, juce::PathStrokeType (1.0f));
    }

    const juce::Font small ("DejaVu Sans", 11.0f, juce::Font::plain);
    for (auto [hz, label] : { std::pair<float, const char*> { 100.0f, "100" }, { 1000.0f, "1k" }, { 10000.0f, "10k" } })
    {
        // The same mapping as the dots, so a point at 1 kHz sits on the 1k line.
        const float x = x0 + W * freqToKnob (hz);
        g.setColour (juce::Colour (0xff2a2e32));
        g.fillRect (juce::Rectangle<float> (std::floor (x), y0, 1.0f, H));
        g.setColour (juce::Colour (0xff6e7681));
        g.setFont (small);
        g.drawText (label, juce::Rectangle<float> (x - 16.0f, yb + 1.0f, 32.0f, 12.0f), juce::Justification::centred, false);
    }
    // Fractions of the height: a quarter is -6 dB, three quarters +6 dB, and the half, in the
    // lighter colour, is 0 dB.
    for (auto [frac, colour] : { std::pair<float, juce::uint32> { 0.75f, 0xff1b1e21 }, { 0.25f, 0xff1b1e21 }, { 0.5f, 0xff2a2e32 } })
    {
        g.setColour (juce::Colour (colour));
        g.fillRect (juce::Rectangle<float> (x0, std::floor (yb - frac * H), W, 1.0f));
    }
    g.setColour (juce::Colour (0xff2a2e32));
    g.fillRect (juce::Rectangle<float> (x0, yb - 1.0f, W, 1.0f));

    g.setColour (juce::Colour (0xff6e7681));
    g.setFont (juce::Font ("DejaVu Sans", 10.0f, juce::Font::plain));
    g.drawText ("+12", juce::Rectangle<float> (x0 + 2.0f, y0, 28.0f, 12.0f), juce::Justification::topLeft, false);
    g.drawText ("-12", juce::Rectangle<float> (x0 + 2.0f, yb - 13.0f, 28.0f, 12.0f), juce::Justification::bottomLeft, false);

    {
        juce::Path curve;
        for (int i = 0; i < n; ++i)
        {
            const float d = (float) response[(size_t) i];
            // Held to 4 pixels beyond the graph, so a curve that leaves the range runs off the
            // edge instead of lying along it. Values that are not finite are drawn at 0 dB.
            const float y = juce::jlimit (y0 - 4.0f, yb + 4.0f, yb - H * (d / 12.0f + 1.0f) / 2.0f);
            if (i == 0)
                curve.startNewSubPath (xAt (i), std::isfinite (y) ? y : yb - H / 2.0f);
            else
                curve.lineTo (xAt (i), std::isfinite (y) ? y : yb - H / 2.0f);
        }
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (clip);
        g.setColour (juce::Colour (on ? 0xffe7e9ea : 0xff545d63));
        g.strokePath (curve, juce::PathStrokeType (1.5f));
    }

    const auto dot = [&] (int i, float size, float line)
    {
        const auto c = pointPosition (i);
        const auto box = juce::Rectangle<float> (size, size).withCentre (c);
        g.setColour (juce::Colour (0xffe7e9ea));
        g.fillEllipse (box);
        g.drawEllipse (box, line);
        g.setColour (juce::Colour (0xff0c0c0c));
        g.setFont (juce::Font ("DejaVu Sans", 10.0f, juce::Font::plain));
        g.drawText (juce::String (i + 1), box, juce::Justification::centred, false);
    };
    for (int i = 0; i < 8; ++i)
        if (points[(size_t) i].on && i != selected)
            dot (i, 13.0f, 1.0f);
    // Drawn last and larger, so the selected dot stays visible when others overlap it.
    if (selected >= 0 && selected < 8 && points[(size_t) selected].on)
        dot (selected, 16.0f, 1.5f);
}

void EqPanel::resized()
{
    // Laid out from the bottom up: knobs, choosers, then the button row. What is left above
    // belongs to the graph, which works out its own area in graphArea.
    auto content = getLocalBounds().reduced (8, 4);
    auto knobs = content.removeFromBottom (juce::jmin (72, content.getHeight()));
    // Three knobs with two gaps of 8: a panel 400 wide leaves 384, so each knob gets 122.
    const int kw = juce::jmax (0, (content.getWidth() - 16) / 3);
    freqKnob.setBounds (knobs.removeFromLeft (kw));
    knobs.removeFromLeft (8);
    gainKnob.setBounds (knobs.removeFromLeft (kw));
    knobs.removeFromLeft (8);
    qKnob.setBounds (knobs.removeFromLeft (kw));
    content.removeFromBottom (juce::jmin (4, content.getHeight()));

    auto choosers = content.removeFromBottom (juce::jmin (26, content.getHeight())).withTrimmedTop (1);
    // Leaves one pixel free above and below the choosers in their strip of 26.
    choosers.setHeight (juce::jmin (24, choosers.getHeight()));
    shapeBox.setBounds (choosers.removeFromLeft (juce::jmin (132, choosers.getWidth())));
    choosers.removeFromLeft (juce::jmin (8, choosers.getWidth()));
    slopeBox.setBounds (choosers.removeFromLeft (juce::jmin (104, choosers.getWidth())));
    choosers.removeFromLeft (juce::jmin (8, choosers.getWidth()));
    // The chip gets what the two boxes leave, up to 188. In a panel 400 wide that is 132.
    chip.setBounds (choosers.removeFromLeft (juce::jmin (188, choosers.getWidth())));
    content.removeFromBottom (juce::jmin (4, content.getHeight()));

    auto row = content.removeFromBottom (juce::jmin (26, content.getHeight()));
    eqButton.setBounds (row.removeFromLeft (juce::jmin (44, row.getWidth())));
    row.removeFromLeft (juce::jmin (10, row.getWidth()));
    const int buttonHeight = juce::jmin (26, row.getHeight());
    for (int i = 0; i < 8; ++i)
    {
        auto slot = row.removeFromLeft (juce::jmin (28, row.getWidth()));
        // The button keeps its width of 28 even when the slot has been squeezed, so in a narrow
        // row the buttons overlap rather than shrink.
        pointButtons[i].setBounds (juce::Rectangle<int> (28, buttonHeight).withCentre (slot.getCentre()));
        row.removeFromLeft (juce::jmin (4, row.getWidth()));
    }
}
