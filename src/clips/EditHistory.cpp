#include "clips/EditHistory.h"

void EditHistory::push (HistoryEntry entry)
{
    undoList.push_back (std::move (entry));
    while ((int) undoList.size() > maxSteps)
        undoList.pop_front();
    redoList.clear();
}

bool EditHistory::undo (DrumRack& rack)
{
    if (undoList.empty())
        return false;
    auto entry = std::move (undoList.back());
    undoList.pop_back();

    HistoryEntry redoEntry;
    redoEntry.drum = rack.takeSnapshot();
    rack.restoreSnapshot (entry.drum);
    redoList.push_back (std::move (redoEntry));
    while ((int) redoList.size() > maxSteps)
        redoList.pop_front();

    if (onStatus)
        onStatus ("Undid the drum change.");
    return true;
}

bool EditHistory::redo (DrumRack& rack)
{
    if (redoList.empty())
        return false;
    auto entry = std::move (redoList.back());
    redoList.pop_back();

    HistoryEntry undoEntry;
    undoEntry.drum = rack.takeSnapshot();
    rack.restoreSnapshot (entry.drum);
    undoList.push_back (std::move (undoEntry));
    while ((int) undoList.size() > maxSteps)
        undoList.pop_front();

    if (onStatus)
        onStatus ("Redid the drum change.");
    return true;
}
