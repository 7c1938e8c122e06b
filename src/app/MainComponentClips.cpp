/*
 * Keeps the clip list, the playing row and the views in step as clips come and go. Rows are
 * positions in the list and shift on insert and erase, so open edits are matched by clip id
 * instead. Inserting leaves the refresh to the caller, erasing refreshes by itself, and neither
 * one saves. At start the list is loaded, shown, and written back when the load result asks for
 * it.
 */
#include "app/MainComponent.h"
#include "clips/ClipList.h"
#include "base/StartNotices.h"

#include <algorithm>

void MainComponent::insertClip (int index, Clip clip)
{
    index = std::clamp (index, 0, (int) clips.size());
    clips.insert (clips.begin() + index, std::move (clip));
    // A playingRow of -1 stays put, since index is at least 0 here. Inserting at row 2 while row 2
    // plays moves playingRow to 3.
    if (playingRow >= index)
        ++playingRow;
}

void MainComponent::eraseClipRow (int row)
{
    if (row < 0 || row >= (int) clips.size())
        return;
    // The id is copied so that the cell edit and the metadata window of this clip can be closed
    // while the clip is still in the list.
    const auto id = clips[(size_t) row].id;
    if (editClipId == id || pendingEditClipId == id)
        cancelCellEdit();
    if (metadataWindow != nullptr && metadataClipId == id)
        closeMetadataWindow();
    clips.erase (clips.begin() + row);
    // With row 5 playing, erasing row 2 gives 4, and erasing row 5 itself gives -1.
    if (playingRow == row)
        playingRow = -1;
    else if (playingRow > row)
        --playingRow;
    refreshClipViews();
}

int MainComponent::clipIndexById (const juce::String& id) const
{
    for (size_t i = 0; i < clips.size(); ++i)
        if (clips[i].id == id)
            return (int) i;
    return -1;
}

void MainComponent::refreshClipViews()
{
    // The clip table re-reads its rows and selection; then the wave strip,
    // the work bar and the master dial.
    mirrorClipSelection();
    refreshWave();
    updateWorkBar();
    refreshMasterDial();
}

bool MainComponent::saveClipList()
{
    return saveClipList (nullptr);
}

bool MainComponent::saveClipList (bool* listWritten)
{
    bool written = false;
    const bool ok = ClipListFile::save (clips, &written);
    settleSavedFileRenames (written);
    if (listWritten != nullptr)
        *listWritten = written;
    // A failed save still marks the work unsaved but schedules no autosave.
    if (workAutosaveArmed && ! shuttingDown && ! listSaveForWork)
    {
        if (! workUnsaved)
            setWorkUnsaved (true);
        if (ok)
            scheduleWorkAutosave();
    }
    return ok;
}

bool MainComponent::loadClipAudio (Clip& clip, const juce::File& file)
{
    return ClipListFile::loadClipAudio (formatManager, clip, file);
}

void MainComponent::loadClipList()
{
    ClipListFile::Hooks hooks;
    hooks.loadAudio = [this] (Clip& clip, const juce::File& file) { return loadClipAudio (clip, file); };
    hooks.quickAnalyze = [this] (Clip& clip) { quickAnalyzeClip (clip); };
    // The format readers are made afresh for each file: reading several
    // clips at once shares nothing.
    hooks.loadsInParallel = true;

    const auto result = ClipListFile::load (clips, hooks);
    if (result.damaged)
        StartNotices::add (ClipListFile::recoveryMessage (result));
    if (const auto lost = ClipListFile::lostAudioMessage (result); lost.isNotEmpty())
        StartNotices::add (lost);
    listChangedAtStart = result.damaged || result.missing || ! result.unreadable.isEmpty() || ! result.cutShort.isEmpty()
                      || ! result.returned.isEmpty() || ! result.unlisted.isEmpty();
    if (result.loaded > 0)
        refreshClipViews();
    if (result.saveNeeded)
        saveClipList();
}
