/*
 * Builds the harmonizer page, where buttons, knobs and a grid of four draggable circles edit one
 * set of harmony settings. The editor and its grid each hold a copy: a button or knob writes the
 * editor's copy and refresh() pushes it into the grid, while a grid edit changes the grid's copy
 * first and the editor's handler takes it back. Edits go out as onEditStart, onChange, onEditEnd,
 * with the fields written before onChange runs. After settings is assigned from outside, refresh()
 * has to follow, or the next grid edit copies the old voices back.
 */
#include "effects/HarmonyEditor.h"
#include "effects/PanelStyle.h"

#include <cmath>

namespace
{
    const char* const matrixTip = "Drag a circle: across places it left or right, up and down sets the harmony interval. "
                                  "Scroll over a circle to change its level. Right-click turns it on or off.";
}

//==============================================================================
HarmonyMatrix::HarmonyMatrix()
{
    setTooltip (matrixTip);
}

// Leaves an 8 px margin, 28 px at the left for the interval labels and 10 px at the bottom for L
// and R. A 200 by 120 component gives a plot of 156 by 94 at (36, 8).
juce::Rectangle<float> HarmonyMatrix::plotArea() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float p = std::max (w - 16.0f - 28.0f, 0.0f);
    const float ph = std::max (h - 16.0f - 10.0f, 0.0f);
    return { 8.0f + 28.0f, 8.0f, p, ph };
}

// Maps pan -1..1 across the plot and semitones 12..-12 from top to bottom. In a plot 200 wide and
// 240 high, pan 0.5 lies 150 px from the left edge and interval 7 lies 50 px below the top.
// mouseDrag() holds the inverse and paint() repeats the vertical formula, so the three must change
// together.
juce::Point<float> HarmonyMatrix::voiceCentre (int voice) const
{
    const auto plot = plotArea();
    const auto& v = settings.voices[(size_t) voice];
    return { plot.getX() + plot.getWidth() / 2.0f + v.pan * plot.getWidth() / 2.0f,
             plot.getY() + (12.0f - v.semitones) / 24.0f * plot.getHeight() };
}

juce::Colour HarmonyMatrix::voiceColour (int voice)
{
    static const juce::uint32 others[] = { 0xff4aa3ff, 0xff3ddc6a, 0xffe6c14a };
    if (voice <= 0)
        return PanelStyle::tunerAccent();
    // An index above 3 reuses the last entry instead of reading past the table.
    return juce::Colour (others[std::min (voice, 3) - 1]);
}

int HarmonyMatrix::voiceAt (float x, float y) const
{
    int best = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        // The reach is 2 px more than the drawn radius from voiceRadius(), so a press just outside
        // the outline still counts.
        const float reach = 9.0f + 11.0f * settings.voices[(size_t) i].level;
        const float d = voiceCentre (i).getDistanceFrom ({ x, y });
        // Where circles overlap, the nearest centre wins, not the one painted on top; at equal
        // distance the lower index stays.
        if (d <= reach && (best < 0 || d < bestDistance))
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

void HarmonyMatrix::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0c0c0c));
    g.setColour (juce::Colour (0xff22282a));
    g.drawRect (getLocalBounds().toFloat().reduced (1.0f), 1.0f);

    const auto plot = plotArea();
    g.setFont (PanelStyle::font (10.0f));
    for (int interval = -12; interval <= 12; ++interval)
    {
        const float y = plot.getY() + (12.0f - (float) interval) / 24.0f * plot.getHeight();
        // The zero and octave lines are brightest, odd intervals darkest. The test is against 0
        // because -3 % 2 is -1 in C++, not 1.
        const juce::uint32 colour = (interval % 12 == 0) ? 0xff3a4046 : ((interval % 2 != 0) ? 0xff111315 : 0xff16181a);
        g.setColour (juce::Colour (colour));
        g.drawHorizontalLine (juce::roundToInt (y), plot.getX() - 4.0f, plot.getRight());
        if (interval % 3 == 0)
        {
            g.setColour (juce::Colour (0xff6e7681));
            const auto text = interval > 0 ? "+" + juce::String (interval) : juce::String (interval);
            g.drawText (text, juce::Rectangle<float> (8.0f, y - 6.0f, 24.0f, 12.0f), juce::Justification::centredRight, false);
        }
    }

    g.setColour (juce::Colour (0xff22282a));
    g.drawVerticalLine (juce::roundToInt (plot.getCentreX()), plot.getY(), plot.getBottom());
    g.setColour (juce::Colour (0xff6e7681));
    g.drawText ("L", juce::Rectangle<float> (plot.getX(), plot.getBottom(), 12.0f, 10.0f), juce::Justification::centredLeft, false);
    g.drawText ("R", juce::Rectangle<float> (plot.getRight() - 12.0f, plot.getBottom(), 12.0f, 10.0f),
                juce::Justification::centredRight, false);

    for (int i = 0; i < 4; ++i)
    {
        const auto& v = settings.voices[(size_t) i];
        const auto c = voiceCentre (i);
        const float r = voiceRadius (v);
        auto colour = voiceColour (i);
        float fill = 0.25f;
        if (! v.on)
        {
            // The halved alpha is multiplied by fill again below, so a voice that is off is filled
            // at 0.05 of its alpha, against 0.25 for one that is on.
            colour = colour.withSaturation (0.15f).withMultipliedAlpha (0.5f);
            fill = 0.1f;
        }
        const juce::Rectangle<float> circle (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
        g.setColour (colour.withMultipliedAlpha (fill));
        g.fillEllipse (circle);
        g.setColour (colour);
        g.drawEllipse (circle, i == dragIndex ? 2.2f : 1.4f);
        g.drawText (juce::String (i + 1), circle, juce::Justification::centred, false);
    }
}

void HarmonyMatrix::mouseDown (const juce::MouseEvent& e)
{
    dragIndex = voiceAt (e.position.x, e.position.y);
    pressedVoice = false;
    if (dragIndex < 0)
        return;
    auto& voice = settings.voices[(size_t) dragIndex];
    if (PanelStyle::isMenuClick (e))
    {
        // A menu click is a complete edit. Clearing dragIndex keeps mouseDrag() from moving the
        // voice, and pressedVoice stays false so that mouseUp() sends no second onEditEnd.
        if (onEditStart) onEditStart();
        voice.on = ! voice.on;
        dragIndex = -1;
        repaint();
        if (onChange) onChange();
        if (onEditEnd) onEditEnd();
        return;
    }
    // The edit now stays open until mouseUp(), which uses this flag to close it once.
    pressedVoice = true;
    if (onEditStart) onEditStart();
    // Grabbing a voice that is off turns it on at once, even if no drag follows.
    if (! voice.on)
    {
        voice.on = true;
        if (onChange) onChange();
    }
    repaint();
}

void HarmonyMatrix::mouseDrag (const juce::MouseEvent& e)
{
    if (dragIndex < 0 || dragIndex > 3)
        return;
    const auto plot = plotArea();
    const float half = std::max (plot.getWidth() / 2.0f, 1.0f);
    const float pan = juce::jlimit (-1.0f, 1.0f, (e.position.x - plot.getCentreX()) / half);
    // The top of the plot is 12 and the bottom -12, so a pointer a quarter of the way down gives
    // 12 - 24 * 0.25 = 6.
    const float rows = 12.0f - 24.0f * (e.position.y - plot.getY()) / std::max (plot.getHeight(), 1.0f);
    // lround() has no defined result for NaN or infinity, so such positions are dropped before
    // anything is written.
    if (! std::isfinite (pan) || ! std::isfinite (rows))
        return;
    auto& voice = settings.voices[(size_t) dragIndex];
    voice.pan = pan;
    voice.semitones = (float) juce::jlimit (-12L, 12L, std::lround (rows));
    repaint();
    if (onChange) onChange();
}

void HarmonyMatrix::mouseUp (const juce::MouseEvent&)
{
    // Kept aside because the drag state is reset before the callback runs.
    const bool ended = pressedVoice;
    pressedVoice = false;
    dragIndex = -1;
    repaint();
    if (ended && onEditEnd)
        onEditEnd();
}

void HarmonyMatrix::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int index = voiceAt (e.position.x, e.position.y);
    if (index < 0 || ! std::isfinite (wheel.deltaY))
        return;
    if (onEditStart) onEditStart();
    auto& voice = settings.voices[(size_t) index];
    // A wheel delta of 0.2 adds 0.05. The level stops at 0.05 rather than 0; silencing a voice is
    // left to its on flag.
    voice.level = juce::jlimit (0.05f, 1.0f, voice.level + 0.25f * wheel.deltaY);
    repaint();
    if (onChange) onChange();
    if (onEditEnd) onEditEnd();
}

//==============================================================================
juce::String HarmonyEditor::toneText (float v)
{
    // The scale is exponential: 0 reads 1.5 kHz, 0.5 reads 5.5 kHz, and the top end reads Open
    // instead of a number near 20 kHz.
    if (v >= 0.995f)
        return "Open";
    return juce::String (1.5 * std::pow (13.3, (double) v), 1) + " kHz";
}

juce::String HarmonyEditor::glideText (float v)
{
    // Linear from 5 to 305 ms; the knob's default of 0.083 gives 29.9, shown as 30 ms.
    return juce::String (std::lround (5.0 + 300.0 * v)) + " ms";
}

juce::String HarmonyEditor::detuneText (float v)
{
    return juce::String (std::lround (25.0 * v)) + " ct";
}

HarmonyEditor::HarmonyEditor()
{
    auto setUpButton = [this] (juce::TextButton& b, const juce::String& tip, bool& field) {
        PanelStyle::styleToggle (b, true);
        b.setTooltip (tip);
        // The handler refers to the button and to a field inside settings. Both are members of
        // this editor, and assigning a whole new value to settings leaves the field at the same
        // address.
        b.onClick = [this, &b, &field] { buttonClicked (b, field); };
        addAndMakeVisible (b);
    };
    setUpButton (onOffButton, "Turn the Harmonizer on or off.", settings.on);
    setUpButton (inKeyButton, "Follow MIDI > Scale. The rows become steps of that scale, so every harmony stays in key.",
                 settings.inKey);
    for (int i = 0; i < 4; ++i)
    {
        voiceButtons[(size_t) i].setButtonText (juce::String (i + 1));
        setUpButton (voiceButtons[(size_t) i],
                     "Turn harmony voice " + juce::String (i + 1) + " on or off. Right-click its circle does the same.",
                     settings.voices[(size_t) i].on);
    }

    struct Row { ToolKnob* knob; const char* caption; float fallback; std::function<juce::String (float)> text; float* field; const char* tip; };
    const Row rows[] = {
        { &mixKnob, "Dry/Wet", 0.6f, [] (float v) { return juce::String (std::lround (100.0 * v)) + "%"; }, &settings.mix,
          "How loud the harmony voices are next to the original." },
        { &toneKnob, "Tone", 1.0f, toneText, &settings.tone,
          "Softens the harmony voices with a low-pass, which also smooths their grain. 100% leaves them open." },
        { &detuneKnob, "Detune", 0.0f, detuneText, &settings.detune,
          "Spreads the voices a few cents apart, for a fuller, more natural blend. 0 keeps them exact." },
        { &glideKnob, "Glide", 0.083f, glideText, &settings.glide,
          "How long a voice takes to slide to a new interval, as the note or the key changes." },
    };
    for (const auto& row : rows)
    {
        auto& k = *row.knob;
        k.label = row.caption;
        k.minimum = 0.0f;
        k.maximum = 1.0f;
        k.interval = 0.0f;
        k.defaultValue = row.fallback;
        k.textFromValue = row.text;
        k.setTooltip (row.tip);
        // The rows array ends with the constructor, so the handler captures this copy of the
        // pointer into settings, not the row.
        float* field = row.field;
        k.onDragStart = [this] { if (onEditStart) onEditStart(); };
        k.onDragEnd = [this] { if (onEditEnd) onEditEnd(); };
        k.onChange = [this, field] (float v) {
            if (refreshing)
                return;
            *field = v;
            // Carries the new value into the grid's copy. Without this, the next grid edit would
            // bring the old tone, detune or glide back.
            refresh();
            if (onChange) onChange();
        };
        addAndMakeVisible (k);
    }

    matrix.onEditStart = [this] { if (onEditStart) onEditStart(); };
    matrix.onEditEnd = [this] { if (onEditEnd) onEditEnd(); };
    matrix.onChange = [this] {
        // The mix and in-key fields are not taken from the grid; the editor's own values stand.
        settings.tone = matrix.settings.tone;
        settings.detune = matrix.settings.detune;
        settings.glide = matrix.settings.glide;
        settings.voices = matrix.settings.voices;
        // Each change the grid reports switches the harmonizer on, even one that turns a voice
        // off.
        settings.on = true;
        refresh();
        if (onChange) onChange();
    };
    addAndMakeVisible (matrix);
    refresh();
}

void HarmonyEditor::buttonClicked (juce::TextButton& button, bool& field)
{
    if (onEditStart) onEditStart();
    field = button.getToggleState();
    refresh();
    if (onChange) onChange();
    if (onEditEnd) onEditEnd();
}

// Sets the value directly, without calling the knob's onChange. Non-finite input leaves the knob
// as it was, other values are limited to its range, and a difference of 0.00001 or less causes no
// repaint.
void HarmonyEditor::setKnob (ToolKnob& knob, float v)
{
    if (! std::isfinite (v))
        return;
    v = juce::jlimit (knob.minimum, knob.maximum, v);
    if (std::abs (v - knob.value) <= 0.00001f)
        return;
    knob.value = v;
    knob.repaint();
}

void HarmonyEditor::refresh()
{
    // While this is set the knob handlers return early, and the buttons are updated without
    // notification, so showing settings is not reported as an edit.
    refreshing = true;
    onOffButton.setToggleState (settings.on, juce::dontSendNotification);
    onOffButton.setButtonText (settings.on ? "On" : "Off");
    inKeyButton.setToggleState (settings.inKey, juce::dontSendNotification);
    for (int i = 0; i < 4; ++i)
    {
        auto& b = voiceButtons[(size_t) i];
        b.setToggleState (settings.voices[(size_t) i].on, juce::dontSendNotification);
        b.setColour (juce::TextButton::textColourOnId, HarmonyMatrix::voiceColour (i));
    }
    setKnob (mixKnob, settings.mix);
    setKnob (toneKnob, settings.tone);
    setKnob (detuneKnob, settings.detune);
    setKnob (glideKnob, settings.glide);
    // This also runs in the middle of a grid drag, which carries on because dragIndex is not part
    // of the settings.
    matrix.settings = settings;
    matrix.repaint();
    refreshing = false;
}

void HarmonyEditor::resized()
{
    const auto area = getLocalBounds();
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // At 400 by 200 the left column is 120 wide: 44 for On, 70 for In key, voice buttons of 27 in
    // steps of 30, and knobs of 60 by 70 from y = 60. The grid takes the remaining 272 from x =
    // 128.
    const int column = std::min (w, 120);
    const int row1 = std::min (h, 26);
    const int onWidth = std::min (w, 44);
    onOffButton.setBounds (x, y, onWidth, row1);
    inKeyButton.setBounds (x + onWidth + 6, y, std::max (column - onWidth - 6, 0), row1);

    const int row2Top = y + row1 + 6;
    // In a very low component the space left below the first row is negative, which the limit
    // turns into height 0.
    const int row2 = juce::jlimit (0, 24, y + h - row2Top);
    const int quarter = column / 4;
    for (int i = 0; i < 4; ++i)
        voiceButtons[(size_t) i].setBounds (x + i * quarter, row2Top, std::max (quarter - 3, 0), row2);

    const int knobsTop = std::min (row2Top + row2 + 4, y + h);
    const int rest = std::max (y + h - knobsTop, 0);
    const int kw = column / 2, kh = rest / 2;
    mixKnob.setBounds (x, knobsTop, kw, kh);
    toneKnob.setBounds (x + kw, knobsTop, kw, kh);
    detuneKnob.setBounds (x, knobsTop + kh, kw, kh);
    glideKnob.setBounds (x + kw, knobsTop + kh, kw, kh);

    matrix.setBounds (x + column + 8, y, std::max (w - column - 8, 0), h);
}
