// Remove and Clear list as undo steps: the clips that go are held by their
// step (sharing their sample buffers) together with their rows and the
// selection; their session WAVs stay on disk until no step can bring them
// back any more.
#include "app/MainComponent.h"
#include "clips/ClipList.h"
#include "clips/ClipListOps.h"
#include "clips/ReleasedAudio.h"

namespace MainHelpers
{
    void takeOutClip (RemovedClips* step, int row, Clip& clip)
    {
        // Once the list no longer names it, its audio is noted as let go of:
        // the undo step that holds it ends at the latest with this run.
        ReleasedAudio::release (clip.sessionFile);
        const bool canComeBack = step != nullptr && clip.hasAudio() && clip.status != "capturing" && clip.status != "downloading";
        if (canComeBack)
        {
            step->clips.emplace_back (row, std::move (clip));
            return;
        }
        if (isRegularFile (clip.sessionFile))
            clip.sessionFile.deleteFile();
    }
}

void MainComponent::recordRemoval (std::shared_ptr<RemovedClips> removed)
{
    if (removed == nullptr || removed->clips.empty())
        return;
    HistoryEntry entry;
    entry.kind = HistoryEntry::Kind::removal;
    entry.removed = std::move (removed);
    if (editHistory.restoringHistory)
    {
        // No step is recorded now, so nothing can bring these clips back.
        releaseRemovedAudio ({ std::move (entry) });
        return;
    }
    pushHistory (std::move (entry));
}

void MainComponent::releaseRemovedAudio (const std::vector<HistoryEntry>& dropped)
{
    const auto heldElsewhere = [this] (const Clip& gone)
    {
        for (const auto& clip : clips)
            if (clip.id == gone.id || clip.sessionFile == gone.sessionFile)
                return true;
        for (const auto* list : { &editHistory.undoHistory, &editHistory.redoHistory })
            for (const auto& entry : *list)
                if (entry.kind == HistoryEntry::Kind::removal && entry.removed != nullptr)
                    for (const auto& held : entry.removed->clips)
                        if (held.second.sessionFile == gone.sessionFile)
                            return true;
        return false;
    };
    for (const auto& entry : dropped)
    {
        if (entry.kind != HistoryEntry::Kind::removal || entry.removed == nullptr)
            continue;
        for (const auto& held : entry.removed->clips)
        {
            const auto& clip = held.second;
            if (clip.sessionFile != juce::File() && MainHelpers::isRegularFile (clip.sessionFile) && ! heldElsewhere (clip))
                clip.sessionFile.deleteFile();
        }
    }
}

void MainComponent::releaseHistoryAtClose()
{
    std::vector<HistoryEntry> removals;
    for (auto* list : { &editHistory.undoHistory, &editHistory.redoHistory })
    {
        for (auto& entry : *list)
            if (entry.kind == HistoryEntry::Kind::removal)
                removals.push_back (std::move (entry));
        list->clear();
    }
    releaseRemovedAudio (removals);
}

int MainComponent::restoreRemovedClips (const RemovedClips& removed)
{
    int back = 0;
    for (const auto& [row, held] : removed.clips)   // rows ascending: each lands where it was
    {
        if (clipIndexById (held.id) >= 0)
            continue;
        auto clip = held;
        // A save that ended while the clip was out of the list reported nowhere.
        if (clip.status == "saving")
            clip.status = clip.savedFile.isNotEmpty() ? "saved" : "ready";
        insertClip (row, std::move (clip));
        ++back;
    }
    if (back == 0)
        return 0;

    {
        const juce::ScopedValueSetter<bool> guard (selectionGuard, true);
        clipSelection.clear();
        for (const auto& id : removed.selection)
            if (clipIndexById (id) >= 0)
                clipSelection.add (id);
        selectedClipId = clipSelection.contains (removed.selectedId) ? removed.selectedId
                       : clipSelection.isEmpty()                    ? juce::String()
                                                                    : clipSelection[clipSelection.size() - 1];
        mirrorClipSelection();
    }
    refreshClipViews();
    refreshWave();
    saveClipList();
    return back;
}

bool MainComponent::stepRemoval (bool isUndo)
{
    auto& from = isUndo ? editHistory.undoHistory : editHistory.redoHistory;
    auto entry = std::move (from.back());
    from.pop_back();
    const auto removed = entry.removed;
    if (removed == nullptr || removed->clips.empty())
        return false;

    const int count = (int) removed->clips.size();
    const auto what = removed->cleared ? juce::String ("Clear list")
                    : count == 1       ? "the removal of " + removed->clips.front().second.name
                                       : "the removal of " + juce::String (count) + " clips";
    const auto gone = count == 1 ? removed->clips.front().second.name + " is no longer in the list."
                                 : juce::String ("Those clips are no longer in the list.");
    cancelCellEdit();

    if (isUndo)
    {
        if (restoreRemovedClips (*removed) == 0)
        {
            // Every clip of the step is listed again: there is nothing to bring back.
            setStatus (count == 1 ? removed->clips.front().second.name + " is already in the list."
                                  : juce::String ("Those clips are already in the list."));
            releaseRemovedAudio ({ std::move (entry) });
            return false;
        }
        editHistory.redoHistory.push_back (std::move (entry));
        setStatus ("Undid " + what + ".");
        return true;
    }

    // Redo: the same clips go again as a new undo step; the redo steps
    // behind this one stay.
    juce::StringArray ids;
    for (const auto& held : removed->clips)
        if (clipIndexById (held.second.id) >= 0)
            ids.add (held.second.id);
    if (ids.isEmpty())
    {
        setStatus (gone);
        releaseRemovedAudio ({ std::move (entry) });
        return false;
    }
    auto later = std::exchange (editHistory.redoHistory, {});
    const int stepsBefore = editHistory.undoCount();
    if (removed->cleared && ids.size() == (int) clips.size())
        clearClipList();
    else
        removeClips (ids);
    editHistory.redoHistory = std::move (later);
    if (editHistory.undoCount() > stepsBefore && editHistory.undoHistory.back().kind == HistoryEntry::Kind::removal)
        editHistory.undoHistory.back().removed->cleared = removed->cleared;
    setStatus ("Redid " + what + ".");
    return true;
}
