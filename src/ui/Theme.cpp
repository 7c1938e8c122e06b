/*
 * Gives JUCE widgets a dark look through a colour table set in the constructor and overrides that
 * JUCE calls as it lays out and paints. Buttons and combo boxes share one painter for face and
 * edge, which takes states the caller has already decided. Some drawing varies with named boolean
 * properties on the component, read afresh at paint time, so whoever changes one must also cause a
 * repaint. Several sizes are agreed between two methods, such as measuring and painting a menu
 * item, and have to change together. Carets, alert windows and typefaces are supplied here too,
 * and a separate look draws scroll bars with arrow buttons.
 */
#include "ui/Theme.h"
#include "desktop/DesktopWindows.h"
#include "ui/FontFallback.h"
#include "ui/SharedWidgets.h"

#include <cmath>

namespace
{
    const juce::Colour black (0xff000000), rowHighlight (0xff1a1a1a), hairline (0xff22282a),
        selection (0xff2e3438), pressedEdge (0xff545d63), restingEdge (0xff6e7681), hoverEdge (0xff9197a1),
        mainText (0xffe7e9ea);
    constexpr juce::uint32 unitLampOn = 0xff3ddc6a;

    // Reads an opt-in flag from the component's property set. A property that was never set counts
    // as false, so ordinary components need no setup.
    bool property (const juce::Component& c, const char* name)
    {
        return (bool) c.getProperties().getWithDefault (name, false);
    }

    // Square corners inside combo boxes and for "square" editors, 8 px otherwise.
    float editorCorner (juce::TextEditor& editor)
    {
        // The search climbs through all ancestors, so it finds the combo box even though the
        // editor sits inside the box's label.
        if (editor.findParentComponentOfClass<juce::ComboBox>() != nullptr || property (editor, "square"))
            return 0.0f;
        return 8.0f;
    }

    // A look for scroll bars with arrow buttons at the ends; it derives from the stock look, so
    // the theme's colour table does not apply to it.
    class ChunkyScrollLook : public juce::LookAndFeel_V4
    {
    public:
        juce::Colour background { 0xff1c1e21 };

        bool areScrollbarButtonsVisible() override { return true; }

        int getScrollbarButtonSize (juce::ScrollBar& bar) override
        {
            // The button is as long as the bar is thick, which makes it square.
            return bar.isVertical() ? bar.getWidth() : bar.getHeight();
        }

        void drawScrollbarButton (juce::Graphics& g, juce::ScrollBar&, int w, int h, int direction, bool, bool over, bool down) override
        {
            g.setColour (background);
            g.fillRect (0, 0, w, h);
            const float cx = (float) w / 2.0f, cy = (float) h / 2.0f;
            // The arrow scales with the shorter side: a 20 px square button gives a = 4, so the
            // triangle spans x 6 to 14 and y 7.2 to 12.4.
            const float a = 0.2f * (float) juce::jmin (w, h);
            juce::Path arrow;
            arrow.addTriangle (cx - a, cy + 0.6f * a, cx + a, cy + 0.6f * a, cx, cy - 0.7f * a);
            // The triangle is built pointing up, and each direction step turns it a quarter
            // clockwise about the button's centre: 0 up, 1 right, 2 down, 3 left.
            arrow.applyTransform (juce::AffineTransform::rotation ((float) direction * juce::MathConstants<float>::halfPi, cx, cy));
            g.setColour (juce::Colour (down ? 0xffe7e9ea : over ? 0xffc4c8cc : 0xff9197a1));
            g.fillPath (arrow);
        }

        void drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int w, int h, bool vertical, int thumbStart,
                            int thumbSize, bool over, bool down) override
        {
            g.setColour (background);
            g.fillRect (x, y, w, h);
            // With no thumb to show, the track alone is painted, so the strip does not keep old
            // pixels.
            if (thumbSize < 1)
                return;
            auto thumb = vertical ? juce::Rectangle<int> (x, thumbStart, w, thumbSize) : juce::Rectangle<int> (thumbStart, y, thumbSize, h);
            // The thumb is inset 3 px across the bar and 1 px along it, so a 14 px wide vertical
            // bar shows an 8 px wide thumb.
            thumb = vertical ? thumb.reduced (3, 1) : thumb.reduced (1, 3);
            g.setColour (juce::Colour (down ? 0xff8c9096 : over ? 0xff74787e : 0xff5a5e64));
            g.fillRoundedRectangle (thumb.toFloat(), 2.0f);
        }
    };
}

// JUCE components do not own their look, so the caller must keep the returned object alive for as
// long as a component uses it.
std::unique_ptr<juce::LookAndFeel> makeChunkyScrollLook()
{
    return std::make_unique<ChunkyScrollLook>();
}

// Paints a vertical gradient inside a 1 px edge. The on state takes precedence over the highlight
// in choosing the face, so a hovered button that is on differs only by the edge colour the caller
// passes.
void paintThemedButton (juce::Graphics& g, juce::Rectangle<int> bounds, bool highlighted, bool on, juce::Colour edge)
{
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const juce::Colour top (on ? 0xff050505 : highlighted ? 0xff3a4046 : 0xff2a2e32);
    const juce::Colour bottom (on ? 0xff141618 : 0xff060606);
    // The face lies inside the edge and is skipped when nothing is left of it. A 100 by 24 button
    // gets a 98 by 22 face; one 2 px wide gets only its edge.
    if (w - 2 >= 1 && h - 2 >= 1)
    {
        g.setGradientFill (juce::ColourGradient (top, (float) x + 1.0f, (float) y + 1.0f, bottom, (float) x + 1.0f, (float) (y + h - 1), false));
        g.fillRect (x + 1, y + 1, w - 2, h - 2);
    }
    g.setColour (edge);
    g.drawRect (bounds, 1);
}

CaptionCloseButton::CaptionCloseButton() : juce::Button ("close")
{
    // Neither tabbing nor clicking moves the keyboard focus here, so pressing the button does not
    // take it from a field in the window.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void CaptionCloseButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (highlighted || down)
        g.fillAll (rowHighlight);
    g.setColour (highlighted ? juce::Colours::white : mainText);
    const float w = (float) getWidth(), h = (float) getHeight();
    // The cross is placed by fractions of the size: in a 50 by 30 button its strokes run between x
    // 18 and 32 and between y 10.2 and 19.8.
    const float dx = 0.36f * w, dy = 0.34f * h;
    const float right = juce::jmax (dx, w - dx), bottom = juce::jmax (dy, h - dy);
    g.drawLine (dx, dy, right, bottom, 1.3f);
    g.drawLine (right, dy, dx, bottom, 1.3f);
}

Theme::Theme()
{
    // Fonts made without a family name, like the 14.5 px ones below, resolve to this family when
    // their typeface is looked up through this look.
    setDefaultSansSerifTypefaceName (textFamily);

    // These are defaults: a colour set on a component itself wins over them in findColour. The
    // last two entries have zero alpha, which leaves drawable buttons without a background.
    const std::pair<int, juce::uint32> table[] = {
        { juce::TextButton::buttonColourId, 0xff0c0c0c },
        { juce::TextButton::buttonOnColourId, 0xff22282a },
        { juce::TextButton::textColourOffId, 0xffe7e9ea },
        { juce::TextButton::textColourOnId, 0xffe7e9ea },
        { juce::ComboBox::backgroundColourId, 0xff0c0c0c },
        { juce::ComboBox::textColourId, 0xffe7e9ea },
        { juce::ComboBox::outlineColourId, 0xff6e7681 },
        { juce::ComboBox::arrowColourId, 0xffe7e9ea },
        { juce::TextEditor::backgroundColourId, 0xff000000 },
        { juce::TextEditor::textColourId, 0xffe7e9ea },
        { juce::TextEditor::outlineColourId, 0xff6e7681 },
        { juce::TextEditor::focusedOutlineColourId, 0xff9197a1 },
        { juce::TextEditor::highlightColourId, 0xff2e3438 },
        { juce::CaretComponent::caretColourId, 0xffe7e9ea },
        { juce::Label::textColourId, 0xff9197a1 },
        { juce::ToggleButton::textColourId, 0xffe7e9ea },
        { juce::ToggleButton::tickColourId, 0xffe7e9ea },
        { juce::ToggleButton::tickDisabledColourId, 0xff545d63 },
        { juce::ScrollBar::thumbColourId, 0xff6e7681 },
        { juce::ScrollBar::trackColourId, 0xff000000 },
        { juce::ScrollBar::backgroundColourId, 0xff000000 },
        { juce::PopupMenu::backgroundColourId, 0xff0c0c0c },
        { juce::PopupMenu::textColourId, 0xffd4d6dc },
        { juce::PopupMenu::headerTextColourId, 0xffd4d6dc },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff1a1a1a },
        { juce::PopupMenu::highlightedTextColourId, 0xffe7e9ea },
        { juce::AlertWindow::backgroundColourId, 0xff0c0c0c },
        { juce::AlertWindow::textColourId, 0xffe7e9ea },
        { juce::AlertWindow::outlineColourId, 0xff6e7681 },
        { juce::ListBox::backgroundColourId, 0xff0c0c0c },
        { juce::ListBox::outlineColourId, 0xff22282a },
        { juce::TableHeaderComponent::backgroundColourId, 0xff000000 },
        { juce::TableHeaderComponent::textColourId, 0xffd4d6dc },
        { juce::TableHeaderComponent::outlineColourId, 0xff22282a },
        { juce::TableHeaderComponent::highlightColourId, 0xff22282a },
        { juce::DrawableButton::backgroundColourId, 0x00000000 },
        { juce::DrawableButton::backgroundOnColourId, 0x00000000 },
    };
    for (const auto& [id, argb] : table)
        setColour (id, juce::Colour (argb));
}

void Theme::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int w, int h, bool vertical,
                                          int thumbStart, int thumbSize, bool over, bool down)
{
    // The base class paints just the thumb, so the track has to be filled first.
    g.fillAll (bar.findColour (juce::ScrollBar::backgroundColourId));
    juce::LookAndFeel_V4::drawScrollbar (g, bar, x, y, w, h, vertical, thumbStart, thumbSize, over, down);
}

// Reduces the button's state to an edge colour and a pressed face. Being held down comes first,
// then the "darkEdge" style, then the toggle state, then hovering. The background colour JUCE
// passes in is not used.
void Theme::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    juce::Colour edge = restingEdge;
    bool pressed = false;
    if (down)
    {
        edge = pressedEdge;
        pressed = true;
    }
    else if (property (button, "darkEdge"))
    {
        // In this style the edge tells only of hovering; the toggle state shows in the face alone.
        edge = highlighted ? hoverEdge : hairline;
        pressed = button.getToggleState();
    }
    else if (button.getToggleState())
    {
        edge = pressedEdge;
        pressed = true;
    }
    else if (highlighted)
        edge = hoverEdge;
    paintThemedButton (g, button.getLocalBounds(), highlighted, pressed, edge);
}

void Theme::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    const int w = button.getWidth(), h = button.getHeight();
    // The side padding is a tenth of the width, kept within 2 to 6 px: a 40 px button gets 4, a
    // 200 px button gets 6.
    const int p = juce::jlimit (2, 6, w / 10);
    int left = p;
    // A button too small for the lamp drops it and gives its text the full width.
    if (property (button, "unitMark") && w >= 24 && h >= 8)
    {
        // The unit's lamp: lit green while on, a dim ring while off.
        const float d = juce::jlimit (4.0f, 7.0f, (float) h * 0.28f);
        // For an 80 by 20 button the padding is 6 and the lamp 5.6 px across, from x 7 to 12.6.
        // The text then starts at 13 + 3 = 16 and has 80 - 16 - 6 = 58 px.
        const juce::Rectangle<float> lamp ((float) p + 1.0f, ((float) h - d) * 0.5f, d, d);
        if (button.getToggleState())
        {
            g.setColour (juce::Colour (unitLampOn).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
            g.fillEllipse (lamp);
        }
        else
        {
            g.setColour (pressedEdge);
            g.drawEllipse (lamp.reduced (0.5f), 1.0f);
        }
        left = (int) std::ceil (lamp.getRight()) + 3;
    }
    g.setColour (colour);
    // Start beyond the padding means a lamp was drawn; only then may the text be squeezed, down to
    // 80 % of its width, to make up for the lost room.
    g.drawFittedText (button.getButtonText(), left, 2, juce::jmax (0, w - left - p), juce::jmax (0, h - 4),
                      juce::Justification::centred, 1, left > p ? 0.8f : 1.0f);
}

void Theme::fillTextEditorBackground (juce::Graphics& g, int w, int h, juce::TextEditor& editor)
{
    const auto colour = editor.findColour (juce::TextEditor::backgroundColourId);
    if (! colour.isTransparent())
    {
        g.setColour (colour);
        // The half-pixel inset and the corner radius are the same as in drawTextEditorOutline, so
        // the fill and the 1 px outline follow one shape.
        g.fillRoundedRectangle (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f, editorCorner (editor));
    }
    // A field whose empty text names what it holds keeps that label while it
    // has the focus (the editor itself shows it only without the focus).
    if (property (editor, "keepsPlaceholder") && editor.getTotalNumChars() == 0 && editor.hasKeyboardFocus (false)
        && editor.getTextToShowWhenEmpty().isNotEmpty())
    {
        const auto border = editor.getBorder();
        // The right side gives up both borders and the indent: a 200 px editor with 1 px borders
        // and an indent of 4 leaves 194 px. A field too small for this draws no label.
        const juce::Rectangle<int> area (editor.getLeftIndent(), editor.getTopIndent(),
                                         w - border.getLeftAndRight() - editor.getLeftIndent(), h - editor.getTopIndent());
        if (! area.isEmpty())
        {
            g.setColour (hoverEdge);
            g.setFont (editor.getFont());
            g.drawText (editor.getTextToShowWhenEmpty(), area, editor.getJustificationType(), true);
        }
    }
}

void Theme::drawTextEditorOutline (juce::Graphics& g, int w, int h, juce::TextEditor& editor)
{
    // A disabled editor keeps its background but loses its outline.
    if (! editor.isEnabled())
        return;
    const auto colour = editor.findColour (editor.hasKeyboardFocus (true) ? juce::TextEditor::focusedOutlineColourId
                                                                          : juce::TextEditor::outlineColourId);
    if (colour.isTransparent())
        return;
    g.setColour (colour);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f, editorCorner (editor), 1.0f);
}

void Theme::drawPopupMenuBackground (juce::Graphics& g, int w, int h)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (restingEdge);
    g.drawRect (0, 0, w, h, 1);
}

// Equals the thickness of the frame drawn in drawPopupMenuBackground; drawPopupMenuItem insets its
// highlight by the same amount so that the frame stays visible.
int Theme::getPopupMenuBorderSize() { return 1; }

juce::Font Theme::getPopupMenuFont() { return juce::Font (14.5f); }

juce::Font Theme::getMenuBarFont (juce::MenuBarComponent&, int, const juce::String&) { return juce::Font (14.5f); }

// Must agree with the columns in drawPopupMenuItem and use the same font, or labels will be
// squeezed or cut.
void Theme::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardHeight, int& width, int& height)
{
    if (isSeparator)
    {
        width = 50;
        height = 9;
        return;
    }
    height = standardHeight > 0 ? standardHeight : 32;
    // The height stands in for the mark column and 24 px cover padding, gap and arrow: text 80.3
    // px wide in a 32 px item asks for 81 + 32 + 24 = 137 px.
    width = (int) std::ceil (measureText (getPopupMenuFont(), text).getWidth()) + height + 24;
}

// Lays an item out from left to right as a mark column, the text and an optional submenu arrow.
// textX and textW hold the room still free, and each part drawn shrinks them before the text is
// placed.
void Theme::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                              bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                              const juce::String& shortcutText, const juce::Drawable* icon, const juce::Colour* textColour)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (isSeparator)
    {
        g.setColour (hairline);
        g.fillRect (x + 8, y + h / 2, juce::jmax (0, w - 16), 1);
        return;
    }

    auto colour = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);
    // An inactive item gets no highlight under the mouse, only text at half opacity. On an active
    // one the highlight colour replaces even the item's own text colour.
    if (isActive && isHighlighted)
    {
        const int border = getPopupMenuBorderSize();
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (x + border, y, juce::jmax (0, w - 2 * border), h);
        colour = findColour (juce::PopupMenu::highlightedTextColourId);
    }
    else if (! isActive)
        colour = colour.withMultipliedAlpha (0.5f);
    g.setColour (colour);
    const auto font = getPopupMenuFont();

    const int p = juce::jmin (6, w / 20);
    // The mark column is at most 22 px and never wider than the item inside its padding, so textW
    // cannot start below zero. For a 200 by 32 item p is 6, c is 22, textX is 28 and textW is 166.
    const int c = juce::jmin (h, juce::jmax (0, w - 2 * p), 22);
    int textX = x + p + c, textW = (w - 2 * p) - c;
    const float fx = (float) (x + p), fy = (float) y, fc = (float) c, fh = (float) h;

    bool marked = true;
    // One mark is drawn at most, and an icon comes first, so a ticked item that has an icon shows
    // no tick. Icons are shrunk to fit but never enlarged.
    if (icon != nullptr)
        icon->drawWithin (g, { fx + 2.0f, fy + 2.0f, (float) juce::jmax (0, c - 4), (float) juce::jmax (0, h - 4) },
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    else if (text == "Desktop audio")
    {
        const juce::Rectangle<float> ring (fx + 0.28f * fc, fy + 0.28f * fh, 0.44f * fc, 0.44f * fh);
        g.drawEllipse (ring, 1.2f);
        if (isTicked)
        {
            const auto tick = getTickShape (1.0f);
            g.fillPath (tick, tick.getTransformToScaleToFit (ring.reduced (2.0f), true));
        }
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit ({ fx + 0.22f * fc, fy + 0.22f * fh, 0.56f * fc, 0.56f * fh }, true));
    }
    else
        marked = false;
    if (marked)
    {
        // The text moves 4 px away from a mark; the limit keeps textW from going negative in a
        // very narrow item.
        const int shift = juce::jmin (4, textW);
        textX += shift;
        textW -= shift;
    }

    if (hasSubMenu)
    {
        // At a height of 32 px, 0.45 of it is 14.4, so the arrow is capped at 10 and takes 16 px
        // from the right of the text, including a gap.
        const float a = juce::jmin (0.45f * fh, 10.0f);
        const int arrowW = juce::jmin (textW, (int) (a + 6.0f));
        const float left = (float) (textX + textW - arrowW);
        const float mid = (float) (y + h / 2);
        juce::Path chevron;
        chevron.startNewSubPath (left, mid - a / 2.0f);
        chevron.lineTo (left + 0.55f * a, mid);
        chevron.lineTo (left, mid + a / 2.0f);
        g.strokePath (chevron, juce::PathStrokeType (1.4f));
        textW -= arrowW;
    }

    g.setFont (font);
    g.drawFittedText (text, textX, y, juce::jmax (0, textW), h, juce::Justification::centredLeft, 1);
    if (shortcutText.isNotEmpty())
    {
        // The shortcut shares the text's rectangle but is right-aligned, so it ends before any
        // submenu arrow.
        g.setFont (font.withHeight (font.getHeight() * 0.85f));
        g.drawText (shortcutText, textX, y, juce::jmax (0, textW), h, juce::Justification::centredRight, true);
    }
}

void Theme::drawMenuBarBackground (juce::Graphics& g, int, int, bool, juce::MenuBarComponent&)
{
    g.fillAll (black);
}

int Theme::getMenuBarItemWidth (juce::MenuBarComponent& bar, int index, const juce::String& text)
{
    // The extra width pairs with the insets in drawMenuBarItem: the first item keeps 12 - 4 = 8 px
    // after its text, the others 14 - 8 = 6.
    return (int) std::ceil (measureText (getMenuBarFont (bar, index, text), text).getWidth()) + (index == 0 ? 12 : 14);
}

void Theme::drawMenuBarItem (juce::Graphics& g, int w, int h, int index, const juce::String& text, bool isMouseOverItem,
                                            bool isMenuOpen, bool, juce::MenuBarComponent& bar)
{
    // A disabled bar is tested first, so its items do not light up under the mouse. Colours are
    // looked up through the bar, which lets it override the theme's.
    if (! bar.isEnabled())
        g.setColour (bar.findColour (juce::PopupMenu::textColourId).withMultipliedAlpha (0.5f));
    else if (isMouseOverItem || isMenuOpen)
    {
        g.fillAll (bar.findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.setColour (bar.findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
        g.setColour (bar.findColour (juce::PopupMenu::textColourId));
    g.setFont (getMenuBarFont (bar, index, text));
    const int inset = index == 0 ? 4 : 8;
    g.drawFittedText (text, inset, 0, juce::jmax (0, w - inset), h, juce::Justification::centredLeft, 1);
}

// An editable box is a dark field with a 28 px button at its right end; any other box is a single
// button face. The arrow sits at the same place in both.
void Theme::drawComboBox (juce::Graphics& g, int w, int h, bool isButtonDown, int, int, int, int, juce::ComboBox& box)
{
    // This leaves out child components, so pointing at the text of an editable box does not light
    // its button; the frame further down does count children.
    const bool over = box.isMouseOver (false);
    const juce::Colour edge = isButtonDown ? pressedEdge : over ? hoverEdge : restingEdge;
    if (box.isTextEditable())
    {
        g.setColour (juce::Colour (0xff0b0d10));
        g.fillRect (0, 0, w, h);
        paintThemedButton (g, { w - 28, 0, 28, h }, over, isButtonDown, edge);
        g.setColour (juce::Colour (0xff3a3f47));
        g.fillRect (w - 28, 1, 1, h - 2);
        g.setColour (juce::Colour (box.hasKeyboardFocus (true) ? 0xffb8bec7 : box.isMouseOver (true) ? 0xff7a818c : 0xff4f5560));
        // Drawn last, because the frame has to cover the outer edges of the button.
        g.drawRect (0, 0, w, h, 1);
    }
    else
        paintThemedButton (g, { 0, 0, w, h }, over, isButtonDown, edge);

    const float mid = (float) h / 2.0f;
    juce::Path arrow;
    arrow.startNewSubPath ((float) w - 22.0f, mid - 2.5f);
    arrow.lineTo ((float) w - 16.0f, mid + 2.5f);
    arrow.lineTo ((float) w - 10.0f, mid - 2.5f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.35f));
    g.strokePath (arrow, juce::PathStrokeType (1.6f));
}

void Theme::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const bool editable = box.isTextEditable();
    // Starting at 2 with a width of w - 30, the label ends at w - 28, exactly where the arrow
    // button begins.
    label.setBounds (2, 1, box.getWidth() - 30, box.getHeight() - 2);
    label.setBorderSize ({ 1, editable ? 6 : 12, 1, 4 });
    label.setMouseCursor (editable ? juce::MouseCursor::IBeamCursor : juce::MouseCursor::NormalCursor);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setFont (getComboBoxFont (box));
    // Long text is cut short instead of being squeezed.
    label.setMinimumHorizontalScale (1.0f);
}

juce::PopupMenu::Options Theme::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label&)
{
    // The list lines up with its box: items are as tall as the box, the menu is at least as wide,
    // and it opens downwards where there is room, with the current choice selected.
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withInitiallySelectedItem (box.getSelectedId())
        .withMinimumWidth (box.getWidth())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (box.getHeight())
        .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::downwards);
}

// Draws horizontal sliders itself, as a 4 px track, a filled part and a 3 px thumb; other styles
// go to the base class.
void Theme::drawLinearSlider (juce::Graphics& g, int x, int y, int w, int h, float pos, float minPos, float maxPos,
                                             const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    juce::ignoreUnused (minPos, maxPos);
    if (style != juce::Slider::LinearHorizontal)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, w, h, pos, 0.0f, 0.0f, style, slider);
        return;
    }
    // Colours a slider sets for itself take the place of the usual ones.
    const auto own = [&slider] (int id, juce::Colour fallback)
    { return slider.isColourSpecified (id) ? slider.findColour (id) : fallback; };
    const int ty = y + (h - 4) / 2;
    g.setColour (own (juce::Slider::backgroundColourId, selection));
    g.fillRect (x, ty, w, 4);

    const float left = (float) x, right = (float) (x + w);
    const float p = juce::jlimit (left, right, pos);
    const double q = slider.valueToProportionOfLength (slider.getValue());
    // Close to the top of the range the fill and thumb are pinned to the right end, so the thumb
    // does not stick out past the track.
    const bool full = q >= 0.999;
    // The fill reaches the thumb's right side. With x 2 and w 100, a position of 52 fills from 2
    // to 53.5 under a thumb from 50.5 to 53.5; at full value the thumb covers 99 to 102.
    const float e = full ? right : juce::jmin (p + 1.5f, right);

    juce::Colour colour = restingEdge;
    // The property lets other code hold the slider in its pressed colour without the mouse.
    if (slider.isMouseButtonDown() || property (slider, "levelHot"))
        colour = mainText;
    else if (slider.isMouseOver (true))
        colour = hoverEdge;
    g.setColour (own (juce::Slider::trackColourId, colour));
    g.fillRect (juce::Rectangle<float> (left, (float) ty, juce::jmax (0.0f, e - left), 4.0f));
    g.setColour (own (juce::Slider::thumbColourId, colour));
    g.fillRect (juce::Rectangle<float> (full ? right - 3.0f : p - 1.5f, (float) y + (float) (h - 12) / 2.0f, 3.0f, 12.0f));
}

// JUCE insets the track by this radius, which leaves room for the 1.5 px of thumb left of the
// track at the minimum.
int Theme::getSliderThumbRadius (juce::Slider&) { return 2; }

void Theme::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    g.setColour (isMouseOver || isMouseDragging ? mainText : restingEdge);
    const float fw = (float) w, fh = (float) h;
    const float t = 0.08f * juce::jmin (fw, fh);
    // Each fraction gives one diagonal from the bottom edge to the right edge. In a 20 px square
    // the longest runs from (7, 20) to (20, 7), and the strokes are 1.6 px thick.
    for (const float f : { 0.35f, 0.63f, 0.91f })
        g.drawLine (f * fw, fh, fw, f * fh, t);
}

void Theme::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX,
                                                       int titleSpaceW, const juce::Image*, bool)
{
    g.fillAll (black);
    g.setColour (hairline);
    g.fillRect (0, h - 1, w, 1);
    g.setColour (window.findColour (juce::DocumentWindow::textColourId));
    g.setFont (juce::Font (14.5f));
    // The title starts 14 px into its space and loses the same 14 px of width; the lower limit of
    // 14 keeps that width from going negative.
    g.drawFittedText (window.getName(), titleSpaceX + 14, 0, juce::jmax (14, titleSpaceW) - 14, h, juce::Justification::centredLeft, 1);
}

juce::Button* Theme::createDocumentWindowButton (int buttonType)
{
    // The window takes ownership of the button returned. Only the close button is replaced; the
    // others keep the stock design.
    if (buttonType == juce::DocumentWindow::closeButton)
        return new CaptionCloseButton();
    return juce::LookAndFeel_V4::createDocumentWindowButton (buttonType);
}

void Theme::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    g.fillAll (header.findColour (juce::TableHeaderComponent::backgroundColourId));
    g.setColour (header.findColour (juce::TableHeaderComponent::outlineColourId));
    g.fillRect (0, header.getHeight() - 1, header.getWidth(), 1);
    // Counts visible columns only, and getColumnPosition takes the same visible index, so hidden
    // columns leave no divider. Each divider is the last pixel column of its heading.
    for (int i = header.getNumColumns (true); --i >= 0;)
        g.fillRect (header.getColumnPosition (i).removeFromRight (1));
}

void Theme::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& name, int,
                                                  int w, int h, bool isMouseOver, bool isMouseDown, int)
{
    if (isMouseOver || isMouseDown)
    {
        g.setColour (hairline);
        // One pixel is left free at the right and at the bottom, so the divider and the base line
        // from drawTableHeaderBackground stay visible under the highlight.
        g.fillRect (0, 0, juce::jmax (1, w) - 1, juce::jmax (1, h) - 1);
    }
    g.setFont (juce::Font ((float) h / 2.0f, juce::Font::bold));
    g.setColour (isMouseOver || isMouseDown ? mainText : header.findColour (juce::TableHeaderComponent::textColourId));
    g.drawFittedText (name, 4, 0, juce::jmax (0, w - 8), juce::jmax (0, h), juce::Justification::centredLeft, 1);
}

void Theme::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& path, juce::Image&)
{
    g.setColour (black);
    g.fillPath (path);
    g.setColour (restingEdge);
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

int Theme::getCallOutBoxBorderSize (const juce::CallOutBox&) { return 10; }

float Theme::getCallOutBoxCornerSize (const juce::CallOutBox&) { return 8.0f; }

namespace
{
    // JUCE's caret keeps its blink timer running once placed, focused or
    // not: every text field ever edited would wake the program three times a
    // second. This one blinks only while its editor has the focus; the
    // editor places it again when the focus comes or goes.
    class FocusCaret : public juce::CaretComponent
    {
    public:
        explicit FocusCaret (juce::Component* owner) : juce::CaretComponent (owner), keyOwner (owner) {}

        void setCaretPosition (const juce::Rectangle<int>& characterArea) override
        {
            // The base version is not called, since it would start the very timer this class
            // avoids. Restarting the timer and showing the caret on each move keeps it solid for
            // 380 ms, so it does not vanish while typing.
            const bool focused = shown();
            if (focused)
                blink.startTimer (380);
            else
                blink.stopTimer();
            setVisible (focused);
            setBounds (characterArea.withWidth (2));
        }

    private:
        bool shown() const
        {
            // A caret without an owner counts as focused. An owner behind a modal component does
            // not, even if it still holds the focus, because it cannot receive keys.
            return keyOwner == nullptr
                   || (keyOwner->hasKeyboardFocus (false) && ! keyOwner->isCurrentlyBlockedByAnotherModalComponent());
        }

        struct Blink : juce::Timer
        {
            explicit Blink (FocusCaret& c) : caret (c) {}
            void timerCallback() override
            {
                const bool focused = caret.shown();
                // While focused, each tick flips the visibility. The first tick after the focus is
                // lost hides the caret and stops the timer, and only setCaretPosition starts it
                // again.
                caret.setVisible (focused && ! caret.isVisible());
                if (! focused)
                    stopTimer();
            }
            FocusCaret& caret;
        };

        // A safe pointer becomes null if the owner is deleted, so a late tick does not reach a
        // dead component.
        juce::Component::SafePointer<juce::Component> keyOwner;
        // The timer is a member of the caret it refers to, so its reference cannot outlive the
        // caret.
        Blink blink { *this };
    };
}

juce::CaretComponent* Theme::createCaretComponent (juce::Component* keyFocusOwner)
{
    // The editor that asks for the caret takes ownership of it.
    return new FocusCaret (keyFocusOwner);
}

juce::AlertWindow* Theme::createAlertWindow (const juce::String& title, const juce::String& message,
                                                            const juce::String& button1, const juce::String& button2,
                                                            const juce::String& button3, juce::MessageBoxIconType iconType,
                                                            int numButtons, juce::Component* associatedComponent)
{
    auto* alert = juce::LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType, numButtons,
                                                           associatedComponent);
    // The alert exists here but is not on screen yet, as the caller shows it later, so it must be
    // handed over before it is returned.
    if (alert != nullptr)
        DesktopWindows::adoptWhenShown (*alert, associatedComponent);
    return alert;
}

juce::Typeface::Ptr Theme::getTypefaceForFont (const juce::Font& font)
{
    // The base class resolves the family name first, including the default set in the constructor,
    // and the result then goes through the fallback step.
    return withFontFallback (juce::LookAndFeel_V4::getTypefaceForFont (font));
}
