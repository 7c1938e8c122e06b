/*
 * Shows saved pages and folders as rows under a header, with the mode choosing between the list, a
 * move menu, folder options and a name field. rebuildRows turns the mode, the open folder and the
 * copied lists into rows and sizes the panel; resized then places the field and the row view. The
 * row list passes clicks back by row index, and the panel changes mode or calls the owner. The
 * copies are not edited here, so an edit shows once setData brings new ones. A mode change must be
 * followed by rebuildRows or startNameEntry, or the old rows and size stay.
 */
#include "browser/BookmarkPanel.h"

#include "browser/SavedPages.h"

namespace
{
    const juce::Colour bookmarkBlack (0xff000000);
    const juce::Colour bookmarkHoverFill (0xff1a1a1a);
    const juce::Colour bookmarkBright (0xffe7e9ea);
    const juce::Colour bookmarkText (0xffd4d6dc);
    const juce::Colour bookmarkGrey (0xff9197a1);
    const juce::Colour bookmarkLine (0xff6e7681);

    const juce::String backMark = juce::String::charToString ((juce::juce_wchar) 0x2039);

    void drawLeft (juce::Graphics& g, const juce::String& text, float height, juce::Colour colour, juce::Rectangle<int> box)
    {
        // Callers subtract margins from the width without a check, so a narrow panel can give a
        // negative box.
        if (box.getWidth() <= 0 || box.getHeight() <= 0)
            return;
        g.setColour (colour);
        g.setFont (juce::Font (height));
        g.drawText (text, box, juce::Justification::centredLeft, true);
    }

    void drawMark (juce::Graphics& g, juce::juce_wchar mark, juce::Colour colour, juce::Rectangle<int> box)
    {
        g.setColour (colour);
        g.setFont (juce::Font (16.0f));
        g.drawText (juce::String::charToString (mark), box, juce::Justification::centred, false);
    }
}

BookmarkPanel::BookmarkPanel()
{
    // paint fills the whole area, so nothing behind the panel needs drawing.
    setOpaque (true);
    // The false keeps ownership here: the row list is a member and must not be deleted by the
    // viewport.
    viewport.setViewedComponent (&rowList, false);
    viewport.setScrollBarsShown (true, false);
    auto& bar = viewport.getVerticalScrollBar();
    bar.setColour (juce::ScrollBar::thumbColourId, bookmarkLine);
    bar.setColour (juce::ScrollBar::trackColourId, bookmarkBlack);
    bar.setColour (juce::ScrollBar::backgroundColourId, bookmarkBlack);
    // Added hidden, like the name field below; resized decides which of the two is visible.
    addChildComponent (viewport);

    nameField.setFont (juce::Font (14.5f));
    nameField.setTextToShowWhenEmpty ("Folder name", bookmarkGrey);
    nameField.setJustification (juce::Justification::centredLeft);
    nameField.setIndents (8, nameField.getTopIndent());
    nameField.onReturnKey = [this] { nameEntryEnded (true); };
    nameField.onEscapeKey = [this] { nameEntryEnded (false); };
    addChildComponent (nameField);

    // Gives the panel its first size. With no entries yet that is the empty list, 112 + 64 = 176
    // high.
    rebuildRows();
}

BookmarkPanel::~BookmarkPanel()
{
    viewport.setViewedComponent (nullptr, false);
}

juce::String BookmarkPanel::pageCountText (int count)
{
    if (count <= 0)
        return "Empty";
    return count == 1 ? juce::String ("1 page") : juce::String (count) + " pages";
}

// Replaces both copies and carries the open folder over by name. If the folder is still there, its
// spelling is taken from the new list; if it is gone, the panel falls back to the top level.
void BookmarkPanel::setData (std::vector<Entry> newEntries, juce::StringArray newFolders)
{
    entries = std::move (newEntries);
    folders = std::move (newFolders);
    if (currentFolder.isNotEmpty())
    {
        bool found = false;
        for (const auto& name : folders)
            if (MainHelpers::sameFolderName (name, currentFolder))
            {
                currentFolder = name;
                found = true;
                break;
            }
        if (! found)
        {
            currentFolder = {};
            if (mode == folderOptions)
                mode = list;
        }
    }
    // While a name is being typed the rows and the size are left alone; nameEntryEnded rebuilds
    // them from these copies afterwards.
    if (mode != nameEntry)
        rebuildRows();
}

// Builds the rows for the current mode from the copies, then fits the panel height to them. Row
// indexes and references taken before the call no longer hold after it.
void BookmarkPanel::rebuildRows()
{
    rows.clear();
    // The old index could now point at a different row; the next mouse move sets it again.
    rowList.hoverRow = -1;

    auto action = [this] (int id, const juce::String& label, const juce::String& folder = {})
    {
        Row row;
        row.kind = 2;
        row.label = label;
        row.folder = folder;
        row.action = id;
        rows.push_back (row);
    };
    auto page = [this] (const Entry& e)
    {
        Row row;
        row.label = e.title;
        row.url = e.url;
        row.folder = e.folder;
        rows.push_back (row);
    };

    if (mode == folderOptions)
    {
        action (3, "Rename");
        action (4, "Remove folder");
    }
    else if (mode == move)
    {
        // The folder the page is in now, found by page key and not by comparing the addresses as
        // text; the first match counts. It stays empty for a page in the main list or one no
        // longer saved.
        juce::String present;
        const auto key = MainHelpers::pageKey (movePageUrl);
        for (const auto& e : entries)
            if (MainHelpers::pageKey (e.url) == key)
            {
                present = e.folder;
                break;
            }
        // The place the page is already in is not offered. With folders News and Work and the page
        // in News, the rows are Main list, Work and New folder.
        if (present.trim().isNotEmpty())
            action (1, "Main list");
        for (const auto& name : folders)
            if (present.trim().isEmpty() || ! MainHelpers::sameFolderName (name, present))
                action (5, name, name);
        action (2, "New folder");
    }
    else if (mode == list && currentFolder.isNotEmpty())
    {
        for (const auto& e : entries)
            if (e.folder.trim().isNotEmpty() && MainHelpers::sameFolderName (e.folder, currentFolder))
                page (e);
    }
    else if (mode == list)
    {
        for (const auto& name : folders)
        {
            Row row;
            row.kind = 1;
            row.label = name;
            row.folder = name;
            // Counted afresh on each rebuild with the same test that fills an opened folder, so
            // the count matches the rows shown there.
            for (const auto& e : entries)
                if (e.folder.trim().isNotEmpty() && MainHelpers::sameFolderName (e.folder, name))
                    ++row.count;
            rows.push_back (row);
        }
        for (const auto& e : entries)
            if (e.folder.trim().isEmpty())
                page (e);
    }

    int height = headerHeight;
    if (mode == nameEntry)
        height = headerHeight;
    else if (mode == list && rows.empty())
        height = 112 + footerHeight;
    else
    {
        // Room for at least one row and at most seven: six rows take 276, seven take 322, and
        // eight would take 368 but are held at 322 and scroll.
        int listHeight = juce::jmax (rowHeight, rowHeight * (int) rows.size());
        if (listHeight > 320)
            listHeight = 322;
        height = headerHeight + listHeight + (mode == list ? footerHeight : 0);
    }
    // setSize does not call resized when the size stays the same, yet the row count may have
    // changed, as from eight rows to nine, and the row list must still get its new height.
    if (getWidth() == panelWidth && getHeight() == height)
        resized();
    else
        setSize (panelWidth, height);
    repaint();
    rowList.repaint();
}

void BookmarkPanel::resized()
{
    const int header = juce::jmin (headerHeight, getHeight());
    // The field lies inside the header band: 5 pixels from its top and, at full height, 30 high.
    nameField.setBounds (8, 5, juce::jmax (0, getWidth() - 16), juce::jmax (0, header - 10));
    // The field's visibility is set here and nowhere else, so a switch to or from name entry has
    // to reach resized.
    nameField.setVisible (mode == nameEntry);

    const bool showRows = mode != nameEntry && ! rows.empty();
    viewport.setVisible (showRows);
    if (! showRows)
        return;
    // The footer belongs to list mode; in the other modes the rows run down to the bottom edge.
    const int bottom = mode == list ? getHeight() - footerHeight : getHeight();
    viewport.setBounds (0, header, getWidth(), juce::jmax (0, bottom - header));
    const int contentHeight = juce::jmax (1, rowHeight * (int) rows.size());
    // The scroll bar shows when the rows are taller than the view.
    const int barWidth = contentHeight > viewport.getHeight() ? viewport.getScrollBarThickness() : 0;
    // Leaving out the bar's width matters for clicks too: the remove band is measured from the row
    // list's right edge and would otherwise lie under the scroll bar.
    rowList.setSize (juce::jmax (1, viewport.getWidth() - barWidth), contentHeight);
}

// Shrinks the panel to the header band and shows the field there. A rename starts from the name in
// optionsFolder, which must be set before; a new folder starts empty.
void BookmarkPanel::startNameEntry (bool rename)
{
    renaming = rename;
    mode = nameEntry;
    nameField.setText (rename ? optionsFolder : juce::String(), juce::dontSendNotification);
    setSize (panelWidth, headerHeight);
    // Called directly because setSize skips it when the size is unchanged, and the field must be
    // visible before it can take the focus.
    resized();
    repaint();
    if (isShowing())
        nameField.grabKeyboardFocus();
    // With the old name selected, typing replaces it at once.
    if (rename)
        nameField.selectAll();
}

// Ends name entry for both Return and Escape. The owner's callback returns the name the folder
// got, and an empty answer leaves the open folder as it was.
void BookmarkPanel::nameEntryEnded (bool accepted)
{
    if (mode != nameEntry)
        return;
    const auto text = nameField.getText();
    // The mode changes before the callbacks run, because setData rebuilds no rows during name
    // entry. The text is read first, since the field is cleared next.
    mode = list;
    nameField.clear();
    if (! accepted)
    {
        rebuildRows();
        return;
    }
    if (renaming)
    {
        const auto result = onRenameFolder != nullptr ? onRenameFolder (optionsFolder, text) : juce::String();
        // The open folder follows the rename if it is the one renamed; otherwise the view stays
        // where it is.
        if (result.isNotEmpty() && currentFolder.isNotEmpty() && MainHelpers::sameFolderName (currentFolder, optionsFolder))
            currentFolder = result;
    }
    else
    {
        const auto result = onNewFolder != nullptr ? onNewFolder (text) : juce::String();
        // A new folder is opened straight away.
        if (result.isNotEmpty())
            currentFolder = result;
    }
    if (onFolderShown != nullptr)
        onFolderShown (currentFolder);
    refreshRows();
}

void BookmarkPanel::refreshRows()
{
    if (onRefresh != nullptr)
        onRefresh();
    // Rows built from the copies, fresh or not (setData has done it when
    // the owner answered; once more is cheap).
    rebuildRows();
}

// Does nothing when the panel is not inside a call-out box. The dismissal is posted as a message,
// so the mouse handler that asked for it finishes first.
void BookmarkPanel::closeBox()
{
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

juce::String BookmarkPanel::headerText() const
{
    if (mode == folderOptions)
        return backMark + "  " + optionsFolder;
    if (mode == move)
        return backMark + "  Move into";
    if (mode == list && currentFolder.isNotEmpty())
        return backMark + "  " + currentFolder;
    // The top level's header doubles as the New folder button. In name entry the text is empty, as
    // the field takes that place.
    return mode == list ? juce::String ("New folder") : juce::String();
}

//==============================================================================
void BookmarkPanel::paint (juce::Graphics& g)
{
    g.fillAll (bookmarkBlack);
    if (mode == nameEntry)
        return;
    const int header = juce::jmin (headerHeight, getHeight());
    if (headerHover)
    {
        g.setColour (bookmarkHoverFill);
        g.fillRect (0, 0, getWidth(), header);
    }

    drawLeft (g, headerText(), 14.5f, headerHover ? bookmarkBright : bookmarkText, { 12, 0, getWidth() - 24, header });
    if (mode != list)
        return;

    // The 64 pixel footer is a 24 pixel hint above a 40 pixel button. In a panel 176 high the
    // footer starts at 112 and the button at 136.
    const int footerTop = getHeight() - footerHeight;
    if (rows.empty())
    {
        g.setColour (bookmarkGrey);
        g.setFont (juce::Font (14.5f));
        g.drawFittedText ("Star a page to save it here", { 12, header, getWidth() - 24, juce::jmax (0, footerTop - header) },
                          juce::Justification::centred, 2);
    }

    g.setColour (bookmarkLine);
    g.fillRect (12, footerTop, juce::jmax (0, getWidth() - 24), 1);
    drawLeft (g, "Right-click a page or a folder", 12.0f, bookmarkGrey, { 12, footerTop, getWidth() - 24, 24 });
    // mouseMove and mouseUp test for the same 40 pixels, so the three must change together.
    const juce::Rectangle<int> band (0, getHeight() - 40, getWidth(), 40);
    if (footerHover)
    {
        g.setColour (bookmarkHoverFill);
        g.fillRect (band);
    }
    drawLeft (g, "Report a bug", 14.5f, footerHover ? bookmarkBright : bookmarkText, { 12, band.getY() + 4, getWidth() - 24, 18 });
    drawLeft (g, reportAddress, 12.0f, bookmarkGrey, { 12, band.getY() + 22, getWidth() - 24, 14 });
}

void BookmarkPanel::mouseMove (const juce::MouseEvent& e)
{
    const bool header = e.y < headerHeight && mode != nameEntry;
    const bool footer = mode == list && e.y >= getHeight() - 40;
    // Repaints on a change of hover state, not on every mouse move.
    if (header != headerHover || footer != footerHover)
    {
        headerHover = header;
        footerHover = footer;
        repaint();
    }
}

void BookmarkPanel::mouseExit (const juce::MouseEvent&)
{
    if (headerHover || footerHover)
    {
        headerHover = footerHover = false;
        repaint();
    }
}

void BookmarkPanel::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || mode == nameEntry)
        return;
    // The header steps back one level at a time: first out of the move or options rows, then out
    // of the open folder. At the top level it starts a new folder instead. Leaving the move rows
    // keeps the open folder.
    if (e.y <= headerHeight - 1)
    {
        if (mode == move || mode == folderOptions)
        {
            mode = list;
            rebuildRows();
        }
        else if (currentFolder.isNotEmpty())
        {
            currentFolder = {};
            if (onFolderShown != nullptr)
                onFolderShown ({});
            rebuildRows();
        }
        else
        {
            startNameEntry (false);
        }
        return;
    }
    if (mode == list && e.y >= getHeight() - 40)
    {
        if (onReportBug != nullptr)
            onReportBug();
        closeBox();
    }
}

//==============================================================================
void BookmarkPanel::rowPressed (int index, const juce::MouseEvent& e)
{
    // The menus open on the press of the right button, in list mode and outside the band at the
    // right that holds the row's mark.
    if (! e.mods.isPopupMenu() || mode != list || e.x >= rowList.getWidth() - bandWidth)
        return;
    // A copy, because rebuildRows clears the rows.
    const auto row = rows[(size_t) index];
    if (row.kind == 0)
    {
        movePageUrl = row.url;
        mode = move;
    }
    else if (row.kind == 1)
    {
        optionsFolder = row.folder;
        mode = folderOptions;
    }
    else
    {
        return;
    }
    rebuildRows();
}

void BookmarkPanel::rowReleased (int index, const juce::MouseEvent& e)
{
    // The release of the right click that opened a menu arrives here over the rebuilt rows;
    // without this test it would pick one of the new actions.
    if (e.mods.isPopupMenu())
        return;
    const auto row = rows[(size_t) index];   // a copy: the callbacks rebuild the rows
    if (mode == list)
    {
        // The cross shares the row with the page itself, so its band is tested before the click
        // counts as opening. The popup stays open, and the row remains until the owner calls
        // setData.
        if (row.kind == 0 && e.x >= rowList.getWidth() - bandWidth)
        {
            if (onRemove != nullptr)
                onRemove (row.url);
        }
        else if (row.kind == 0)
        {
            if (onOpen != nullptr)
                onOpen (row.url);
            closeBox();
        }
        else if (row.kind == 1)
        {
            currentFolder = row.folder;
            if (onFolderShown != nullptr)
                onFolderShown (currentFolder);
            rebuildRows();
        }
    }
    else if (mode == move)
    {
        if (row.action == 2)
        {
            startNameEntry (false);
        }
        else if (row.action == 1 || row.action == 5)
        {
            // Back to list mode first, so that a setData call made from the callback already
            // builds list rows.
            mode = list;
            if (onMovePage != nullptr)
                onMovePage (movePageUrl, row.action == 1 ? juce::String() : row.folder);
            refreshRows();
        }
    }
    else if (mode == folderOptions)
    {
        if (row.action == 3)
        {
            startNameEntry (true);
        }
        else if (row.action == 4)
        {
            mode = list;
            // The view leaves the folder, and the owner is told so, before the removal is
            // reported. The name comes from optionsFolder, since the option rows carry no folder
            // of their own.
            if (currentFolder.isNotEmpty() && MainHelpers::sameFolderName (currentFolder, optionsFolder))
                currentFolder = {};
            if (onFolderShown != nullptr)
                onFolderShown (currentFolder);
            if (onRemoveFolder != nullptr)
                onRemoveFolder (optionsFolder);
            refreshRows();
        }
    }
}

//==============================================================================
int BookmarkPanel::RowList::rowAt (juce::Point<int> position) const
{
    // Integer division rounds toward zero, so a y of -10 would otherwise count as row 0. Below the
    // last row the answer is also -1; a y of 100 is row 2 when there are at least three.
    if (position.x < 0 || position.y < 0)
        return -1;
    const int row = position.y / rowHeight;
    return row < (int) panel.rows.size() ? row : -1;
}

void BookmarkPanel::RowList::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition());
    if (row != hoverRow)
    {
        hoverRow = row;
        repaint();
    }
}

void BookmarkPanel::RowList::mouseExit (const juce::MouseEvent&)
{
    if (hoverRow != -1)
    {
        hoverRow = -1;
        repaint();
    }
}

void BookmarkPanel::RowList::mouseDown (const juce::MouseEvent& e)
{
    if (const int row = rowAt (e.getPosition()); row >= 0)
        panel.rowPressed (row, e);
}

void BookmarkPanel::RowList::mouseUp (const juce::MouseEvent& e)
{
    // The row under the release counts, even if the press was on another one.
    if (const int row = rowAt (e.getPosition()); row >= 0)
        panel.rowReleased (row, e);
}

void BookmarkPanel::RowList::paint (juce::Graphics& g)
{
    g.fillAll (bookmarkBlack);
    const int w = juce::jmax (0, getWidth() - 24);
    const auto clip = g.getClipBounds();
    // Draws just the rows that touch the clip area. For a clip from 100 to 200 those are rows 2 to
    // 4, with tops at 92, 138 and 184; row 5 starts at 230.
    for (int i = juce::jmax (0, clip.getY() / rowHeight); i < (int) panel.rows.size() && i * rowHeight < clip.getBottom(); ++i)
    {
        const auto& row = panel.rows[(size_t) i];
        const int top = i * rowHeight;
        const bool hovered = i == hoverRow;
        if (hovered)
        {
            g.setColour (bookmarkHoverFill);
            g.fillRect (0, top, getWidth(), rowHeight);
        }
        const auto text = hovered ? bookmarkBright : bookmarkText;
        // The same right-hand strip that rowPressed and rowReleased test, so the mark is drawn
        // where its click is taken.
        const juce::Rectangle<int> band (juce::jmax (0, getWidth() - bandWidth), top, juce::jmin (bandWidth, getWidth()), rowHeight);
        if (row.kind == 2)
        {
            drawLeft (g, row.label, 14.5f, text, { 12, top, w, rowHeight });
        }
        else if (row.kind == 1)
        {
            // The text stops short of the band: at a width of 372 it ends at 324 and the band
            // starts at 340.
            drawLeft (g, row.label, 14.5f, text, { 12, top + 4, w - 36, 20 });
            drawLeft (g, pageCountText (row.count), 12.0f, bookmarkGrey, { 12, top + 24, w - 36, 18 });
            drawMark (g, 0x203a, hovered ? bookmarkBright : bookmarkGrey, band);
        }
        else
        {
            if (row.label.isNotEmpty())
            {
                drawLeft (g, row.label, 14.5f, text, { 12, top + 4, w - 28, 20 });
                drawLeft (g, row.url, 12.0f, bookmarkGrey, { 12, top + 24, w - 28, 18 });
            }
            else
            {
                // A page without a title shows its address in the title's size, over the height of
                // both lines.
                drawLeft (g, row.url, 14.5f, text, { 12, top + 4, w - 28, 38 });
            }
            drawMark (g, 0x00d7, hovered ? bookmarkBright : bookmarkLine, band);
        }
    }
}
