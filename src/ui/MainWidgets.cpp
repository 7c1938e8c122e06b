/*
 * Draws and drives the icon buttons, the volume bar and the tap button. The volume bar holds a
 * level in 0..1 and has two layouts; setShowsIcon and setBarLayout switch between them, and the
 * geometry, hit test and painting follow that choice. A press on the inline icon only reports a
 * mute click, while a press elsewhere starts a drag measured from the level at that moment. Mouse
 * drags and MIDI values both report through onChange and finish with onDragEnd. The muted state
 * changes in setMuted alone, so a mute click has no effect until the owner acts on it.
 */
#include "ui/MainWidgets.h"
#include "ui/ArcKnob.h"
#include "ui/DrawingHelpers.h"
#include "ui/Theme.h"

#include <cmath>

// ---- Icon button ---------------------------------------------------------------

DrawableIconButton::DrawableIconButton (const juce::String& name) : juce::DrawableButton (name, juce::DrawableButton::ImageFitted)
{
}

DrawableIconButton::~DrawableIconButton() = default;

void DrawableIconButton::setOwnImages (std::unique_ptr<juce::Drawable> normal, std::unique_ptr<juce::Drawable> over)
{
    normalImage = std::move (normal);
    overImage = std::move (over);
    repaint();
}

// A 24 px wide button leaves 18 px for the image, a 32 px one 20 px.
juce::Rectangle<float> DrawableIconButton::getImageBounds() const
{
    return getLocalBounds().reduced (getWidth() < 28 ? 3 : 6).toFloat();
}

// Tries three looks in order: own images, the frame, then the base class. A framed button paints
// only its frame here, since an image set through the base class is a child component and paints
// itself on top.
void DrawableIconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (normalImage != nullptr || overImage != nullptr)
    {
        const auto* image = (highlighted || down) && overImage != nullptr ? overImage.get() : normalImage.get();
        const int w = getWidth();
        const int inset = w < 28 ? 2 : w <= 34 ? 3 : 1;
        // Null when only a hover image was given and the button is idle; nothing is drawn then.
        if (image != nullptr)
            image->drawWithin (g, getLocalBounds().reduced (inset).toFloat(), juce::RectanglePlacement::centred, 1.0f);
        return;
    }
    if (framed)
    {
        const bool pressed = down || getToggleState();
        const juce::Colour edge (pressed ? 0xff545d63 : highlighted ? 0xff9197a1 : 0xff6e7681);
        paintThemedButton (g, getLocalBounds(), highlighted, pressed, edge);
        return;
    }
    juce::DrawableButton::paintButton (g, highlighted, down);
}

// ---- Volume dial ---------------------------------------------------------------

VolumeDial::VolumeDial (const juce::String& dialName) : name (dialName)
{
    handCursor = makeHandCursor (false);
    setMouseCursor (handCursor);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setRepaintsOnMouseActivity (true);
    speaker.setTooltip ("Click to mute.");
    speaker.setWantsKeyboardFocus (false);
    speaker.setMouseClickGrabsKeyboardFocus (false);
    speaker.onClick = [this] {
        if (onMuteClick)
            onMuteClick();
    };
    addChildComponent (speaker);
}

VolumeDial::~VolumeDial() = default;

juce::String VolumeDial::levelIconName (double level, bool isMuted)
{
    // The negated test also sends NaN to the mute icon; a plain level <= 0.001 would let it fall
    // through to the loudest one.
    if (isMuted || ! (level > 0.001))
        return "volume-mute.svg";
    if (level <= 0.33)
        return "volume-very-low.svg";
    if (level <= 0.66)
        return "volume-low.svg";
    return "volume-max.svg";
}

void VolumeDial::setShowsIcon (bool active, bool showSpeaker)
{
    // Both layout flags must be set before refreshIcon(), which returns early while the inline
    // icon is on or the speaker is hidden.
    inlineIcon = false;
    speakerShown = active && showSpeaker;
    speaker.setVisible (speakerShown);
    refreshIcon();
    resized();
    repaint();
}

void VolumeDial::setBarLayout (juce::Colour idleColour)
{
    inlineIcon = true;
    colour = idleColour;
    speakerShown = false;
    speaker.setVisible (false);
    repaint();
}

void VolumeDial::setValue (double v, bool notify)
{
    if (! std::isfinite (v))
        return;
    v = juce::jlimit (0.0, 1.0, v);
    // The comparison is with the stored value, so small steps still add up: from 0.5, a call with
    // 0.5003 is dropped but a following 0.5006 is stored.
    if (std::abs (v - value) >= 0.0005)
    {
        value = v;
        refreshIcon();
        repaint();
    }
    if (notify && onChange)
        onChange();
}

void VolumeDial::setMuted (bool m)
{
    if (m == muted)
        return;
    muted = m;
    refreshIcon();
    repaint();
}

bool VolumeDial::isPressed() const
{
    // While the inline icon is held this is false, so the knob keeps its smaller size.
    return (pressed || isMouseButtonDown()) && ! pressedInIcon;
}

void VolumeDial::refreshIcon()
{
    if (inlineIcon || ! speakerShown)
        return;
    const auto iconName = levelIconName (value, muted);
    // Spares setting the icon again on each drag step, as 0.4 and 0.6 share one. The muted state
    // is compared too, because silence and mute use the same icon in different colours.
    if (iconName == speakerIconName && muted == speakerIconMuted)
        return;
    speakerIconName = iconName;
    speakerIconMuted = muted;
    MainHelpers::setButtonIcon (speaker, iconName, false, juce::Colour (muted ? 0xff6e7681 : 0xffe7e9ea));
}

// A square of 16 to 22 px, centred vertically. At height 30 it is 22 px with y = 4. In a dial
// narrower than the square x turns negative, so the overhang is equal on both sides: width 12
// gives x = -5.
juce::Rectangle<float> VolumeDial::iconBox() const
{
    const float width = (float) getWidth(), height = (float) getHeight();
    const float i = juce::jlimit (16.0f, 22.0f, height);
    return { (juce::jmin (i, width) - i) / 2.0f, (height - i) / 2.0f, i, i };
}

bool VolumeDial::isInIconClickArea (juce::Point<float> p) const
{
    const float i = iconBox().getWidth();
    // Only x counts, at any height: with a 22 px icon that fits, the area reaches to x = 25.
    return p.x <= i + 3.0f + (juce::jmin (i, (float) getWidth()) - i) / 2.0f;
}

juce::Rectangle<float> VolumeDial::barArea() const
{
    const int width = getWidth(), height = getHeight();
    if (inlineIcon)
    {
        const float fw = (float) width, i = iconBox().getWidth();
        // For a 200 by 30 dial the icon is 22 px and left is 28, so the bar starts at 34 and is
        // 118 px wide. The 48 px after it hold a gap and the percentage.
        const float left = juce::jmin (i + 6.0f + (juce::jmin (i, fw) - i) / 2.0f, fw);
        return { left + 6.0f, 0.0f, juce::jmax (fw - left - juce::jmin (fw - left, 42.0f) - 12.0f, 0.0f), (float) height };
    }
    int x = 0, w = width;
    if (speaker.isVisible())
    {
        // Uses the width given by resized(). A 160 by 24 dial with speaker and name loses 28 px on
        // the left and 36 on the right, and after the 2 px margins the bar is 92 px wide from x =
        // 30.
        const int loss = juce::jmin (speaker.getWidth() + 4, w);
        x += loss;
        w -= loss;
    }
    if (name.isNotEmpty())
        w -= juce::jmin (w, 36);
    x += 2;
    w = juce::jmax (w - 4, 0);
    return juce::Rectangle<int> (x, 0, w, height).toFloat();
}

void VolumeDial::resized()
{
    const int s = juce::jlimit (16, 26, getHeight());
    speaker.setBounds ((juce::jmin (getWidth(), s) - s) / 2, (getHeight() - s) / 2, s, s);
}

float VolumeDial::getNormalisedValue() const { return (float) value; }

void VolumeDial::beginGesture() {}

void VolumeDial::setNormalisedValue (float x) { setValue ((double) x, true); }

void VolumeDial::endGesture()
{
    if (onDragEnd)
        onDragEnd();
}

void VolumeDial::updateCursor (juce::Point<float> p)
{
    // A drag begun on the bar keeps the hand cursor even when it passes over the icon.
    const bool held = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() || pressed;
    if (inlineIcon && (! held || pressedInIcon) && isInIconClickArea (p))
        setMouseCursor (juce::MouseCursor::NormalCursor);
    else
        setMouseCursor (handCursor);
}

void VolumeDial::mouseMove (const juce::MouseEvent& e)
{
    updateCursor (e.position);
}

void VolumeDial::mouseDown (const juce::MouseEvent& e)
{
    dragged = false;
    if (inlineIcon && isInIconClickArea (e.position))
    {
        // With this set, mouseDrag ignores the movement and mouseUp ends without onDragEnd.
        pressedInIcon = true;
        repaint();
        if (onMuteClick)
            onMuteClick();
        return;
    }
    pressedInIcon = false;
    pressed = true;
    dragStartValue = value;
    handCursor = makeHandCursor (true);
    updateCursor (e.position);
}

void VolumeDial::mouseDrag (const juce::MouseEvent& e)
{
    if (pressedInIcon)
        return;
    const int dx = juce::roundToInt (e.position.x - e.mouseDownPosition.x);
    // One pixel of jitter does not turn a click into a drag. Once dragging, smaller distances
    // count again, so the level can return to its start.
    if (! dragged && std::abs (dx) <= 1)
        return;
    dragged = true;
    // On a 100 px bar, 30 px to the right takes 0.5 to 0.8. The lower limit of 1 avoids dividing
    // by zero when the bar has no width.
    const double v = juce::jlimit (0.0, 1.0, dragStartValue + (double) dx / juce::jmax ((double) barArea().getWidth(), 1.0));
    if (std::abs (v - value) >= 0.0005)
    {
        value = v;
        refreshIcon();
        repaint();
    }
    if (onChange)
        onChange();
}

void VolumeDial::mouseUp (const juce::MouseEvent& e)
{
    handCursor = makeHandCursor (false);
    pressed = false;
    updateCursor (e.position);
    if (pressedInIcon)
    {
        pressedInIcon = false;
        repaint();
        return;
    }
    // The flag is cleared before the callback, which therefore sees isDragged() as false. A click
    // without movement sends no onDragEnd.
    const bool wasDragged = dragged;
    dragged = false;
    if (wasDragged && onDragEnd)
        onDragEnd();
}

void VolumeDial::paint (juce::Graphics& g)
{
    if (inlineIcon)
        paintInlineBar (g);
    else
        paintSpeakerBar (g);
}

void VolumeDial::paintSpeakerBar (juce::Graphics& g)
{
    const auto r = barArea();
    const float w = juce::jmax (r.getWidth(), 1.0f);
    const float x = r.getX() + (r.getWidth() - w) / 2.0f;
    const float y = r.getY() + (r.getHeight() - 4.0f) / 2.0f;
    const float v = (float) juce::jlimit (0.0, 1.0, value);
    g.setColour (juce::Colour (0xff2e3438));
    g.fillRect (x, y, w, 4.0f);

    const bool dim = muted || ! isEnabled();
    juce::Colour state (0xff6e7681);
    if (dim)
        state = juce::Colour (0xff545d63);
    else if (isPressed())
        state = juce::Colour (0xffe7e9ea);
    else if (isMouseOver (true))
        state = juce::Colour (0xff9197a1);
    g.setColour (state);
    g.fillRect (x, y, juce::jmax (w * v, 0.0f), 4.0f);
    const float handleH = juce::jmin ((float) getHeight() - 4.0f, 12.0f);
    // The 3 px handle is centred on the level, but at the top it is pulled in to end flush with
    // the bar: for x = 30 and w = 92 it sits at 74.5 for half level and at 119 for full.
    const float handleX = v >= 0.999f ? x + w - 3.0f : x + w * v - 1.5f;
    if (handleH > 0.0f)
        g.fillRect (handleX, ((float) getHeight() - handleH) / 2.0f, 3.0f, handleH);

    if (name.isEmpty())
        return;
    const bool showPercent = isMouseOver (true) || isPressed();
    const auto text = showPercent ? juce::String (juce::roundToInt (value * 100.0)) + "%" : name;
    g.setFont (juce::Font (12.0f));
    g.setColour (juce::Colour (dim ? 0xff6e7681 : 0xff9197a1));
    const int textW = juce::jmin (getWidth(), 36);
    g.drawText (text, getWidth() - textW, 0, textW, getHeight(), juce::Justification::centredLeft, false);
}

void VolumeDial::paintInlineBar (juce::Graphics& g)
{
    const bool highlight = isEnabled() && (isMouseOver (true) || isPressed());
    const juce::Colour c = ! isEnabled() ? juce::Colour (0xff545d63) : highlight ? juce::Colours::white : colour;

    const auto box = iconBox();
    const auto iconName = levelIconName (value, false);
    // The colour is part of the key, so hovering reloads the drawable in white, while repaints
    // with the same icon and colour reuse it.
    const auto key = iconName + c.toString();
    if (key != inlineIconKey)
    {
        inlineIconKey = key;
        inlineDrawable = MainHelpers::loadIcon (iconName, c, false);
    }
    if (inlineDrawable != nullptr)
    {
        // A 22 px box gives a scale of 0.75, so a 24-unit drawing becomes 18 px with a 2 px
        // margin.
        const float scale = juce::jmax (box.getWidth() - 4.0f, 0.0f) / 24.0f;
        inlineDrawable->draw (g, 1.0f, juce::AffineTransform::scale (scale).translated (box.getX() + 2.0f, box.getY() + 2.0f));
    }

    const auto r = barArea();
    const float w = juce::jmax (r.getWidth(), 1.0f);
    const float x = r.getX() + (r.getWidth() - w) / 2.0f;
    const float y = r.getY() + (r.getHeight() - 6.0f) / 2.0f;
    const float v = (float) juce::jlimit (0.0, 1.0, value);
    g.setColour (juce::Colour (0xff2e3438));
    g.fillRoundedRectangle (x, y, w, 6.0f, 3.0f);
    g.setColour (c);
    // The fill is never shorter than its own height, which keeps its ends round; at level 0 that
    // stub lies under the 13 px knob.
    g.fillRoundedRectangle (x, y, juce::jmax (w * v, 6.0f), 6.0f, 3.0f);
    const float d = juce::jmin ((float) getHeight() - 4.0f, isPressed() ? 15.0f : 13.0f);
    if (d > 0.0f)
        g.fillEllipse (x + w * v - d / 2.0f, y + 3.0f - d / 2.0f, d, d);

    if (highlight)
    {
        g.setFont (juce::Font (12.0f));
        const int textW = juce::jmin (getWidth(), 38);
        g.drawText (juce::String (juce::roundToInt (value * 100.0)) + "%", getWidth() - textW, 0, textW, getHeight(),
                    juce::Justification::centredRight, false);
    }
}

// ---- Tap button ----------------------------------------------------------------

TapButton::TapButton() : juce::TextButton ("Tap")
{
}

void TapButton::mouseDown (const juce::MouseEvent& e)
{
    // Remembered at the press because clicked() receives no event to read the buttons from.
    popupClick = e.mods.isPopupMenu();
    juce::TextButton::mouseDown (e);
}

void TapButton::clicked()
{
    if (onTap)
        onTap (popupClick);
}

void TapButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const juce::Colour edge (down ? 0xff545d63 : highlighted ? 0xff9197a1 : 0xff6e7681);
    paintThemedButton (g, getLocalBounds(), highlighted, down, edge);
    getLookAndFeel().drawButtonText (g, *this, highlighted, down);
}
