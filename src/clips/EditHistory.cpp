/*
 * Keeps undo and redo as two lists whose next step sits at the back. A push adds to the undo list
 * and empties the redo list, while apply trades the next step for a snapshot of the present
 * instrument state. Clip and removal steps are refused by apply and stay in place.
 */
#include "clips/EditHistory.h"

void EditHistory::push (HistoryEntry entry)
{
    // A push during a restore would record the restore itself as a new step and empty the redo
    // list.
    if (restoringHistory)
        return;
    std::vector<HistoryEntry> dropped;
    undoHistory.push_back (std::move (entry));
    if ((int) undoHistory.size() > maxSteps)
    {
        dropped.push_back (std::move (undoHistory.front()));
        undoHistory.erase (undoHistory.begin());
    }
    for (auto& step : redoHistory)
        dropped.push_back (std::move (step));
    redoHistory.clear();
    if (onDropped && ! dropped.empty())
        onDropped (dropped);
}

bool EditHistory::apply (bool isUndo, DrumRack* rack, KeyboardSynth* synth)
{
    auto& from = isUndo ? undoHistory : redoHistory;
    auto& to = isUndo ? redoHistory : undoHistory;
    if (from.empty())
        return false;

    // The kind is checked before anything is popped, so a refused step keeps its place.
    const auto kind = from.back().kind;
    if (kind == HistoryEntry::Kind::clip || kind == HistoryEntry::Kind::removal
        || (kind == HistoryEntry::Kind::drum && rack == nullptr)
        || (kind == HistoryEntry::Kind::keyboard && synth == nullptr))
        return false;

    auto entry = std::move (from.back());
    from.pop_back();

    HistoryEntry other;
    other.kind = kind;
    restoringHistory = true;
    if (kind == HistoryEntry::Kind::drum)
    {
        // The snapshot must come before the restore, or the opposite direction would only bring
        // back the same state.
        other.drum = rack->takeSnapshot();
        rack->restoreSnapshot (entry.drum);
    }
    else
    {
        other.keys = synth->takeSnapshot();
        synth->restoreSnapshot (entry.keys);
    }
    restoringHistory = false;
    // Undo and redo only move steps between the lists, so together they
    // never hold more than the limit.
    to.push_back (std::move (other));

    if (onStatus)
    {
        const juce::String what = kind == HistoryEntry::Kind::drum ? "drum" : "keyboard";
        onStatus ((isUndo ? "Undid the " : "Redid the ") + what + " change.");
    }
    return true;
}
