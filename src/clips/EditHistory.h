#pragma once

#include "clips/ClipState.h"
#include "instruments/DrumRack.h"
#include "instruments/KeyboardSynth.h"

#include <functional>
#include <vector>

// One undo step: a clip as it was, a complete drum rack state or a complete
// keyboard synthesizer state, as the kind says. The parts the kind does not
// use stay default; shared buffers inside are shared, never copied.
struct HistoryEntry
{
    enum class Kind
    {
        clip = 0,
        drum = 1,
        keyboard = 2
    };

    Kind kind = Kind::clip;
    ClipState clip;
    DrumRack::Snapshot drum;
    KeyboardSynth::Snapshot keys;
};

// The one history of clip edits, drum changes and keyboard changes: undo
// steps oldest first (at most 50), redo steps with the next redo last, and
// the clip edit in progress.
class EditHistory
{
public:
    static constexpr int maxSteps = 50;

    std::vector<HistoryEntry> undoHistory, redoHistory;
    ClipState pendingClipState;     // the before-image of the clip edit in progress
    bool clipEditPending = false;
    bool restoringHistory = false;  // a state is being written back: nothing is recorded

    std::function<void (const juce::String&)> onStatus;

    // Appends a step, drops the oldest beyond 50 and empties the redo list;
    // ignored while a state is being written back.
    void push (HistoryEntry entry);
    bool canUndo() const noexcept { return ! undoHistory.empty(); }
    bool canRedo() const noexcept { return ! redoHistory.empty(); }
    int undoCount() const noexcept { return (int) undoHistory.size(); }
    int redoCount() const noexcept { return (int) redoHistory.size(); }

    // Undo and redo of the next step when it belongs to an instrument given
    // here: the step's state goes back, the present state is kept for the
    // other direction and the status says so. Any other next step stays
    // where it is and the call returns false.
    bool undo (DrumRack& rack) { return apply (true, &rack, nullptr); }
    bool redo (DrumRack& rack) { return apply (false, &rack, nullptr); }
    bool undo (DrumRack& rack, KeyboardSynth& synth) { return apply (true, &rack, &synth); }
    bool redo (DrumRack& rack, KeyboardSynth& synth) { return apply (false, &rack, &synth); }
    bool undo (KeyboardSynth& synth) { return apply (true, nullptr, &synth); }
    bool redo (KeyboardSynth& synth) { return apply (false, nullptr, &synth); }

private:
    bool apply (bool isUndo, DrumRack* rack, KeyboardSynth* synth);
};
