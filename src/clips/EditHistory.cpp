#include "clips/EditHistory.h"

namespace
{
    void pushBounded (std::deque<HistoryEntry>& list, HistoryEntry entry)
    {
        list.push_back (std::move (entry));
        while ((int) list.size() > EditHistory::maxSteps)
            list.pop_front();
    }
}

void EditHistory::push (HistoryEntry entry)
{
    if (restoring)
        return;
    pushBounded (undoList, std::move (entry));
    redoList.clear();
}

bool EditHistory::apply (bool isUndo, DrumRack* rack, KeyboardSynth* synth)
{
    auto& from = isUndo ? undoList : redoList;
    auto& to = isUndo ? redoList : undoList;
    if (from.empty())
        return false;

    const auto kind = from.back().kind;
    if ((kind == HistoryEntry::Kind::drum && rack == nullptr) || (kind == HistoryEntry::Kind::keyboard && synth == nullptr))
        return false;

    auto entry = std::move (from.back());
    from.pop_back();

    HistoryEntry other;
    other.kind = kind;
    restoring = true;
    if (kind == HistoryEntry::Kind::drum)
    {
        other.drum = rack->takeSnapshot();
        rack->restoreSnapshot (entry.drum);
    }
    else
    {
        other.keyboard = synth->takeSnapshot();
        synth->restoreSnapshot (entry.keyboard);
    }
    restoring = false;
    pushBounded (to, std::move (other));

    if (onStatus)
    {
        const juce::String what = kind == HistoryEntry::Kind::drum ? "drum" : "keyboard";
        onStatus ((isUndo ? "Undid the " : "Redid the ") + what + " change.");
    }
    return true;
}
