/*
 * Shows a clip's metadata as lines of a label and a value in a scrolling list, to edit or only to
 * read, in a window placed over its owner. Text is flattened to one line on the way in and again
 * when collectLines and hasHalfLine read it back. A change of text, size or row count ends in
 * layoutRows, which asks the lines for their heights, stacks them and sizes the list. The window
 * owns the panel and sets its onClose; closing is posted to the message loop, so the callback runs
 * after the event that asked for it.
 */
#include "export/MetadataPanel.h"
#include "base/SettingsStore.h"

#include <cmath>

namespace
{
    constexpr juce::uint32 metaBright = 0xffe7e9ea, metaDim = 0xff9197a1, metaMuted = 0xff6e7681;

    // Line breaks as spaces, trimmed.
    juce::String metaFlat (const juce::String& text)
    {
        // Each CR or LF becomes one space, so "a\r\nb" turns into "a", two spaces, "b". Text of
        // only breaks and spaces comes out empty, which callers use as their test for a missing
        // name or value.
        return text.replaceCharacters ("\r\n", "  ").trim();
    }

    // The height a TextLayout of the text in the font gives at a width,
    // built in full.
    float metaLayoutHeight (const juce::String& text, const juce::Font& font, int width)
    {
        juce::AttributedString s;
        s.append (text, font);
        juce::TextLayout layout;
        layout.createLayout (s, (float) width);
        return layout.getHeight();
    }
}

int MetadataPanel::textHeight (const juce::String& textToMeasure, int width)
{
    // The same line breaks and float sums as a TextLayout of one font (runs
    // of spaces or of other characters; a line break is a run of its own and
    // ends its line; a run that is not a space and would cross the width
    // starts a line), without building the glyphs.
    const juce::Font font (13.5f);
    const auto text = textToMeasure.isEmpty() ? juce::String (" ") : textToMeasure;
    struct Token { float width; bool isWhitespace, isNewLine; };
    std::vector<Token> tokens;
    {
        // Sorts characters into 0 for a line break, 2 for other whitespace and 1 for the rest. A
        // run ends where the kind changes.
        const auto kind = [] (juce::juce_wchar c) { return c == '\r' || c == '\n' ? 0 : juce::CharacterFunctions::isWhitespace (c) ? 2 : 1; };
        auto p = text.getCharPointer();
        auto start = p;
        int lastKind = 0;
        const auto add = [&] (juce::String::CharPointerType end, bool whitespace)
        {
            const juce::String t (start, end);
            tokens.push_back ({ font.getStringWidthFloat (t), whitespace, t.containsAnyOf ("\r\n") });
        };
        for (;;)
        {
            auto here = p;
            const auto c = p.getAndAdvance();
            if (c == 0)
            {
                // A line break that ends the text is added as non-whitespace, unlike one in the
                // middle, so the width test below applies to it too.
                if (here != start)
                    add (here, lastKind == 2);
                break;
            }
            const int k = kind (c);
            // Breaks are split even from each other, so "\n\n" gives two tokens and keeps its
            // blank line, while the step over '\n' below keeps "\r\n" as one.
            if (k == 0 || k != lastKind)
            {
                if (here != start)
                    add (here, lastKind == 2 || lastKind == 0);
                start = here;
                if (c == '\r' && *p == '\n')
                    ++p;
            }
            lastKind = k;
        }
    }

    // A line whose first run has no width would not count in the layout's
    // bounds: that rare text is measured by a layout.
    const float lineHeight = font.getHeight(), ascent = font.getAscent(), descent = font.getDescent();
    juce::Rectangle<float> bounds;
    bool first = true, lineStart = true;
    float x = 0, y = 0;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        const auto& t = tokens[i];
        if (lineStart)
        {
            // An example is the second break of "a\n\nb" when the font gives a break no width: it
            // starts a line, so the whole text goes to the slower layout.
            if (t.width <= 0)
                return (int) std::ceil (metaLayoutHeight (text, font, width));
            const float origin = y + ascent;
            const auto range = juce::Range<float> (origin - ascent, origin + descent);
            // The width of 1 is a placeholder, as only the height is used. It must be above zero
            // because getUnion ignores empty rectangles.
            const juce::Rectangle<float> line (0.0f, range.getStart(), 1.0f, range.getLength());
            bounds = first ? line : bounds.getUnion (line);
            first = lineStart = false;
        }
        x += t.width;
        // The last token opens no new line, so a closing line break adds no height by itself.
        if (i + 1 == tokens.size())
            break;
        const auto& next = tokens[i + 1];
        // Whitespace may hang past the width without wrapping. At width 100 with x at 80, a 30
        // wide word moves to the next line but 30 of spaces stay. A word wider than the whole
        // width still gets one line, since the test looks only at the token after it.
        if (t.isNewLine || (! next.isWhitespace && x + next.width > (float) width))
        {
            x = 0;
            y += lineHeight;
            lineStart = true;
        }
    }
    return (int) std::ceil (bounds.getHeight());
}

namespace
{
}

//==============================================================================
MetadataPanel::Mark::Mark (const juce::String& name, bool plusToUse) : juce::Button (name), plus (plusToUse)
{
    // Clicking a mark leaves the keyboard focus where it is, for instance in the field being
    // edited.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void MetadataPanel::Mark::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    g.setColour (! isEnabled() ? juce::Colour (metaMuted)
                               : (highlighted || down) ? juce::Colours::white : juce::Colour (metaBright));
    // In a 22 by 22 mark this leaves a 10 by 10 box for the strokes.
    const auto box = getLocalBounds().toFloat().reduced (6.0f);
    if (plus)
    {
        g.drawLine (box.getCentreX(), box.getY(), box.getCentreX(), box.getBottom(), 1.4f);
        g.drawLine (box.getX(), box.getCentreY(), box.getRight(), box.getCentreY(), 1.4f);
    }
    else
    {
        g.drawLine (box.getX(), box.getY(), box.getRight(), box.getBottom(), 1.4f);
        g.drawLine (box.getX(), box.getBottom(), box.getRight(), box.getY(), 1.4f);
    }
}

//==============================================================================
MetadataPanel::Row::Row (MetadataPanel& panelToUse, const juce::String& name, const juce::String& value)
    : panel (panelToUse)
{
    prepare (nameField, name, maxName);
    prepare (valueField, {}, maxValue);
    // Has to follow prepare, which sets every field to a single line without scrollbars. Long
    // values wrap here, but Return adds no line break.
    valueField.setMultiLine (true, true);
    valueField.setReturnKeyStartsNewLine (false);
    valueField.setScrollbarsShown (true);
    pendingValue = metaFlat (value);
    valuePending = pendingValue.isNotEmpty();
    // Typing can change the row's height, so all rows are stacked again. The layingOut test keeps
    // a change made during a layout from starting another one inside it.
    valueField.onTextChange = [this]
    {
        if (! panel.layingOut)
            panel.layoutRows (false);
    };
    addAndMakeVisible (nameField);
    addAndMakeVisible (valueField);
    addAndMakeVisible (removeMark);
    juce::WeakReference<MetadataPanel> safe (&panel);
    removeMark.onClick = [this, safe]
    {
        // Removing the row destroys this button while its click is still being handled, so the
        // removal is posted. The weak reference covers a panel deleted in the meantime, and
        // removeRow only compares the row pointer with the rows it holds, without reading through
        // it.
        juce::MessageManager::callAsync ([safe, row = this]
        {
            if (auto* p = safe.get())
                p->removeRow (row);
        });
    };
}

void MetadataPanel::Row::prepare (juce::TextEditor& field, const juce::String& text, int maxLength)
{
    field.setFont (juce::Font (13.5f));
    field.setIndents (6, 4);
    field.setMultiLine (false, false);
    field.setReturnKeyStartsNewLine (false);
    field.setScrollbarsShown (false);
    field.setInputRestrictions (maxLength);
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff000000));
    field.setColour (juce::TextEditor::textColourId, juce::Colour (metaBright));
    field.setColour (juce::CaretComponent::caretColourId, juce::Colour (metaBright));
    field.setColour (juce::TextEditor::outlineColourId, juce::Colour (metaMuted));
    field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (metaDim));
    field.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff2e3438));
    // No notification, so filling a field does not count as an edit.
    field.setText (metaFlat (text), juce::dontSendNotification);
    // A focused editor takes Escape before the window's keyPressed can see it, so it is passed on
    // here. onClose is looked up at the key press because the window sets it after the rows are
    // built.
    field.onEscapeKey = [this]
    {
        if (panel.onClose)
            panel.onClose();
    };
}

// The clamps keep widths from going negative in a narrow row. At width 484 the name takes 0 to
// 110, the value 118 to 454 and the mark starts at 462; at width 100 the value field gets no width
// and its text stays pending.
void MetadataPanel::Row::resized()
{
    const int w = getWidth(), h = getHeight();
    const int nameWidth = juce::jmin (110, w);
    nameField.setBounds (0, 0, nameWidth, juce::jmin (30, h));
    const int markX = juce::jmax (nameWidth, w - 22);
    removeMark.setBounds (markX, 4, 22, 22);
    const int valueX = juce::jmin (nameWidth + 8, markX);
    const int valueRight = juce::jmax (valueX, markX - 8);
    valueField.setBounds (valueX, 0, valueRight - valueX, h);
    // Happens once per row. Until then valueText answers from pendingValue, so measuring and
    // collecting work before the first layout.
    if (valuePending && valueField.getWidth() > 0)
    {
        valuePending = false;
        valueField.setText (pendingValue, juce::dontSendNotification);
        pendingValue = {};
    }
}

juce::String MetadataPanel::Row::valueText() const
{
    return valuePending ? pendingValue : valueField.getText();
}

int MetadataPanel::Row::heightFor (int width) const
{
    // Typing and pasting stop at 2000 characters; a longer text set from
    // elsewhere is measured at that length.
    const auto text = valueText().substring (0, maxValue);
    // layoutRows runs at each edit and asks every row, so only a row whose text or width changed
    // is measured again. The starting width of -1 makes the first call measure even an empty text.
    if (width != measuredWidth || text != measuredText)
    {
        // The text width is 16 less than the field resized gives, 320 against 336 at width 484.
        // Change both methods together.
        const int t = textHeight (text, width < 185 ? 20 : width - 164);
        // The text height plus 12, held between 30 and 640: 18 gives 30, 627 gives 639, and from
        // 628 on the row stays at 640 and the field scrolls.
        measuredHeight = t < 18 ? 30 : t < 628 ? t + 12 : 640;
        measuredWidth = width;
        measuredText = text;
    }
    return measuredHeight;
}

//==============================================================================
MetadataPanel::ViewLine::ViewLine (const juce::String& labelToUse, const juce::String& valueToUse)
    : label (labelToUse), value (valueToUse)
{
    setInterceptsMouseClicks (false, false);
}

void MetadataPanel::ViewLine::paint (juce::Graphics& g)
{
    g.setFont (juce::Font (13.5f));
    g.setColour (juce::Colour (metaDim));
    g.drawFittedText (label, 0, 0, 110, juce::jmin (22, getHeight()), juce::Justification::centredLeft, 1);
    juce::AttributedString s;
    s.append (value, juce::Font (13.5f), juce::Colour (metaBright));
    juce::TextLayout layout;
    // Must stay the same width as in heightFor, or the text would wrap differently from the height
    // reserved for it.
    const int width = getWidth() < 139 ? 20 : getWidth() - 118;
    layout.createLayout (s, (float) width);
    layout.draw (g, { 118.0f, 0.0f, (float) width, (float) getHeight() });
}

int MetadataPanel::ViewLine::heightFor (int width) const
{
    const int t = textHeight (value, width < 139 ? 20 : width - 118);
    // The text height plus 8, held between 22 and 640: 14 gives 22 and 631 gives 639.
    return t < 14 ? 22 : t < 632 ? t + 8 : 640;
}

//==============================================================================
MetadataPanel::MetadataPanel (juce::String id, const juce::String& clipName, const std::vector<FileTag>& lines,
                              bool canEdit)
    : clipId (std::move (id)), editable (canEdit)
{
    for (auto* label : { &title, &hint })
    {
        label->setJustificationType (juce::Justification::centredLeft);
        label->setMinimumHorizontalScale (1.0f);
        label->setInterceptsMouseClicks (false, false);
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (*label);
    }
    title.setText (clipName, juce::dontSendNotification);
    title.setFont (juce::Font (14.5f));
    title.setColour (juce::Label::textColourId, juce::Colour (metaBright));
    hint.setFont (juce::Font (12.5f));
    hint.setColour (juce::Label::textColourId, juce::Colour (metaDim));

    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (metaMuted));
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, juce::Colour (0xff000000));
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::backgroundColourId, juce::Colour (0xff000000));
    // The list is a member of the panel, so the viewport is told not to delete it.
    viewport.setViewedComponent (&list, false);
    addAndMakeVisible (viewport);

    addMark.onClick = [this] { addRow ({}, {}, true); };
    // Added hidden; only the editable branch shows it.
    list.addChildComponent (addMark);
    if (editable)
    {
        hint.setText ("Edits here are kept, including Type, BPM, Key, Rate, and Bit.", juce::dontSendNotification);
        for (const auto& line : lines)
            addRow (line.label, line.value, false);
        // An editable panel without lines opens with one blank row to type in.
        if (lines.empty())
            addRow ({}, {}, false);
        addMark.setVisible (true);
    }
    else
    {
        for (const auto& line : lines)
        {
            const auto label = metaFlat (line.label).substring (0, maxName);
            const auto value = metaFlat (line.value).substring (0, maxValue);
            // Read-only lines need both parts, by the same cleaning and cuts as collectLines, but
            // have no limit of 40.
            if (label.isEmpty() || value.isEmpty())
                continue;
            viewLines.push_back (std::make_unique<ViewLine> (label, value));
            list.addAndMakeVisible (*viewLines.back());
        }
        hint.setText (viewLines.empty() ? "No metadata on this sample." : "Reading only.", juce::dontSendNotification);
    }
    // Cleared before setSize, whose resized call then lays out all the rows at once; until here
    // addRow skipped the layout.
    building = false;
    setSize (520, 420);
}

MetadataPanel::~MetadataPanel() = default;

void MetadataPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void MetadataPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    title.setBounds (16, 16, w - 32, juce::jmax (0, juce::jmin (22, h - 32)));
    hint.setBounds (16, title.getBottom() + 2, w - 32, 18);
    const int top = hint.getBottom() + 10;
    // The viewport runs to the panel's right edge, which puts the scrollbar there. At 520 by 420
    // it starts at y 68 and measures 504 by 336.
    viewport.setBounds (16, top, juce::jmax (0, w - 16), juce::jmax (0, h - 16 - top));
    layoutRows (false);
}

void MetadataPanel::addRow (const juce::String& name, const juce::String& value, bool focus)
{
    // A full panel ignores the call, so of a longer list given to the constructor the first 40
    // lines get rows.
    if ((int) rows.size() >= maxRows)
        return;
    rows.push_back (std::make_unique<Row> (*this, name, value));
    list.addAndMakeVisible (*rows.back());
    addMark.setEnabled ((int) rows.size() < maxRows);
    if (building)
        return;
    layoutRows (focus);
    // Comes after the layout, so the field has its place and the list is already scrolled to it.
    if (focus)
        rows.back()->nameField.grabKeyboardFocus();
}

void MetadataPanel::removeRow (Row* row)
{
    for (auto it = rows.begin(); it != rows.end(); ++it)
    {
        if (it->get() != row)
            continue;
        // Erasing deletes the Row, which takes itself out of the list component. It also
        // invalidates the iterator, hence the return right after the layout.
        rows.erase (it);
        addMark.setEnabled ((int) rows.size() < maxRows);
        layoutRows (false);
        return;
    }
}

void MetadataPanel::layoutRows (bool scrollToAdd)
{
    // The scrollbar's width is taken off whether or not the bar shows, so its appearance does not
    // rewrap the text and change the heights again. A 504 wide viewport gives 496, and rows of
    // 484.
    const int contentWidth = juce::jmax (292, viewport.getWidth() - viewport.getScrollBarThickness());
    const int width = contentWidth - 12;
    // Restores the flag on both ways out, including the early return of the editable branch.
    const juce::ScopedValueSetter<bool> running (layingOut, true);
    int y = 0;
    if (editable)
    {
        int lastTop = 0, lastHeight = 0;
        for (auto& row : rows)
        {
            lastTop = y;
            // Measured before setBounds, whose resized call may only then move the pending value
            // into its field.
            lastHeight = row->heightFor (width);
            row->setBounds (6, y, width, lastHeight);
            y += lastHeight + 6;
        }
        addMark.setBounds (contentWidth - 34, y, 22, 22);
        list.setSize (contentWidth, y + 28);
        // Follows setSize because the viewport limits the position to the list's size. With ten
        // rows of 30 the last starts at 360 and asks for 356, but a 424 high list in a 336 high
        // view stops at 88. If the last row and the mark do not fit together, the mark's end is
        // shown instead.
        if (scrollToAdd && ! rows.empty())
        {
            const int viewHeight = viewport.getViewHeight();
            if (viewHeight < lastHeight + 28)
                viewport.setViewPosition (0, juce::jmax (0, addMark.getBottom() + 4 - viewHeight));
            else
                viewport.setViewPosition (0, lastTop < 5 ? 0 : lastTop - 4);
        }
        return;
    }
    for (auto& line : viewLines)
    {
        const int height = line->heightFor (width);
        line->setBounds (6, y, width, height);
        y += height + 6;
    }
    addMark.setBounds ({});
    list.setSize (contentWidth, juce::jmax (1, y));
}

FileTagList MetadataPanel::collectLines() const
{
    FileTagList lines;
    for (const auto& row : rows)
    {
        const auto name = metaFlat (row->nameField.getText()).substring (0, maxName);
        // Uses valueText, as the field of a row that has had no width is still empty.
        const auto value = metaFlat (row->valueText()).substring (0, maxValue);
        if (name.isEmpty() || value.isEmpty())
            continue;
        lines.push_back ({ name, value });
        if ((int) lines.size() >= maxRows)
            break;
    }
    return lines;
}

bool MetadataPanel::hasHalfLine() const
{
    for (const auto& row : rows)
    {
        const auto name = metaFlat (row->nameField.getText()).substring (0, maxName);
        const auto value = metaFlat (row->valueText()).substring (0, maxValue);
        // A row with both parts blank is not half a line. A name without a value counts unless it
        // is "Description" in any case; collectLines leaves that line out all the same.
        if ((name.isEmpty() && value.isNotEmpty())
            || (name.isNotEmpty() && value.isEmpty() && ! name.equalsIgnoreCase ("Description")))
            return true;
    }
    return false;
}

//==============================================================================
MetadataWindow::MetadataWindow (juce::Component& ownerToUse, MetadataPanel* panelToUse, juce::LookAndFeel* look,
                                std::function<void()> close)
    : juce::DocumentWindow ("Metadata", juce::Colour (0xff000000), juce::DocumentWindow::closeButton, true),
      owner (ownerToUse), onClose (std::move (close)), panel (panelToUse)
{
    setLookAndFeel (look);
    setUsingNativeTitleBar (false);
    setTitleBarHeight (32);
    setColour (juce::DocumentWindow::textColourId, juce::Colour (metaBright));
    setResizable (true, true);
    // From here Escape in a field takes the same path as the close button.
    panel->onClose = [this] { closeButtonPressed(); };
    // The window takes ownership and deletes the panel with itself, and sizes itself around the
    // panel, which gives the fallback size read below.
    setContentOwned (panel, true);
    setResizeLimits (440, 300, 2400, 1600);
    // A stored size that is not a finite number leaves the panel's size.
    const auto session = SettingsStore::loadSession();
    const auto stored = [&session] (const char* key, int fallback, int lo, int hi)
    {
        const auto v = session.getProperty (key, {});
        // A missing key or a stored string fails the type test and gives the fallback too.
        if (! (v.isInt() || v.isInt64() || v.isDouble()) || ! std::isfinite ((double) v))
            return fallback;
        // Limited as a double before the cast, so a stored 1e12 becomes 2400 instead of
        // overflowing an int.
        return (int) juce::jlimit ((double) lo, (double) hi, (double) v);
    };
    const int w = stored ("metadataWidth", getWidth(), 440, 2400);
    const int h = stored ("metadataHeight", getHeight(), 300, 1600);
    centreAroundComponent (&owner, w, h);
}

MetadataWindow::~MetadataWindow()
{
    // Lets go of the look and feel, which the window does not own, before the component is torn
    // down.
    setLookAndFeel (nullptr);
}

bool MetadataWindow::keyPressed (const juce::KeyPress& key)
{
    // Reached when no text field has taken the key first.
    if (key == juce::KeyPress::escapeKey)
    {
        closeButtonPressed();
        return true;
    }
    return juce::DocumentWindow::keyPressed (key);
}

void MetadataWindow::closeButtonPressed()
{
    juce::Component::SafePointer<juce::Component> safe (&owner);
    // The posted call holds a copy of onClose and no pointer to the window, so it can run after
    // the window is gone or delete it. Two requests in quick succession post two calls, so the
    // callback has to cope with a second one.
    juce::MessageManager::callAsync ([safe, close = onClose]
    {
        if (safe.getComponent() != nullptr && close)
            close();
    });
}
