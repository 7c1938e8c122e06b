/*
 * Draws a sound as a waveform strip and turns mouse work on it into edits, seeks, scrolls and zoom
 * requests. The owner pushes sound, region, view and marks in through the set methods; paint
 * rebuilds a cached image when something has marked it dirty, then lays the marks and playhead
 * over it, so those can move without a rebuild. A press picks a gesture code, mouseDrag follows it
 * and mouseUp ends it, with changes reported through callbacks. The mouse handlers only ask for
 * zoom and scroll and do not move the view themselves. The free functions near the top match mouse
 * and wheel events against binding text.
 */
#include "clips/WaveStrip.h"
#include "desktop/Hotkeys.h"
#include "clips/Clip.h"

#include "ui/Accents.h"
#include "ui/ArcKnob.h"

#include <algorithm>
#include <cmath>

using Strip = WaveformStrip;

namespace
{
    constexpr juce::uint32 lineGrey = 0xff2a2e32, waveWhite = 0xffc9ced3, peakWhite = 0xffe7e9ea;

    // std::round sends halves away from zero, so 2.5 gives 3 and -2.5 gives -3. The limit comes
    // before the cast because converting a double outside the int range is undefined.
    int roundAway (double v) { return (int) juce::jlimit (-2.0e9, 2.0e9, std::round (v)); }

    // A popup-menu click: the right button, or a left click with control held.
    bool isPopupClick (const juce::MouseEvent& e)
    {
        return e.mods.isRightButtonDown() || (e.mods.isLeftButtonDown() && e.mods.isCtrlDown());
    }

    // No shift, alt or command beyond what makes the click a popup click.
    bool withoutModifiers (const juce::MouseEvent& e)
    {
        if (e.mods.isShiftDown() || e.mods.isAltDown())
            return false;
        // Outside macOS JUCE reports the control key as command, so a left click with control held
        // would look modified; the second half lets that one case through. A right click with
        // command held still counts as modified.
        return ! e.mods.isCommandDown() || (e.mods.isLeftButtonDown() && ! e.mods.isRightButtonDown() && isPopupClick (e));
    }

    // Draws a lens cursor with a plus for a positive direction, a minus for a negative one and
    // nothing inside for zero. The shapes use a 24 by 24 grid and are drawn at double size into 48
    // by 48 pixels, which keeps the cursor sharp on dense screens.
    juce::MouseCursor magnifier (int direction)
    {
        juce::Image image (juce::Image::ARGB, 48, 48, true);
        {
            // The inner block ends the Graphics object before the image goes to the cursor, so the
            // drawing is finished by then.
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (2.0f));
            const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
            const auto cap = juce::PathStrokeType::rounded;
            juce::Path circle, handle, sign;
            circle.addEllipse (3.5f, 3.5f, 13.0f, 13.0f);
            handle.startNewSubPath (14.8f, 14.8f);
            handle.lineTo (20.5f, 20.5f);
            if (direction != 0)
            {
                sign.startNewSubPath (6.8f, 10.0f);
                sign.lineTo (13.2f, 10.0f);
            }
            if (direction > 0)
            {
                sign.startNewSubPath (10.0f, 6.8f);
                sign.lineTo (10.0f, 13.2f);
            }
            // Black strokes go down first and narrower white ones over them. The difference, 4.2
            // against 2.0, leaves a dark rim of 1.1 units on each side, so the cursor shows on
            // light and dark backgrounds alike.
            g.setColour (juce::Colours::black.withAlpha (0.55f));
            g.fillPath (circle);
            g.setColour (juce::Colours::black);
            g.strokePath (circle, { 4.2f, joint, cap });
            g.strokePath (handle, { 5.2f, joint, cap });
            g.strokePath (sign, { 4.2f, joint, cap });
            g.setColour (juce::Colours::white);
            g.strokePath (circle, { 2.0f, joint, cap });
            g.strokePath (handle, { 3.0f, joint, cap });
            g.strokePath (sign, { 2.0f, joint, cap });
        }
        // The hot spot is the centre of the lens: the circle starts at 3.5 and is 13 wide, which
        // puts its middle at 10.
        return juce::MouseCursor (juce::ScaledImage (image, 2.0), { 10, 10 });
    }

    // The match is exact: an extra key fails it just as a missing one does, so a binding with
    // shift alone does not answer to shift and alt together.
    bool sameModifiers (const Hotkeys::Combo& b, const juce::ModifierKeys& mods)
    {
        return b.command == mods.isCommandDown() && b.shift == mods.isShiftDown() && b.alt == mods.isAltDown();
    }
}

bool mouseBindingMatches (const juce::MouseEvent& event, const juce::String& binding)
{
    const auto b = Hotkeys::parseMouseCombo (binding);
    // A wheel binding can never be met by a button press, whatever button number it carries.
    if (b.wheel != 0)
        return false;
    const bool down = (b.button == 1 && event.mods.isLeftButtonDown())
                   || (b.button == 2 && event.mods.isRightButtonDown())
                   || (b.button == 3 && event.mods.isMiddleButtonDown());
    return down && sameModifiers (b, event.mods);
}

bool wheelBindingMatches (const juce::ModifierKeys& mods, float delta, const juce::String& binding)
{
    // Non-finite and tiny movements have no usable direction, so they match no binding.
    if (! std::isfinite (delta) || std::abs (delta) < 0.01f)
        return false;
    const auto b = Hotkeys::parseMouseCombo (binding);
    const bool direction = (b.wheel == 1 && delta > 0) || (b.wheel == 2 && delta < 0);
    return direction && sameModifiers (b, mods);
}

bool bindingModifiersHeld (const juce::ModifierKeys& mods, const juce::String& binding)
{
    const auto b = Hotkeys::parseMouseCombo (binding);
    // A binding without modifiers never counts as held. Otherwise it would match whenever no key
    // is down, and a caller would take that as a key being held all the time.
    return (b.command || b.shift || b.alt) && sameModifiers (b, mods);
}

juce::String MainHelpers::trimCaption (const Clip& clip)
{
    // Written as a negated comparison so that a NaN sample rate is caught as well as zero and
    // negative ones.
    if (clip.audio == nullptr || ! (clip.sampleRate > 0))
        return clip.name;
    const int n = clip.audio->getNumSamples();
    int start = 0, end = 0;
    if (n >= 1)
    {
        // The limits keep at least one sample between start and end, and a negative cropEnd stands
        // for the end of the sound. With 88200 samples at 44100 Hz, cropStart 22050 and cropEnd
        // -1, the times read 0.50 s and 2.00 s.
        start = juce::jlimit (0, n - 1, clip.cropStart);
        end = juce::jlimit (start + 1, n, clip.cropEnd < 0 ? n : clip.cropEnd);
    }
    return juce::String (start / clip.sampleRate, 2) + " s  -  " + juce::String (end / clip.sampleRate, 2) + " s    "
         + clip.name;
}

//==============================================================================
Strip::WaveformStrip()
{
    setOpaque (true);
    for (auto* tick : { &mono, &fade, &trim, &loop })
    {
        // The ticks must not take keyboard focus when clicked, or key presses would go to them
        // instead of to whatever had the focus before.
        tick->setWantsKeyboardFocus (false);
        tick->setMouseClickGrabsKeyboardFocus (false);
        tick->setEnabled (false);
        // Children are added hidden and the next loop shows three of them. The loop tick is left
        // out there and in resized, so nothing in this constructor shows it or places it.
        addChildComponent (*tick);
    }
    for (auto* tick : { &mono, &fade, &trim })
        tick->setVisible (true);
    fade.setTooltip ("Check to drag the fade in and fade out. Trim drags the start and end.");
    trim.setTooltip ("Check to drag the edges to change where the clip starts and ends. Uncheck to keep them still.");
    mono.setTooltip ("Check to play and export this clip in mono. Uncheck for stereo.");
    trim.setToggleState (true, juce::dontSendNotification);
    // Fade and trim exclude each other because both use drags on the same wave. Switching fade on
    // drops trim here at once and tells the owner, while setTrimMode handles the opposite
    // direction.
    fade.onClick = [this]
    {
        fadeMode = fade.getToggleState();
        if (fadeMode && trimMode)
        {
            trimMode = false;
            trim.setToggleState (false, juce::dontSendNotification);
            if (onTrimModeChanged)
                onTrimModeChanged (false);
        }
        markDirty();
    };
    // Only reports the click. trimMode itself is left alone, so the owner has to answer with
    // setTrimMode for the edges to follow the tick.
    trim.onClick = [this]
    {
        if (onTrimModeChanged)
            onTrimModeChanged (trim.getToggleState());
    };
    mono.onClick = [this]
    {
        if (onMonoChanged)
            onMonoChanged (mono.getToggleState());
    };
}

Strip::~WaveformStrip() = default;

void Strip::markDirty()
{
    // Without the flag a repaint would only show the old cached image again, with fresh marks and
    // playhead over it.
    dirty = true;
    repaint();
}

void Strip::refreshCursor()
{
    updateMouseCursor();
}

int Strip::captionRow() const
{
    // Height kept free above the wave for the caption and ticks, at most 26 and never more than
    // the strip can give. Without content the wave takes that space too.
    return hasContent ? juce::jmin (juce::jmax (getHeight() - 12, 0), 26) : 0;
}

// The rectangle that drawing and hit tests share, with margins of 8 at the sides and 6 above and
// below. A strip 816 by 100 with content gives x 8, y 32, width 800 and height 62.
juce::Rectangle<float> Strip::waveArea() const
{
    const int cap = captionRow();
    return { 8.0f, (float) (6 + cap), (float) juce::jmax (getWidth() - 16, 0),
             (float) (juce::jmax (getHeight() - 12, 0) - cap) };
}

int Strip::viewStart() const noexcept
{
    return total <= 0 ? 0 : juce::jlimit (0, total - 1, zoomStart);
}

// Number of samples in view. It is at least 1 even when there is no sound, because xOfSample and
// setPlayhead divide by it. A zoom length of zero, or one not shorter than the sound, means the
// whole sound is shown.
int Strip::viewLength() const noexcept
{
    if (total <= 0)
        return 1;
    return zoomLength > 0 && zoomLength < total ? zoomLength : total;
}

// Maps a sample to a horizontal position without limiting it, so samples out of view land outside
// the wave area and callers clamp or skip them. With a wave 800 wide and samples 250 to 750 in
// view, sample 500 falls at 408.
float Strip::xOfSample (double s) const
{
    if (total <= 0)
        return 8.0f;
    return (float) (8.0 + waveArea().getWidth() * (s - viewStart()) / viewLength());
}

// The inverse of xOfSample, but held to the visible span: points left or right of the wave give
// the first or last position in view. The result can equal total, one past the last sample, which
// suits an exclusive region end.
int Strip::sampleAtX (float x) const
{
    const double f = juce::jlimit (0.0, 1.0, (x - 8.0) / juce::jmax (waveArea().getWidth(), 1.0f));
    const double s = viewStart() + std::round (viewLength() * f);
    return (int) juce::jlimit (0.0, (double) juce::jmax (total, 0), s);
}

bool Strip::loopTicked() const
{
    return loopApplies && loop.getToggleState();
}

//==============================================================================
void Strip::setWave (std::vector<float> newPeaks, int newTotal, int start, int end, bool loopFlag,
                     const juce::String& newCaption, bool keepView, bool newLoopApplies)
{
    // Marks are dropped before the early return below, so even a call that changes nothing else
    // clears them. The owner has to call setMarks after this, not before.
    marks.clear();
    draggedMark = -1;
    repaint();

    newTotal = juce::jmax (newTotal, 1);
    // Start is limited first because end is judged against the limited value, and the region
    // always holds at least one sample. For 1000 samples, a request of 1200 to 1500 becomes 999 to
    // 1000.
    start = juce::jlimit (0, newTotal - 1, start);
    end = end > start ? juce::jmin (end, newTotal) : start + 1;

    // Nothing visible has changed, so the cached image and columns can stay. The loop state only
    // matters here when looping applies, since otherwise the tick is not updated either.
    if (keepView && hasContent && newTotal == total && start == regionStart && end == regionEnd
        && newCaption == caption && newLoopApplies == loopApplies
        && (! newLoopApplies || loopFlag == loop.getToggleState()) && newPeaks == peaks)
        return;

    // The zoom survives only when the length is unchanged. With another length the old view would
    // point at different material, so the whole sound is shown.
    if (keepView && newTotal == total && zoomLength > 0)
    {
        zoomLength = juce::jmin (zoomLength, newTotal);
        zoomStart = juce::jlimit (0, newTotal - zoomLength, zoomStart);
    }
    else
    {
        zoomStart = zoomLength = 0;
    }

    peaks = std::move (newPeaks);
    // The column cache is keyed by buffer address and view, neither of which reveals samples
    // edited in place, so it has to be dropped by hand.
    forgetColumns();
    summary.clear();   // an edit may have changed the samples in place
    hasContent = true;
    total = newTotal;
    regionStart = start;
    regionEnd = end;
    caption = newCaption;
    for (auto* tick : { &fade, &mono, &trim })
    {
        // This shows the mono tick again even if setMonoTick had hidden it, so a caller that wants
        // it hidden must call setMonoTick afterwards.
        tick->setVisible (true);
        tick->setEnabled (true);
    }
    loopApplies = newLoopApplies;
    if (loopApplies)
        loop.setToggleState (loopFlag, juce::dontSendNotification);
    markDirty();
    refreshCursor();
    if (onLoopShown)
        onLoopShown();
}

void Strip::setAudio (SharedAudio buffer)
{
    // Handing over the same buffer is a no-op, so edits made inside that buffer are picked up
    // through setWave, not here.
    if (buffer == audio)
        return;
    audio = std::move (buffer);
    forgetColumns();
    summary.clear();
    // Sets the flag without asking for a repaint. The new sound appears with the next paint, for
    // instance the one that setWave asks for.
    dirty = true;
}

void Strip::setPeaks (std::vector<float> newPeaks)
{
    peaks = std::move (newPeaks);
    forgetColumns();
    markDirty();
}

// Shows a plain peak picture with no sound behind it. Clearing hasContent makes drawDetail
// decline, removes caption, region and marks from the drawing, and stops the mouse handlers from
// starting edits. Any gesture in progress is dropped, so a later mouseUp reports no change.
void Strip::showLivePeaks (std::vector<float> newPeaks)
{
    peaks = std::move (newPeaks);
    audio = nullptr;
    forgetColumns();
    summary.clear();
    hasContent = false;
    gesture = 0;
    dragged = false;
    playhead = -1.0f;
    headColumn = -1;
    headX = -1.0f;
    leaveSound();
}

// Common end of showLivePeaks and clear: the ticks stay visible but cannot be clicked until
// setWave enables them again.
void Strip::leaveSound()
{
    loopApplies = false;
    for (auto* tick : { &fade, &mono, &trim })
    {
        tick->setVisible (true);
        tick->setEnabled (false);
    }
    markDirty();
    refreshCursor();
    if (onLoopShown)
        onLoopShown();
}

void Strip::clear()
{
    peaks.clear();
    audio = nullptr;
    forgetColumns();
    summary.clear();
    hasContent = false;
    // A total of zero is the state that the view and mapping methods test for, which is why they
    // can be called before any sound is set.
    total = zoomStart = zoomLength = regionStart = regionEnd = 0;
    caption = {};
    marks.clear();
    draggedMark = -1;
    playhead = -1.0f;
    headColumn = -1;
    headX = -1.0f;
    gesture = 0;
    dragged = false;
    leaveSound();
}

void Strip::setRegion (int start, int end, const juce::String& newCaption)
{
    start = total < 2 ? 0 : juce::jlimit (0, total - 1, start);
    // Keeps the region at one sample or more. With a total of 1000, 990 to 5000 becomes 990 to
    // 1000, and 400 to 400 becomes 400 to 401.
    end = start < end ? juce::jmin (end, juce::jmax (total, start + 1)) : start + 1;
    regionStart = start;
    regionEnd = end;
    caption = newCaption;
    markDirty();
}

void Strip::setFades (int newFadeIn, int newFadeOut)
{
    // Each fade may cover at most half the region, so the two cannot overlap. The limit comes from
    // the region held now, so set the region before the fades.
    const int half = juce::jmax (0, (regionEnd - regionStart) / 2);
    newFadeIn = juce::jlimit (0, half, newFadeIn);
    newFadeOut = juce::jlimit (0, half, newFadeOut);
    if (newFadeIn == fadeIn && newFadeOut == fadeOut)
        return;
    fadeIn = newFadeIn;
    fadeOut = newFadeOut;
    markDirty();
}

// A length equal to or above the total returns to the whole sound. Zero or a negative length does
// not: it is raised to 1 and zooms in on a single sample. The start is then limited so that the
// view ends within the sound.
void Strip::setView (int start, int length)
{
    if (total > 0 && length < total)
    {
        zoomLength = juce::jlimit (1, juce::jmax (1, total - 1), length);
        zoomStart = juce::jlimit (0, total - zoomLength, start);
    }
    else
    {
        zoomStart = zoomLength = 0;
    }
    markDirty();
}

void Strip::setMarks (std::vector<int> newMarks)
{
    // Marks must stay in rising order, since dragging looks at the neighbours by index and
    // mouseDoubleClick inserts with a binary search.
    std::sort (newMarks.begin(), newMarks.end());
    if (newMarks == marks)
        return;
    marks = std::move (newMarks);
    draggedMark = -1;
    repaint();
}

// Sets the mode and both ticks without notifications, so the owner can call this from
// onTrimModeChanged without being called back again.
void Strip::setTrimMode (bool on)
{
    trimMode = on;
    trim.setToggleState (on, juce::dontSendNotification);
    if (on)
    {
        fadeMode = false;
        fade.setToggleState (false, juce::dontSendNotification);
    }
    markDirty();
}

void Strip::setMonoTick (bool on, bool shown)
{
    mono.setToggleState (on, juce::dontSendNotification);
    mono.setVisible (shown);
}

//==============================================================================
void Strip::setPlayhead (bool force, float fraction)
{
    int column = -1;
    float x = -1.0f;
    // Negative, non-finite or hidden playheads leave column at -1, which means that none is drawn.
    if (fraction < 0 || playheadHidden || ! std::isfinite (fraction))
    {
        playhead = -1.0f;
    }
    else
    {
        playhead = juce::jmin (fraction, 1.0f);
        if (total >= 1)
        {
            // The fraction is measured over the whole sound and q over the view. With 1000
            // samples, 250 to 750 in view and a fraction of 0.6, q is (600 - 250) / 500 = 0.7. The
            // small tolerance stops rounding from hiding the playhead at the edges of the view.
            const double q = ((double) playhead * total - viewStart()) / viewLength();
            if (q >= -0.001 && q <= 1.001)
            {
                const auto area = waveArea();
                const double stripX = 8.0 + area.getWidth() * juce::jlimit (0.0, 1.0, q);
                const auto* top = getTopLevelComponent();
                // The position is kept in physical pixels of the top-level window, not of the
                // strip, because the strip may begin partway through a pixel. drawPlayhead takes
                // the same offset away again.
                const float offset = top == this || top == nullptr ? 0.0f : top->getLocalPoint (this, juce::Point<float>()).x;
                x = (float) ((stripX + offset) * imageScale);
                column = (int) std::floor (x);
            }
        }
    }
    // Moves under a twentieth of a pixel are not worth a repaint, which keeps frequent calls
    // cheap.
    if (! force && column == headColumn && std::abs (x - headX) < 0.05f)
        return;
    const int oldColumn = headColumn;
    headColumn = column;
    headX = x;
    // A dirty image needs the full area repainted anyway, and so does a forced update in which the
    // playhead appears or disappears. In other cases only the old and new positions are refreshed.
    if ((force && (oldColumn < 0 || column < 0)) || dirty)
    {
        repaint();
        return;
    }
    const auto area = waveArea();
    const auto* top = getTopLevelComponent();
    const float offset = top == this || top == nullptr ? 0.0f : top->getLocalPoint (this, juce::Point<float>()).x;
    const float p = 1.0f / imageScale;
    juce::Rectangle<float> dirtyArea;
    for (int c : { oldColumn, column })
    {
        if (c < 0)
            continue;
        // Runs from two pixels before the column to four after it, plus a little slack. That
        // covers the four columns drawPlayhead can touch, so no trace of the old line stays
        // behind.
        const juce::Rectangle<float> r ((c - 2) * p - offset, area.getY() - 2 * p, 6 * p + 1.0f, area.getHeight() + 4 * p);
        dirtyArea = dirtyArea.isEmpty() ? r : dirtyArea.getUnion (r);
    }
    if (! dirtyArea.isEmpty())
        repaint (dirtyArea.getSmallestIntegerContainer());
}

void Strip::drawPlayhead (juce::Graphics& g)
{
    if (headColumn < 0)
        return;
    const float s = imageScale, p = 1.0f / s;
    const auto area = waveArea();
    const auto* top = getTopLevelComponent();
    const float offset = top == this || top == nullptr ? 0.0f : top->getLocalPoint (this, juce::Point<float>()).x;
    const float rowTop = std::floor (area.getY() * s), rowBottom = juce::jmax (rowTop + 1, std::ceil (area.getBottom() * s));
    const auto accent = Accents::colour (Accents::Slot::Playhead);
    // Spreads the line over up to four pixel columns weighted by distance, so it glides instead of
    // jumping from pixel to pixel. With headX at 100.5 the columns 99, 100 and 101 get about 0.47,
    // 1 and 0.47, and column 102 falls to nothing.
    const int first = (int) std::floor (headX - 1.5f);
    for (int j = first; j < first + 4; ++j)
    {
        const float weight = juce::jlimit (0.0f, 1.0f, 1.25f * (1.0f - std::abs (j + 0.5f - headX) / 1.6f));
        if (weight <= 0.01f)
            continue;
        g.setColour (accent.withMultipliedAlpha (weight));
        g.fillRect (j * p - offset, rowTop * p, p, (rowBottom - rowTop) * p);
    }
}

//==============================================================================
void Strip::resized()
{
    dirty = true;
    const juce::Font font (15.0f);
    auto width = [&font] (const juce::Button& b) { return (int) std::ceil (font.getStringWidthFloat (b.getButtonText())); };
    const int trimText = width (trim);
    // The ticks are placed from the right, each one measured from the one before, so this order
    // matters. Each is 28 wider than its text; trim ends 8 from the right edge, as a 400 wide
    // strip with 30 of text gives x 334 and width 58.
    trim.setBounds (getWidth() - trimText - 36, 4, trimText + 28, 22);
    const int fadeWidth = width (fade) + 28;
    fade.setBounds (trim.getX() - 2 - fadeWidth, 4, fadeWidth, 22);
    const int monoWidth = width (mono) + 28;
    mono.setBounds (fade.getX() - 2 - monoWidth, 4, monoWidth, 22);
}

void Strip::paint (juce::Graphics& g)
{
    // The cached image has one pixel for each physical pixel, so a changed display scale forces a
    // rebuild just as a new size does.
    const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int w = juce::jmax ((int) std::ceil (s * getWidth()), 1), h = juce::jmax ((int) std::ceil (s * getHeight()), 1);
    if (dirty || ! image.isValid() || image.getWidth() != w || image.getHeight() != h || std::abs (imageScale - s) > 0.01f)
    {
        image = juce::Image (juce::Image::ARGB, w, h, true);
        // Must be set before renderImage runs, because drawDetail works out its columns and line
        // widths from it.
        imageScale = s;
        {
            juce::Graphics ig (image);
            ig.addTransform (juce::AffineTransform::scale (s));
            renderImage (ig);
        }
        ++renders;
        dirty = false;
        // The image is new but the clip may cover only part of the strip, for example the
        // playhead's stripe. The rest of the screen would keep the old picture without this second
        // pass.
        if (! g.getClipBounds().contains (getLocalBounds()))
            repaint();
    }
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / imageScale));
    drawMarks (g);
    drawPlayhead (g);
}

void Strip::renderImage (juce::Graphics& g)
{
    const int wt = getWidth(), ht = getHeight();
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0xff22282a));
    g.drawRect (getLocalBounds().toFloat(), 1.0f);
    if (hasContent)
    {
        g.setColour (juce::Colour (0xff9197a1));
        g.setFont (13.0f);
        // The caption ends 8 short of the mono tick, so resized must have placed the ticks for
        // this to come out right.
        const int right = juce::jmin (mono.getX() - 8, wt - 8);
        g.drawFittedText (caption, 8, 4, juce::jmax (0, right - 8), juce::jmin (juce::jmax (ht - 8, 0), 22),
                          juce::Justification::centredLeft, 1, 1.0f);
    }
    const auto area = waveArea();
    if (! drawDetail (g))
    {
        if (peaks.empty())
        {
            g.setColour (juce::Colour (lineGrey));
            g.fillRect (area.getX(), std::floor (area.getY() + area.getHeight() / 2), area.getWidth(), 1.0f);
            return;
        }
        drawPeaks (g);
    }
    if (! hasContent || total < 1)
        return;

    // Region edges may lie outside the view, so they are held to the wave area. The dimmed bars
    // then cover exactly the visible part outside the region.
    auto held = [&area] (float x) { return juce::jlimit (area.getX(), area.getRight(), x); };
    g.setColour (juce::Colour (0xaa000000));
    const float rs = held (xOfSample (regionStart)), re = held (xOfSample (regionEnd));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (area.getX(), area.getY(), rs, area.getBottom()));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (re, area.getY(), area.getRight(), area.getBottom()));

    if (fadeMode)
    {
        const int half = (regionEnd - regionStart) / 2;
        // The fades are limited to half the region again because setRegion and edge drags can
        // shrink the region without touching the stored lengths.
        const float ramps[2][2] { { rs, held (xOfSample (regionStart + juce::jmin (half, fadeIn))) },
                                  { re, held (xOfSample (regionEnd - juce::jmin (half, fadeOut))) } };
        for (const auto& r : ramps)
        {
            const float a = r[0], b = r[1];
            if (std::abs (b - a) >= 1.0f)
            {
                juce::Path triangle;
                // Shades the part above the ramp. For a fade out, a is the region end and b lies
                // to its left, so the same corners give the mirrored shape.
                triangle.addTriangle (a, area.getBottom(), a, area.getY(), b, area.getY());
                g.setColour (juce::Colour (0x59e7e9ea));
                g.fillPath (triangle);
                g.setColour (juce::Colour (peakWhite));
                g.drawLine (a, area.getBottom(), b, area.getY(), 1.5f);
            }
            g.setColour (juce::Colour (peakWhite));
            g.fillRect (b, area.getY(), 1.0f, area.getHeight());
        }
    }
    else if (trimMode)
    {
        g.setColour (juce::Colour (0x73e7e9ea));
        const float xs = std::floor (startEdgeX()), xe = std::floor (endEdgeX());
        // An edge outside the view on its own side was already moved to the border by startEdgeX.
        // One beyond the opposite side is still outside here and is skipped.
        if (xs >= area.getX() - 0.5f && xs <= area.getRight() + 0.5f)
        {
            g.fillRect (xs, area.getY(), 1.0f, area.getHeight());
            juce::Path t;
            t.addTriangle (xs, area.getY(), xs + 6, area.getY(), xs, area.getY() + 6);
            g.fillPath (t);
        }
        if (xe >= area.getX() - 0.5f && xe <= area.getRight() + 0.5f)
        {
            g.fillRect (xe, area.getY(), 1.0f, area.getHeight());
            juce::Path t;
            t.addTriangle (xe + 1, area.getY(), xe - 5, area.getY(), xe + 1, area.getY() + 6);
            g.fillPath (t);
        }
    }
}

// When zoomed, a start that lies left of the view is shown at the left border, so it stays visible
// and can be grabbed there. mouseDown knows this case and does not move the edge on the press.
float Strip::startEdgeX() const
{
    if (isZoomed() && regionStart < viewStart())
        return waveArea().getX();
    return xOfSample (regionStart);
}

float Strip::endEdgeX() const
{
    // One less than the right side, so that the one-wide edge line still falls inside the wave.
    if (isZoomed() && regionEnd > viewStart() + viewLength())
        return waveArea().getRight() - 1.0f;
    return xOfSample (regionEnd);
}

// Draws the wave from the samples themselves. False means nothing was drawn and renderImage falls
// back to the peaks. The buffer must hold exactly total samples, since view positions are used
// directly as indexes into it.
bool Strip::drawDetail (juce::Graphics& g)
{
    const auto area = waveArea();
    const float W = area.getWidth(), H = area.getHeight();
    if (! hasContent || audio == nullptr || total <= 1 || audio->getNumSamples() != total || audio->getNumChannels() < 1
        || W < 2 || H < 2)
        return false;
    const float s = imageScale, p = 1.0f / s;
    const int C = juce::jmax ((int) std::floor (W * s), 1);
    const int vs = viewStart();
    const int v = juce::jmax (juce::jmin (total - vs, viewLength()), 1);
    const float cy = area.getY() + H / 2, A = H / 2 * 0.94f;
    const int channels = audio->getNumChannels();
    // The channels are averaged into one line for the close-up drawing.
    auto value = [&] (int j)
    {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += audio->getSample (c, j);
        return sum / (float) channels;
    };

    g.setColour (juce::Colour (lineGrey));
    g.fillRect (8.0f, cy - p / 2, W, p);
    g.setColour (juce::Colour (waveWhite));

    // With at most two samples for each pixel column, a line through the samples shows more than
    // column extremes would.
    if (v <= 2 * C)
    {
        juce::Path line;
        const float step = W / (float) v;
        // Goes one sample beyond the view so the line reaches the right border, unless the sound
        // ends there. Dots appear once samples are at least 6 apart.
        for (int i = 0; i <= v && vs + i < total; ++i)
        {
            const juce::Point<float> pt (8.0f + i * step, cy - juce::jlimit (-1.0f, 1.0f, value (vs + i)) * A);
            if (i == 0)
                line.startNewSubPath (pt);
            else
                line.lineTo (pt);
            if (step >= 6)
                g.fillEllipse (pt.x - 2, pt.y - 2, 4, 4);
        }
        g.strokePath (line, { 1.25f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
        return true;
    }

    // Scanning samples is the costly part, so the extremes are kept until the buffer, view or
    // column count changes. Trimming and fading repaint from this cache.
    if (cacheColumns != C || cacheBuffer != audio.get() || cacheStart != vs || cacheCount != v)
    {
        columnMin.assign ((size_t) C, 1.0f);
        columnMax.assign ((size_t) C, -1.0f);
        // Columns of a block or more read the block extremes, built once per sound.
        if (v / C >= WaveSummary::blockSize && ! summary.describes (*audio))
            summary.build (*audio);
        for (int i = 0; i < C; ++i)
        {
            // The product needs 64 bits, as column times sample count can exceed an int. The end
            // goes one sample into the next column so that neighbours join without gaps: with
            // 10000 samples over 800 columns, column 1 reads from 12 up to but not including 26.
            const int b = vs + (int) ((juce::int64) i * v / C);
            const int e = juce::jmin (juce::jmin (juce::jmax (b + 1, vs + (int) ((juce::int64) (i + 1) * v / C)), total) + 1, total);
            float lo = 1.0f, hi = -1.0f;
            summary.extremes (*audio, b, e, lo, hi);
            columnMin[(size_t) i] = juce::jlimit (-1.0f, 1.0f, lo);
            columnMax[(size_t) i] = juce::jlimit (-1.0f, 1.0f, hi);
        }
        cacheBuffer = audio.get();
        cacheStart = vs;
        cacheCount = v;
        cacheColumns = C;
    }

    // Smoothing grows with the samples held by each column: none at 2, a strength of 0.2 at 8 and
    // the full 0.5 from 64 on.
    const float k = juce::jlimit (0.0f, 1.0f, (float) ((std::log2 ((double) v / C) - 1.0) / 5.0)) * 0.5f;
    auto smooth = [C, k] (const std::vector<float>& y)
    {
        std::vector<float> out (y.size());
        for (int i = 0; i < C; ++i)
        {
            const float prev = y[(size_t) juce::jmax (i - 1, 0)], next = y[(size_t) juce::jmin (i + 1, C - 1)];
            const float here = y[(size_t) i];
            out[(size_t) i] = here + k * ((prev + 2 * here + next) / 4 - here);
        }
        return out;
    };
    const auto mx = smooth (columnMax), mn = smooth (columnMin);
    std::vector<float> tops ((size_t) C), bottoms ((size_t) C);
    for (int i = 0; i < C; ++i)
    {
        const float hi = cy - mx[(size_t) i] * A, lo = cy - mn[(size_t) i] * A, mid = (hi + lo) / 2;
        // Keeps the band at least one physical pixel thick, so silence shows as a thin line
        // instead of vanishing.
        tops[(size_t) i] = juce::jmin (hi, mid - p / 2);
        bottoms[(size_t) i] = juce::jmax (lo, mid + p / 2);
    }
    // The band runs along the tops to the right and back along the bottoms. The two edges are
    // collected separately so that the strokes below skip the vertical ends.
    juce::Path band, topEdge, bottomEdge;
    band.startNewSubPath (8.0f, tops[0]);
    topEdge.startNewSubPath (8.0f, tops[0]);
    for (int i = 0; i < C; ++i)
    {
        band.lineTo (8.0f + (i + 0.5f) * p, tops[(size_t) i]);
        topEdge.lineTo (8.0f + (i + 0.5f) * p, tops[(size_t) i]);
    }
    const float right = 8.0f + C * p;
    band.lineTo (right, tops[(size_t) C - 1]);
    topEdge.lineTo (right, tops[(size_t) C - 1]);
    band.lineTo (right, bottoms[(size_t) C - 1]);
    bottomEdge.startNewSubPath (right, bottoms[(size_t) C - 1]);
    for (int i = C - 1; i >= 0; --i)
    {
        band.lineTo (8.0f + (i + 0.5f) * p, bottoms[(size_t) i]);
        bottomEdge.lineTo (8.0f + (i + 0.5f) * p, bottoms[(size_t) i]);
    }
    band.lineTo (8.0f, bottoms[0]);
    bottomEdge.lineTo (8.0f, bottoms[0]);
    band.closeSubPath();
    g.fillPath (band);
    const juce::PathStrokeType edge (p, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.strokePath (topEdge, edge);
    g.strokePath (bottomEdge, edge);
    return true;
}

// Fallback picture from the peak list, which must not be empty. The peaks are spread over the full
// width whatever the view is, so when zoomed they have to describe the visible span.
void Strip::drawPeaks (juce::Graphics& g)
{
    const auto area = waveArea();
    const float W = area.getWidth(), H = area.getHeight();
    const int n = (int) peaks.size();
    const int G = juce::jmax ((int) std::ceil (8 + W) - 8, 1);
    const float cy = area.getY() + H / 2;
    auto height = [&] (int i) { return juce::jmax (juce::jlimit (0.0f, 1.0f, peaks[(size_t) i]) * H * 0.92f, 1.0f); };
    g.setColour (juce::Colour (peakWhite));
    if (! isZoomed())
    {
        // Builds one closed, stepped outline, with tops from left to right and mirrored bottoms
        // back, so no seams show between neighbouring peaks.
        juce::Path path;
        path.startNewSubPath (8.0f, cy - height (0) / 2);
        for (int i = 0; i < n; ++i)
        {
            const float y = cy - height (i) / 2;
            path.lineTo (8.0f + (float) G * i / n, y);
            path.lineTo (8.0f + (float) G * (i + 1) / n, y);
        }
        for (int i = n - 1; i >= 0; --i)
        {
            const float y = cy + height (i) / 2;
            path.lineTo (8.0f + (float) G * (i + 1) / n, y);
            path.lineTo (8.0f + (float) G * i / n, y);
        }
        path.closeSubPath();
        g.fillPath (path);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const int x0 = (int) ((juce::int64) i * G / n), x1 = (int) ((juce::int64) (i + 1) * G / n);
        const int w = x1 - x0;
        const float hh = height (i);
        // Bars wider than 2 give up one unit as a gap. When there are more peaks than units of
        // width some bars come out as 0 and are raised to 1.
        g.fillRect ((float) (8 + x0), std::floor (cy - hh / 2), (float) (juce::jmax (w, 1) - (w > 2 ? 1 : 0)),
                    juce::jmax (std::ceil (hh), 1.0f));
    }
}

void Strip::drawMarks (juce::Graphics& g)
{
    if (! hasContent || marks.empty())
        return;
    const auto area = waveArea();
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    const auto accent = Accents::colour (Accents::Slot::Playhead);
    for (size_t i = 0; i < marks.size(); ++i)
    {
        const float x = xOfSample (marks[i]);
        // Marks out of view are skipped, with one unit of tolerance for a mark exactly on the
        // border.
        if (x < 7 || x > 8 + area.getWidth() + 1)
            continue;
        g.setColour (accent.withAlpha ((int) i == draggedMark ? 1.0f : 0.8f));
        g.fillRect (x - 0.75f, area.getY(), 1.5f, area.getHeight());
        const juce::Rectangle<float> box (x, area.getY(), 18.0f, 14.0f);
        g.fillRect (box);
        g.setColour (juce::Colour (0xff000000));
        // Numbers follow the sorted order and start at 1, so removing or adding a mark renumbers
        // those after it.
        g.drawText (juce::String ((int) i + 1), box, juce::Justification::centred, false);
    }
}

//==============================================================================
int Strip::hitHandle (float x) const
{
    // Returns the gesture code to start: 1 region start, 2 region end, 5 fade in, 6 fade out, 0
    // none. mouseDown adds 3 for seeking, 4 for scrolling and 7 for dragging a mark.
    if (! hasContent)
        return 0;
    const int half = (regionEnd - regionStart) / 2;
    if (fadeMode)
    {
        const float xi = xOfSample (juce::jmin (regionStart + juce::jmin (half, fadeIn), regionEnd));
        const float xo = xOfSample (juce::jlimit (regionStart, regionEnd, regionEnd - juce::jmin (half, fadeOut)));
        const float di = std::abs (x - xi), dout = std::abs (x - xo);
        // On equal distance the fade in wins. When both fades reach the middle of the region the
        // handles meet, and that one is picked.
        if (di <= dout && di <= 10)
            return 5;
        return dout <= 10 ? 6 : 0;
    }
    if (trimMode)
    {
        const float xs = startEdgeX(), xe = endEdgeX();
        const float ds = std::abs (x - xs), de = std::abs (x - xe);
        if (ds <= 10 && ds <= de)
            return 1;
        if (de <= 10)
            return 2;
        // In trim mode the whole dimmed part belongs to its edge, so a press there moves the edge
        // instead of seeking.
        if (x < xs)
            return 1;
        if (x > xe)
            return 2;
    }
    return 0;
}

int Strip::markNear (float x) const
{
    int best = -1;
    float bestDistance = 0;
    // Starts at index 1, so the first mark can be neither dragged nor removed, and a dragged mark
    // always has one before it. Within 6 units the nearest wins, and the later one on a tie.
    for (size_t i = 1; i < marks.size(); ++i)
    {
        const float d = std::abs (xOfSample (marks[i]) - x);
        if (d <= 6 && (best < 0 || d <= bestDistance))
        {
            best = (int) i;
            bestDistance = d;
        }
    }
    return best;
}

void Strip::mouseDown (const juce::MouseEvent& e)
{
    // Presses that began on a child component, such as a tick, are not meant for the wave.
    if (e.originalComponent != this)
        return;
    const auto area = waveArea();
    const bool inside = area.contains (e.position);
    const bool popup = isPopupClick (e), plain = withoutModifiers (e);

    // Marks are tried before the menu, bindings and region handles, so a mark lying on an edge can
    // still be reached.
    if (plain && hasContent && marks.size() >= 2)
    {
        const int near = markNear (e.position.x);
        if (near >= 0 && inside)
        {
            if (popup)
            {
                auto fewer = marks;
                fewer.erase (fewer.begin() + near);
                setMarks (fewer);
                if (onMarksChanged)
                    onMarksChanged (marks);
                return;
            }
            if (e.mods.isLeftButtonDown())
            {
                gesture = 7;
                draggedMark = near;
                repaint();
                return;
            }
        }
    }
    // A binding that claims this click goes before the menu, hence the test for an answer of 0.
    // The menu also opens on an empty strip, as the content check comes later.
    if (popup && plain && onMenu && (! mouseBinding || mouseBinding (e) == 0))
    {
        onMenu();
        return;
    }
    if (! hasContent || total <= 0 || ! inside)
        return;
    if (mouseBinding)
    {
        const int answer = mouseBinding (e);
        // Answers 1 and 2 are zoom in and zoom out at the clicked sample, 3 starts scrolling, and
        // other values fall through to the normal left click.
        if (answer == 1 || answer == 2)
        {
            if (onZoom)
                onZoom (sampleAtX (e.position.x), answer == 1);
            noteZoom (answer == 1);
            return;
        }
        if (answer == 3)
        {
            if (isZoomed())
            {
                gesture = 4;
                lastViewX = e.position.x;
                refreshCursor();
            }
            return;
        }
    }
    if (! e.mods.isLeftButtonDown() || e.mods.isShiftDown() || e.mods.isAltDown() || e.mods.isCommandDown()
        || e.mods.isRightButtonDown())
        return;
    gesture = hitHandle (e.position.x);
    dragged = false;
    if (gesture == 0)
    {
        gesture = 3;
        if (onSeek)
            onSeek (sampleAtX (e.position.x));
        return;
    }
    // The edge is drawn at the border although its sample lies further out. Running mouseDrag at
    // once would pull it into view on a mere click, so it waits for a real drag.
    const bool pinned = (gesture == 1 && isZoomed() && regionStart < viewStart())
                     || (gesture == 2 && isZoomed() && regionEnd > viewStart() + viewLength());
    if (! pinned)
        mouseDrag (e);
}

void Strip::mouseDrag (const juce::MouseEvent& e)
{
    if (gesture == 0 || total < 1)
        return;
    const float W = juce::jmax (waveArea().getWidth(), 1.0f);
    const float x = e.position.x;
    if (gesture == 1 || gesture == 2)
    {
        const double f = (x - 8.0) / W;
        // Unlike sampleAtX this does not stop at the view, so dragging past the border moves the
        // edge to samples out of sight. With 500 samples over 800 units, a point 80 left of the
        // wave gives 50 samples before the view start.
        const int s = (int) juce::jlimit (0.0, (double) total, viewStart() + std::round (viewLength() * f));
        if (gesture == 1)
            regionStart = juce::jlimit (0, regionEnd - 1, s);
        else
            regionEnd = s > regionStart ? juce::jmin (s, total) : regionStart + 1;
        dragged = true;
        markDirty();
        if (onRegionChanged)
            onRegionChanged (regionStart, regionEnd);
        return;
    }
    const int s = sampleAtX (x);
    if (gesture == 3)
    {
        if (onSeek)
            onSeek (s);
    }
    else if (gesture == 4)
    {
        const float dx = x - lastViewX;
        lastViewX = x;
        // Dragging right asks for a negative scroll, so the wave follows the pointer. With 8000
        // samples over 800 units, a move of 5 to the right asks for -50.
        const int n = roundAway (-dx * (double) viewLength() / W);
        if (n != 0 && onScroll)
            onScroll (n);
    }
    else if (gesture == 5 || gesture == 6)
    {
        const int half = (regionEnd - regionStart) / 2;
        if (gesture == 5)
            fadeIn = juce::jlimit (0, half, s - regionStart);
        else
            fadeOut = juce::jlimit (0, half, regionEnd - s);
        dragged = true;
        markDirty();
        if (onFadesChanged)
            onFadesChanged (fadeIn, fadeOut);
    }
    else if (gesture == 7 && draggedMark >= 0 && draggedMark < (int) marks.size())
    {
        // The previous mark exists because markNear never returns index 0. Neighbours at 1000 and
        // 5000 allow 1064 to 4936; after the last mark, total takes the place of the next one.
        const int lo = marks[(size_t) draggedMark - 1] + 64;
        const int next = draggedMark + 1 < (int) marks.size() ? marks[(size_t) draggedMark + 1] : total;
        const int hi = juce::jmax (next - 64, lo);
        marks[(size_t) draggedMark] = juce::jlimit (lo, hi, s);
        repaint();
    }
}

void Strip::mouseUp (const juce::MouseEvent&)
{
    // The gesture is cleared before the callbacks run, so an owner that calls back into the strip
    // finds it idle.
    const int was = gesture;
    gesture = 0;
    if (was == 1 || was == 2 || was == 5 || was == 6)
    {
        // The done callbacks come once at the end of a drag, while the changed ones come on each
        // step. A press on a pinned edge that never moved reports nothing.
        if (dragged)
        {
            dragged = false;
            auto& done = was <= 2 ? onRegionDone : onFadesDone;
            if (done)
                done();
        }
    }
    else if (was == 7)
    {
        draggedMark = -1;
        repaint();
        if (onMarksChanged)
            onMarksChanged (marks);
    }
    else
    {
        dragged = false;
    }
    if (was == 4)
        refreshCursor();
}

void Strip::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! hasContent || marks.empty() || ! waveArea().contains (e.position) || isPopupClick (e))
        return;
    const int s = sampleAtX (e.position.x);
    // New marks go only after the first one, and not onto an existing mark, which the first press
    // of the double click would have grabbed.
    if (s <= marks.front() || markNear (e.position.x) >= 0)
        return;
    auto more = marks;
    more.insert (std::upper_bound (more.begin(), more.end(), s), s);
    setMarks (more);
    if (onMarksChanged)
        onMarksChanged (marks);
}

void Strip::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! hasContent || total <= 0 || wheel.isInertial || ! waveArea().contains (e.position)
        || ! std::isfinite (wheel.deltaY) || std::abs (wheel.deltaY) < 0.01f)
        return;
    // Undoes the system's reversed scrolling, so the same physical turn always zooms the same way.
    const float d = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    if (! wheelBinding || wheelBinding (e.mods, d) == 0)
    {
        // Leftover movement is dropped when the binding no longer fits, so it cannot add to a
        // later zoom.
        wheelAcc = 0;
        return;
    }
    wheelAcc += d;
    // Movement is collected until it makes a step, so fine wheels work too: two turns of 0.25 add
    // up to 0.5 and give one step, and the small rest is cleared. A turn of 2.0 gives the limit of
    // 3 steps and keeps about 0.59 for the next event.
    const int k = (int) (wheelAcc / 0.421875f);
    if (k == 0)
        return;
    const int m = juce::jlimit (-3, 3, k);
    wheelAcc -= (float) m * 0.46875f;
    if (std::abs (wheelAcc) < 0.234375f)
        wheelAcc = 0;
    const int at = sampleAtX (e.position.x);
    for (int i = 0; i < std::abs (m); ++i)
        if (onZoom)
            onZoom (at, k > 0);
    noteZoom (k > 0);
}

void Strip::noteZoom (bool zoomIn)
{
    zoomDirection = zoomIn ? 1 : -1;
    zoomTime = juce::Time::getMillisecondCounterHiRes();
    refreshCursor();
    // The strip may be deleted before the delay ends, so the callback holds a weak reference.
    juce::WeakReference<WaveformStrip> weak (this);
    // Fires just after the 900 ms during which getMouseCursor shows the zoom sign. If another zoom
    // came in between, zoomTime is newer, this call does nothing and the later one restores the
    // cursor.
    juce::Timer::callAfterDelay (950, [weak]
    {
        if (auto* strip = weak.get())
            if (juce::Time::getMillisecondCounterHiRes() - strip->zoomTime >= 900.0)
                strip->refreshCursor();
    });
}

juce::MouseCursor Strip::zoomCursor (int direction)
{
    // Built once on first use and kept, since the cursor is asked for often and each image has to
    // be drawn.
    static const juce::MouseCursor plus = magnifier (1), minus = magnifier (-1), plain = magnifier (0);
    return direction > 0 ? plus : direction < 0 ? minus : plain;
}

void Strip::modifierKeysChanged (const juce::ModifierKeys&)
{
    refreshCursor();
}

juce::MouseCursor Strip::getMouseCursor()
{
    if (! hasContent)
        return juce::Component::getMouseCursor();
    // The checks run by priority: a scroll in progress, a recent zoom, held zoom keys, other
    // modifiers, then handles and marks. Reordering them would let a handle hide the zoom sign.
    if (gesture == 4)
    {
        static const juce::MouseCursor closed = makeHandCursor (true);
        return closed;
    }
    const auto pointer = getMouseXYRelative().toFloat();
    const bool inside = waveArea().contains (pointer);
    if (inside)
    {
        if (zoomDirection != 0 && juce::Time::getMillisecondCounterHiRes() - zoomTime < 900.0)
            return zoomCursor (zoomDirection);
        const int held = zoomModifiersHeld ? zoomModifiersHeld() : 0;
        if (held != 0)
            return zoomCursor (held == 1 ? 1 : held == 2 ? -1 : 0);
    }
    const auto mods = juce::ModifierKeys::getCurrentModifiers();
    // With a modifier held, mouseDown does not start a normal left-button gesture, so no resize
    // cursor is offered.
    if (mods.isShiftDown() || mods.isAltDown() || mods.isCommandDown())
        return gesture == 3 || inside ? juce::MouseCursor::PointingHandCursor : juce::Component::getMouseCursor();
    // During a drag the gesture decides, not the position, so the resize cursor stays when the
    // pointer runs ahead of the edge.
    const bool handle = gesture == 1 || gesture == 2 || gesture == 5 || gesture == 6
                     || (gesture == 0 && hitHandle (pointer.x) != 0);
    if (gesture == 7 || (gesture == 0 && markNear (pointer.x) >= 0) || handle)
        return juce::MouseCursor::LeftRightResizeCursor;
    if (gesture == 3 || inside)
        return juce::MouseCursor::PointingHandCursor;
    return juce::Component::getMouseCursor();
}
