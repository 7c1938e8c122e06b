/*
 * Starts a clip drag once a pressed table row has been pulled far enough, follows it with this
 * component acting as both drag source and drop target, and reorders the clip list where it lands.
 * A drag carries the clip's id as text, so the drop finds its clip by id and not by a row number
 * that may have changed. draggedClipId, draggedRowSelected and insertionRow hold the state of the
 * running drag; itemDropped and dragOperationEnded both clear them. Dropped files are sorted into
 * sounds, videos and refusals and handed over in one import call. Slicing cuts all its pieces
 * before the drum rack is touched.
 */
#include "app/MainComponent.h"
#include "clips/ClipList.h"
#include "clips/ClipListOps.h"
#include "clips/ClipTableParts.h"
#include "audio/AudioFileHelpers.h"

#include <cmath>
#include <set>

// Row drags out of the clip table and back into it, files and folders
// dropped on the window, and the Sampler's slices put on the drum pads.

namespace
{
    // Marks a drag description as a clip row; the clip id follows it. Drags with other
    // descriptions are turned away by isInterestedInDragSource and again in itemDropped.
    const juce::String clipPrefix ("clip:");
}

//==============================================================================
void MainComponent::mouseDrag (const juce::MouseEvent& e)
{
    const bool dragging = isDragAndDropActive();
    // The flag can outlive its drag if no mouse-up came through here. Without this reset the test
    // below would refuse to start another drag.
    if (rowDragStarted && ! dragging)
        rowDragStarted = false;
    if (! dragging && draggedClipId.isNotEmpty())
    {
        draggedClipId = {};
        draggedRowSelected = false;
        insertionRow = -1;
        clipTable.repaint();
    }
    // The event may come from the table itself or from something nested in it, such as a row.
    // Presses elsewhere must not start a row drag.
    const bool fromTable = e.eventComponent == &clipTable || clipTable.isParentOf (e.eventComponent);
    if (rowDragStarted || dragging || ! e.mods.isLeftButtonDown() || ! fromTable)
        return;

    // The row taken is the one that was pressed, not the one the pointer
    // has moved onto since. The press point is read through the component
    // that was pressed, which scrolls with its row.
    const auto at = e.getEventRelativeTo (&clipTable).getMouseDownPosition();
    // Less than 8 pixels of travel still counts as a click, and a press on the header picks up no
    // row.
    if (e.getDistanceFromDragStart() < 8 || at.y < clipTable.getHeader().getBottom())
        return;
    const int row = clipTable.getRowContainingPosition (at.x, at.y);
    // The table answers -1 where there is no row. A clip without audio cannot be dragged.
    if (row < 0 || row >= (int) clips.size() || ! clips[(size_t) row].hasAudio())
        return;

    // Keeps later moves of the same press from starting a second drag.
    rowDragStarted = true;
    // Has to be set before startDragging, because rowDragImage looks up the clip's name by this
    // id.
    draggedClipId = clips[(size_t) row].id;
    draggedRowSelected = clipTable.isRowSelected (row);
    startDragging (clipPrefix + draggedClipId, &clipTable, juce::ScaledImage (rowDragImage(), 1.0), true);
    clipTable.repaint();
}

void MainComponent::mouseUp (const juce::MouseEvent&)
{
    // Lets the next press start a drag. insertionRow is left alone here; the drop and drag-end
    // handlers clear it.
    rowDragStarted = false;
    if (draggedClipId.isEmpty())
        return;
    draggedClipId = {};
    draggedRowSelected = false;
    clipTable.repaint();
}

juce::Image MainComponent::rowDragImage() const
{
    const int selected = clipTable.getNumSelectedRows();
    if (selected >= 2)
        return ClipTable::dragImage (juce::String (selected) + " samples");
    // A clip that has left the list gives -1, and the image then gets an empty label.
    const int row = clipIndexById (draggedClipId);
    return ClipTable::dragImage (row >= 0 ? clips[(size_t) row].name : juce::String());
}

void MainComponent::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&)
{
    // A timer drives the scrolling of the work area, so it goes on while the pointer rests near an
    // edge and no move events arrive. At 60 ms that is about 16 steps a second.
    dragScroll.onTick = [this] { autoScrollDuringDrag(); };
    dragScroll.startTimer (60);
}

void MainComponent::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&)
{
    dragScroll.stopTimer();
    // mouseUp and itemDropped may have cleared these already, so a repaint is asked for only when
    // something was still marked.
    const bool shown = draggedClipId.isNotEmpty() || insertionRow != -1;
    draggedClipId = {};
    draggedRowSelected = false;
    insertionRow = -1;
    if (shown)
    {
        repaint();
        clipTable.repaint();
    }
}

//==============================================================================
bool MainComponent::isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details)
{
    return details.description.toString().startsWith (clipPrefix);
}

void MainComponent::itemDragEnter (const juce::DragAndDropTarget::SourceDetails& details)
{
    // Entering counts as a move, so the insertion bar appears before the pointer moves again.
    itemDragMove (details);
}

void MainComponent::itemDragMove (const juce::DragAndDropTarget::SourceDetails& details)
{
    bool scrolled = false;
    const auto at = clipTable.getLocalPoint (this, details.localPosition);
    const int headerBottom = clipTable.getHeader().getBottom();
    if (clipTable.getLocalBounds().contains (at) && at.y >= headerBottom)
    {
        auto& list = *clipTable.getViewport();
        const auto before = list.getViewPosition();
        // Within 20 pixels of the top or bottom of the list, each move scrolls it by 12 pixels.
        if (at.y < headerBottom + 20)
            list.setViewPosition (before.x, juce::jmax (0, before.y - 12));
        else if (at.y > clipTable.getHeight() - 20)
            list.setViewPosition (before.x, before.y + 12);
        // The position is read back because the viewport limits it: at the end of the list nothing
        // has moved and no repaint is due.
        scrolled = list.getViewPosition() != before;
    }
    // Worked out after the scroll, since scrolling changes which row lies under the pointer.
    const int row = dropInsertRow (details.localPosition);
    if (row != insertionRow || scrolled)
    {
        insertionRow = row;
        repaint();
        clipTable.repaint();
    }
}

void MainComponent::itemDragExit (const juce::DragAndDropTarget::SourceDetails&)
{
    if (insertionRow == -1)
        return;
    // Only the bar goes. The drag is still running, so draggedClipId stays as it is for a return
    // to the table.
    insertionRow = -1;
    repaint();
    clipTable.repaint();
}

int MainComponent::dropInsertRow (juce::Point<int> point) const
{
    // The result is the gap where dropped rows would go, or -1 over the header and outside the
    // table. The height passed on is counted from below the header, with the scroll offset beside
    // it: a point at 90 under a header ending at 30 is passed as 60.
    const auto at = clipTable.getLocalPoint (this, point);
    const int headerBottom = clipTable.getHeader().getBottom();
    if (! clipTable.getLocalBounds().contains (at) || at.y < headerBottom)
        return -1;
    auto* list = clipTable.getViewport();
    return ClipTable::insertionRowAt (list != nullptr ? list->getViewPositionY() : 0, at.y - headerBottom,
                                      clipTable.getRowHeight(), (int) clips.size());
}

void MainComponent::itemDropped (const juce::DragAndDropTarget::SourceDetails& details)
{
    // Taken afresh from the release point and not from insertionRow. A result of -1 still clears
    // the marks below, but moves nothing.
    const int target = dropInsertRow (details.localPosition);
    insertionRow = -1;
    draggedClipId = {};
    draggedRowSelected = false;
    repaint();
    clipTable.repaint();
    const auto description = details.description.toString();
    if (target < 0 || ! description.startsWith (clipPrefix))
        return;

    const auto id = description.fromFirstOccurrenceOf (clipPrefix, false, false);
    const auto selected = selectedClipIds();
    // Dragging a selected row moves the whole selection; a row outside the selection moves alone.
    moveClipsTo (selected.contains (id) ? selected : juce::StringArray (id), target);
}

void MainComponent::moveClipsTo (const juce::StringArray& ids, int row)
{
    const int count = (int) clips.size();
    // row names a gap, not a clip: 0 is before the first clip and count is after the last, so
    // count itself is valid.
    if (ids.isEmpty() || count == 0 || row < 0 || row > count)
        return;
    // playingRow is an index and goes stale when the clips move, so the id is kept to find the row
    // again afterwards.
    const auto playingId = playingRow >= 0 && playingRow < count ? clips[(size_t) playingRow].id : juce::String();

    const std::set<juce::String> wanted (ids.begin(), ids.end());
    // One flag for each row in its present order. The order of ids therefore has no say in how the
    // clips are arranged.
    std::vector<bool> moving ((size_t) count);
    for (int r = 0; r < count; ++r)
        moving[(size_t) r] = wanted.count (clips[(size_t) r].id) > 0;
    const auto order = ClipTable::movedOrder (moving, row);
    if (order.empty())
        return;

    // The clips move; their samples stay shared where they are.
    std::vector<Clip> reordered;
    reordered.reserve ((size_t) count);
    // Each entry is the old index of the clip that comes next: an order of 1, 2, 0 puts the first
    // clip last. A row must appear only once, as its clip is moved out when it is reached.
    for (int from : order)
        reordered.push_back (std::move (clips[(size_t) from]));
    clips.swap (reordered);
    playingRow = playingId.isNotEmpty() ? clipIndexById (playingId) : -1;
    saveClipList();

    {
        const juce::ScopedValueSetter<bool> guard (selectionGuard, true);
        clipSelection.clear();
        for (const auto& id : ids)
            if (clipIndexById (id) >= 0)
                clipSelection.addIfNotAlreadyThere (id);
        // The last moved clip becomes the main selected one. Had no id been found, index -1 would
        // give an empty string.
        selectedClipId = clipSelection[clipSelection.size() - 1];
        refreshClipViews();
        selectedRowsChanged (clipTable.getLastRowSelected());
        revealClipRow (clipIndexById (ids[0]));
    }
    setStatus (ids.size() == 1 ? juce::String ("Moved the sample.") : "Moved " + juce::String (ids.size()) + " samples.");
}

void MainComponent::autoScrollDuringDrag()
{
    // Stops the timer from its own tick if the drag is over and nothing else has stopped it.
    if (! isDragAndDropActive())
    {
        dragScroll.stopTimer();
        return;
    }
    const auto at = workViewport.getMouseXYRelative();
    const int h = workViewport.getHeight();
    if (at.x < 0 || at.x > workViewport.getWidth() || h <= 0)
        return;
    const auto before = workViewport.getViewPosition();
    int y = before.y;
    // The bands reach 59 pixels to either side of each edge, and the step grows as the pointer
    // goes further out. At 30 below the top it is (60 - 30) / 3 = 10 pixels; at 59 the division
    // gives 0 and the minimum of 2 applies. The lower band mirrors this: in a view 400 high, 370
    // also gives 10. Where the bands overlap in a low view, the upper one wins.
    if (at.y >= -59 && at.y <= 59)
        y -= juce::jmax (2, (60 - at.y) / 3);
    else if (at.y > h - 60 && at.y < h + 60)
        y += juce::jmax (2, (at.y - h + 60) / 3);
    else
        return;
    workViewport.setViewPosition (before.x, juce::jmax (0, y));
    if (workViewport.getViewPosition() != before)
        syncWorkVerticalBar();
}

//==============================================================================
bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One usable path is enough to accept the drag, and a folder counts without a look inside.
    // filesDropped does the finer sorting.
    for (const auto& path : files)
    {
        // juce::File expects an absolute path, so other text is skipped before one is built.
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File file (path);
        if (file.isDirectory() || ClipTable::hasSoundExtension (file) || isVideoFile (file))
            return true;
    }
    return false;
}

void MainComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    if (filesOver)
        return;
    filesOver = true;
    repaint();
}

void MainComponent::fileDragExit (const juce::StringArray&)
{
    if (! filesOver)
        return;
    filesOver = false;
    repaint();
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    filesOver = false;
    repaint();

    juce::Array<juce::File> videos, sounds;
    juce::StringArray refused;
    std::set<juce::String> taken;
    // FIFOs, devices and dangling links are never opened. A file dropped by
    // itself that is not taken is named in the import's report; other files
    // in a dropped folder (notes, pictures) are passed over.
    const auto take = [&] (const juce::File& file, bool named)
    {
        // insert reports false for a path seen before, so a file dropped both by itself and within
        // its folder is imported once.
        if (! taken.insert (file.getFullPathName()).second)
            return;
        const auto refuse = [&] (const char* why)
        {
            if (named)
                refused.add (file.getFileName() + " " + why + ".");
        };
        // Asked before the extensions, so that a special file with a sound's name is refused.
        // exists() follows links, hence the separate link test for one whose target is gone. A
        // name that passes as both video and sound goes to the videos.
        if (! MainHelpers::isRegularFile (file))
            refuse (file.exists() || file.isSymbolicLink() ? "is not a regular file" : "was not found");
        else if (isVideoFile (file))
            videos.add (file);
        else if (ClipTable::hasSoundExtension (file))
            sounds.add (file);
        else
            refuse ("is not a sound or video file");
    };
    for (const auto& path : files)
    {
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File file (path);
        if (file.isDirectory())
        {
            // Takes the folder's own files only and does not go down into subfolders. Files are
            // found in no set order, so they are sorted before being taken.
            auto inside = file.findChildFiles (juce::File::findFiles, false);
            ClipTable::sortNatural (inside);
            for (const auto& child : inside)
                take (child, false);
        }
        else
        {
            take (file, true);
        }
    }

    // A drop with nothing but refusals still goes to the import, since that is where they are
    // reported.
    if (videos.isEmpty() && sounds.isEmpty() && refused.isEmpty())
        setStatus ("Nothing to import");
    else
        importTogether (sounds, videos, refused);
}

//==============================================================================
void MainComponent::paintOverChildren (juce::Graphics& g)
{
    const auto table = getLocalArea (&clipTable, clipTable.getLocalBounds());
    if (filesOver)
    {
        g.setColour (juce::Colour (ClipTable::filesOutline));
        g.drawRect (table.withSize (juce::jmax (0, table.getWidth()), juce::jmax (0, table.getHeight())).expanded (1), 2);
    }

    if (insertionRow < 0 || clipTable.getRowHeight() <= 0 || ! clipTable.isVisible())
        return;
    auto* list = clipTable.getViewport();
    const int header = clipTable.getHeader().getHeight();
    // Position of the bar from the table's top: gap 5 with rows of 24, a header of 28 and the list
    // scrolled by 40 gives 120 + 28 - 40 = 108. The 64-bit type keeps the product from
    // overflowing.
    const juce::int64 y = (juce::int64) insertionRow * clipTable.getRowHeight() + header
                          - (list != nullptr ? list->getViewPositionY() : 0);
    const auto listArea = list != nullptr ? list->getBounds() : clipTable.getLocalBounds();
    // y leaves out the table's outline while the list's bounds include it. Without the allowance
    // at the top, a table with an outline would lose the bar for gap 0.
    if (y < listArea.getY() - clipTable.getOutlineThickness() || y > listArea.getBottom())
        return;
    // The table may be partly scrolled out of the work area. Painting here lies over all children,
    // so the bar is cut to the part of the table in view.
    const auto shown = table.getIntersection (getLocalArea (workViewport.getParentComponent(), workViewport.getBounds()));
    if (shown.isEmpty())
        return;
    // The gap after the last row can fall on the bottom edge itself; the - 1 keeps the one-pixel
    // bar inside.
    const int atY = juce::jlimit (shown.getY(), shown.getBottom() - 1, table.getY() + (int) y);
    g.setColour (juce::Colour (ClipTable::insertionBar));
    g.fillRect (shown.getX(), atY, shown.getWidth(), 1);
}

//==============================================================================
void MainComponent::sliceClipToPads (Clip::SharedAudio buffer, double rate, const juce::String& name,
                                     const std::vector<int>& starts, int end)
{
    // The isfinite test is needed because NaN would pass the comparison with 1000.
    if (buffer == nullptr || ! std::isfinite (rate) || rate < 1000.0 || starts.empty()
        || buffer->getNumChannels() < 1 || buffer->getNumSamples() < 1)
        return;
    const auto spans = ClipTable::sliceSpans (starts, end, buffer->getNumSamples(), DrumRack::numPads);
    // Drops the last extension only: "kick.loop.wav" names the pads "kick.loop 1", "kick.loop 2"
    // and so on. A name such as ".wav" leaves nothing and falls back to "Slice".
    auto base = (name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name).trim();
    if (base.isEmpty())
        base = "Slice";

    // Every slice is cut before the pads change, and the pads then share
    // the cut buffers: running out of memory leaves the rack as it was.
    std::vector<DrumRack::SampleRef> slices;
    try
    {
        slices.reserve (spans.size());
        for (const auto& span : spans)
            slices.push_back (std::make_shared<const juce::AudioBuffer<float>> (ClipTable::cutSlice (*buffer, span, rate)));
    }
    catch (const std::bad_alloc&)
    {
        // Releases the pieces already cut before the message text needs memory of its own.
        slices.clear();
        setStatus (MainHelpers::notEnoughMemoryText ("put the slices on the pads"));
        return;
    }

    drumRack.beginChange();
    // Pads beyond the last slice end up empty instead of keeping their old sounds.
    drumRack.clearAllPads();
    for (int i = 0; i < (int) slices.size(); ++i)
        drumRack.assignAudio (i, std::move (slices[(size_t) i]), rate, base + " " + juce::String (i + 1), {});
    drumRack.endChange();

    if (! isSectionOpen (sectionDrums))
    {
        deviceOpen[sectionDrums] = true;
        // Both buttons are set from isSectionOpen, without notification, so that their click
        // handlers do not run in answer.
        for (int section : { (int) sectionDrums, (int) sectionSeq })
            if (auto* button = deviceButton (section))
                button->setToggleState (isSectionOpen (section), juce::dontSendNotification);
        resized();
    }
    // There can be fewer spans than starts, so the report is given both counts.
    setStatus (ClipTable::sliceReport ((int) spans.size(), (int) starts.size()));
}
