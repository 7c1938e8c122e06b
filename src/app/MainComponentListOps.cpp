/*
 * Carries out the commands that act on the clip list as a whole or on its selection: select,
 * export, duplicate and clear. Clips are named by id between steps and looked up as rows only when
 * needed, because inserting a copy shifts the rows below it. The selection is the ids in
 * clipSelection plus the leading one in selectedClipId, and a change to it ends in
 * mirrorClipSelection. Duplicate and clear change the list first, then refresh the views and save
 * it; clear also hands the removed clips to the undo history.
 */
#include "app/MainComponent.h"
#include "audio/LargeSampleBuffer.h"
#include "clips/ClipListOps.h"
#include "browser/PageCaptureHelpers.h"

#include <algorithm>

namespace MainHelpers
{
    // Splits a trailing number off the name and counts on from it until a name is free: "Kick"
    // gives "Kick 2", "Kick 2" gives "Kick 3", and "Kick 3" if that is taken gives "Kick 4". An
    // empty name counts as "Clip".
    juce::String duplicateName (const juce::String& name, const juce::StringArray& takenNames)
    {
        auto base = name.isEmpty() ? juce::String ("Clip") : name;
        int64_t candidate = 2;
        // Only a space after the first character can split the name, so the base never becomes
        // empty.
        const int space = base.lastIndexOfChar (' ');
        if (space > 0)
        {
            const auto tail = base.substring (space + 1);
            if (tail.isNotEmpty() && tail.containsOnly ("0123456789"))
            {
                // Very long digit runs saturate rather than overflow.
                const auto n = tail.length() > 15 ? (int64_t) 999999999999999 : tail.getLargeIntValue();
                base = base.substring (0, space);
                // Numbers below 2 start again at 2: "Take 0" leads to "Take 2", while "Take 7"
                // leads to "Take 8".
                candidate = n < 2 ? 2 : n + 1;
            }
        }
        for (int tries = 0; tries < 1000; ++tries, ++candidate)
        {
            const auto text = base + " " + juce::String (candidate);
            if (! takenNames.contains (text))   // case counts
                return text;
        }
        return base + " copy";
    }

    juce::String notEnoughMemoryText (const juce::String& action)
    {
        return "Not enough memory to " + action + ".";
    }
}

// The leading clip wins if it is still in the list and selected; otherwise the topmost selected
// row is taken, or -1 when no listed clip is selected.
int MainComponent::selectedClipRow() const
{
    if (const int row = clipIndexById (selectedClipId); row >= 0 && clipSelection.contains (selectedClipId))
        return row;
    for (int row = 0; row < (int) clips.size(); ++row)
        if (clipSelection.contains (clips[(size_t) row].id))
            return row;
    return -1;
}

// Walks the clips rather than the selection, so the ids come out in list order and ids without a
// clip drop out.
juce::StringArray MainComponent::selectedClipIds() const
{
    juce::StringArray ids;
    for (const auto& clip : clips)
        if (clipSelection.contains (clip.id))
            ids.add (clip.id);
    return ids;
}

void MainComponent::deselectAllClips()
{
    // The guard stays up while mirrorClipSelection runs and then returns to its earlier value, so
    // a caller that had already raised it keeps it raised.
    const juce::ScopedValueSetter<bool> guard (selectionGuard, true);
    clipSelection.clear();
    selectedClipId = {};
    mirrorClipSelection();
}

void MainComponent::addClipRowToSelection (int row)
{
    if (row < 0 || row >= (int) clips.size())
        return;
    const auto& id = clips[(size_t) row].id;
    // Taking the id out before adding it keeps it in the selection once and moves it to the end.
    clipSelection.removeString (id);
    clipSelection.add (id);
    selectedClipId = id;
    mirrorClipSelection();
}

//==============================================================================
void MainComponent::exportClips (const juce::StringArray& ids)
{
    if (ids.isEmpty())
    {
        setStatus (clips.empty() ? "No clips to export" : "Select a clip to export");
        return;
    }
    // Clips without audio and those already being saved are left out, and an id given twice is
    // exported once. Collecting them first lets the status give the right count before any save
    // starts.
    juce::StringArray ready;
    for (const auto& id : ids)
        if (const int row = clipIndexById (id); row >= 0 && clips[(size_t) row].hasAudio() && clips[(size_t) row].status != "saving")
            ready.addIfNotAlreadyThere (id);

    if (ready.isEmpty())
    {
        // A single clip gets the exact reason; for several, one general message covers the mix of
        // reasons.
        if (ids.size() == 1)
        {
            const int row = clipIndexById (ids[0]);
            setStatus (row >= 0 && clips[(size_t) row].status == "saving" ? "Already exporting " + clips[(size_t) row].name
                                                                           : juce::String ("That clip is not ready to export yet"));
        }
        else
        {
            setStatus ("Those clips are not ready to export yet");
        }
        return;
    }

    if (ready.size() == 1)
    {
        const int row = clipIndexById (ready[0]);
        setStatus ("Exporting " + (row >= 0 ? clips[(size_t) row].name : juce::String ("clip")));
    }
    else
    {
        setStatus ("Exporting " + juce::String (ready.size()) + " clips");
    }
    for (const auto& id : ready)
        saveById (id);
}

void MainComponent::exportAllClips()
{
    juce::StringArray ready;
    for (const auto& clip : clips)
        if (clip.hasAudio() && clip.status != "saving")
            ready.add (clip.id);
    if (ready.isEmpty())
    {
        setStatus (clips.empty() ? "No clips to export" : "No clips are ready to export");
        return;
    }
    setStatus ("Exporting " + juce::String (ready.size()) + (ready.size() == 1 ? " clip" : " clips"));
    // Raised before the first save starts, while the work bar is updated once all of them have
    // been requested.
    exportingAll = true;
    for (const auto& id : ready)
        saveById (id);
    updateWorkBar();
}

//==============================================================================
void MainComponent::duplicateClips (const juce::StringArray& ids)
{
    const juce::String nothing ("Select a clip to duplicate.");
    if (ids.isEmpty())
    {
        setStatus (nothing);
        return;
    }
    commitPendingClipEdit();
    cancelCellEdit();
    // Remembered by id, since the copies inserted below can shift the playing clip to another row.
    const auto playingId = playingRow >= 0 && playingRow < (int) clips.size() ? clips[(size_t) playingRow].id : juce::String();

    std::vector<int> rows;
    for (const auto& id : ids)
        if (const int row = clipIndexById (id); row >= 0)
            rows.push_back (row);
    // Sorted and without repeats, each source is copied once, whatever order the ids came in.
    std::sort (rows.begin(), rows.end());
    rows.erase (std::unique (rows.begin(), rows.end()), rows.end());

    juce::StringArray names;
    for (const auto& clip : clips)
        names.add (clip.name);

    // Every copy is made before any goes into the list, so running out of
    // memory leaves the list as it was.
    std::vector<std::pair<int, Clip>> copies;   // source row, copy; from the last row back
    juce::String failedName;
    try
    {
        // From the last row back, an insertion never moves a source still to come. With sources 1
        // and 3, the copy of 3 goes in at 4, then the copy of 1 at 2, which pushes the first copy
        // to 5.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        {
            const auto& source = clips[(size_t) *it];
            if (source.audio == nullptr || source.audio->getNumSamples() < 1
                || source.status == "capturing" || source.status == "saving")
                continue;

            // Noted before the copying starts, so the catch below can name the clip that did not
            // fit.
            failedName = source.name.isNotEmpty() ? source.name : juce::String ("the clip");
            Clip copy = source;
            copy.id = "copy-" + juce::Uuid().toDashedString().toLowerCase();
            copy.name = MainHelpers::duplicateName (source.name, names);
            copy.nameEdited = true;
            // The copy owns its samples: edits of either never reach the other.
            copy.audio = MainHelpers::copyIntoLargeSampleBuffer (*source.audio, 0, source.audio->getNumSamples(), source.audio->getNumChannels());
            // The source's files stay with the source: the copy starts with neither a saved nor a
            // session file and is marked dirty.
            copy.savedFile = {};
            copy.sessionFile = juce::File();
            copy.audioDirty = true;
            copy.status = {};
            copy.capturePeaks.clear();
            copy.analysisGeneration = 0;
            copy.peaks = MainHelpers::wavePeaks (*copy.audio, 480);

            // Added at once, so two sources that share a name do not get the same new one: of two
            // clips called "Kick", the lower becomes "Kick 2" and the upper "Kick 3".
            names.add (copy.name);
            copies.emplace_back (*it, std::move (copy));
        }
        // Room for the longer list is made inside the try as well, while the list is still
        // unchanged.
        clips.reserve (clips.size() + copies.size());
    }
    catch (const std::bad_alloc&)
    {
        // Frees the finished copies before the message text needs memory of its own.
        copies.clear();
        setStatus (MainHelpers::notEnoughMemoryText (rows.size() == 1 ? "duplicate " + failedName
                                                                      : juce::String ("duplicate those clips")));
        return;
    }

    juce::StringArray newIds;
    for (auto& made : copies)
    {
        newIds.add (made.second.id);
        insertClip (made.first + 1, std::move (made.second));
    }
    if (newIds.isEmpty())
    {
        setStatus (nothing);
        return;
    }

    playingRow = playingId.isNotEmpty() ? clipIndexById (playingId) : -1;
    refreshClipViews();
    {
        // Held over the whole change, not just the deselecting, so the guard does not drop between
        // the added rows. The lowest copy is added last and so becomes the leading clip.
        const juce::ScopedValueSetter<bool> guard (selectionGuard, true);
        deselectAllClips();
        // Walked from the last source back, so the list holds them in reverse.
        for (int i = newIds.size(); --i >= 0;)
            addClipRowToSelection (clipIndexById (newIds[i]));
    }
    saveClipList();

    if (newIds.size() == 1)
    {
        const int row = clipIndexById (newIds[0]);
        setStatus ("Duplicated " + (row >= 0 ? clips[(size_t) row].name : juce::String ("clip")) + ".");
    }
    else
    {
        setStatus ("Duplicated " + juce::String (newIds.size()) + " clips.");
    }
}

void MainComponent::clearClipList()
{
    if (clips.empty())
        return;
    commitPendingClipEdit();
    cancelCellEdit();
    closeMetadataWindow();
    if (arrangeRecording || engine.isArrangePlaying())
        stopArrangement();
    // A recording fills a clip of the list: it ends without a take.
    const bool recordingCancelled = recording.load();
    if (recordingCancelled)
        cancelRecording();
    stopPlayback();
    playingRow = -1;
    captures.clear();

    // Saved files stay; session copies stay as long as undo can bring the
    // clips back.
    auto step = std::make_shared<RemovedClips>();
    // The selection goes into the undo step now, as deselectAllClips empties it further down.
    step->cleared = true;
    step->selection = clipSelection;
    step->selectedId = selectedClipId;
    // The vector is not shortened during this loop, so each clip is recorded with the row it had
    // in the full list.
    for (size_t row = 0; row < clips.size(); ++row)
        MainHelpers::takeOutClip (step.get(), (int) row, clips[row]);
    clips.clear();

    deselectAllClips();
    refreshClipViews();
    saveClipList();
    recordRemoval (std::move (step));
    setStatus (recordingCancelled ? "Cleared the list and cancelled the recording. Saved files are still in the folder."
                                  : "Cleared the list. Saved files are still in the folder.");
}
