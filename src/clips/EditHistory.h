#pragma once

#include "instruments/DrumRack.h"
#include "instruments/KeyboardSynth.h"

#include <deque>
#include <functional>

// One undo step: a complete drum rack state or a complete keyboard
// synthesizer state, as the kind says.
struct HistoryEntry
{
    enum class Kind
    {
        drum,
        keyboard
    };

    Kind kind = Kind::drum;
    DrumRack::Snapshot drum;
    KeyboardSynth::Snapshot keyboard;
};

// The edit history: undo and redo lists of at most 50 steps each.
class EditHistory
{
public:
    static constexpr int maxSteps = 50;

    std::function<void (const juce::String&)> onStatus;

    // Ignored while a step is being put back.
    void push (HistoryEntry entry);
    bool canUndo() const noexcept { return ! undoList.empty(); }
    bool canRedo() const noexcept { return ! redoList.empty(); }
    int undoCount() const noexcept { return (int) undoList.size(); }
    int redoCount() const noexcept { return (int) redoList.size(); }

    // Undo and redo put the step's state back and keep the present state
    // for the other direction. A step of an instrument that is not given
    // stays where it is and the call returns false.
    bool undo (DrumRack& rack) { return apply (true, &rack, nullptr); }
    bool redo (DrumRack& rack) { return apply (false, &rack, nullptr); }
    bool undo (DrumRack& rack, KeyboardSynth& synth) { return apply (true, &rack, &synth); }
    bool redo (DrumRack& rack, KeyboardSynth& synth) { return apply (false, &rack, &synth); }
    bool undo (KeyboardSynth& synth) { return apply (true, nullptr, &synth); }
    bool redo (KeyboardSynth& synth) { return apply (false, nullptr, &synth); }

private:
    bool apply (bool isUndo, DrumRack* rack, KeyboardSynth* synth);

    std::deque<HistoryEntry> undoList, redoList;
    bool restoring = false;
};
