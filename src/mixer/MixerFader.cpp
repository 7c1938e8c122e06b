/*
 * Draws and handles one fader: a bar with a level meter and a handle, a caption above, and a
 * number below that can be dragged or typed into. Bar drags, number drags, typed values and
 * normalised values all end in setDb, which rounds and caps the value, stores it in both the fader
 * and the number, and reports it to onChange as a gain. Its commit flag is false while a gesture
 * runs and true when the value is final. showGain is the way back in: it stores a value without
 * calling onChange.
 */
#include "mixer/MixerPanel.h"
#include "ui/ArcKnob.h"

#include <charconv>
#include <cmath>

// One mixer channel strip. Values live in dB from -60 to +6 in steps of
// 0.1; the lowest step is silence.

namespace
{
    constexpr double lowestDb = -60.0, highestDb = 6.0, dbSpan = 66.0;
    const juce::Colour faderTextColour (0xffe7e9ea);
    const juce::Colour faderDimColour (0xff6e7681);

    // Pixel of a proportion of a length: halves away from zero.
    int faderPixel (double t, int length) { return (int) std::round (t * length); }

    // Measured from the top: +6 dB gives 0, 0 dB gives 6 / 66 or about 0.09, and -60 dB gives 1.
    double faderProportion (double dB) { return juce::jlimit (0.0, 1.0, (highestDb - dB) / dbSpan); }

    juce::Colour faderMeterColour (double dB, bool muted)
    {
        if (muted)
            return juce::Colour (0xff545d63);
        if (dB < -12.0)
            return juce::Colour (0xff3cce6e);
        if (dB < -1.5)
            return juce::Colour (0xffe6c14a);
        return juce::Colour (0xffff4d3a);
    }
}

//==============================================================================
double MixerPanel::Fader::roundTenth (double dB) { return std::round (dB * 10.0) / 10.0; }

double MixerPanel::Fader::clampDb (double dB) { return juce::jlimit (lowestDb, highestDb, dB); }

double MixerPanel::Fader::dbToGain (double dB)
{
    dB = clampDb (dB);
    // The bottom step is exact silence instead of the 0.001 the formula would give.
    return dB <= lowestDb ? 0.0 : std::pow (10.0, dB / 20.0);
}

double MixerPanel::Fader::gainToDb (double gain)
{
    // Written as a negated test so that NaN also lands here, along with zero and negative gains,
    // before the logarithm. A gain of 0.5 is -6.02 dB and comes out as -6.0.
    if (! (gain > 1.0e-7) || ! std::isfinite (gain))
        return lowestDb;
    return clampDb (roundTenth (clampDb (20.0 * std::log10 (gain))));
}

juce::String MixerPanel::Fader::dbText (double dB)
{
    // -0.04 rounds to -0.0, which equals 0.0, so it is shown without a minus sign.
    const double v = roundTenth (dB);
    if (v == 0.0)
        return "0.0";
    return (v > 0.0 ? "+" : "") + juce::String (v, 1);
}

double MixerPanel::Fader::parseTyped (const juce::String& typed)
{
    auto text = typed.trim();
    if (text.endsWithIgnoreCase ("db"))
        text = text.dropLastCharacters (2).trim();

    // The leading decimal number: sign, digits, point, digits, exponent.
    const auto* s = text.toRawUTF8();
    int i = 0;
    if (s[i] == '+' || s[i] == '-')
        ++i;
    const int digitsFrom = i;
    while (s[i] >= '0' && s[i] <= '9')
        ++i;
    if (s[i] == '.')
        ++i;
    while (s[i] >= '0' && s[i] <= '9')
        ++i;
    // No digits at all, as in "" or "-.": the answer is 0 dB.
    if (i == digitsFrom || (i == digitsFrom + 1 && s[digitsFrom] == '.'))
        return 0.0;
    // An exponent counts only with a digit after it: "6e" is read as 6.
    if (s[i] == 'e' || s[i] == 'E')
    {
        int j = i + 1;
        if (s[j] == '+' || s[j] == '-')
            ++j;
        if (s[j] >= '0' && s[j] <= '9')
        {
            while (s[j] >= '0' && s[j] <= '9')
                ++j;
            i = j;
        }
    }
    // Too large to hold (1e999) counts as not a number.
    const char* from = s + (s[0] == '+' ? 1 : 0);
    double value = 0.0;
    const auto parsed = std::from_chars (from, s + i, value);
    if (parsed.ec != std::errc() || ! std::isfinite (value))
        return 0.0;

    // A bare number means that many dB down: "12" is -12 and "60" is off; a
    // larger one is off as well. "+" keeps it positive.
    if (value > 0.0 && ! text.startsWithChar ('+'))
        value = -std::min (value, 60.0);
    return clampDb (roundTenth (value));
}

//==============================================================================
MixerPanel::Fader::Readout::ValueEditor::ValueEditor (Readout& r) : owner (r)
{
    setJustification (juce::Justification::centred);
    setFont (juce::Font (10.0f));
    setIndents (0, 0);
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff000000));
    setColour (juce::TextEditor::textColourId, faderTextColour);
    setColour (juce::TextEditor::outlineColourId, faderDimColour);
    onReturnKey = [this] { owner.commitText(); };
    onFocusLost = [this] { owner.commitText(); };
    setVisible (false);
}

void MixerPanel::Fader::Readout::ValueEditor::mouseDrag (const juce::MouseEvent& e)
{
    const int dx = e.getDistanceFromDragStartX(), dy = e.getDistanceFromDragStartY();
    // A mostly vertical move of 2 pixels turns the press into a value drag; other moves go on
    // selecting text. Once begun, the drag lasts until the button is released.
    if (! dragging && std::abs (dy) >= 2 && std::abs (dy) >= std::abs (dx))
    {
        dragging = true;
        if (! owner.dragging)
        {
            // The press went to the editor, so Readout::mouseDown has not recorded the start value
            // or announced the drag; both are done here.
            owner.dragging = true;
            owner.dragStartDb = owner.valueDb;
            if (owner.onDragStart)
                owner.onDragStart();
        }
    }
    if (dragging)
        owner.dragBy (dy);
    else
        juce::TextEditor::mouseDrag (e);
}

void MixerPanel::Fader::Readout::ValueEditor::mouseUp (const juce::MouseEvent& e)
{
    const bool wasDragging = dragging;
    dragging = false;
    juce::TextEditor::mouseUp (e);
    if (wasDragging)
        owner.finishDrag();
}

MixerPanel::Fader::Readout::Readout()
{
    addChildComponent (editor);
}

void MixerPanel::Fader::Readout::dragBy (int dy)
{
    // Two pixels make 0.1 dB, counted from the start value so that rounding does not add up: from
    // -6.0, 25 pixels up gives 12 steps and -4.8.
    const double value = clampDb (roundTenth (dragStartDb - 0.1 * (double) (dy / 2)));
    if (onValue)
        onValue (value, false);
}

void MixerPanel::Fader::Readout::mouseDown (const juce::MouseEvent&)
{
    dragging = false;
    dragStartDb = valueDb;
    // Sent for a plain click too; mouseUp sends onDragEnd on both of its paths, so the pair stays
    // matched.
    if (onDragStart)
        onDragStart();
}

void MixerPanel::Fader::Readout::mouseDrag (const juce::MouseEvent& e)
{
    const int dy = e.getDistanceFromDragStartY();
    if (std::abs (dy) < 2)
        return;
    dragging = true;
    dragBy (dy);
}

void MixerPanel::Fader::Readout::mouseUp (const juce::MouseEvent&)
{
    if (dragging)
    {
        dragging = false;
        // valueDb is current here because the fader's setDb writes each dragged value back into
        // it.
        if (onValue)
            onValue (valueDb, true);
    }
    else
    {
        editor.setText (dbText (valueDb), false);
        editor.setVisible (true);
        editor.grabKeyboardFocus();
        editor.selectAll();
    }
    if (onDragEnd)
        onDragEnd();
}

void MixerPanel::Fader::Readout::finishDrag()
{
    if (! dragging)
        return;
    dragging = false;
    if (onValue)
        onValue (valueDb, true);
    if (onDragEnd)
        onDragEnd();
    if (editor.isVisible())
    {
        editor.setText (dbText (valueDb), false);
        editor.selectAll();
    }
}

void MixerPanel::Fader::Readout::commitText()
{
    // Return commits and hides the editor, and hiding it can bring a focus loss that calls this
    // again; the second call stops here.
    if (! editor.isVisible())
        return;
    // Read before onValue, because setDb rewrites the text of a visible editor. Text without a
    // number commits 0 dB.
    const double value = parseTyped (editor.getText());
    if (onValue)
        onValue (value, true);
    editor.setVisible (false);
    repaint();
}

void MixerPanel::Fader::Readout::paint (juce::Graphics& g)
{
    if (editor.isVisible())
        return;
    g.setColour (faderTextColour);
    g.setFont (juce::Font (10.0f));
    g.drawText (dbText (valueDb), getLocalBounds(), juce::Justification::centred, false);
}

void MixerPanel::Fader::Readout::resized()
{
    editor.setBounds (getLocalBounds());
}

//==============================================================================
MixerPanel::Fader::Fader()
{
    caption.setFont (juce::Font (11.0f));
    caption.setJustificationType (juce::Justification::centred);
    caption.setMinimumHorizontalScale (1.0f);
    caption.setColour (juce::Label::textColourId, faderTextColour);
    caption.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    // Lets clicks on the caption through to the fader, whose mouseDown tells them apart by height.
    caption.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (caption);
    addAndMakeVisible (number);
    number.onValue = [this] (double dB, bool commit) { setDb (commit, dB); };
    number.onDragStart = [this]
    {
        if (onDragStart)
            onDragStart();
    };
    number.onDragEnd = [this]
    {
        if (onDragEnd)
            onDragEnd();
    };
}

MixerPanel::Fader::~Fader() = default;

MixerPanel::Fader::Geometry MixerPanel::Fader::geometry() const
{
    const int w = getWidth(), h = getHeight();
    const int c = std::min (h, 16);
    const int room = std::max (w - 8, 0);
    const int bw = std::min (room, 20);
    // At 60 by 200 the bar is 20 wide from x 20, and 152 high from y 20: 200 less 16 for the
    // caption, 24 at the bottom and 8 for gaps.
    return { 4 + (room - bw) / 2, c + 4, bw, std::max (0, h - c - std::min (h - c, 24) - 8) };
}

bool MixerPanel::Fader::overBar (juce::Point<int> p) const
{
    const auto b = geometry();
    return p.x >= b.x0 && p.x < b.x0 + b.bw && p.y >= b.y0 && p.y < b.y0 + b.th;
}

double MixerPanel::Fader::dbAtHeight (int py) const
{
    const auto b = geometry();
    // With a bar 152 high from y 20, y 96 is halfway: 6 - 33 = -27 dB. Heights beyond the ends are
    // clamped, so a drag may leave the bar. The height test avoids dividing by zero.
    const float t = b.th >= 2 ? juce::jlimit (0.0f, 1.0f, (float) (py - b.y0) / (float) b.th) : 0.0f;
    return clampDb (roundTenth (highestDb - dbSpan * (double) t));
}

void MixerPanel::Fader::setDb (bool commit, double dB)
{
    if (! std::isfinite (dB))
        return;
    const double value = std::min (clampDb (roundTenth (dB)), maxDb);
    valueDb = value;
    number.valueDb = value;
    // An open editor would otherwise keep the old number and commit it when it closes.
    if (number.editor.isVisible())
        number.editor.setText (dbText (value), false);
    else
        number.repaint();
    repaint();
    if (onChange)
        onChange (dbToGain (value), commit);
}

void MixerPanel::Fader::showGain (double gain)
{
    if (isBusy())
        return;
    // No onChange from here on: a value shown from outside is not sent back out.
    const double dB = gainToDb (gain);
    valueDb = dB;
    number.valueDb = dB;
    if (! number.editor.isVisible())
        number.repaint();
    repaint();
}

void MixerPanel::Fader::setMutedLook (bool shouldLookMuted)
{
    if (shouldLookMuted == muted)
        return;
    muted = shouldLookMuted;
    caption.setColour (juce::Label::textColourId, muted ? faderDimColour : faderTextColour);
    repaint();
}

void MixerPanel::Fader::pushMeter (float left, float right, bool stereo)
{
    const auto hold = [] (float held, float reading)
    {
        if (! std::isfinite (reading))
            reading = 0.0f;
        // Rises at once and falls by 18% a call; from 1.0 it takes 35 calls to pass 0.001, which
        // is -60 dB, and become 0.
        held = held < reading ? reading : held * 0.82f;
        return held < 0.001f ? 0.0f : held;
    };
    peakLeft = hold (peakLeft, left);
    peakRight = hold (peakRight, right);

    bool two = false;
    if (stereo)
    {
        // Keeps two bars for 44 more mono calls after the last stereo one, so brief changes do not
        // make the meter flip; the 45th returns to one bar.
        stereoHoldTicks = 45;
        two = true;
    }
    else if (stereoHoldTicks >= 1)
    {
        --stereoHoldTicks;
        two = stereoHoldTicks > 0;
    }

    const double l = gainToDb (peakLeft), r = gainToDb (peakRight);
    // Levels are compared after gainToDb has rounded them to 0.1 dB, so smaller changes cost no
    // repaint.
    if (l != meterLeftDb || r != meterRightDb || two != meterStereo)
    {
        meterLeftDb = l;
        meterRightDb = r;
        meterStereo = two;
        repaint();
    }
}

//==============================================================================
float MixerPanel::Fader::getNormalisedValue() const
{
    return (float) juce::jlimit (0.0, 1.0, (valueDb + 60.0) / dbSpan);
}

void MixerPanel::Fader::beginGesture()
{
    if (onDragStart)
        onDragStart();
}

void MixerPanel::Fader::setNormalisedValue (float n)
{
    if (! std::isfinite (n))
        return;
    // The inverse of getNormalisedValue: 0.5 gives 33 - 60 = -27 dB. endGesture commits the value.
    setDb (false, clampDb (roundTenth (dbSpan * juce::jlimit (0.0, 1.0, (double) n) - 60.0)));
}

void MixerPanel::Fader::endGesture()
{
    setDb (true, valueDb);
    if (onDragEnd)
        onDragEnd();
}

//==============================================================================
void MixerPanel::Fader::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (overBar (e.getPosition()) ? makeHandCursor (false) : juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

void MixerPanel::Fader::mouseDown (const juce::MouseEvent& e)
{
    // The same 16 pixels as the caption height in geometry and resized; keep the three in step.
    if (e.y < 16)
    {
        if (onCaptionClick)
            onCaptionClick();
        return;
    }
    if (! overBar (e.getPosition()))
        return;
    if (e.getNumberOfClicks() >= 2)
    {
        // A double-click on the bar puts the strip back to unity (0 dB) as
        // one gesture; its release and any drag after it do nothing.
        if (onDragStart)
            onDragStart();
        // setDb still applies maxDb, so a cap below 0 dB wins.
        setDb (true, 0.0);
        if (onDragEnd)
            onDragEnd();
        return;
    }
    dragging = true;
    setMouseCursor (makeHandCursor (true));
    if (onDragStart)
        onDragStart();
    setDb (false, dbAtHeight (e.y));
}

void MixerPanel::Fader::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        setDb (false, dbAtHeight (e.y));
}

void MixerPanel::Fader::mouseUp (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    dragging = false;
    mouseMove (e);
    setDb (true, valueDb);
    if (onDragEnd)
        onDragEnd();
}

void MixerPanel::Fader::paint (juce::Graphics& g)
{
    const auto b = geometry();
    g.setColour (juce::Colour (0xff2c3238));
    g.fillRoundedRectangle ((float) b.x0, (float) b.y0, (float) b.bw, (float) b.th, 2.0f);

    const int outer = std::max (b.bw, 4);
    const int iw = outer - 4;
    const auto bar = [&] (int x, int width, double dB)
    {
        const int top = b.y0 + faderPixel (faderProportion (dB), b.th);
        // At -60 dB top equals the bottom edge, so nothing is drawn.
        const int height = b.y0 + b.th - top;
        if (height < 1 || width < 1)
            return;
        g.setColour (faderMeterColour (dB, muted));
        g.fillRect (x, top, width, height);
    };
    if (meterStereo)
    {
        // For a bar 20 wide: two strips of 7 inside a 2-pixel margin, with 2 pixels between them.
        const int hw = std::max (1, (outer - 6) / 2);
        bar (b.x0 + 2, hw, meterLeftDb);
        bar (b.x0 + 2 + iw - hw, hw, meterRightDb);
    }
    else
    {
        bar (b.x0 + 2, iw, std::max (meterLeftDb, meterRightDb));
    }

    g.setColour (juce::Colour (0xff9197a1));
    g.fillRect (b.x0 - 3, b.y0 + faderPixel (6.0 / 66.0, b.th), b.bw + 6, 1);

    // Drawn last so the handle lies over the meter; it is 6 pixels tall with its middle on the
    // value.
    const int yv = b.y0 + faderPixel (faderProportion (valueDb), b.th);
    g.setColour (muted ? faderDimColour : faderTextColour);
    g.fillRoundedRectangle ((float) (b.x0 - 2), (float) (yv - 3), (float) (b.bw + 4), 6.0f, 1.5f);
}

void MixerPanel::Fader::resized()
{
    const int w = getWidth(), h = getHeight();
    const int c = std::min (h, 16);
    // The number gives way before the caption: at height 20 the caption keeps 16 and the number
    // gets 4.
    const int r = std::max (0, std::min (h - c, 18));
    caption.setBounds (0, 0, w, c);
    number.setBounds (0, h - r, w, r);
}
