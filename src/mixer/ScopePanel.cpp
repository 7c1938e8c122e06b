/*
 * Draws the stereo image of the master chain's output and edits the imager's settings. The timer
 * copies the newest pairs from the chain's ring into the panel's own arrays and updates a fading
 * level for each direction; paint reads those copies and not the ring. Control changes pass
 * through edit, which alters the settings, brings the controls into line and reports through
 * onChange. Settings from outside enter by setImager and aren't reported.
 */
#include "mixer/ScopePanel.h"
#include "mixer/MasterWidgets.h"
#include "mixer/MasterChain.h"
#include "ui/Accents.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int scopePairs = 1024;
    // About one over the square root of two, so turning left and right into mid and side keeps the
    // length of the pair: left 1 and right 0 give 0.707 and 0.707, length 1.
    constexpr float scopeFold = 0.7071f;
    const juce::Colour scopeField (0xff0d0f10);
    const juce::Colour scopeLine (0xff22282a);
    const juce::Colour scopeLabel (0xff9197a1);

    // An infinity would never fade from directionLevels, since multiplying it by 0.88 leaves it
    // infinite, and a NaN angle has no valid conversion to int. Both are read as silence.
    float scopeFinite (float v) { return std::isfinite (v) ? v : 0.0f; }

    // Mid and side of a pair; with fold, opposite points fold onto the upper half.
    void scopeMidSide (float left, float right, bool fold, float& m, float& s)
    {
        m = (left + right) * scopeFold;
        s = (left - right) * scopeFold;
        // Negating both values turns the point by half a circle, so a wave's negative half shows
        // in the same direction as its positive half. Left -1 with right 0 becomes (0.707, 0.707),
        // the same as left +1.
        if (fold && m < 0.0f)
        {
            m = -m;
            s = -s;
        }
    }

    // -48 dBFS at the centre, 0 dBFS at the rim.
    float scopeRadius (float magnitude, float r)
    {
        // Zero is caught before log10, which would give minus infinity.
        const float dB = magnitude > 0.0f ? std::max (20.0f * std::log10 (magnitude), -100.0f) : -100.0f;
        // A magnitude of 0.1 is -20 dB and lands at 28/48 of r. Anything at or below -48 dB sits
        // on the centre, and full-scale mono, at about +3 dB, is held at the rim.
        return r * juce::jlimit (0.0f, 1.0f, (dB + 48.0f) / 48.0f);
    }

    juce::String scopePercent (float v) { return juce::String (juce::roundToInt (v * 100.0f)) + " %"; }
}

ScopePanel::ScopePanel()
{
    setOpaque (true);
    setupButton (levelButton, "Polar Level: how loud the mix is in each direction, left to right. A tall middle is "
                              "centred sound.");
    setupButton (sampleButton, "Polar Sample: each moment as a dot. Dots spread wide are wide stereo.");
    setupButton (lissajousButton, "Lissajous: left against right. A tall line is mono; a wide cloud is stereo.");
    setupButton (imagerButton, "Turn the Imager on or off. Off, the stereo is left as it is; the picture still shows it.");
    setupButton (stereoizeButton, "Stereoize: opens a narrow or mono mix by adding to the sides only, so it still sums "
                                  "to mono as it was.");
    setupButton (modeOneButton, "Mode I: one delay. Warmer and softer.");
    setupButton (modeTwoButton, "Mode II: two delays against each other. Brighter and wider.");
    // These two flip on a click before onClick runs, so their handlers read the new state. The
    // view and mode buttons don't flip themselves; syncControls lights the one that matches.
    imagerButton.setClickingTogglesState (true);
    stereoizeButton.setClickingTogglesState (true);

    levelButton.onClick = [this] { setView (0); };
    sampleButton.onClick = [this] { setView (1); };
    lissajousButton.onClick = [this] { setView (2); };
    imagerButton.onClick = [this] { edit ([this] { imager.on = imagerButton.getToggleState(); }); };
    stereoizeButton.onClick = [this]
    {
        edit ([this]
        {
            imager.stereoize = stereoizeButton.getToggleState();
            // Using Stereoize or a knob also switches the imager on, so that the change is heard.
            // The mode buttons below leave it as it is.
            imager.on = true;
        });
    };
    modeOneButton.onClick = [this] { edit ([this] { imager.stereoizeMode = 0; }); };
    modeTwoButton.onClick = [this] { edit ([this] { imager.stereoizeMode = 1; }); };

    setupKnob (widthKnob, "Width", "0 % is mono, 100 % as it is, 200 % twice as wide.", 0.0f, 2.0f, 0.01f, 1.0f,
               scopePercent, [this] (float v) { imager.width = v; });
    setupKnob (amountKnob, "Amount", "How much Stereoize adds to the sides.", 0.0f, 1.0f, 0.01f, 0.5f, scopePercent,
               [this] (float v) { imager.stereoizeAmount = v; });
    setupKnob (delayKnob, "Delay", "Stereoize's delay. Short is tight; long is roomier.", 1.0f, 20.0f, 0.1f, 8.0f,
               [] (float v) { return juce::String (v, 1) + " ms"; },
               [this] (float v) { imager.stereoizeDelayMs = v; });
    // Shows the settings' initial values before setImager has been called.
    syncControls();
}

ScopePanel::~ScopePanel()
{
    stopTimer();
}

void ScopePanel::setupButton (juce::TextButton& button, const juce::String& tip)
{
    styleMasterButton (button);
    button.setWantsKeyboardFocus (false);
    button.setMouseClickGrabsKeyboardFocus (false);
    button.setTooltip (tip);
    addAndMakeVisible (button);
}

// text turns a value into the knob's label, and apply stores it in imager. Both are moved into the
// knob, which keeps them for as long as it lives.
void ScopePanel::setupKnob (CompKnob& knob, const juce::String& caption,
                                           const juce::String& tip, float lo, float hi, float step, float reset,
                                           std::function<juce::String (float)> text, std::function<void (float)> apply)
{
    knob.setLabel (caption);
    knob.setTooltip (tip + " Double-click puts it back.");
    knob.setRange (lo, hi, step, reset);
    knob.valueText = std::move (text);
    knob.onChange = [this, apply = std::move (apply)] (float v)
    {
        // Holding apply by reference is sound here because edit runs the function before it
        // returns.
        edit ([this, &apply, v]
        {
            apply (v);
            imager.on = true;
        });
    };
    addAndMakeVisible (knob);
}

// The one path for a user's change. The controls are synced before onChange because an edit can
// alter more than its own control shows, as when a knob also sets imager.on.
void ScopePanel::edit (const std::function<void()>& apply)
{
    // syncControls is writing to the controls; a callback caused by that isn't a user's edit and
    // must not be reported.
    if (loading)
        return;
    apply();
    syncControls();
    if (onChange)
        onChange (imager);
}

// The view belongs to the panel and not to the imager's settings, so onChange isn't called. The
// repaint uses the pairs already copied.
void ScopePanel::setView (int mode)
{
    viewMode = mode;
    syncControls();
    repaint();
}

void ScopePanel::setImager (const ImagerSettings& settings)
{
    imager = settings;
    syncControls();
}

void ScopePanel::syncControls()
{
    // The previous flag is put back at the end instead of false, so a nested call doesn't end the
    // outer one's guard early.
    const bool wasLoading = loading;
    loading = true;
    const auto n = juce::dontSendNotification;
    levelButton.setToggleState (viewMode == 0, n);
    sampleButton.setToggleState (viewMode == 1, n);
    lissajousButton.setToggleState (viewMode == 2, n);
    imagerButton.setToggleState (imager.on, n);
    imagerButton.setButtonText (imager.on ? "On" : "Off");
    stereoizeButton.setToggleState (imager.stereoize, n);
    modeOneButton.setToggleState (imager.stereoizeMode == 0, n);
    modeTwoButton.setToggleState (imager.stereoizeMode == 1, n);
    widthKnob.setValue (imager.width, false);
    amountKnob.setValue (imager.stereoizeAmount, false);
    delayKnob.setValue (imager.stereoizeDelayMs, false);
    loading = wasLoading;
}

//==============================================================================
void ScopePanel::visibilityChanged()
{
    // isVisible is the component's own flag and says nothing of its parents, so the timer can
    // start while a parent is hidden.
    if (isVisible())
        startTimerHz (30);
    else
        rest.stop();
}

// Tells whether any of the newest pairs, up to scopePairs of them, is not zero. It searches
// backwards from the newest, copies nothing and stops at the first sound.
bool ScopePanel::scopeSounds() const
{
    if (meterSource == nullptr)
        return false;
    const auto& chain = *meterSource;
    constexpr int ring = MasterChain::scopeLength;
    const int w = chain.scopeWriteIndex.load (std::memory_order_acquire);
    for (int i = 1; i <= std::min (ring, scopePairs); ++i)
    {
        // w - i goes below zero near the start of the ring and % keeps the sign, so the ring is
        // added before the second %. With w = 0 and i = 1 this gives ring - 1.
        const int k = ((w - i) % ring + ring) % ring;
        if (chain.scopeLeft[(size_t) k].load (std::memory_order_relaxed) != 0.0f
            || chain.scopeRight[(size_t) k].load (std::memory_order_relaxed) != 0.0f)
            return true;
    }
    return false;
}

// The half circle is cut into 72 directions of 2.5 degrees, from 0 at the right edge to 71 at the
// left. Mono is at 90 degrees, direction 36; left alone is at 135 degrees, three quarters of the
// way round. Returns -1 when the pair is too quiet to have a direction.
int ScopePanel::directionOf (float left, float right)
{
    float m, s;
    scopeMidSide (left, right, true, m, s);
    if (std::sqrt (m * m + s * s) < 1.0e-5f)
        return -1;
    const int d = (int) (std::atan2 (m, -s) / juce::MathConstants<float>::pi * 72.0f);
    // Left 1 with right -1 lies at exactly 180 degrees and would give 72, one past the end.
    return juce::jlimit (0, 71, d);
}

void ScopePanel::timerCallback()
{
    // With no source the last picture stays as it is, and rest is told that nothing moves.
    if (meterSource == nullptr)
    {
        rest.tick (false);
        return;
    }
    const auto& chain = *meterSource;
    constexpr int ring = MasterChain::scopeLength;
    const int w = chain.scopeWriteIndex.load (std::memory_order_acquire);
    // The oldest of the newest 1024 pairs, with w taken as the next place to be written. Adding
    // ring twice keeps the sum from going negative. In a ring of 4096, say, w = 100 gives 7268 %
    // 4096 = 3172, so the copy runs from 3172 to the end and then from 0 to 99.
    const int start = ((w % ring) + ring + ring - scopePairs) % ring;
    for (int i = 0; i < scopePairs; ++i)
    {
        const int k = (start + i) % ring;
        pictureLeft[(size_t) i] = scopeFinite (chain.scopeLeft[(size_t) k].load (std::memory_order_relaxed));
        pictureRight[(size_t) i] = scopeFinite (chain.scopeRight[(size_t) k].load (std::memory_order_relaxed));
    }
    shownCorrelation = scopeFinite (chain.correlation.load());

    // The loudest pair in each direction during this tick, starting from silence.
    std::array<float, 72> tick {};
    for (int i = 0; i < scopePairs; ++i)
    {
        float m, s;
        scopeMidSide (pictureLeft[(size_t) i], pictureRight[(size_t) i], true, m, s);
        const float t = std::sqrt (m * m + s * s);
        // Near zero the angle means nothing: atan2 would still return one and credit noise to some
        // direction.
        if (t < 1.0e-5f)
            continue;
        const int d = juce::jlimit (0, 71, (int) (std::atan2 (m, -s) / juce::MathConstants<float>::pi * 72.0f));
        tick[(size_t) d] = std::max (tick[(size_t) d], t);
    }
    // A louder pair is shown at once, and a level then falls by 0.88 a tick, about 1.1 dB, or some
    // 33 dB a second at 30 ticks.
    for (size_t d = 0; d < 72; ++d)
        directionLevels[d] = std::max (directionLevels[d] * 0.88f, tick[d]);
    repaint();
    // Silence shown, with nothing left to fade, gives the same picture again.
    const bool silent = std::all_of (pictureLeft.begin(), pictureLeft.end(), [] (float v) { return v == 0.0f; })
                        && std::all_of (pictureRight.begin(), pictureRight.end(), [] (float v) { return v == 0.0f; })
                        && std::all_of (directionLevels.begin(), directionLevels.end(), [] (float v) { return v < 1.0e-6f; });
    // A level of 1 needs 109 ticks, about 3.6 seconds, to fall below 1.0e-6, so the timer runs on
    // for a while after the sound ends.
    rest.tick (! silent);
}

//==============================================================================
void ScopePanel::resized()
{
    const int b = 8, c = 6;
    const int W = std::max (0, getWidth() - 16), E = std::max (0, getHeight() - 12);

    // Top row: On/Off, then the three views.
    const int t = std::min (E, 26);
    int x = b;
    const int right = b + W;
    // Puts a component after the previous one in a row and moves x on. Gap and width are both cut
    // to the room left: with W = 60 the first button takes 48, the next gets a gap of 10 and 2 px,
    // and the rest get nothing.
    const auto place = [&] (juce::Component& comp, int gap, int width, int y, int h)
    {
        x += std::min (gap, right - x);
        const int wide = std::min (width, right - x);
        comp.setBounds (x, y, wide, h);
        x += wide;
    };
    place (imagerButton, 0, 48, c, t);
    place (levelButton, 10, 76, c, t);
    place (sampleButton, 4, 76, c, t);
    place (lissajousButton, 4, 76, c, t);

    // Picture, correlation strip, controls column.
    const int gapTop = std::min (E - t, 8);
    const int Y2 = c + t + gapTop, H2 = E - t - gapTop;
    // The controls take up to half the width, at most 230 px. The correlation strip then takes up
    // to 40 of what is left, and the picture gets the remainder.
    const int U = std::min (W / 2, 230);
    const int CX = b + W - U;
    const int V = std::min (W - U, 40);
    correlationArea = { CX - V, Y2, V, H2 };
    const int G = W - U - V;
    graphArea = { b, Y2, G - std::min (G, 8), H2 };

    // The 30 px kept back are a gap of 6 and a button row of 24. A height of 126 or more gives
    // full knobs of 96; a height of 100 gives knobs of 70.
    const int K = std::max (0, H2 >= 126 ? 96 : H2 - 30);
    // Roughly a third of the column. The last knob takes what rounding leaves: U = 230 gives 76,
    // 76 and 78.
    const int D = U * 171 / 512;
    widthKnob.setBounds (CX, Y2, std::min (D, U), K);
    amountKnob.setBounds (CX + std::min (D, U), Y2, std::min (D, std::max (0, U - D)), K);
    delayKnob.setBounds (CX + std::min (2 * D, U), Y2, std::max (0, U - 2 * D), K);

    const int below = std::max (0, H2 - K);
    const int rowY = Y2 + K + std::min (6, below);
    const int rowH = std::min (24, below - std::min (6, below));
    // Starts a second row for place at the controls column. The right limit still holds, because
    // the column ends at the same edge as the top row.
    x = CX;
    place (stereoizeButton, 0, std::min (W / 2, 90), rowY, rowH);
    place (modeOneButton, 6, 34, rowY, rowH);
    place (modeTwoButton, 4, 34, rowY, rowH);
}

void ScopePanel::paint (juce::Graphics& g)
{
    // The panel is declared opaque, so it must cover its whole area itself.
    g.fillAll (juce::Colour (0xff000000));
    g.setFont (juce::Font (11.0f));
    const auto accent = Accents::colour (Accents::Slot::Spectrum);
    if (graphArea.getWidth() > 0 && graphArea.getHeight() > 0)
    {
        if (viewMode == 2)
            paintLissajous (g, accent);
        else
            paintPolar (g, accent);
    }
    paintCorrelation (g, accent);
}

void ScopePanel::paintLissajous (juce::Graphics& g, juce::Colour accent) const
{
    // The largest square that fits, centred in the area, so both axes have the same scale.
    const int S = std::min (graphArea.getWidth(), graphArea.getHeight());
    const int ox = graphArea.getX() + (graphArea.getWidth() - S) / 2;
    const int oy = graphArea.getY() + (graphArea.getHeight() - S) / 2;
    g.setColour (scopeField);
    g.fillRect (ox, oy, S, S);
    g.setColour (scopeLine);
    g.drawRect (ox, oy, S, S, 1);
    g.fillRect (ox + S / 2, oy, 1, S);
    g.fillRect (ox, oy + S / 2, S, 1);

    const float cx = (float) ox + (float) S * 0.5f, cy = (float) oy + (float) S * 0.5f, half = (float) S * 0.5f;
    juce::RectangleList<float> dots;
    dots.ensureStorageAllocated (scopePairs);
    for (int i = 0; i < scopePairs; ++i)
    {
        float m, s;
        // No folding here: the lower half of the square shows the negative half of the wave. Mid
        // goes up and side goes left, so a mono signal draws a vertical line.
        scopeMidSide (pictureLeft[(size_t) i], pictureRight[(size_t) i], false, m, s);
        // The scale is linear and points beyond the square are held at its edge. Mono at 0.8 has a
        // mid of 1.13 and is drawn at the top.
        dots.addWithoutMerging ({ cx - juce::jlimit (-1.0f, 1.0f, s) * half, cy - juce::jlimit (-1.0f, 1.0f, m) * half,
                                  1.3f, 1.3f });
    }
    g.setColour (accent.withAlpha (0.55f));
    g.fillRectList (dots);
}

void ScopePanel::paintPolar (juce::Graphics& g, juce::Colour accent) const
{
    const int X = graphArea.getX(), Y = graphArea.getY(), W = graphArea.getWidth(), H = graphArea.getHeight();
    const float ex = (float) (X + W / 2), ey = (float) (Y + H - 12);
    // The centre is 12 px above the bottom, so taking 16 from the height leaves 4 px above the
    // arc. A very low area gives a radius of 0 instead of a negative one.
    const float r = std::max (0.0f, std::min ((float) H - 16.0f, (float) W * 0.5f));

    g.setColour (scopeLine);
    juce::Path frame;
    // JUCE measures arc angles clockwise from the top, so minus to plus a quarter turn is the
    // upper half.
    frame.addCentredArc (ex, ey, r, r, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi,
                         true);
    frame.startNewSubPath (ex - r, ey);
    frame.lineTo (ex + r, ey);
    // The spokes mark left alone, mono and right alone, which fall at 135, 90 and 45 degrees.
    for (const auto& spoke : { juce::Point<float> (ex - 0.7071f * r, ey - 0.7071f * r), juce::Point<float> (ex, ey - r),
                               juce::Point<float> (ex + 0.7071f * r, ey - 0.7071f * r) })
    {
        frame.startNewSubPath (ex, ey);
        frame.lineTo (spoke);
    }
    g.strokePath (frame, juce::PathStrokeType (1.0f));
    g.setColour (scopeLabel);
    g.drawText ("L", juce::Rectangle<float> (ex - r - 16.0f, ey - 8.0f, 14.0f, 16.0f), juce::Justification::centred, false);
    g.drawText ("R", juce::Rectangle<float> (ex + r + 2.0f, ey - 8.0f, 14.0f, 16.0f), juce::Justification::centred, false);

    if (viewMode == 1)
    {
        juce::RectangleList<float> dots;
        dots.ensureStorageAllocated (scopePairs);
        for (int i = 0; i < scopePairs; ++i)
        {
            float m, s;
            scopeMidSide (pictureLeft[(size_t) i], pictureRight[(size_t) i], true, m, s);
            const float t = std::sqrt (m * m + s * s);
            if (t <= 1.0e-4f)
                continue;
            // The angle runs anticlockwise from the right while y grows downwards, hence the minus
            // before the sine. Taking off 0.7 centres the 1.4 px dot on its point.
            const float a = std::atan2 (m, -s), rho = scopeRadius (t, r);
            dots.addWithoutMerging ({ ex + std::cos (a) * rho - 0.7f, ey - std::sin (a) * rho - 0.7f, 1.4f, 1.4f });
        }
        g.setColour (accent.withAlpha (0.6f));
        g.fillRectList (dots);
        return;
    }

    juce::Path lobe;
    lobe.startNewSubPath (ex, ey);
    for (int d = 0; d < 72; ++d)
    {
        // The half step aims at the middle of each direction: direction 0 is drawn at 1.25
        // degrees. This must match the division into 72 in timerCallback.
        const float a = ((float) d + 0.5f) / 72.0f * juce::MathConstants<float>::pi;
        // A direction at -48 dB or less has radius 0, so the outline returns to the centre there
        // and silence draws no lobe.
        const float rho = scopeRadius (directionLevels[(size_t) d], r);
        lobe.lineTo (ex + std::cos (a) * rho, ey - std::sin (a) * rho);
    }
    lobe.closeSubPath();
    g.setColour (accent.withAlpha (0.7f));
    g.fillPath (lobe);
    g.setColour (accent);
    g.strokePath (lobe, juce::PathStrokeType (1.0f));
}

void ScopePanel::paintCorrelation (juce::Graphics& g, juce::Colour accent) const
{
    if (correlationArea.getWidth() <= 0 || correlationArea.getHeight() <= 0)
        return;
    const int SX = correlationArea.getX(), SY = correlationArea.getY();
    const int SW = correlationArea.getWidth(), SH = correlationArea.getHeight();
    // The 12 px above and below the bar leave room for the halves of the end labels that stick out
    // past it.
    const int BX = SX + (SW - 8) / 2, BT = SY + 12, BH = SH - 24;
    if (BH > 0)
    {
        g.setColour (scopeField);
        g.fillRect (BX, BT, 8, BH);
        g.setColour (scopeLine);
        g.drawRect (BX, BT, 8, BH, 1);
    }
    const float correlation = juce::jlimit (-1.0f, 1.0f, shownCorrelation);
    const float yc = (float) BT + (float) BH * 0.5f;
    // Half the bar stands for a correlation of 1. With a bar of 200 px, 0.5 puts the mark 50 px
    // above the middle, and a negative value puts it below.
    const float yv = yc - (float) BH * correlation * 0.5f;
    g.setColour (correlation < 0.0f ? juce::Colour (0xffe0525a) : accent);
    // The fill runs between the middle and the value, whichever is higher, so its top is the
    // smaller y and its height the absolute difference.
    g.fillRect (juce::Rectangle<float> ((float) BX, std::min (yc, yv), 8.0f, std::abs (yv - yc)));
    g.setColour (juce::Colour (0xffe7e9ea));
    // The mark is 3 px wider than the bar on each side and shows even at 0, where the fill has no
    // height.
    g.fillRect (juce::Rectangle<float> ((float) BX - 3.0f, yv - 1.0f, 14.0f, 2.0f));

    g.setColour (scopeLabel);
    // y is the top of a 12 px box, so the calls take off 6 to centre the text on its level.
    const auto label = [&] (const char* text, float y)
    {
        g.drawText (text, juce::Rectangle<float> ((float) (BX + 10), y, 20.0f, 12.0f),
                    juce::Justification::centredLeft, false);
    };
    label ("+1", (float) BT - 6.0f);
    label ("0", yc - 6.0f);
    label ("-1", (float) (BT + BH) - 6.0f);
}
