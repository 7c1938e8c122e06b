/*
 * Draws and runs small controls shared by several panels: icon and tick toggles, an icon button, a
 * rotary knob, plus a one-item popup menu and a timer that forwards its ticks. The toggles and the
 * button pick their picture from the toggle and hover state at paint time. In the knob, mouse
 * drags, double-clicks and normalised input all end in one setter, which snaps, clamps, repaints
 * and notifies. Hover bubbles and menus outlive the call that opens them, so their code guards
 * against components that go away.
 */
#include "ui/SharedWidgets.h"
#include "ui/DrawingHelpers.h"

#include <cmath>

// Millisecond counter reading from the latest showGridMenu call, 0 before the first. The 32-bit
// counter wraps after about 49 days, so compare readings by unsigned subtraction.
juce::uint32 gridRightClickMillis = 0;

juce::Rectangle<float> measureText (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // A count of -1 takes in all glyphs, and the last argument makes trailing spaces count towards
    // the width.
    return glyphs.getBoundingBox (0, -1, true);
}

// Recolours the SVG as text before parsing it. Returns null when the icon text is empty or is not
// valid XML, so callers must check before drawing.
std::unique_ptr<juce::Drawable> loadTickIcon (const juce::String& fileName, juce::Colour colour, bool filled)
{
    auto svg = MainHelpers::embeddedIconSvg (fileName);
    if (svg.isEmpty())
        return nullptr;
    // Alpha is dropped and the rest padded to six digits, as a short hex would mean another
    // colour: 0xff0000ff gives "ff", then "#0000FF".
    const auto hex = "#" + juce::String::toHexString ((int) (colour.getARGB() & 0xffffffu)).paddedLeft ('0', 6).toUpperCase();
    svg = svg.replace ("currentColor", hex);
    if (filled)
        svg = svg.replace ("fill=\"none\"", "fill=\"" + hex + "\"");
    auto xml = juce::parseXML (svg);
    return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
}

// ---- IconTick ----------------------------------------------------------------

IconTick::IconTick (const juce::String& name, const juce::String& iconFile, bool filledWhenOn) : juce::Button (name)
{
    idleIcon = loadTickIcon (iconFile, juce::Colour (0xff9197a1), false);
    onIcon = loadTickIcon (iconFile, juce::Colours::white, filledWhenOn);
    hoverIcon = loadTickIcon (iconFile, juce::Colour (0xffe7e9ea), false);
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

IconTick::~IconTick()
{
    // The bubble is a child of the top-level component rather than of this button, so it has to be
    // deleted with the button or it would stay on screen.
    stopTimer();
    bubble.reset();
}

void IconTick::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // The on icon wins over the hover icon, so a ticked button looks the same with the mouse over
    // it.
    const auto* icon = getToggleState() ? onIcon.get() : highlighted ? hoverIcon.get() : idleIcon.get();
    if (icon == nullptr)
        return;
    const float w = (float) getWidth(), h = (float) getHeight();
    const float s = juce::jmin (w, h) - 4.0f;
    if (s <= 0.0f)
        return;
    icon->drawWithin (g, { w / 2.0f - s / 2.0f, h / 2.0f - s / 2.0f, s, s }, juce::RectanglePlacement::centred, isEnabled() ? 1.0f : 0.4f);
}

void IconTick::buttonStateChanged()
{
    // Hovering arms a 350 ms delay once; a press or leaving the button cancels the delay and
    // removes the bubble.
    if (getState() == buttonOver)
    {
        if (bubble == nullptr && ! isTimerRunning())
            startTimer (350);
        return;
    }
    stopTimer();
    bubble.reset();
}

void IconTick::timerCallback()
{
    // A juce::Timer repeats until stopped, and one bubble per hover is wanted. A button without a
    // parent is its own top-level component, which the next test rules out.
    stopTimer();
    auto* top = getTopLevelComponent();
    if (top == nullptr || top == this || ! isShowing())
        return;

    struct Bubble : public juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (0, getWidth() - 1), (float) juce::jmax (0, getHeight() - 1));
            g.setColour (juce::Colour (0xf02a2d33));
            g.fillRoundedRectangle (r, 5.0f);
            g.setColour (juce::Colour (0xff4a4f58));
            g.drawRoundedRectangle (r, 5.0f, 1.0f);
            g.setColour (juce::Colour (0xffe7e9ea));
            g.setFont (juce::Font (13.0f));
            g.drawText (getName(), getLocalBounds(), juce::Justification::centred, false);
        }
    };

    bubble.reset();
    auto b = std::make_unique<Bubble>();
    b->setName (getName());
    // The bubble can be pushed up over the button near the window's bottom edge. Letting the mouse
    // through keeps the button in its hover state, which would otherwise end and delete the
    // bubble.
    b->setInterceptsMouseClicks (false, false);
    const int n = (int) std::ceil (measureText (juce::Font (13.0f), getName()).getWidth()) + 16;
    const auto a = top->getLocalArea (this, getLocalBounds());
    const auto t = top->getLocalBounds();
    const int width = juce::jmin (n, juce::jmax (0, t.getWidth() - 8));
    const int height = juce::jmin (juce::jmax (0, t.getHeight() - 8), 22);
    // Centres the bubble under the button, 4 px clear of the window's sides. In a 300 px window a
    // 100 px bubble has x held to 4..196, so a button centred at 290 gives 196, not 240. The inner
    // jmax keeps the limits in order when the text is wider than the window.
    const int x = juce::jlimit (t.getX() + 4, t.getX() + 4 + juce::jmax (0, t.getWidth() - 8 - n), a.getX() + a.getWidth() / 2 - n / 2);
    int y = a.getBottom() + 4;
    // With a 200 px high window this caps y at 174, so the 22 px bubble ends at 196.
    y = juce::jmin (y, t.getY() + juce::jmax (t.getHeight() - 8, 22) - 18);
    y = juce::jmax (y, t.getY() + 4);
    b->setBounds (x, y, width, height);
    top->addAndMakeVisible (*b);
    b->setAlwaysOnTop (true);
    b->toFront (false);
    bubble = std::move (b);
}

// ---- TickBox -----------------------------------------------------------------

void TickBox::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const int w = getWidth(), h = getHeight();
    const int b = juce::jmin (w, 18);
    // Below 18 px of width bx turns negative, so the box is cut equally on both sides: a width of
    // 10 gives -4.
    const float bx = (float) (b - 18) / 2.0f, by = (float) (h - 18) / 2.0f;
    const bool on = getToggleState();
    g.setColour (juce::Colour (on ? 0xff22282a : 0xff0c0c0c));
    g.fillRoundedRectangle (bx, by, 18.0f, 18.0f, 4.0f);
    g.setColour (juce::Colour (highlighted || down ? 0xffe7e9ea : 0xff9197a1));
    g.drawRoundedRectangle (bx + 0.5f, by + 0.5f, 17.0f, 17.0f, 4.0f, 1.2f);
    g.setColour (juce::Colour (0xffe7e9ea));
    if (on)
    {
        juce::Path tick;
        tick.startNewSubPath (bx + 4.5f, by + 9.5f);
        tick.lineTo (bx + 8.0f, by + 13.0f);
        tick.lineTo (bx + 13.5f, by + 5.0f);
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    // The gap shrinks before the text width can go negative: at 100 px wide the text gets 74 px
    // from x = 26, at 20 px the gap is 2 and the text gets none.
    const int gap = juce::jmin (w - b, 8);
    g.setFont (juce::Font (14.0f));
    g.drawText (getButtonText(), b + gap, 0, juce::jmax (0, w - b - gap), h, juce::Justification::centredLeft, true);
}

// ---- IconButton --------------------------------------------------------------

IconButton::~IconButton() = default;

void IconButton::setIcons (std::unique_ptr<juce::Drawable> n, std::unique_ptr<juce::Drawable> o, std::unique_ptr<juce::Drawable> nOn,
                           std::unique_ptr<juce::Drawable> oOn)
{
    normal = std::move (n);
    over = std::move (o);
    normalOn = std::move (nOn);
    overOn = std::move (oOn);
    repaint();
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    getLookAndFeel().drawButtonBackground (g, *this, findColour (on ? buttonOnColourId : buttonColourId), highlighted, down);
    const auto* plain = on ? normalOn.get() : normal.get();
    const auto* hover = on ? overOn.get() : over.get();
    // A missing hover icon falls back to the plain one of the same toggle state; a missing on icon
    // does not fall back to the off one.
    const auto* icon = highlighted && hover != nullptr ? hover : plain;
    const int s = juce::jmin (getWidth() - 10, getHeight() - 10);
    if (icon == nullptr || s <= 2)
        return;
    const float fs = (float) s;
    icon->drawWithin (g, { (float) getWidth() / 2.0f - fs / 2.0f, (float) getHeight() / 2.0f - fs / 2.0f, fs, fs },
                      juce::RectanglePlacement::centred, 1.0f);
}

// ---- ToolKnob ----------------------------------------------------------------

ToolKnob::ToolKnob()
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setRepaintsOnMouseActivity (true);
}

ToolKnob::~ToolKnob() = default;

// Every value change passes through here, so code that sets the value also triggers onChange.
// Non-finite input and changes of at most 0.00001 are dropped without a repaint or callback.
void ToolKnob::setValue (float v)
{
    if (! std::isfinite (v))
        return;
    if (interval > 0.0f)
        v = minimum + std::round ((v - minimum) / interval) * interval;
    // Clamping must follow snapping, since steps count from the minimum and may overshoot: with
    // range 0..1 and interval 0.6, 1 snaps to 1.2 and is brought back to 1. An empty range gives
    // the minimum.
    v = maximum > minimum ? juce::jlimit (minimum, maximum, v) : minimum;
    if (! std::isfinite (v) || std::abs (v - value) <= 0.00001f)
        return;
    value = v;
    repaint();
    if (onChange)
        onChange (value);
}

juce::String ToolKnob::valueText() const
{
    return textFromValue ? textFromValue (value) : juce::String (value, 2);
}

void ToolKnob::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    // Runs before the double-click reset below, so a listener hears of the gesture before the
    // value changes.
    if (onDragStart)
        onDragStart();
    if (e.getNumberOfClicks() < 2)
    {
        dragged = false;
        doubleClicked = false;
        dragStartValue = value;
        return;
    }
    setValue (defaultValue);
    // Makes mouseDrag ignore movement until the button is released, which would otherwise
    // overwrite the default just set.
    doubleClicked = true;
}

void ToolKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || doubleClicked)
        return;
    const int dy = e.getDistanceFromDragStartY();
    if (std::abs (dy) >= 2)
        dragged = true;
    const float range = maximum - minimum;
    const float d = e.mods.isShiftDown() ? 600.0f : 150.0f;
    // Measured from the value at mouse down, so snapping does not swallow slow movement. Over a
    // range of 1, dragging up 30 px from 0.5 gives 0.7, or 0.55 with Shift.
    setValue (dragStartValue - range * (float) dy / d);
}

void ToolKnob::mouseUp (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;
    dragged = false;
    doubleClicked = false;
    repaint();
    if (onDragEnd)
        onDragEnd();
}

void ToolKnob::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    // Height goes to the value text first, then the label, then the knob: 60 px splits into 14, 13
    // and 33, while 20 px leaves none for the knob, which is skipped below 8 px.
    const int v = juce::jmin (H, 14);
    const int l = juce::jmin (H - v, 13);
    const int k = H - v - l;
    const int d = W < 32 ? juce::jmin (k, W) : juce::jmin (k, 32);
    const bool hot = isEnabled() && (isMouseOverOrDragging() || dragged);

    g.setFont (juce::Font (11.0f));
    g.setColour (juce::Colour (0xff9197a1));
    g.drawFittedText (label, 0, k, W, l, juce::Justification::centred, 1, 0.7f);
    g.setFont (juce::Font (12.0f));
    g.setColour (juce::Colour (isEnabled() ? 0xffe7e9ea : 0xff6e7681));
    g.drawFittedText (valueText(), 0, H - v, W, v, juce::Justification::centred, 1, 0.7f);

    if (d >= 8)
    {
        ArcKnobState state;
        state.hot = hot;
        state.active = isEnabled();
        state.bipolar = minimum < 0.0f && maximum > 0.0f;
        drawArcKnob (g, state, (float) W / 2.0f - (float) d / 2.0f, (float) k / 2.0f - (float) d / 2.0f, (float) d, (float) d,
                     getNormalisedValue());
    }
}

float ToolKnob::getNormalisedValue() const
{
    // Avoids dividing by zero when the range is empty.
    if (! (maximum > minimum))
        return 0.0f;
    return (value - minimum) / (maximum - minimum);
}

void ToolKnob::beginGesture()
{
    if (onDragStart)
        onDragStart();
}

void ToolKnob::setNormalisedValue (float x)
{
    if (! std::isfinite (x))
        return;
    // Snapping still applies, so reading back can differ: 0.44 on a 0..10 range with interval 1 is
    // stored as 4 and reads as 0.4.
    setValue (minimum + juce::jlimit (0.0f, 1.0f, x) * (maximum - minimum));
}

void ToolKnob::endGesture()
{
    if (onDragEnd)
        onDragEnd();
}

// ---- Grid menu and ticker ------------------------------------------------------

std::function<void (int)> gridMenuHandler (juce::Component& grid, std::function<void()> action)
{
    // The menu answers later, when the grid may already be deleted; the SafePointer is then null
    // and the action is skipped. Dismissing the menu gives 0, so the item's id has to be non-zero
    // and match the 1 tested here.
    return [safe = juce::Component::SafePointer<juce::Component> (&grid), action = std::move (action)] (int result)
    {
        if (result == 1 && safe != nullptr && action)
            action();
    };
}

void showGridMenu (juce::Component& grid, const juce::String& itemText, std::function<void()> action)
{
    gridRightClickMillis = juce::Time::getMillisecondCounter();
    juce::PopupMenu menu;
    menu.addItem (1, itemText, true, false);
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), gridMenuHandler (grid, std::move (action)));
}

void LiveTicker::timerCallback()
{
    // Calling an empty std::function would throw, so a ticker without a callback does nothing.
    if (onTick)
        onTick();
}
