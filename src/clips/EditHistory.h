#pragma once

#include "clips/ClipState.h"
#include "instruments/DrumRack.h"
#include "instruments/KeyboardSynth.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Clips Remove or Clear list took out, each with the row it had, and the
// selection as it was: what undoing that step puts back. The clips keep
// their session WAVs until no step can bring them back any more.
struct RemovedClips
{
    std::vector<std::pair<int, Clip>> clips;   // in row order
    juce::StringArray selection;               // the selected ids, the last selected last
    juce::String selectedId;
    bool cleared = false;                      // Clear list rather than Remove
};

// One undo step: a clip as it was, a complete drum rack state, a complete
// keyboard synthesizer state or clips taken out of the list, as the kind
// says. The parts the kind does not use stay default; shared buffers inside
// are shared, never copied.
struct HistoryEntry
{
    enum class Kind
    {
        clip = 0,
        drum = 1,
        keyboard = 2,
        removal = 3
    };

    Kind kind = Kind::clip;
    ClipState clip;
    DrumRack::Snapshot drum;
    KeyboardSynth::Snapshot keys;
    std::shared_ptr<RemovedClips> removed;   // for a removal
};

// The one history of clip edits, removals, drum changes and keyboard changes: undo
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
    // Steps that left the history for good (the oldest beyond 50, the redo
    // steps a new step replaced), told after both lists are updated.
    std::function<void (const std::vector<HistoryEntry>&)> onDropped;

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
