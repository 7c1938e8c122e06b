/*
 * Draws the filter's response curve with a draggable dot on top, and turns mouse positions into
 * cutoff and resonance. The pad works on its own copy of the settings: a drag updates that copy,
 * repaints and reports the new pair through onMove, and the owner is expected to hand back a full
 * copy. The curve is computed from formulas for each paint, not measured from audio. The record
 * button's small constructor is here too.
 */
#include "midi/XyPad.h"
#include "effects/PanelStyle.h"

#include <algorithm>
#include <cmath>

namespace
{
    struct PadArea
    {
        float x0, y0, aw, ah;
    };

    // The area the dot's centre can reach, 8 px in from each edge, so a pad 216 wide gives 200 px
    // of travel. A tiny pad gives 0, not a negative size.
    PadArea padArea (const juce::Component& c)
    {
        const float w = (float) c.getWidth(), h = (float) c.getHeight();
        return { 8.0f, 8.0f, std::max (w - 16.0f, 0.0f), std::max (h - 16.0f, 0.0f) };
    }

    // The finite test comes first because std::clamp would let NaN through.
    float padUnit (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; }

    // Gain of a second-order filter at w, the frequency divided by the cutoff. The damping passed
    // in is already w / Q, so at the cutoff a low or high pass gives 1 / damping = Q, a band pass
    // gives 1 and a notch 0.
    double padTwoPole (double w, double damping, int type)
    {
        const double w2 = w * w;
        const double numerator = type == 0 ? 1.0 : type == 1 ? w2 : type == 2 ? damping : std::abs (1.0 - w2);
        const double denominator = std::sqrt ((1.0 - w2) * (1.0 - w2) + damping * damping);
        return denominator > 0.0 ? numerator / denominator : (numerator > 0.0 ? 1.0e6 : 1.0);
    }

    double padOnePole (double w, int type)
    {
        const double d = std::sqrt (1.0 + w * w);
        return type == 1 ? w / d : 1.0 / d;
    }
}

double XyFilterPad::responseDb (const XyFilterSettings& s, double f)
{
    const double c = padUnit (s.cutoff);
    const double r = padUnit (s.resonance);
    const double fc = 20.0 * std::pow (1000.0, c);
    const double w = std::isfinite (f) && f > 0.0 ? f / fc : 0.0;
    // Q grows with the square of the resonance, from 0.5 to 15.5, which leaves fine control at the
    // low end. Resonance 0.2 gives 1.1, a gain of about 0.8 dB at the cutoff for two poles.
    const double d = w / (0.5 + 15.0 * r * r);
    // The second stage has a fixed Q of about 0.707, which has no peak of its own, so resonance
    // acts through the first stage alone.
    const double e = w * std::sqrt (2.0);
    const int type = std::clamp (s.type, 0, 3);
    const int poles = std::clamp (s.poles, 1, 4);

    double m = 1.0;
    if (type <= 1)
    {
        switch (poles)
        {
            case 1: m = padOnePole (w, type); break;
            case 2: m = padTwoPole (w, d, type); break;
            case 3: m = padTwoPole (w, d, type) * padOnePole (w, type); break;
            default: m = padTwoPole (w, d, type) * padTwoPole (w, e, type); break;
        }
    }
    else
    {
        // Band and notch are built from two-pole stages only, so 1 and 2 poles draw the same
        // curve, as do 3 and 4.
        m = padTwoPole (w, d, type);
        if (poles >= 3)
            m *= padTwoPole (w, e, type);
    }
    if (! std::isfinite (m))
        m = 1.0e6;
    // The floor of 0.00001 is -100 dB. It keeps log10 away from 0, which a high pass reaches at w
    // = 0.
    return 20.0 * std::log10 (std::max (m, 0.00001));
}

juce::Point<float> XyFilterPad::dotPosition() const
{
    const auto a = padArea (*this);
    return { a.x0 + a.aw * padUnit (settings.cutoff), a.y0 + a.ah - a.ah * padUnit (settings.resonance) };
}

void XyFilterPad::moveTo (juce::Point<float> p)
{
    const auto a = padArea (*this);
    // The inverse of dotPosition(), with y counted from the bottom. The divisor is at least 1, so
    // an empty area can't divide by zero, and a drag beyond the edge is held at 0 or 1.
    const float x = padUnit ((p.x - a.x0) / std::max (a.aw, 1.0f));
    const float y = padUnit (((a.y0 + a.ah) - p.y) / std::max (a.ah, 1.0f));
    settings.cutoff = x;
    settings.resonance = y;
    repaint();
    if (onMove)
        onMove (x, y);
}

void XyFilterPad::mouseDown (const juce::MouseEvent& e)
{
    if (onDragStart)
        onDragStart();
    moveTo (e.position);
}

void XyFilterPad::mouseDrag (const juce::MouseEvent& e)
{
    moveTo (e.position);
}

void XyFilterPad::mouseUp (const juce::MouseEvent&)
{
    if (onDragEnd)
        onDragEnd();
}

void XyFilterPad::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> r (1.0f, 1.0f, (float) std::max (getWidth() - 2, 0), (float) std::max (getHeight() - 2, 0));
    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillRoundedRectangle (r, 6.0f);

    // Grid: 50 Hz .. 10 kHz across, quarters down.
    static const float fractions[] = { 0.13264666f, 0.23299f, 0.33333334f, 0.46598f,
                                       0.56632334f, 0.6666667f, 0.7993133f, 0.89965665f };
    // The fractions follow the cutoff's logarithmic scale: 100 Hz lies at log(100 / 20) /
    // log(1000) = 0.233.
    g.setColour (juce::Colour (0xff22282a));
    float lineX[8];
    for (int i = 0; i < 8; ++i)
    {
        lineX[i] = std::floor (r.getX() + r.getWidth() * fractions[i]);
        if (r.getHeight() > 4.0f)
            g.drawVerticalLine ((int) lineX[i], r.getY() + 2.0f, r.getBottom() - 2.0f);
    }
    if (r.getWidth() > 4.0f)
        for (float q : { 0.25f, 0.5f, 0.75f })
            g.drawHorizontalLine ((int) (r.getY() + r.getHeight() * q), r.getX() + 2.0f, r.getRight() - 2.0f);

    g.setColour (juce::Colour (0xff6e7681));
    g.setFont (juce::Font ("DejaVu Sans", 10.5f, juce::Font::plain));
    // The numbers are indices into lineX, so changing the grid fractions means changing these too.
    const std::pair<int, const char*> labels[] = { { 1, "100" }, { 4, "1k" }, { 7, "10k" } };
    for (auto& [line, text] : labels)
        g.drawText (text, juce::Rectangle<float> (lineX[line] + 3.0f, r.getBottom() - 15.0f, 30.0f, 12.0f),
                    juce::Justification::centredLeft, false);
    g.drawText ("Res", juce::Rectangle<float> (r.getX() + 4.0f, r.getY() + 3.0f, 30.0f, 12.0f),
                juce::Justification::centredLeft, false);

    // Response curve, about one point per 3 px.
    int n = (int) std::floor (r.getWidth() / 3.0f);
    // At least eight segments, which also keeps the division by n below valid for a pad of no
    // width.
    if (n < 9)
        n = 8;
    juce::Path curve;
    for (int i = 0; i <= n; ++i)
    {
        const double t = (double) i / n;
        const double gain = responseDb (settings, 20.0 * std::pow (1000.0, t));
        // A span of 72 dB fills the height, with 0 dB a third of the way down. At -48 dB the
        // formula gives 0.33 + 0.6667 = 0.9967, the same as the fixed value, so the curve meets
        // the floor without a jump.
        const double share = gain < -48.0 ? 0.99666667 : 0.33 - std::min (gain, 24.0) / 72.0;
        const float px = r.getX() + r.getWidth() * (float) t;
        const float py = r.getY() + r.getHeight() * (float) share;
        if (i == 0)
            curve.startNewSubPath (px, py);
        else
            curve.lineTo (px, py);
    }
    g.setColour (settings.on ? juce::Colour (0xffe7e9ea).withAlpha (0.8f) : juce::Colour (0xff6e7681));
    g.strokePath (curve, juce::PathStrokeType (1.6f));

    // The dot.
    const auto dot = dotPosition();
    const auto dotColour = juce::Colour (settings.on ? 0xffe7e9ea : 0xff9197a1);
    g.setColour (dotColour.withAlpha (0.25f));
    g.fillEllipse (dot.x - 13.0f, dot.y - 13.0f, 26.0f, 26.0f);
    g.setColour (dotColour);
    g.fillEllipse (dot.x - 6.0f, dot.y - 6.0f, 12.0f, 12.0f);

    g.setColour (juce::Colour (0xff6e7681));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
}

RecordDot::RecordDot (const juce::String& name) : juce::TextButton ("Rec")
{
    // Changes the component's name only; the button still reads "Rec".
    setName (name);
    PanelStyle::styleToggle (*this, false);
}
