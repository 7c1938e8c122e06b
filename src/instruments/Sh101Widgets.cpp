// The "101" editor's widgets: the fader, the option switch and the envelope
// graph. They read and write through the function objects the panel gives
// them and read again at every paint.

#include "instruments/Sh101Panel.h"

#include <algorithm>
#include <cmath>

namespace
{
// A value that is not finite becomes 0. The test has to come before the clamp, because std::clamp
// hands a NaN straight back, and it also sends positive infinity to 0 rather than 1.
float sh101Unit (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; }

// One line of text fitted into its box, squeezed down to the scale.
void sh101Text (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, float height, juce::uint32 colour,
                float minimumScale)
{
    // Boxes do shrink to nothing: in a fader 13 pixels high the caption takes the whole strip and
    // leaves a value box of height 0.
    if (box.getWidth() <= 0 || box.getHeight() <= 0 || text.isEmpty())
        return;
    g.setColour (juce::Colour (colour));
    g.setFont (juce::Font (height));
    g.drawFittedText (text, box, juce::Justification::centred, 1, minimumScale);
}
} // namespace

//==============================================================================
Sh101Panel::Fader::Fader() { preferredWidth = 34; }

// The 7 pixels above the track make room for the upper half of the thumb, which reaches 5.5 pixels
// past its centre when the value is 1.
float Sh101Panel::Fader::trackBottom() const { return 7.0f + travel(); }

// Takes the label strip (up to 26 pixels) and 7 pixels at either end of the track from the height.
// At 126 pixels high the travel is 86, so the track runs from 7 to 93 and the labels start at 100.
// At 40 pixels or less it is 0 and the thumb sits at 7 for every value.
float Sh101Panel::Fader::travel() const
{
    const int h = getHeight();
    return (float) std::max (h - std::min (h, 26) - 14, 0);
}

void Sh101Panel::Fader::mouseDown (const juce::MouseEvent& e)
{
    DragValueControl::mouseDown (e);
    // The jump gets the same bottom and travel that paint uses, so the value under the pointer
    // matches the place where the thumb is drawn.
    jumpAlongTrack (e, trackBottom(), travel(), 8.0f);
}

void Sh101Panel::Fader::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float v = shownValue();
    const bool lit = highlighted();
    const int L = std::min (h, 26);
    const float T = travel(), B = trackBottom();
    const float cx = (float) juce::roundToInt (std::max (w, 0) / 2.0f);
    const float ty = B - v * T;

    g.setColour (juce::Colour (0xff22282a));
    // Eleven ticks, one per tenth of the travel; those at 0, 5 and 10 are twice as long. Rounding
    // y to a whole pixel keeps the one-pixel lines sharp.
    for (int i = 0; i <= 10; ++i)
    {
        const float y = (float) juce::roundToInt (B - T * (float) i / 10.0f);
        const float len = (i % 5 == 0) ? 6.0f : 3.0f;
        g.fillRect (cx - 6.0f - len, y, len, 1.0f);
        g.fillRect (cx + 6.0f, y, len, 1.0f);
    }
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (cx - 2.0f, 7.0f, 4.0f, T, 2.0f);
    g.setColour (juce::Colour (lit ? 0xff9197a1 : 0xff6e7681));
    // The lit part runs from the thumb's centre down to the track's bottom, so its length is v * T
    // and vanishes at 0.
    g.fillRoundedRectangle (cx - 1.0f, ty, 2.0f, B - ty, 1.0f);

    // The thumb is 20 pixels wide while the fader is at least 24 wide, then shrinks with it: a
    // width of 12 gives 8.
    const float tw = (float) std::max (std::min (w - 4, 20), 0);
    g.setColour (juce::Colour (lit ? 0xff4a5158 : 0xff3a4046));
    g.fillRoundedRectangle (cx - tw / 2.0f, ty - 5.5f, tw, 11.0f, 2.0f);
    g.setColour (juce::Colour (0xffe7e9ea));
    g.fillRect (cx - tw / 2.0f + 3.0f, ty - 0.75f, std::max (tw - 6.0f, 0.0f), 1.5f);

    const juce::Rectangle<int> strip (0, h - L, w, L);
    const int captionHeight = std::min (h, 13);
    sh101Text (g, caption, strip.withHeight (captionHeight), 11.0f, 0xffc5cacf, 0.75f);
    if (format)
        sh101Text (g, format (v), strip.withTrimmedTop (captionHeight), 10.0f, lit ? 0xffe7e9ea : 0xff6e7681, 0.65f);
}

//==============================================================================
Sh101Panel::Switch::Switch()
{
    preferredWidth = 44;
    // Without this a click would take the keyboard focus away from the component that holds it.
    setMouseClickGrabsKeyboardFocus (false);
}

// Asks for 20 pixels per option, limited to the room above the label strip less 4. Three options
// in a height of 126 get min(60, 96) = 60. The floor of 8 also keeps the divisor in mouseDown
// above zero.
int Sh101Panel::Switch::stackHeight() const
{
    const int h = getHeight();
    return std::max (std::min (20 * options.size(), h - std::min (h, 26) - 4), 8);
}

// Centres the stack above the label strip: height 126 with a stack of 60 leaves 40 free, so the
// top is 20. In a very low switch the floor of 8 makes the free space negative, and the stack
// starts slightly above the component.
int Sh101Panel::Switch::stackTop() const
{
    const int h = getHeight();
    const int free = h - std::min (h, 26) - stackHeight();
    // Integer division toward zero, as the layout rounds.
    return free / 2;
}

void Sh101Panel::Switch::mouseDown (const juce::MouseEvent& e)
{
    const int n = options.size();
    if (n <= 0 || ! setIndex)
        return;
    const int top = stackTop(), S = stackHeight();
    // Floor, not a plain cast: -0.5 must become -1 and count as outside, where a cast would give
    // 0.
    const int mx = (int) std::floor (e.position.x), my = (int) std::floor (e.position.y);
    int i;
    // Inside the stack the offset picks the row: with three options over 60 pixels, an offset of
    // 45 gives 2.25, hence option 2. Elsewhere, the label included, the index steps on and wraps,
    // 2 to 0 for three options; the double modulo keeps the result in range even if getIndex
    // returns a negative number.
    if (mx >= 0 && mx < getWidth() && my >= top && my < top + S)
        i = std::clamp ((int) ((double) n * (my - top) / S), 0, n - 1);
    else
        i = (((getIndex ? getIndex() : 0) + 1) % n + n) % n;
    // Called even when the option picked is the current one.
    setIndex (i);
    repaint();
}

void Sh101Panel::Switch::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int n = options.size();
    // An index outside the options lights no row.
    const int sel = getIndex ? getIndex() : 0;
    const float iw = (float) std::max (w - 2, 0);
    // Rows share the stack evenly and may have fractional heights, matching the proportional hit
    // test in mouseDown. The max avoids dividing by zero when there are no options.
    const float rh = (float) stackHeight() / (float) std::max (n, 1);
    const float bh = std::max (rh - 2.0f, 0.0f);
    const float d = std::min (iw, 10.0f);
    const float fontHeight = std::min (rh * 0.75f, 11.0f);
    const float top = (float) stackTop();
    for (int i = 0; i < n; ++i)
    {
        const bool on = i == sel;
        const float r = top + rh * (float) i + 1.0f;
        g.setColour (on ? juce::Colour (0xff2c3238) : juce::Colours::black);
        g.fillRoundedRectangle (1.0f, r, iw, bh, 3.0f);
        g.setColour (juce::Colour (on ? 0xffe7e9ea : 0xff22282a));
        g.fillEllipse (1.0f + (d - 4.0f) / 2.0f, r + (bh - 4.0f) / 2.0f, 4.0f, 4.0f);
        if (fontHeight > 1.0f)
            sh101Text (g, options[i], juce::Rectangle<float> (1.0f + d, r, iw - d, bh).toNearestInt(), fontHeight,
                       on ? 0xffe7e9ea : 0xff6e7681, 0.6f);
    }
    const int L = std::min (h, 26);
    sh101Text (g, caption, { 0, h - L, w, std::min (h, 13) }, 11.0f, 0xffc5cacf, 0.75f);
}

//==============================================================================
Sh101Panel::EnvGraph::EnvGraph()
{
    preferredWidth = 180;
    // The frame is drawn brighter under the mouse, so entering and leaving must trigger a repaint.
    setRepaintsOnMouseActivity (true);
    setMouseClickGrabsKeyboardFocus (false);
    setTooltip ("The envelope. Drag the attack, decay, sustain, or release dot. Double-click a dot to reset it.");
}

float Sh101Panel::EnvGraph::value (int dot) const { return getValue ? sh101Unit (getValue (dot)) : 0.0f; }

// Turns the four values into dot positions, for painting, hit testing and dragging alike. Attack,
// decay and release each get up to 30% of the inner width and the sustain plateau a fixed 10%, so
// the curve fits even with all at 1. At 180 by 126 the inner area is 160 by 76, a segment is 48
// and the plateau 16.
Sh101Panel::EnvGraph::Geometry Sh101Panel::EnvGraph::geometry() const
{
    const int w = getWidth(), h = getHeight();
    Geometry g;
    g.frame = { 2.0f, 4.0f, (float) std::max (w - 4, 0), (float) std::max (h - std::min (h, 26) - 8, 0) };
    g.innerWidth = std::max (g.frame.getWidth() - 16.0f, 0.0f);
    g.innerHeight = std::max (g.frame.getHeight() - 16.0f, 0.0f);
    g.left = g.frame.getX() + 8.0f;
    g.top = g.frame.getY() + 8.0f;
    g.base = g.top + g.innerHeight;
    g.segment = g.innerWidth * 0.9f / 3.0f;
    // Each x builds on the dot before it, so a longer attack pushes the other three dots to the
    // right.
    const juce::Point<float> a (g.left + value (0) * g.segment, g.top);
    const juce::Point<float> d (a.x + value (1) * g.segment, g.base - value (2) * g.innerHeight);
    const juce::Point<float> s (d.x + g.innerWidth * 0.1f, d.y);
    const juce::Point<float> r (s.x + value (3) * g.segment, g.base);
    g.dots = { a, d, s, r };
    return g;
}

int Sh101Panel::EnvGraph::dotAt (juce::Point<float> p) const
{
    const auto g = geometry();
    int best = -1;
    float bestDistance = 14.0f;
    for (int i = 0; i < 4; ++i)
    {
        const float distance = p.getDistanceFrom (g.dots[(size_t) i]);
        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void Sh101Panel::EnvGraph::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (dotAt (e.position) >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

void Sh101Panel::EnvGraph::mouseDown (const juce::MouseEvent& e)
{
    const int dot = dotAt (e.position);
    if (dot < 0)
        return;
    dragIndex = dot;
    if (onDragStart)
        onDragStart();
    // A double-click is a whole gesture in itself: reset, then end at once. Clearing dragIndex
    // makes the following mouseDrag and mouseUp return early, so the end is not sent twice.
    if (e.getNumberOfClicks() >= 2)
    {
        if (setValue)
        {
            setValue (dot, defaults[(size_t) dot]);
            // The decay dot also carries the sustain level.
            if (dot == 1)
                setValue (2, defaults[2]);
        }
        dragIndex = -1;
        if (onDragEnd)
            onDragEnd();
    }
    repaint();
}

void Sh101Panel::EnvGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (dragIndex < 0 || ! setValue)
        return;
    const auto g = geometry();
    // The inverse of the dot's height in geometry(): with base 88 and inner height 76, a pointer
    // at y = 50 gives 0.5. The max guards the division when the graph has no height.
    const float level = sh101Unit ((g.base - e.position.y) / std::max (g.innerHeight, 1.0f));
    const float sg = std::max (g.segment, 1.0f);
    // A time is measured from the dot before it, as geometry() lays it out: with a segment of 48,
    // a pointer 24 pixels right of the attack dot sets the decay to 0.5. The sustain dot ignores
    // x, since its plateau has a fixed width.
    switch (dragIndex)
    {
        case 0: setValue (0, sh101Unit ((e.position.x - g.left) / sg)); break;
        case 1:
            setValue (1, sh101Unit ((e.position.x - g.dots[0].x) / sg));
            setValue (2, level);
            break;
        case 2: setValue (2, level); break;
        default: setValue (3, sh101Unit ((e.position.x - g.dots[2].x) / sg)); break;
    }
    repaint();
}

void Sh101Panel::EnvGraph::mouseUp (const juce::MouseEvent&)
{
    // A press that missed the dots never began a gesture, so no end may be sent for it.
    if (dragIndex < 0)
        return;
    dragIndex = -1;
    if (onDragEnd)
        onDragEnd();
    repaint();
}

void Sh101Panel::EnvGraph::paint (juce::Graphics& g)
{
    const auto geo = geometry();
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (geo.frame, 4.0f);
    // The drag test keeps the frame bright while the pointer is dragged outside the graph.
    g.setColour (juce::Colour (isMouseOver (false) || dragIndex >= 0 ? 0xff2c3238 : 0xff22282a));
    g.drawRoundedRectangle (geo.frame, 4.0f, 1.0f);

    juce::Path shape;
    shape.startNewSubPath (geo.left, geo.base);
    for (auto p : geo.dots)
        shape.lineTo (p);
    // Only the copy is closed, for the fill; the stroked outline stays open, so no line is drawn
    // along the base.
    juce::Path filled (shape);
    filled.closeSubPath();
    g.setColour (juce::Colour (0xffe7e9ea).withAlpha (0.12f));
    g.fillPath (filled);
    g.setColour (juce::Colour (0xffe7e9ea));
    g.strokePath (shape, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    for (int i = 0; i < 4; ++i)
    {
        const auto p = geo.dots[(size_t) i];
        const float radius = i == dragIndex ? 5.0f : 4.5f;
        g.setColour (juce::Colour (0xff0c0c0c));
        g.fillEllipse (p.x - radius, p.y - radius, radius * 2.0f, radius * 2.0f);
        g.setColour (juce::Colour (0xffe7e9ea));
        g.fillEllipse (p.x - 3.0f, p.y - 3.0f, 6.0f, 6.0f);
    }

    const int w = getWidth(), h = getHeight();
    // Integer division can leave up to 3 pixels over, which the last column takes: a width of 182
    // gives 45, 45, 45 and 47.
    const int L = std::min (h, 26), column = w / 4, labelHeight = std::min (L, 13);
    static const char* const letters[] = { "A", "D", "S", "R" };
    for (int i = 0; i < 4; ++i)
    {
        const int x = column * i, cw = i == 3 ? w - x : column;
        const juce::Rectangle<int> box (x, h - L, cw, L);
        sh101Text (g, letters[i], box.withHeight (labelHeight), 11.0f, 0xffc5cacf, 0.8f);
        if (format)
            sh101Text (g, format (i, value (i)), box.withTrimmedTop (labelHeight), 10.0f,
                       i == dragIndex ? 0xffe7e9ea : 0xff6e7681, 0.65f);
    }
}
