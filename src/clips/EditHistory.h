#pragma once

#include "instruments/DrumRack.h"

#include <deque>
#include <functional>

// One undo step. The drum kind holds a complete drum rack state.
struct HistoryEntry
{
    enum class Kind
    {
        drum
    };

    Kind kind = Kind::drum;
    DrumRack::Snapshot drum;
};

// The edit history: undo and redo lists of at most 50 steps each.
class EditHistory
{
public:
    static constexpr int maxSteps = 50;

    std::function<void (const juce::String&)> onStatus;

    void push (HistoryEntry entry);
    bool canUndo() const noexcept { return ! undoList.empty(); }
    bool canRedo() const noexcept { return ! redoList.empty(); }
    int undoCount() const noexcept { return (int) undoList.size(); }
    int redoCount() const noexcept { return (int) redoList.size(); }

    // Undo and redo put the step's state back and keep the present state
    // for the other direction.
    bool undo (DrumRack& rack);
    bool redo (DrumRack& rack);

private:
    std::deque<HistoryEntry> undoList, redoList;
};
