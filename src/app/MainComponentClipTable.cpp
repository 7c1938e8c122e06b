/*
 * Builds the clip table's header, keeps its column layout in the session settings, draws the
 * cells, and holds the table's selection and clipSelection in step. A user's selection arrives in
 * selectedRowsChanged, which rewrites clipSelection from the table. A selection made by the
 * program goes the other way through showClipSelectionInTable, with mirroringSelection set so the
 * table's callback does not write it back. Both ways lead to refreshSelectionFollowers, which
 * brings the panels to the selected clip. Column changes reach saveClipColumns through a header
 * listener and are stored only if the layout text differs.
 */
#include "app/MainComponent.h"
#include "clips/ClipTableParts.h"

#include <cmath>

// The clip table: the main component is its model. Rows are the clips in
// list order; the selection is kept by id in clipSelection and mirrored
// into the table.

void MainComponent::setupClipTable()
{
    auto header = std::make_unique<ClipHeader>();
    header->onReset = [this]
    {
        resetClipColumns();
        setStatus ("The clip list columns are back to the usual order and widths.");
    };
    clipTable.setHeader (std::move (header));
    // Fetched only after setHeader, which replaces the table's former header.
    auto& h = clipTable.getHeader();
    for (const auto& c : ClipTable::columns)
    {
        int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable;
        // A column that is not movable can be neither dragged nor hidden from the column menu.
        if (c.movable)
            flags |= juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu;
        h.addColumn (c.title, c.id, c.width, c.minimum, c.maximum, flags);
    }
    h.setStretchToFitActive (false);
    h.setPopupMenuActive (true);
    h.setColour (juce::TableHeaderComponent::backgroundColourId, juce::Colour (0xff000000));
    h.setColour (juce::TableHeaderComponent::textColourId, juce::Colour (ClipTable::textPlain));
    h.setColour (juce::TableHeaderComponent::outlineColourId, juce::Colour (ClipTable::lineColour));
    h.setColour (juce::TableHeaderComponent::highlightColourId, juce::Colour (ClipTable::lineColour));

    clipTable.setRowHeight (ClipTable::rowHeight);
    clipTable.setOutlineThickness (1);
    clipTable.setMultipleSelectionEnabled (true);
    clipTable.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff000000));
    clipTable.setColour (juce::ListBox::outlineColourId, juce::Colour (ClipTable::lineColour));

    // A stored layout the header cannot read leaves the usual columns;
    // widths outside a column's limits are brought inside them.
    if (const auto stored = SettingsStore::sessionString ("clipColumns"); stored.isNotEmpty())
        h.restoreFromString (stored);
    for (const auto& c : ClipTable::columns)
        h.setColumnWidth (c.id, h.getColumnWidth (c.id));
    // Runs after the restore, since a stored layout may hide or displace the key columns.
    ensureKeyColumns();
    lastClipColumns = h.toString();

    // The listener is added only after the layout is restored, repaired and remembered, so setting
    // up the table does not trigger a save.
    columnWatch = std::make_unique<ColumnWatch>();
    columnWatch->onChange = [this] (bool fix) { saveClipColumns (fix); };
    h.addListener (columnWatch.get());
    hintOnHover (h, ClipTable::headerHint());

    // With true, mouse events from the table's child components, such as its rows, arrive here
    // too.
    clipTable.addMouseListener (this, true);
    samplePiano.onSlicesToDrums = [this] (Clip::SharedAudio audio, double rate, juce::String name,
                                          std::vector<int> starts, int end)
    { sliceClipToPads (std::move (audio), rate, name, starts, end); };
    clipTable.updateContent();
}

//==============================================================================
bool MainComponent::ensureKeyColumns()
{
    // Keeps the number column visible in first place and the name column visible in second.
    // Returns true if it had to change something, which tells saveClipColumns that another change
    // report is on its way.
    auto& h = clipTable.getHeader();
    // A header without the key columns has nothing to repair.
    if (h.getIndexOfColumnId (ClipTable::number, false) < 0 || h.getIndexOfColumnId (ClipTable::name, false) < 0)
        return false;
    bool changed = false;
    // Visibility comes first, because the place checks below count visible columns only and would
    // get -1 for a hidden one.
    for (int id : { (int) ClipTable::number, (int) ClipTable::name })
    {
        if (! h.isColumnVisible (id))
        {
            h.setColumnVisible (id, true);
            changed = true;
        }
    }
    // The number goes first, and the name is checked afterwards: from the order name, number, this
    // one move already leaves the name in second place.
    if (h.getIndexOfColumnId (ClipTable::number, true) != 0)
    {
        h.moveColumn (ClipTable::number, 0);
        changed = true;
    }
    if (h.getIndexOfColumnId (ClipTable::name, true) != 1)
    {
        h.moveColumn (ClipTable::name, 1);
        changed = true;
    }
    return changed;
}

void MainComponent::saveClipColumns (bool fix)
{
    if (fix)
    {
        // The repair reports a change of its own, which saves.
        if (ensureKeyColumns())
            return;
        // The layout may widen Description; laying out first lets one write
        // hold the final widths.
        resized();
    }
    // Comparing with the last stored text keeps reports that leave the layout the same from
    // writing the settings again.
    const auto text = clipTable.getHeader().toString();
    if (text == lastClipColumns)
        return;
    lastClipColumns = text;
    SettingsStore::setSessionString ("clipColumns", text);
    ++clipColumnWrites;
}

void MainComponent::resetClipColumns()
{
    auto& h = clipTable.getHeader();
    // All columns are shown before any is moved, so that the places counted below match the
    // visible order.
    for (const auto& c : ClipTable::columns)
        h.setColumnVisible (c.id, true);
    int place = 0;
    for (const auto& c : ClipTable::columns)
    {
        // Each column lands right behind those already placed, so after the loop the order is that
        // of the column table.
        h.moveColumn (c.id, place++);
        h.setColumnWidth (c.id, c.width);
    }
    resized();
}

//==============================================================================
int MainComponent::getNumRows()
{
    return (int) clips.size();
}

juce::String MainComponent::clipCellText (int row, int columnId) const
{
    if (row < 0 || row >= (int) clips.size())
        return {};
    return ClipTable::cellText (clips[(size_t) row], row, columnId);
}

void MainComponent::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    auto colour = ClipTable::rowColour (row, selected);
    const bool inList = row >= 0 && row < (int) clips.size();
    // During a drag the dragged clip's row gets its own colour. Other selected rows share it only
    // when the dragged row belongs to the selection.
    if (inList && draggedClipId.isNotEmpty() && isDragAndDropActive())
    {
        if (clips[(size_t) row].id == draggedClipId)
            colour = juce::Colour (ClipTable::rowDragged);
        else if (selected)
            colour = juce::Colour (draggedRowSelected ? ClipTable::rowDragged : ClipTable::rowSelected);
    }
    g.fillAll (colour);
}

void MainComponent::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) clips.size())
        return;
    const auto& clip = clips[(size_t) row];
    // The edited cell is matched by clip id as well as column, so it stays with its clip if the
    // rows shift.
    const bool editing = editColumn >= 1 && editColumn == columnId && editClipId.isNotEmpty() && editClipId == clip.id;
    const auto plain = juce::Colour (selected ? ClipTable::textSelected : ClipTable::textPlain);

    int x = 6;
    if (columnId == ClipTable::name)
    {
        const auto flags = MainHelpers::clipFlagsText (clip);
        if (flags.isNotEmpty())
        {
            const auto font = MainHelpers::flagsFont();
            g.setColour (plain);
            g.setFont (font);
            g.drawText (flags, 6, 0, (int) std::ceil (font.getStringWidthFloat (flags)) + 2, height,
                        juce::Justification::centredLeft, false);
            x = MainHelpers::clipFlagsWidth (clip) + 6;
        }
    }
    // The flags are already drawn at this point, so they stay visible while the name is edited;
    // only the text is left out.
    if (editing)
        return;

    const auto text = ClipTable::cellText (clip, row, columnId);
    g.setColour (ClipTable::textColour (text, columnId, selected));
    g.setFont (ClipTable::cellFont());
    // A cell 100 wide with text starting at 6 leaves 90 for it. In a column narrower than the
    // flags the width would turn negative, so it stops at 0.
    g.drawText (text, x, 0, juce::jmax (width - x - 4, 0), height, juce::Justification::centredLeft, true);
}

// Starts from the title's width and grows to the widest cell, each rounded up with 16 added: text
// 130.2 wide asks for 147. The name column also makes room for the flags.
int MainComponent::getColumnAutoSizeWidth (int columnId)
{
    constexpr int widest = 600;
    int best = 0;
    for (const auto& c : ClipTable::columns)
        if (c.id == columnId)
            best = (int) std::ceil (ClipTable::titleFont().getStringWidthFloat (c.title)) + 16;
    const auto font = ClipTable::cellFont();
    // Stops as soon as the limit is reached, since wider rows could not change the result.
    for (int row = 0; row < (int) clips.size() && best < widest; ++row)
    {
        const auto& clip = clips[(size_t) row];
        int wanted = (int) std::ceil (font.getStringWidthFloat (ClipTable::cellText (clip, row, columnId))) + 16;
        if (columnId == ClipTable::name)
            wanted += MainHelpers::clipFlagsWidth (clip);
        best = juce::jmax (best, wanted);
    }
    return juce::jmin (best, widest);
}

juce::String MainComponent::getCellTooltip (int row, int columnId)
{
    if (row < 0 || row >= (int) clips.size())
        return {};
    return ClipTable::tooltip (columnId);
}

//==============================================================================
void MainComponent::mirrorClipSelection()
{
    showClipSelectionInTable();
    // A clip the program selects (an import, a take, an undo, a copy ...) is
    // the one the panels edit next, exactly as a clicked one; so is a
    // selected take once it has finished arriving.
    if (selectionFollowKey() != followedSelectionKey)
        refreshSelectionFollowers();
}

void MainComponent::showClipSelectionInTable()
{
    // The selectRow call below reports back through selectedRowsChanged, which returns at once
    // while this is set. The old value comes back when the function ends, on the early return too.
    const juce::ScopedValueSetter<bool> quiet (mirroringSelection, true);
    clipTable.updateContent();
    juce::SparseSet<int> wanted;
    int last = -1;
    for (const auto& id : clipSelection)
        if (const int row = clipIndexById (id); row >= 0)
        {
            wanted.addRange ({ row, row + 1 });
            last = row;
        }
    // Nothing to select, so the rows are only redrawn and the list does not scroll.
    if (wanted == clipTable.getSelectedRows() && clipTable.getLastRowSelected() == last)
    {
        clipTable.repaint();
        return;
    }
    // The last selected row is selected on its own, so the table knows it
    // as the last one.
    auto others = wanted;
    // If clipSelection holds rows 2, 5 and 3 in that order, 2 and 5 are set first and 3 is added
    // after them, so the table reports 3 as the last.
    if (last >= 0)
        others.removeRange ({ last, last + 1 });
    clipTable.setSelectedRows (others, juce::dontSendNotification);
    if (last >= 0)
        clipTable.selectRow (last, true, false);
    clipTable.repaint();
    // A row the program selects (a new take, an import, a copy) is shown.
    if (last >= 0 && ! keepPadView)
        revealClipRow (last);
}

juce::String MainComponent::selectionFollowKey() const
{
    const int row = selectedClipRow();
    if (row < 0)
        return {};
    const auto& clip = clips[(size_t) row];
    const bool editable = clip.hasAudio() && clip.status != "capturing";
    // A clip that cannot be edited yet gets a key with a line break added. When its capture ends
    // the key becomes the plain id, and the difference makes mirrorClipSelection refresh the
    // panels.
    return editable ? clip.id : clip.id + "\n";
}

void MainComponent::refreshSelectionFollowers()
{
    // Remembered first, so that mirrorClipSelection does not refresh again for the same clip in
    // the same state.
    followedSelectionKey = selectionFollowKey();
    drumRack.refreshEditPanel();
    refreshTuner();
    refreshClipSpectrum();
    reloadFollowingEffectPanels();
}

void MainComponent::selectedRowsChanged (int lastRowSelected)
{
    if (mirroringSelection)
        return;

    // The table's selection becomes the list's, the last selected row last.
    clipSelection.clear();
    const auto rows = clipTable.getSelectedRows();
    for (int r = 0; r < rows.getNumRanges(); ++r)
    {
        const auto range = rows.getRange (r);
        // Rows past the end of the clip list are left out.
        for (int row = range.getStart(); row < range.getEnd() && row < (int) clips.size(); ++row)
            clipSelection.add (clips[(size_t) row].id);
    }
    const bool lastValid = lastRowSelected >= 0 && lastRowSelected < (int) clips.size()
                           && clipTable.isRowSelected (lastRowSelected);
    // The ranges give the rows in ascending order, so the last selected one is moved to the end:
    // rows 1, 2 and 4 with 2 clicked last become 1, 4, 2.
    if (lastValid)
    {
        clipSelection.removeString (clips[(size_t) lastRowSelected].id);
        clipSelection.add (clips[(size_t) lastRowSelected].id);
    }
    // When the last row is no longer selected, the last id of the list takes its place. With
    // nothing selected the index is -1, for which StringArray returns an empty string.
    selectedClipId = lastValid ? clips[(size_t) lastRowSelected].id : clipSelection[clipSelection.size() - 1];

    const bool previewRuns = previewActive();
    // A preview that is about to start counts before the row already playing. Selecting the
    // previewed row again lets it run on; another row stops it unless selectionGuard is set.
    const int previewRow = previewStart.has_value() ? previewStartRow() : playingRow;
    if (! selectionGuard && previewRow >= 0 && previewRow != lastRowSelected && previewRuns)
    {
        stopPlayback();
        setStatus ("Stopped");
    }

    // Choosing a clip takes the wave view away from the pad, sampler or beat, unless the caller
    // asked to keep it.
    if (! keepPadView)
    {
        shownPad = -1;
        waveShowsSampler = false;
        waveShowsBeat = false;
    }

    refreshTransportButtons();
    refreshWave();
    refreshMasterDial();
    // Called without comparing keys, so a selection made in the table refreshes the panels even
    // when the same clip stays selected.
    refreshSelectionFollowers();

    if (! keepPadView && lastRowSelected >= 0)
        revealClipRow (lastRowSelected);
}
