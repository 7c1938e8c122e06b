/*
 * Records clip edits as whole snapshots and steps through them. An edit opens by capturing the
 * clip before it changes and closes by comparing, and only a real difference is pushed. A step
 * first closes the open edit, then puts the stored state into the clip and the clip's present
 * state on the opposite stack, which is what makes the step reversible. Removals and the other
 * kinds of entry are handed on. The pending snapshot and both stacks live in editHistory.
 */
#include "app/MainComponent.h"
#include "clips/ClipRefresh.h"

void MainComponent::pushHistory (HistoryEntry entry)
{
    editHistory.push (std::move (entry));
}

// Calls made while an edit is open keep the first snapshot: a value going 1, 2, 3 before the
// commit gives one step, back to 1. A clip without an id is left out because it could not be found
// again.
void MainComponent::beginClipEditStep (const Clip& clip)
{
    auto& h = editHistory;
    if (h.restoringHistory || h.clipEditPending || clip.id.isEmpty())
        return;
    h.pendingClipState = MainHelpers::captureClipState (clip);
    h.clipEditPending = true;
}

void MainComponent::commitClipEditStep (const Clip& clip)
{
    auto& h = editHistory;
    if (! h.clipEditPending || h.restoringHistory)
        return;

    const Clip* target = &clip;
    // The open edit may belong to another clip than the one passed in. It is then committed for
    // its own clip, found by id.
    if (h.pendingClipState.id != clip.id)
    {
        const int row = clipIndexById (h.pendingClipState.id);
        // Cleared before the row is tested, so the edit of a clip that has gone does not block
        // later ones.
        h.clipEditPending = false;
        if (row < 0)
            return;
        target = &clips[(size_t) row];
    }
    h.clipEditPending = false;

    // An edit that ended where it began leaves no step, so an undo does not seem to do nothing.
    if (MainHelpers::sameClipState (h.pendingClipState, *target))
        return;
    HistoryEntry entry;
    entry.kind = HistoryEntry::Kind::clip;
    entry.clip = h.pendingClipState;
    pushHistory (std::move (entry));
}

void MainComponent::commitPendingClipEdit()
{
    if (! editHistory.clipEditPending)
        return;
    const int row = clipIndexById (editHistory.pendingClipState.id);
    if (row < 0)
        editHistory.clipEditPending = false;
    else
        commitClipEditStep (clips[(size_t) row]);
}

// The answer is what the user looks for: a hover hint on the line gives way.
bool MainComponent::undo()
{
    clearHint();
    return stepHistory (true);
}

bool MainComponent::redo()
{
    clearHint();
    return stepHistory (false);
}

bool MainComponent::stepHistory (bool isUndo)
{
    // The edit in progress becomes the step taken back next.
    commitPendingClipEdit();

    auto& from = isUndo ? editHistory.undoHistory : editHistory.redoHistory;
    auto& to = isUndo ? editHistory.redoHistory : editHistory.undoHistory;
    if (from.empty())
    {
        setStatus (isUndo ? "Nothing to undo." : "Nothing to redo.");
        return false;
    }
    // The entry is still on its stack here; the code called takes it from there.
    if (from.back().kind == HistoryEntry::Kind::removal)
        return stepRemoval (isUndo);
    if (from.back().kind != HistoryEntry::Kind::clip)
        return isUndo ? editHistory.undo (drumRack, keyboardSynth) : editHistory.redo (drumRack, keyboardSynth);

    auto entry = std::move (from.back());
    from.pop_back();

    // A step of a clip that has left the list is dropped, so the next undo
    // reaches the steps behind it.
    const int row = clipIndexById (entry.clip.id);
    if (row < 0)
    {
        setStatus (entry.clip.name + " is no longer in the list.");
        return false;
    }

    auto& clip = clips[(size_t) row];
    HistoryEntry other;
    other.kind = HistoryEntry::Kind::clip;
    // Captured before the old state is applied, since this is what the opposite step brings back.
    other.clip = MainHelpers::captureClipState (clip);
    const bool previewWasPlaying = row == playingRow && previewTransport.isPlaying();
    const auto nameBefore = clip.name;
    cancelCellEdit();

    // While this is set, beginClipEditStep and commitClipEditStep do nothing, so applying a state
    // is not recorded as a new edit.
    editHistory.restoringHistory = true;
    MainHelpers::applyClipState (clip, entry.clip);
    editHistory.restoringHistory = false;
    to.push_back (std::move (other));

    juce::String message = (isUndo ? "Undid the change to " : "Redid the change to ") + clip.name + ".";
    if (clip.name != nameBefore)
    {
        juce::String error;
        // If the file cannot be renamed, the error replaces the message, but the step itself
        // stands.
        if (! renameSavedFile (clip, error))
            message = error;
    }
    finishClipHistoryStep (row, previewWasPlaying, message);
    return true;
}

void MainComponent::finishClipHistoryStep (int row, bool previewWasPlaying, const juce::String& message)
{
    saveClipList();
    refreshClipViews();
    if (row >= 0 && row < (int) clips.size() && selectedClipId != clips[(size_t) row].id)
        selectClipRow (row);

    refreshWave();
    ClipRefresh::reloadClipPanels (*this);
    loadColorPanel();

    // A clip that was sounding is played anew with its restored state. If it is the playing row
    // but silent, just its devices are passed on.
    if (! previewWasPlaying && row == playingRow)
        ClipRefresh::pushPlayingClipDevices (*this);
    if (previewWasPlaying)
        playClip (row, true, 0.0);
    setStatus (message);
}
