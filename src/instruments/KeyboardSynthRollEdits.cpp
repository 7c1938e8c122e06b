// Piano roll edits: placing, carving, lifting, resizing and moving notes,
// velocities, clearing, the selection's clipboard and grabbed notes. Every
// mutation runs as one change and holds the lock while it touches the notes.

#include "instruments/KeyboardSynth.h"

#include <algorithm>
#include <cmath>

using ScopedLock = juce::SpinLock::ScopedLockType;

namespace
{
    using Note = KeyboardSynth::RollNote;

    // Velocity is left out on purpose: a selection or a drag's copy still matches its note after
    // setRollVelocity has changed the velocity.
    bool sameNote (const Note& a, const Note& b) noexcept { return a.s == b.s && a.l == b.l && a.p == b.p; }

    // Both ranges are half open, so notes that only touch don't overlap: a note at 4 with length 4
    // ends at 8, and against [8, 12) the test 8 < 8 fails. The sum is taken in 64 bits so that a
    // late start plus a long length can't overflow.
    bool overlaps (const Note& n, int pitch, juce::int64 a, juce::int64 e) noexcept
    {
        return n.p == pitch && n.s < e && a < (juce::int64) n.s + n.l;
    }

    // Places a note, removing the same-pitch notes it overlaps; nothing at
    // the note limit. Returns true when placed.
    bool placeReplacing (std::vector<Note>& notes, const Note& n)
    {
        // The limit is checked before anything is erased, so a full roll loses no note to a
        // placement that is then refused. This also refuses a note that would have replaced
        // another one.
        if ((int) notes.size() >= KeyboardSynth::maxRollNotes)
            return false;
        const juce::int64 end = (juce::int64) n.s + n.l;
        notes.erase (std::remove_if (notes.begin(), notes.end(), [&] (const Note& x) { return overlaps (x, n.p, n.s, end); }),
                     notes.end());
        notes.push_back (n);
        return true;
    }

    // Cuts the same-pitch notes overlapping [a, e) down to their parts
    // outside it, in place.
    void cutAround (std::vector<Note>& notes, int pitch, juce::int64 a, juce::int64 e)
    {
        // One note can become two, so the result is built in a second list instead of changing the
        // one being read. With [2, 5) cut out of a note covering 0 to 8, the left part is start 0,
        // length 2 and the right part is start 5, length 3. Both parts keep the velocity, and a
        // fully covered note leaves nothing.
        std::vector<Note> out;
        out.reserve (notes.size() + 2);
        for (const auto& n : notes)
        {
            if (! overlaps (n, pitch, a, e))
            {
                out.push_back (n);
                continue;
            }
            const juce::int64 end = (juce::int64) n.s + n.l;
            if (n.s < a)
                out.push_back ({ n.s, (std::int32_t) (a - n.s), n.p, n.v });
            if (e < end)
                out.push_back ({ (std::int32_t) e, (std::int32_t) (end - e), n.p, n.v });
        }
        notes.swap (out);
    }

    juce::String countText (int n) { return juce::String (n) + (n == 1 ? " note." : " notes."); }

    // After a paste or a duplicate: the placed notes become the selection
    // and come into view, the file is written and the count reported.
    void selectPlaced (KeyboardSynth& k, const std::vector<Note>& placed, const juce::String& verb)
    {
        // The list must not be empty, since front() is read below; paste and duplicate both return
        // earlier when nothing was placed. The view is moved before saving so that the file gets
        // the new first bar.
        k.rollSelection = placed;
        int first = placed.front().s;
        for (const auto& n : placed)
            first = std::min (first, (int) n.s);
        k.bringRollIntoView (first);
        k.saveState();
        k.rollStatus (verb + countText ((int) placed.size()));
    }
}

void KeyboardSynth::commitRoll (int start, int len, int pitch, bool save)
{
    runChange ([&]
    {
        const ScopedLock sl (lock);
        const int total = totalSteps();
        // The start is limited first and the length then fitted to the room left, so the note
        // stays inside the roll. With 64 steps, start 70 and length 4 become start 63 and length
        // 1. This needs a roll of at least one step.
        const int s = std::clamp (start, 0, total - 1);
        const int l = std::clamp (len, 1, total - s);
        placeReplacing (notes, { s, l, std::clamp (pitch, 0, 127), 108 });
    });
    if (save)
        saveState();
}

// Returns true only when a new note was placed; erasing returns false. Neither way writes the
// file, so a stroke over many cells doesn't save at each one and the caller has to save
// afterwards.
bool KeyboardSynth::pencilRollCell (int step, int pitch, bool paint)
{
    if (! paint)
    {
        carveRoll (step, pitch);
        return false;
    }
    // Without this test, painting across a long note would replace it with a note of one step, as
    // placeReplacing removes what it overlaps.
    if (hasRollNoteAt (step, pitch))
        return false;
    commitRoll (step, 1, pitch, false);
    // commitRoll reports nothing and places nothing at the note limit, so the cell is looked up
    // again to learn the outcome.
    return hasRollNoteAt (step, pitch);
}

// Takes a single step out of the first note that covers it, whereas liftRoll removes the whole
// note. The step may be the whole note, its first step, its last step or one in the middle, and
// only the middle case adds a note.
void KeyboardSynth::carveRoll (int step, int pitch)
{
    runChange ([&]
    {
        const ScopedLock sl (lock);
        for (size_t i = 0; i < notes.size(); ++i)
        {
            auto& n = notes[i];
            if (! (n.p == pitch && n.s <= step && (juce::int64) step < (juce::int64) n.s + n.l))
                continue;
            if (n.l == 1)
                notes.erase (notes.begin() + (std::ptrdiff_t) i);
            else if (step == n.s)
            {
                n.s += 1;
                n.l -= 1;
            }
            else if (step == n.s + n.l - 1)
                n.l -= 1;
            else
            {
                // The right part is worked out before the length changes, because it depends on
                // the old end. For start 4, length 4 and step 6, the right part is start 7, length
                // 1 and the left part keeps length 2.
                const Note right { step + 1, n.s + n.l - (step + 1), n.p, n.v };
                n.l = step - n.s;
                // Adding to the list may move its storage and leave n dangling, so n must not be
                // used after this line. The return below also ends the loop, whose index would no
                // longer be reliable after an erase.
                notes.push_back (right);
            }
            return;
        }
    });
}

// Removes the whole note covering the step and hands back its start and length, for example to
// place it again elsewhere. When no note is there it returns false and leaves start and len as
// they were. It doesn't save.
bool KeyboardSynth::liftRoll (int step, int pitch, int& start, int& len)
{
    bool found = false;
    runChange ([&]
    {
        const ScopedLock sl (lock);
        for (size_t i = 0; i < notes.size(); ++i)
        {
            const auto& n = notes[i];
            if (n.p == pitch && n.s <= step && (juce::int64) step < (juce::int64) n.s + n.l)
            {
                // n refers into the list, so its values are copied out before the erase.
                start = n.s;
                len = n.l;
                notes.erase (notes.begin() + (std::ptrdiff_t) i);
                found = true;
                return;
            }
        }
    });
    return found;
}

void KeyboardSynth::removeRollNoteAt (int step, int pitch)
{
    int s = 0, l = 0;
    // The file is written only when a note was really removed; the lifted start and length aren't
    // needed here.
    if (liftRoll (step, pitch, s, l))
        saveState();
}

// Rebuilds the roll from the notes at the start of the drag on each call, not from the current
// ones. A neighbour cut by a long stretch therefore comes back whole when the edge is pulled back.
// Returns false, with the roll and both outputs unchanged, when the dragged note isn't among the
// start notes.
bool KeyboardSynth::resizeRollOver (const std::vector<RollNote>& startNotes, int pitch, int startAtDragStart,
                                    int newStart, int newLength, int& usedStart, int& usedLength)
{
    bool found = false;
    runChange ([&]
    {
        const ScopedLock sl (lock);
        const auto it = std::find_if (startNotes.begin(), startNotes.end(), [&] (const Note& n)
        { return n.p == pitch && n.s == startAtDragStart; });
        if (it == startNotes.end())
            return;
        const int total = totalSteps();
        const int c = std::clamp (newStart, 0, total - 1);
        // The end is limited to the roll and the length to at least one step. With 64 steps, start
        // 60 and length 10 give c = 60 and e = 64, so the used length reported is 4.
        const int e = (int) std::min ((juce::int64) c + std::max (newLength, 1), (juce::int64) total);
        const auto foundIndex = (size_t) (it - startNotes.begin());

        std::vector<Note> result;
        result.reserve (startNotes.size() + 2);
        for (size_t i = 0; i < startNotes.size(); ++i)
        {
            const auto& n = startNotes[i];
            // The resized note is recognised by its index, since it usually overlaps its own new
            // range and would otherwise be cut by itself.
            if (i == foundIndex)
                result.push_back ({ c, e - c, n.p, n.v });
            else if (overlaps (n, pitch, c, e))
            {
                // Cutting a list of one keeps the parts at the place of the original note, so the
                // order of the other notes doesn't change.
                std::vector<Note> one { n };
                cutAround (one, pitch, c, e);
                result.insert (result.end(), one.begin(), one.end());
            }
            else
                result.push_back (n);
        }
        notes.swap (result);
        usedStart = c;
        usedLength = e - c;
        found = true;
    });
    return found;
}

void KeyboardSynth::moveRollOver (const std::vector<RollNote>& startNotes, const std::vector<RollNote>& startSelection,
                                  const std::vector<RollNote>& moved)
{
    // The new list is built before the lock is taken, as it reads only the arguments. The lock
    // then covers just a swap, and the old notes are freed after it is released.
    std::vector<Note> result;
    result.reserve (startNotes.size() + moved.size() * 2);
    for (const auto& n : startNotes)
        if (std::none_of (startSelection.begin(), startSelection.end(), [&] (const Note& s) { return sameNote (s, n); }))
            result.push_back (n);
    // The cuts are made before the moved notes join the list, so moved notes can cut the notes
    // that stayed but never each other.
    for (const auto& m : moved)
        cutAround (result, m.p, m.s, (juce::int64) m.s + m.l);
    result.insert (result.end(), moved.begin(), moved.end());

    runChange ([&]
    {
        const ScopedLock sl (lock);
        notes.swap (result);
    });
}

// Moves the selection to follow the cell under the pointer, measured from the state at the start
// of the drag. Returns true only when the position changed, and auditionPitch is set only then.
// The drag's last deltas are the memory between calls: they detect a change and give a row to fall
// back on.
bool KeyboardSynth::dragRollMove (MoveDrag& drag, int cellStep, int cellPitch, const std::vector<int>& shownPitches,
                                  bool& rowChanged, int& auditionPitch)
{
    rowChanged = false;
    if (drag.startSelection.empty())
        return false;
    const int total = totalSteps();
    int m = drag.startSelection.front().s;
    juce::int64 o = 0;
    for (const auto& n : drag.startSelection)
    {
        m = std::min (m, (int) n.s);
        o = std::max (o, (juce::int64) n.s + n.l);
    }
    // The whole block must stay inside the roll, so its earliest start and latest end set the
    // limits. A selection from 4 to 12 in 64 steps may move by -4 to 52. The inner max keeps the
    // upper limit from falling below the lower one, which clamp requires, when notes reach past
    // the roll's end.
    const int stepDelta = std::clamp (cellStep - drag.grabStep, -m, (int) std::max ((juce::int64) total - o, (juce::int64) -m));

    auto rowOf = [&] (int pitch) -> int
    {
        const auto it = std::find (shownPitches.begin(), shownPitches.end(), pitch);
        return it == shownPitches.end() ? -1 : (int) (it - shownPitches.begin());
    };
    const int grabRow = rowOf (drag.grabPitch);
    const int cellRow = rowOf (cellPitch);
    // Vertical movement is counted in shown rows, not semitones, as the shown pitches may have
    // gaps. When either pitch has no row, the last row delta is kept, so the block still follows
    // sideways.
    const int rowDelta = (grabRow < 0 || cellRow < 0) ? drag.lastRowDelta : cellRow - grabRow;

    // Works out the moved selection for a row delta, all or nothing: one note that would leave the
    // shown rows or 0 to 127 makes it fail, which keeps the chord's shape. On failure the list may
    // be partly filled, but each call clears it first.
    auto build = [&] (int rd, std::vector<Note>& out) -> bool
    {
        out.clear();
        const int grabTarget = grabRow >= 0 && grabRow + rd >= 0 && grabRow + rd < (int) shownPitches.size()
                                   ? shownPitches[(size_t) (grabRow + rd)] : drag.grabPitch + rd;
        // Selected notes whose pitch has no row move by the semitones of the grabbed note. With
        // rows 72, 67 and 60, grabbing 67 and moving one row gives 60, so a note at 65 moves by -7
        // to 58.
        const int semis = grabTarget - drag.grabPitch;
        for (const auto& n : drag.startSelection)
        {
            Note moved = n;
            moved.s = n.s + stepDelta;
            const int row = rowOf (n.p);
            if (row >= 0)
            {
                if (row + rd < 0 || row + rd >= (int) shownPitches.size())
                    return false;
                moved.p = shownPitches[(size_t) (row + rd)];
            }
            else
                moved.p = n.p + semis;
            if (moved.p < 0 || moved.p > 127)
                return false;
            out.push_back (moved);
        }
        return true;
    };

    std::vector<Note> moved;
    int usedRowDelta = rowDelta;
    // If the new row doesn't fit, the last row is tried with the new step, so a block held at the
    // top or bottom edge can still slide in time.
    if (! build (rowDelta, moved))
    {
        usedRowDelta = drag.lastRowDelta;
        if (! build (usedRowDelta, moved))
            return false;
    }
    // The pointer sends many positions within one cell; leaving here avoids a change and a
    // repeated audition for each of them.
    if (stepDelta == drag.lastStepDelta && usedRowDelta == drag.lastRowDelta)
        return false;

    // Compared before lastRowDelta is overwritten below, otherwise it would always come out false.
    rowChanged = usedRowDelta != drag.lastRowDelta;
    drag.lastStepDelta = stepDelta;
    drag.lastRowDelta = usedRowDelta;
    if (stepDelta == 0 && usedRowDelta == 0)
    {
        // Back where the drag began: the notes as they were, in their order,
        // so that the drag compares equal and leaves no history step.
        runChange ([&]
        {
            const ScopedLock sl (lock);
            notes = drag.startNotes;
        });
    }
    else
    {
        moveRollOver (drag.startNotes, drag.startSelection, moved);
    }
    rollSelection = moved;
    if (rowChanged && grabRow >= 0 && grabRow + usedRowDelta >= 0 && grabRow + usedRowDelta < (int) shownPitches.size())
        auditionPitch = shownPitches[(size_t) (grabRow + usedRowDelta)];
    else
        auditionPitch = drag.grabPitch + usedRowDelta;
    return true;
}

void KeyboardSynth::setRollVelocity (const std::vector<RollNote>& which, int velocity)
{
    // The lower limit is 1 because a MIDI note-on with velocity 0 means note-off. Notes are
    // matched by start, length and pitch, so the velocities in the given list don't matter. The
    // caller has to save.
    const int v = std::clamp (velocity, 1, 127);
    runChange ([&]
    {
        const ScopedLock sl (lock);
        for (auto& n : notes)
            if (std::any_of (which.begin(), which.end(), [&] (const Note& w) { return sameNote (w, n); }))
                n.v = v;
    });
}

// Empties the whole roll, not a single bar, and the selection with it, as its notes no longer
// exist.
void KeyboardSynth::clearRollBar()
{
    // The count is taken before the change, since the message needs it after the notes are gone.
    int count = 0;
    {
        const ScopedLock sl (lock);
        count = (int) notes.size();
    }
    runChange ([this]
    {
        const ScopedLock sl (lock);
        notes.clear();
        rollSelection.clear();
    });
    saveState();
    if (count == 0)
        rollStatus ("The piano roll is already empty.");
    else
        rollStatus ("Cleared " + countText (count) + " Undo brings them back.");
}

//==============================================================================
bool KeyboardSynth::copyRollSelection()
{
    // The clipboard is overwritten only after this check, so copying with nothing selected keeps
    // what was copied before.
    const auto selected = selectedRollNotes();
    if (selected.empty())
    {
        rollStatus ("Select notes to copy.");
        return false;
    }
    // Starts are stored relative to the earliest one, which lets paste add its own position. Notes
    // at 20 and 24 become 0 and 4.
    int m = selected.front().s;
    for (const auto& n : selected)
        m = std::min (m, (int) n.s);
    rollClipboard.clear();
    for (auto n : selected)
    {
        n.s -= m;
        rollClipboard.push_back (n);
    }
    rollStatus ("Copied " + countText ((int) rollClipboard.size()));
    return true;
}

bool KeyboardSynth::cutRollSelection()
{
    // The selection is read before the copy, and the same list then decides what is erased. The
    // copy's own message is replaced by the cut message at the end.
    const auto selected = selectedRollNotes();
    if (! copyRollSelection())
        return false;
    runChange ([&]
    {
        const ScopedLock sl (lock);
        notes.erase (std::remove_if (notes.begin(), notes.end(), [&] (const Note& n)
                     { return std::any_of (selected.begin(), selected.end(), [&] (const Note& s) { return sameNote (s, n); }); }),
                     notes.end());
    });
    rollSelection.clear();
    saveState();
    rollStatus ("Cut " + countText ((int) rollClipboard.size()));
    return true;
}

void KeyboardSynth::bringRollIntoView (int firstStart)
{
    // The view moves only when the bar of the first note is outside it. With 16 steps a bar, step
    // 40 is in bar 2. The last position still shows a full view: with length 8 and 4 bars shown,
    // bar 6 scrolls to bar 4.
    const int f = firstStart / std::max (stepsPerBar, 1);
    if (f < bar || f > bar + bars - 1)
        bar = std::clamp (f, 0, std::max (length - bars, 0));
}

bool KeyboardSynth::pasteRollNotes()
{
    if (rollClipboard.empty())
    {
        rollStatus ("Copy notes before pasting.");
        return false;
    }
    const int total = totalSteps();
    const int spb = std::max (stepsPerBar, 1);
    const int playStep = rollPlayStep.load();
    // A play step of zero or more is used as the position, otherwise the first bar in view. The
    // play step isn't limited here, which is why the position is checked against the roll's end
    // below.
    int at = playStep >= 0 ? playStep : std::clamp (spb * bar, 0, total - 1);

    juce::int64 span = 0;
    for (const auto& n : rollClipboard)
        span = std::max (span, (juce::int64) n.s + n.l);
    if (at >= total || span <= 0)
    {
        rollStatus ("Those notes do not fit.");
        return false;
    }
    // A block that would run over the end is moved back to fit: in 64 steps, a span of 8 at step
    // 60 goes to 56. A block longer than the roll starts at 0, and the loop below drops or
    // shortens what lies past the end.
    if (at + span > total)
        at = (int) std::max ((juce::int64) total - span, (juce::int64) 0);

    std::vector<Note> pasted;
    runChange ([&]
    {
        const ScopedLock sl (lock);
        for (const auto& c : rollClipboard)
        {
            const juce::int64 start = (juce::int64) c.s + at;
            if (start >= total || start < 0 || c.l <= 0)
                continue;
            const Note n { (std::int32_t) start, (std::int32_t) std::min ((juce::int64) c.l, total - start),
                           std::clamp (c.p, 0, 127), c.v };
            if (placeReplacing (notes, n))
                pasted.push_back (n);
        }
    });
    // This can still be empty when the roll is at its note limit, as placeReplacing then refuses
    // each note.
    if (pasted.empty())
    {
        rollStatus ("Those notes do not fit.");
        return false;
    }
    selectPlaced (*this, pasted, "Pasted ");
    return true;
}

bool KeyboardSynth::duplicateRollSelection()
{
    const auto selected = selectedRollNotes();
    if (selected.empty())
    {
        rollStatus ("Select notes to duplicate.");
        return false;
    }
    const int total = totalSteps();
    juce::int64 first = selected.front().s, last = 0;
    for (const auto& n : selected)
    {
        first = std::min (first, (juce::int64) n.s);
        last = std::max (last, (juce::int64) n.s + n.l);
    }
    // The copy is moved by the selection's full extent, so it starts where the selection ends:
    // notes covering 4 to 12 are repeated at 12 to 20. Gaps inside the selection are kept, and the
    // clipboard isn't touched.
    const juce::int64 span = std::max (last - first, (juce::int64) 1);
    // Unlike paste, a duplicate is refused as a whole when any note would pass the end; nothing is
    // shifted or shortened.
    for (const auto& n : selected)
        if ((juce::int64) n.s + n.l + span > total)
        {
            rollStatus ("Those notes do not fit after the selection.");
            return false;
        }

    std::vector<Note> placed;
    runChange ([&]
    {
        const ScopedLock sl (lock);
        for (const auto& sel : selected)
        {
            const juce::int64 start = sel.s + span;
            if (start < 0 || start >= total || sel.l <= 0)
                continue;
            const Note n { (std::int32_t) start, sel.l, std::clamp (sel.p, 0, 127), sel.v };
            if (placeReplacing (notes, n))
                placed.push_back (n);
        }
    });
    if (placed.empty())
    {
        rollStatus ("Those notes do not fit after the selection.");
        return false;
    }
    selectPlaced (*this, placed, "Duplicated ");
    return true;
}

// Turns notes timed in seconds into roll steps, joins overlaps, lengthens the roll if needed and
// places the result through the clipboard and pasteRollNotes. Returns false when no usable note is
// left or the paste places none.
bool KeyboardSynth::takeGrabbedNotes (const std::vector<NoteGrab::Note>& grabbed, double bpm)
{
    if (grabbed.empty())
        return false;

    if (! noGrid && stepsPerBeat <= 3)
    {
        // setMeter may change stepsPerBar, so the old value is kept for rescaling the notes
        // already in the roll. This has to come before stepSeconds is worked out, which depends on
        // the new grid.
        const int oldSpb = stepsPerBar;
        setMeter (beats, unit, 16, true);
        if (stepsPerBar != oldSpb)
        {
            const ScopedLock sl (lock);
            rescaleRollNotes (oldSpb, stepsPerBar);
        }
        if (onGridStore)
            onGridStore (currentGridValue());
        if (! noGrid && grid == 16)
            rollStatus ("The piano roll grid is now 1/16, so the grabbed notes keep their timing.");
    }

    const double tempo = (std::isfinite (bpm) && bpm > 0.0) ? bpm : 120.0;
    // The tempo is held to 20 to 300 BPM, where 20 BPM is 3 seconds a beat. At 120 BPM with 4
    // steps a beat, a beat is 0.5 s and a step 0.125 s.
    const double beatSeconds = tempo < 20.0 ? 3.0 : 60.0 / std::min (tempo, 300.0);
    const double stepSeconds = beatSeconds / std::max (stepsPerBeat, 1);

    double t0 = 0.0;
    // Zero is a possible start time, so a flag tells whether t0 holds a real one. The earliest
    // start becomes step 0 and drops any silence before it.
    bool haveStart = false;
    for (const auto& g : grabbed)
        if (std::isfinite (g.start) && std::isfinite (g.length))
        {
            t0 = haveStart ? std::min (t0, g.start) : g.start;
            haveStart = true;
        }
    if (! haveStart)
        return false;

    std::vector<Note> taken;
    taken.reserve (grabbed.size());
    for (const auto& g : grabbed)
    {
        if (! std::isfinite (g.start) || ! std::isfinite (g.length))
            continue;
        const double s = std::round ((g.start - t0) / stepSeconds);
        // The end is rounded on its own instead of rounding the length, so notes that meet in time
        // also meet in steps: at 0.125 s a step, an end and a start at 0.30 s both round to step
        // 2. A note that rounds to nothing gets one step below.
        const double e = std::round ((g.start + g.length - t0) / stepSeconds);
        // Times past the roll's furthest step are skipped before integer conversion.
        if (! std::isfinite (s) || ! std::isfinite (e) || s < 0.0 || s > 1.0e6 || e > 1.0e6)
            continue;
        const int si = (int) s;
        const int ei = (int) e;
        taken.push_back ({ si, std::max (ei, si + 1) - si, std::clamp ((int) g.note, 0, 127), std::clamp ((int) g.velocity, 1, 127) });
    }
    if (taken.empty())
        return false;

    // With the order by pitch and then start, a note can only overlap the last one kept. Starts 0
    // and 2 with lengths 4 and 6 join into start 0, length 8, with the louder velocity. A note
    // starting just where the last one ends stays separate.
    std::sort (taken.begin(), taken.end(), [] (const Note& a, const Note& b) { return a.p != b.p ? a.p < b.p : a.s < b.s; });
    std::vector<Note> result;
    for (const auto& n : taken)
    {
        if (! result.empty())
        {
            auto& kept = result.back();
            if (kept.p == n.p && n.s < kept.s + kept.l)
            {
                kept.l = std::max (kept.s + kept.l, n.s + n.l) - kept.s;
                kept.v = std::max (kept.v, n.v);
                continue;
            }
        }
        result.push_back (n);
    }

    if (fold)
        setRollFold (false);

    juce::int64 latestEnd = 0;
    for (const auto& n : result)
        latestEnd = std::max (latestEnd, (juce::int64) n.s + n.l);
    const int spb = std::max (stepsPerBar, 1);
    // Rounds up to whole bars: with 16 steps a bar, an end at step 33 needs 3 bars. The roll only
    // grows here, to at most 32 bars, and the paste cuts off what still lies beyond.
    const juce::int64 barsNeeded = (latestEnd + spb - 1) / spb;
    if (barsNeeded > length)
    {
        {
            const ScopedLock sl (lock);
            length = (int) std::min (barsNeeded, (juce::int64) 32);
        }
        bars = std::clamp (bars, 1, length);
        bar = std::clamp (bar, 0, std::max (length - bars, 0));
        saveState();
    }

    // The grabbed notes replace the clipboard, so they can be pasted again later. Their starts
    // already count from 0, as paste expects.
    rollClipboard = result;
    const bool pasted = pasteRollNotes();
    if (pasted)
    {
        std::vector<int> pitches;
        for (const auto& n : result)
            pitches.push_back (n.p);
        std::sort (pitches.begin(), pitches.end());
        const int median = pitches[pitches.size() / 2];
        // Centres the rows on the middle pitch and keeps them within 21 to 108. With 24 rows and a
        // median of 60, low becomes 48 and the rows cover 48 to 71.
        low = std::clamp (median - rows / 2, 21, 109 - rows);
        rowsChangedAt = juce::Time::getMillisecondCounterHiRes();
        // The paste has already saved, but before low was changed, so the new row position needs a
        // save of its own.
        saveState();
    }
    return pasted;
}
