// The browser bar's own widgets: address and find fields, the wordmark and
// the start panel.

#include "browser/PageControls.h"

namespace
{
    const juce::Colour hintGrey (0xff9197a1);
    const juce::Colour lightText (0xffe7e9ea);
    const juce::Colour black (0xff000000);
}

//==============================================================================
AddressField::AddressField()
{
    setName ("Address");
    setMultiLine (false, false);
    setReturnKeyStartsNewLine (false);
    setFont (juce::Font (16.5f));
    setTextToShowWhenEmpty ("Search Google or a site", hintGrey);
    setIndents (8, 0);
    setJustification (juce::Justification::centredLeft);
    setScrollbarsShown (false);
}

void AddressField::focusLost (FocusChangeType type)
{
    // The editor's own handling runs first, so the caret move below has the last word on the
    // scroll position. The callback follows when the field is settled.
    juce::TextEditor::focusLost (type);
    // Back to the start of the text: moving the caret there scrolls the
    // view, also when the caret already sat at the start.
    if (getCaretPosition() == 0)
        setCaretPosition (getTotalNumChars());
    setCaretPosition (0);
    if (afterFocusLost)
        afterFocusLost();
}

FindField::FindField()
{
    setName ("Find");
    setMultiLine (false, false);
    setReturnKeyStartsNewLine (false);
    setFont (juce::Font (14.5f));
    setJustification (juce::Justification::centredLeft);
    setIndents (8, 0);
    setScrollbarsShown (false);
    setTextToShowWhenEmpty ("Find on page", hintGrey);
}

bool FindField::keyPressed (const juce::KeyPress& key)
{
    // Tested before anything else, so pressing the find shortcut again inside the field selects
    // the old text, ready to be typed over, and goes no further.
    if (isFindKey && isFindKey (key))
    {
        selectAll();
        return true;
    }
    // Escape is used up even without a handler, so it does not reach the editor.
    if (key == juce::KeyPress::escapeKey)
    {
        if (onFindClose)
            onFindClose();
        return true;
    }
    // Compares the key code alone, since comparing the whole key press would miss Shift+Return,
    // which searches backwards.
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        // A reference, so the chosen callback is not copied; it may be empty and is tested before
        // the call.
        auto& action = key.getModifiers().isShiftDown() ? onFindPrevious : onFindNext;
        if (action)
            action();
        return true;
    }
    return juce::TextEditor::keyPressed (key);
}

//==============================================================================
Wordmark::Wordmark()
{
    setText ("Orvex", juce::dontSendNotification);
    setFont (juce::Font (15.0f, juce::Font::bold));
    setColour (textColourId, juce::Colour (restColour));
    setColour (backgroundColourId, juce::Colours::transparentBlack);
    setColour (outlineColourId, juce::Colours::transparentBlack);
    setJustificationType (juce::Justification::centredLeft);
    setBorderSize ({});
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setInterceptsMouseClicks (true, false);
}

void Wordmark::mouseEnter (const juce::MouseEvent&)
{
    // paint reads the text colour back, so changing it is all the hover effect needs; mouseExit
    // restores it.
    setColour (textColourId, juce::Colour (hoverColour));
}

void Wordmark::mouseExit (const juce::MouseEvent&)
{
    setColour (textColourId, juce::Colour (restColour));
}

void Wordmark::mouseUp (const juce::MouseEvent& e)
{
    // A Ctrl click counts as a menu click, as is usual on macOS, and does not run onClick. A press
    // that turned into a drag is left out by mouseWasClicked.
    const bool menuClick = e.mods.isRightButtonDown() || e.mods.isCtrlDown() || e.mods.isPopupMenu();
    if (onClick && e.mouseWasClicked() && ! menuClick)
        onClick();
}

void Wordmark::paint (juce::Graphics& g)
{
    g.setColour (findColour (textColourId));
    g.setFont (getFont());
    const auto text = getText();
    // A single line uses the full bounds and no ellipsis; text with line breaks is split into
    // bands below.
    if (! text.containsChar ('\n'))
    {
        g.drawText (text, getLocalBounds(), juce::Justification::centredLeft, false);
        return;
    }
    juce::StringArray lines;
    lines.addLines (text);
    const auto inner = getBorderSize().subtractedFrom (getLocalBounds());
    // Equal bands for the lines: 30 px and two lines give 15 px each. The inner jmax prevents a
    // division by zero, the outer one keeps a band at least 1 px high.
    const int band = juce::jmax (1, inner.getHeight() / juce::jmax (1, lines.size()));
    for (int i = 0; i < lines.size(); ++i)
        g.drawFittedText (lines[i], inner.getX(), inner.getY() + i * band, inner.getWidth(), band,
                          juce::Justification::centredLeft, 1);
}

//==============================================================================
namespace
{
    // Used for measuring as well as drawing, so the measured height and the painted lines come
    // from the same word wrap.
    juce::TextLayout wrapped (const juce::String& text, const juce::Font& font, juce::Colour colour, int width)
    {
        juce::AttributedString s;
        s.append (text, font, colour);
        s.setWordWrap (juce::AttributedString::byWord);
        juce::TextLayout layout;
        layout.createLayout (s, (float) width);
        return layout;
    }
}

HomePanel::Body::Body (juce::String versionText)
    : version (std::move (versionText)),
      nameFont (22.0f, juce::Font::bold),
      versionFont (16.0f, juce::Font::bold),
      lineFont (14.5f)
{
}

// The one source of block sizes for contentHeight and paint. The version and tagline heights
// depend on the width, as narrower text wraps into more lines; a width of 0 or less returns the
// blocks unfilled.
HomePanel::Body::Blocks HomePanel::Body::measure (int width) const
{
    Blocks b;
    if (width <= 0)
        return b;
    b.margin = margin (width);
    // Never below 40 px, so on a very narrow panel the text may run past the right margin instead
    // of wrapping into nothing.
    b.textWidth = juce::jmax (40, width - 2 * b.margin);
    // Heights are rounded up so that a fraction of a pixel does not cut off the last line.
    b.nameHeight = juce::roundToInt (std::ceil (nameFont.getHeight()));
    b.versionHeight = juce::roundToInt (std::ceil (wrapped (version, versionFont, lightText, b.textWidth).getHeight()));
    b.lineHeight = juce::roundToInt (std::ceil (wrapped (tagline, lineFont, hintGrey, b.textWidth).getHeight()));
    return b;
}

int HomePanel::Body::contentHeight (int width) const
{
    const auto b = measure (width);
    if (width <= 0)
        return 0;
    // Must match the steps of y in paint: name, version and tagline with 4 px between them, and a
    // margin above and below. A gap changed in one place alone would make the scroll height wrong.
    return b.margin + b.nameHeight + 4 + b.versionHeight + 4 + b.lineHeight + b.margin;
}

void HomePanel::Body::paint (juce::Graphics& g)
{
    g.fillAll (black);
    const auto b = measure (getWidth());
    if (getWidth() <= 0)
        return;
    int y = b.margin;
    g.setColour (lightText);
    g.setFont (nameFont);
    g.drawText (juce::String ("Orvex"), b.margin, y, b.textWidth, b.nameHeight, juce::Justification::centredLeft, true);
    y += b.nameHeight + 4;
    // Laid out again at the same width, font and text as in measure, so it fits the height
    // reserved there.
    wrapped (version, versionFont, lightText, b.textWidth)
        .draw (g, juce::Rectangle<float> ((float) b.margin, (float) y, (float) b.textWidth, (float) b.versionHeight));
    y += b.versionHeight + 4;
    wrapped (tagline, lineFont, hintGrey, b.textWidth)
        .draw (g, juce::Rectangle<float> ((float) b.margin, (float) y, (float) b.textWidth, (float) b.lineHeight));
}

HomePanel::HomePanel (const juce::String& versionText) : body (versionText)
{
    setOpaque (true);
    viewport.setScrollBarsShown (true, false);
    // false keeps ownership here: body is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&body, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff6e7681));
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, black);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::backgroundColourId, black);
    viewport.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff6e7681));
    addAndMakeVisible (viewport);
}

void HomePanel::resized()
{
    viewport.setBounds (getLocalBounds());
    // Measures first at full width. If the content is too tall, a scroll bar will take room, so
    // the width shrinks by its thickness and the text is measured again, since it may now wrap
    // into more lines.
    int width = getWidth();
    int content = body.contentHeight (width);
    if (content > getHeight())
    {
        width = juce::jmax (0, width - viewport.getScrollBarThickness());
        content = body.contentHeight (width);
    }
    // At least as tall as the panel, so the body's black fill covers the whole view when the text
    // is short.
    body.setSize (width, juce::jmax (getHeight(), content));
}

void HomePanel::paint (juce::Graphics& g)
{
    // The panel is declared opaque, so it has to fill its whole area itself.
    g.fillAll (black);
}
