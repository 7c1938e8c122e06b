// The FM editor's widgets: knob and fader controls, the option switch, the
// envelope view and the More pop-up.

#include "instruments/MegaPanel.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr juce::uint32 megaCaptionColour = 0xffc5cacf;
    constexpr juce::uint32 megaBrightText = 0xffe7e9ea;
    constexpr juce::uint32 megaDimText = 0xff6e7681;
    constexpr juce::uint32 megaEdgeColour = 0xff22282a;

    void megaStroke (juce::Graphics& g, const juce::Path& path, float width)
    {
        g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

// Both focus settings are off, so a click on the button does not take the keyboard away from the
// component that has it.
void styleMegaButton (juce::TextButton& button)
{
    button.setMouseClickGrabsKeyboardFocus (false);
    button.setWantsKeyboardFocus (false);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2c3238));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9197a1));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (megaBrightText));
}

// Splits the area into a caption strip on top and the value text below. Negative sizes are raised
// to zero first, so a control squeezed to nothing still passes valid rectangles on.
void drawCaptionAndValue (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& caption,
                          const juce::String& valueText, bool highlighted)
{
    const int x = area.getX(), y = area.getY(), w = std::max (area.getWidth(), 0), h = std::max (area.getHeight(), 0);
    const juce::Font captionFont (11.0f);
    const int captionWidth = (int) std::ceil (captionFont.getStringWidthFloat (caption));
    // A caption wider than the area gets 24 pixels, room for the two lines drawFittedText may use;
    // a shorter one gets 13. The limit to h keeps h - c from going negative.
    const int c = std::min (captionWidth > w ? 24 : 13, h);
    g.setFont (captionFont);
    g.setColour (juce::Colour (megaCaptionColour));
    g.drawFittedText (caption, x, y, w, c, juce::Justification::centredTop, 2, 1.0f);
    g.setFont (juce::Font (10.0f));
    g.setColour (juce::Colour (highlighted ? megaBrightText : megaDimText));
    g.drawFittedText (valueText, x, y + c, w, h - c, juce::Justification::centredTop, 1, 1.0f);
}

//==============================================================================
void MegaPanel::Control::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Only the sign of deltaY picks the direction below, so without this test a sideways scroll
    // with deltaY 0 would count as a step down.
    if (! setValue || std::abs (wheel.deltaY) < 0.001f)
        return;
    // A control with fewer than two steps counts as continuous and moves 2 percent per wheel
    // event. Otherwise one event moves one step: 11 steps lie 0.1 apart, 4 steps a third apart.
    const float step = steps < 2 ? 0.02f : 1.0f / (float) (steps - 1);
    editOnce (quantise (rawValue() + (wheel.deltaY > 0 ? step : -step)));
}

//==============================================================================
void MegaPanel::Knob::drawDial (juce::Graphics& g, float v, bool lit, int w, int d) const
{
    const float cx = (float) w / 2.0f, cy = (float) d / 2.0f;
    // The 2 pixels taken off the radius leave room for half of the 2.5 pixel stroke, which would
    // otherwise be cut at the edge.
    const float r = (float) std::min (d, w) / 2.0f - 2.0f;
    if (r <= 0.0f)
        return;
    // Maps 0..1 to -2.35..2.35 radians, measured clockwise from the top: 0 points down left, 0.5
    // gives 0 and points straight up, 1 points down right.
    const float a = v * 4.7f - 2.35f;
    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, -2.35f, 2.35f, true);
    g.setColour (juce::Colour (megaEdgeColour));
    megaStroke (g, track, 2.5f);
    juce::Path arc;
    arc.addCentredArc (cx, cy, r, r, 0.0f, -2.35f, a, true);
    g.setColour (juce::Colour (lit ? megaBrightText : 0xff9197a1));
    megaStroke (g, arc, 2.5f);
    // The angle starts at the top and y grows downwards, so x takes the sine and y the negated
    // cosine. The pointer stops 3 pixels short of the ring.
    g.drawLine (cx, cy, cx + std::sin (a) * (r - 3.0f), cy - std::cos (a) * (r - 3.0f), 1.6f);
}

// The dial is kept as an image and drawn again only when its value, highlight, size or pixel scale
// differs from what the image holds. Anything new that drawDial depends on must join that
// comparison, or the knob will show a stale dial. The text is drawn on every paint.
void MegaPanel::Knob::paint (juce::Graphics& g)
{
    const float v = shownValue();
    const bool lit = highlighted();
    const int w = getWidth(), h = getHeight();
    // The dial takes 24 pixels in a knob under 64 high, then h - 40 up to a limit of 44: a height
    // of 70 gives 30, and 84 or more gives 44. The outer limit keeps it inside a very low knob.
    const int d = std::min (h < 64 ? 24 : std::min (h, 84) - 40, h);
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (w > 0 && d > 0)
    {
        if (v != dialValue || lit != dialLit || w != dialWidth || d != dialSize || scale != dialScale || ! dial.isValid())
        {
            // The image is sized in physical pixels so that it stays sharp on a scaled display: at
            // scale 2 a dial of 50 by 30 gets 100 by 60. At least one pixel each way keeps the
            // image valid, since an invalid one would be rebuilt on every paint.
            dial = juce::Image (juce::Image::ARGB, std::max (1, juce::roundToInt ((float) w * scale)),
                                std::max (1, juce::roundToInt ((float) d * scale)), true);
            juce::Graphics dg (dial);
            // With this transform drawDial works in the same logical units as the rest of paint,
            // whatever the scale.
            dg.addTransform (juce::AffineTransform::scale (scale));
            drawDial (dg, v, lit, w, d);
            dialValue = v;
            dialLit = lit;
            dialWidth = w;
            dialSize = d;
            dialScale = scale;
        }
        g.drawImage (dial, juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) d));
    }
    drawCaptionAndValue (g, { 0, d + 2, w, std::max (h - d - 2, 0) }, caption, format ? format (v) : juce::String(), lit);
}

//==============================================================================
int MegaPanel::Slider::trackLength() const
{
    // Up to 28 pixels at the bottom go to the text and 12 to the margins, 6 above the track and 6
    // below: a height of 150 leaves 110. paint and mouseDown both place the track from y = 6 with
    // this length, so the three must change together.
    const int h = getHeight();
    return std::max (h - std::min (h, 28) - 12, 0);
}

// The floor of 40 pixels keeps the range usable, and above zero, when the track is very short or
// has no length.
int MegaPanel::Slider::dragRange() const { return std::max (trackLength(), 40); }

void MegaPanel::Slider::mouseDown (const juce::MouseEvent& e)
{
    Control::mouseDown (e);
    const float length = (float) trackLength();
    // 6 + length is the bottom of the track, the place where paint draws the value 0.
    jumpAlongTrack (e, 6.0f + length, length, 7.0f);
}

void MegaPanel::Slider::paint (juce::Graphics& g)
{
    const float v = shownValue();
    const bool lit = highlighted();
    const int w = getWidth(), h = getHeight();
    const float cx = (float) juce::roundToInt ((float) std::max (w, 0) / 2.0f);
    const float top = 6.0f;
    const float length = (float) trackLength();
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (cx - 2.0f, top, 4.0f, length, 2.0f);
    // The value grows upwards while y grows downwards: with length 110, a value of 0.25 puts the
    // thumb at 6 + 110 - 27.5 = 88.5, and a value of 1 puts it at the top, 6.
    const float ty = top + length - v * length;
    g.setColour (juce::Colour (lit ? 0xff9197a1 : megaDimText));
    g.fillRoundedRectangle (cx - 1.0f, ty, 2.0f, top + length - ty, 1.0f);
    // The thumb is 18 pixels wide, or 2 less than a narrower fader. At zero or below it is left
    // out, and its inner line, inset by 3 on both sides, needs more than 6.
    const float u = (float) std::min (w - 2, 18);
    if (u > 0.0f)
    {
        g.setColour (juce::Colour (lit ? 0xff4a5158 : 0xff3a4046));
        g.fillRoundedRectangle (cx - u / 2.0f, ty - 4.5f, u, 9.0f, 2.0f);
        if (u > 6.0f)
        {
            g.setColour (juce::Colour (megaBrightText));
            g.fillRect (cx - u / 2.0f + 3.0f, ty - 0.75f, u - 6.0f, 1.5f);
        }
    }
    const int t = std::min (h, 28);
    drawCaptionAndValue (g, { 0, h - t, w, t }, caption, format ? format (v) : juce::String(), lit);
}

//==============================================================================
MegaPanel::Switch::Switch() { setMouseClickGrabsKeyboardFocus (false); }

void MegaPanel::Switch::mouseDown (const juce::MouseEvent& e)
{
    const int n = options.size();
    if (n == 0 || ! setIndex)
        return;
    const int h = getHeight();
    // The 14 pixels at the bottom belong to the caption. Below a height of 16 the value 1 stands
    // in, so the division that follows never meets zero or a negative height.
    const float rowsHeight = h < 16 ? 1.0f : (float) (h - 14);
    // With 3 options and a height of 74 the rows cover 60 pixels, so a click at y = 45 gives floor
    // (2.25) = 2, the last option. The limit makes a click on the caption pick the last option
    // too, and keeps the index inside the list.
    const int k = juce::jlimit (0, n - 1, (int) std::floor ((float) n * e.position.y / rowsHeight));
    setIndex (k);
    repaint();
}

void MegaPanel::Switch::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight(), n = options.size();
    const int chosen = getIndex ? getIndex() : 0;
    // Raising n to at least 1 avoids a division by zero when there are no options. The integer
    // division leaves any spare pixels between the last row and the caption.
    const int q = std::max (h - 14, 0) / std::max (n, 1);
    for (int k = 0; k < n; ++k)
    {
        const juce::Rectangle<float> row (2.0f, (float) (k * q) + 0.5f, (float) std::max (w - 4, 0), (float) std::max (q - 1, 0));
        g.setColour (k == chosen ? juce::Colour (0xff2c3238) : juce::Colours::black);
        g.fillRoundedRectangle (row, 3.0f);
        g.setColour (juce::Colour (k == chosen ? megaBrightText : megaDimText));
        g.setFont (juce::Font (std::min ((float) q * 0.8f, 11.0f)));
        g.drawText (options[k], row.toNearestInt(), juce::Justification::centred, false);
    }
    const int c = std::min (h, 13);
    g.setColour (juce::Colour (megaCaptionColour));
    g.setFont (juce::Font (11.0f));
    g.drawText (caption, 0, h - c, w, c, juce::Justification::centred, false);
}

//==============================================================================
MegaPanel::EnvView::EnvView (MegaPanel& owner, int operatorIndex) : panel (owner), op (juce::jlimit (0, 3, operatorIndex))
{
    setMouseClickGrabsKeyboardFocus (false);
    // paint chooses the outline colour by isMouseOver, so the view has to repaint when the mouse
    // enters or leaves.
    setRepaintsOnMouseActivity (true);
    setTooltip ("The envelope's shape. Click to step through the Repeat modes, where the envelope repeats, bounces, or holds "
                "instead of fading once (the chip's SSG-EG); right-click to pick one. Set Attack to 0 for these.");
}

// The index is the stored ssg value, 0 for off and 1..8 for the shapes. The limit keeps a value
// outside that range within the nine names.
juce::String MegaPanel::EnvView::repeatName (int ssg)
{
    static const char* const names[] = { "Off", "Repeat down", "Down once", "Bounce", "Down, hold",
                                          "Repeat up", "Up, hold", "Bounce up", "Up once" };
    return names[juce::jlimit (0, 8, ssg)];
}

// Menu ids are one above the ssg value they stand for, because a pop-up menu answers 0 when it is
// dismissed. Id 1 stores 0 (off) and id 9 stores 8.
void MegaPanel::EnvView::chooseRepeat (int menuId)
{
    if (menuId <= 0)
        return;
    panel.completeEdit (panel.settings, [this, menuId] { panel.settings.operators[(size_t) op].ssg = std::min (menuId - 1, 8); });
    repaint();
}

void MegaPanel::EnvView::mouseDown (const juce::MouseEvent& e)
{
    const int ssg = juce::jlimit (0, 8, panel.settings.operators[(size_t) op].ssg);
    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        juce::PopupMenu menu;
        for (int i = 0; i < 9; ++i)
            menu.addItem (i + 1, repeatName (i), true, i == ssg);
        // The menu answers later, when this view may already be deleted. The safe pointer is null
        // by then, and the choice is dropped.
        juce::Component::SafePointer<EnvView> view (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [view] (int result)
        {
            if (view != nullptr)
                view->chooseRepeat (result);
        });
        return;
    }
    // Steps to the next mode and adds 1 to make a menu id: ssg 3 gives id 5, which stores 4, and
    // ssg 8 wraps to id 1, which stores 0.
    chooseRepeat ((ssg + 1) % 9 + 1);
}

// Turns the operator's registers into a five-point curve. Widths follow the rate numbers linearly,
// so the picture shows the shape and not real times. The Repeat mode appears as text and does not
// alter the curve.
void MegaPanel::EnvView::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto& o = panel.settings.operators[(size_t) op];
    // The registers are limited on local copies, so a value out of range cannot push a point
    // outside the view, and painting never changes the settings.
    const int ar = juce::jlimit (0, 31, o.ar), d1r = juce::jlimit (0, 31, o.d1r), d2r = juce::jlimit (0, 31, o.d2r);
    const int sl = juce::jlimit (0, 15, o.sl), rr = juce::jlimit (0, 15, o.rr), tl = juce::jlimit (0, 127, o.tl);
    const int ssg = juce::jlimit (0, 8, o.ssg);

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 4.0f);
    g.setColour (juce::Colour (isMouseOver() ? 0xff2c3238 : megaEdgeColour));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) std::max (w - 1, 0), (float) std::max (h - 1, 0), 4.0f, 1.0f);
    if (! simple)
    {
        g.setColour (juce::Colour (0xff1c2024));
        g.setFont (juce::Font (std::min ((float) h * 0.8f, 40.0f), juce::Font::bold));
        g.drawText (juce::String (op + 1), getLocalBounds(), juce::Justification::centred, false);
    }

    // Attack, first decay and release may each take 0.27 of the width and the second decay always
    // takes 0.18. That is 0.99 at most, so the slowest envelope still fits.
    const float width = (float) std::max (w - 12, 0), x0 = 6.0f, unit = 0.27f * width;
    const float yb = 6.0f + (float) std::max (h - 12, 0), height = yb - 6.0f;
    // Total level is an attenuation, so 0 gives the full height. At 127 a quarter of the height
    // remains, which keeps the shape readable for a very quiet operator.
    const float peak = 0.25f + 0.75f * (float) (127 - tl) / 127.0f;
    // Rate 31 makes the rise vertical and lower rates make it wider. Rate 0 takes the full width
    // and, through ya, stays on the base line up to this point.
    const float xa = x0 + (ar == 0 ? unit : unit * (float) (31 - ar) / 31.0f);
    const float xd = xa + unit * (float) (31 - d1r) / 31.0f;
    const float xs = xd + 0.18f * width;
    const float xr = std::min (xs + unit * (float) (15 - rr) / 15.0f, x0 + width);
    const float ya = ar == 0 ? yb : yb - height * peak;
    const float ys = yb - peak * height * (1.0f - (float) sl / 15.0f);
    // Rate 0 holds the sustain level flat. Other rates cover d2r / 31 of the way down to the base
    // line, so 31 reaches it.
    const float y2 = d2r == 0 ? ys : std::min (ys + (yb - ys) * (float) d2r / 31.0f, yb);

    juce::Path curve;
    curve.startNewSubPath (x0, yb);
    curve.lineTo (xa, ya);
    curve.lineTo (xd, ys);
    curve.lineTo (xs, y2);
    curve.lineTo (xr, yb);
    // The curve starts and ends on the base line, so closing the copy adds just the bottom edge.
    // The open original is the one stroked.
    auto filled = curve;
    filled.closeSubPath();
    g.setColour (juce::Colour (megaBrightText).withAlpha (0.1f));
    g.fillPath (filled);
    g.setColour (juce::Colour (megaCaptionColour));
    megaStroke (g, curve, 1.4f);

    if (! simple)
    {
        g.setColour (juce::Colour (ssg <= 0 ? megaDimText : megaBrightText));
        g.setFont (juce::Font (10.0f));
        g.drawText ("Repeat: " + repeatName (ssg), 6, 3, std::max (w - 12, 0), std::max (h - 6, 0), juce::Justification::topRight,
                    false);
    }
}

//==============================================================================
MegaPanel::MoreBox::MoreBox (MegaPanel& owner, int operatorIndex) : panel (&owner), op (juce::jlimit (0, 3, operatorIndex))
{
    tremolo.setButtonText ("Tremolo");
    add ("Velocity", 0, 10, &Mega::Operator::vel,
         "How much softer this operator plays on a soft note. On one that shapes the tone, soft notes come out darker.");
    add ("Key level", 0, 99, &Mega::Operator::ksl, "Quieter up the keyboard: at 50 the level halves each octave above C3.");
    add ("Key speed", 0, 3, &Mega::Operator::rs,
         "Higher notes run this envelope faster, as on real instruments: 3 is twice as fast every octave.");
    styleMegaButton (tremolo);
    tremolo.setClickingTogglesState (true);
    // Showing the stored state is not an edit, so no notification is sent.
    tremolo.setToggleState (owner.settings.operators[(size_t) op].am != 0, juce::dontSendNotification);
    tremolo.setTooltip ("Let the LFO's Tremolo move this operator.");
    tremolo.onClick = [this]
    {
        // panel becomes null when the panel is deleted, so the callbacks of this box test it
        // before they touch the settings.
        if (panel == nullptr)
            return;
        const bool on = tremolo.getToggleState();
        auto* p = panel.getComponent();
        p->completeEdit (p->settings, [p, on, this] { p->settings.operators[(size_t) op].am = on ? 1 : 0; });
    };
    addAndMakeVisible (tremolo);
    setSize (208, 110);
}

// Ties a knob to one int field of the operator through a member pointer. The knob works in 0..1,
// and the callbacks convert to and from lo..hi.
void MegaPanel::MoreBox::add (const juce::String& caption, int lo, int hi, int Mega::Operator::* member, const juce::String& tooltip)
{
    auto k = std::make_unique<Knob>();
    k->caption = caption;
    // Both ends count: 0..10 makes 11 steps, 0.1 apart, so each step lands on a whole number.
    k->steps = hi - lo + 1;
    k->defaultValue = 0.0f;
    k->setTooltip (tooltip + " Drag up or down. Double-click resets it.");
    // At least 1, because getValue divides by it.
    const float span = (float) std::max (hi - lo, 1);
    k->format = [lo, span] (float x) { return juce::String (lo + juce::roundToInt (x * span)); };
    k->getValue = [this, lo, span, member]
    {
        return panel == nullptr ? 0.0f : (float) (panel->settings.operators[(size_t) op].*member - lo) / span;
    };
    k->setValue = [this, lo, span, member] (float x)
    {
        if (panel == nullptr)
            return;
        // Rounding, not truncation, finds the whole number: on a range of 0..3 a knob value of
        // 0.667 gives 2.001 and stores 2.
        panel->settings.operators[(size_t) op].*member = lo + juce::roundToInt (x * span);
        panel->notifyChange();
    };
    // The drag is bracketed by beginChange and endChange, while setValue reports the steps in
    // between with notifyChange. The Tremolo button has no drag and makes its change through
    // completeEdit.
    k->onDragStart = [this]
    {
        if (panel != nullptr)
            panel->beginChange();
    };
    k->onDragEnd = [this]
    {
        if (panel != nullptr)
            panel->endChange();
    };
    // The knob is added before the move because k is null afterwards. The vector then owns it at
    // the same address.
    addAndMakeVisible (*k);
    knobs.push_back (std::move (k));
}

void MegaPanel::MoreBox::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff0c0c0c)); }

void MegaPanel::MoreBox::resized()
{
    const int w = getWidth(), h = getHeight();
    // b is the height between margins of 6 pixels. At the box's own 208 by 110 it is 98; the
    // button row takes 24, leaving 74, and a gap of 6 leaves knobs 68 high and 64 wide.
    int b = std::max (h - 12, 0);
    const int r = std::min (b, 24);
    b -= r;
    const int n = (int) knobs.size();
    const int each = n > 0 ? std::max (w - 16, 0) / n : 0;
    const int rowHeight = b - std::min (b, 6);
    for (int i = 0; i < n; ++i)
        knobs[(size_t) i]->setBounds (8 + i * each, 6, each, rowHeight);
    tremolo.setBounds (8 + ((w - 16) - 90) / 2, 6 + b + (r - 22) / 2, 90, 22);
}
