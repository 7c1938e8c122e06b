/*
 * Edits and queries the drum pattern behind the sequencer, and looks after its selection,
 * clipboard and visible range. A step is addressed either by bar and step or by one position, bar
 * * stepsPerBar + step. Pattern writes go through runChange with rackLock taken inside it, and any
 * saving, repainting or status text follows once the lock is released. Copying turns the selection
 * into a list of steps, and placeSteps writes such a list back for paste and duplicate. Resizing
 * and moving work from a snapshot the caller passes in, so repeated calls do not build on each
 * other.
 */
#include "instruments/DrumRack.h"
#include "instruments/DrumRackPanels.h"

#include <algorithm>
#include <cstring>

namespace
{
    bool validPad (int pad) noexcept { return (unsigned) pad < (unsigned) DrumRack::numPads; }

    juce::String countText (int n)
    {
        return juce::String (n) + (n == 1 ? " step." : " steps.");
    }
}

// At least 1, so callers may clamp to total - 1. It takes no lock, which lets findStepAt and the
// edits below call it while holding rackLock; juce::SpinLock is not re-entrant, so locking here
// would hang them.
int DrumRack::totalPositions() const
{
    const int n = std::max (stepsPerBar, 1);
    const int b = std::clamp (sequenceLength.load(), 1, maxBars);
    return n * b;
}

// Moves the view only when the position's bar is off screen. With 16 steps per bar, position 70 is
// in bar 4; if bars 0 to 3 of 6 are shown, bar becomes min(4, 6 - 4) = 2, which shows 2 to 5.
void DrumRack::scrollToBarOf (int position)
{
    const int n = std::max (stepsPerBar, 1);
    const int firstBar = position / n;
    const int shown = std::max (bars, 1);
    if (firstBar < bar || firstBar > bar + shown - 1)
    {
        const int length = std::clamp (sequenceLength.load(), 1, maxBars);
        bar = std::clamp (firstBar, 0, std::max (length - bars, 0));
        if (seqPanelOwned != nullptr)
            seqPanelOwned->refreshToolbarText();
    }
}

bool DrumRack::getStep (int pad, int barIndex, int step) const
{
    if (! validPad (pad) || (unsigned) barIndex >= (unsigned) maxBars || (unsigned) step >= (unsigned) maxSteps)
        return false;
    const juce::SpinLock::ScopedLockType sl (rackLock);
    return pattern->steps[pad][barIndex][step];
}

// Gives the stored value, where 0 on a step that is set means the default length. findStepAt turns
// it into a real length.
int DrumRack::getStepLength (int pad, int barIndex, int step) const
{
    if (! validPad (pad) || (unsigned) barIndex >= (unsigned) maxBars || (unsigned) step >= (unsigned) maxSteps)
        return 0;
    const juce::SpinLock::ScopedLockType sl (rackLock);
    return pattern->stepLengths[pad][barIndex][step];
}

int DrumRack::getStepVelocity (int pad, int barIndex, int step) const
{
    if (! validPad (pad) || (unsigned) barIndex >= (unsigned) maxBars || (unsigned) step >= (unsigned) maxSteps)
        return 0;
    const juce::SpinLock::ScopedLockType sl (rackLock);
    return pattern->stepVelocity[pad][barIndex][step];
}

// Setting a cell to the state it already has changes nothing, so an existing step keeps its length
// and velocity and nothing is saved or heard.
void DrumRack::setStep (int pad, int barIndex, int step, bool on)
{
    if (! validPad (pad) || (unsigned) barIndex >= (unsigned) maxBars || (unsigned) step >= (unsigned) stepsPerBar)
        return;

    bool changed = false;
    runChange ([&]
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        auto& cell = pattern->steps[pad][barIndex][step];
        if (cell != on)
        {
            cell = on;
            pattern->stepLengths[pad][barIndex][step] = 0;
            pattern->stepVelocity[pad][barIndex][step] = 127;
            changed = true;
        }
    });

    if (! changed)
        return;

    if (on && hear)
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        startVoice (voices[(size_t) pad], pads[(size_t) pad], pad, voiceRate.load(), 1.0f);
        hitMask.fetch_or (1u << pad);
    }
    saveRack();
}

// Walks back from the position to the nearest step start and lets that one decide. With a step at
// 4 of length 3, position 6 gives start 4 and length 3, while position 7 gives false because 7 is
// not below 4 + 3. start and length are left untouched on false.
bool DrumRack::findStepAt (int pad, int position, int& start, int& length) const
{
    if (! validPad (pad) || position < 0)
        return false;
    const juce::SpinLock::ScopedLockType sl (rackLock);
    const int n = std::max (stepsPerBar, 1);
    if (position >= totalPositions())
        return false;
    for (int p = position; p >= 0; --p)
    {
        const int b = p / n, s = p % n;
        if (! pattern->steps[pad][b][s])
            continue;
        const int stored = pattern->stepLengths[pad][b][s];
        const int len = stored == 0 ? defaultStepLength : stored;
        if (position < p + len)
        {
            start = p;
            length = len;
            return true;
        }
        // Steps further left are not tried, so a long earlier step does not count past the start
        // of a later one.
        return false;
    }
    return false;
}

void DrumRack::setStepVelocities (const std::vector<StepRef>& refs, int velocity)
{
    const auto v = (std::uint8_t) std::clamp (velocity, 1, 127);
    runChange ([&]
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        const int n = std::max (stepsPerBar, 1);
        for (auto& r : refs)
        {
            if (! validPad (r.pad) || r.position < 0 || r.position / n > 31)
                continue;
            const int b = r.position / n, s = r.position % n;
            if (pattern->steps[r.pad][b][s])
                pattern->stepVelocity[r.pad][b][s] = v;
        }
    });
    refreshSeqPanel();
}

// The corners may come in any order: pads 5 and 2 are stored as 2 and 5. Both ends are inclusive,
// and the loops below rely on them being sorted and in range.
void DrumRack::setStepSelection (int padA, int padB, int positionA, int positionB)
{
    const int total = totalPositions();
    padA = std::clamp (padA, 0, numPads - 1);
    padB = std::clamp (padB, 0, numPads - 1);
    positionA = std::clamp (positionA, 0, total - 1);
    positionB = std::clamp (positionB, 0, total - 1);
    selectionPads[0] = std::min (padA, padB);
    selectionPads[1] = std::max (padA, padB);
    selectionSteps[0] = std::min (positionA, positionB);
    selectionSteps[1] = std::max (positionA, positionB);
    hasSelection = true;
    refreshSeqPanel();
}

// Pads are kept as they are and positions are made relative to the left edge of the selection:
// with 8 to 15 selected, a step at 10 is stored as 2. Pasting can then move steps in time but
// leaves them on their pads.
std::vector<DrumRack::StepCopy> DrumRack::collectSelection() const
{
    std::vector<StepCopy> out;
    if (! hasSelection)
        return out;
    // Room for a full selection is reserved before the lock, so push_back does not allocate while
    // the spin lock is held.
    out.reserve ((size_t) ((selectionPads[1] - selectionPads[0] + 1) * (selectionSteps[1] - selectionSteps[0] + 1)));

    const juce::SpinLock::ScopedLockType sl (rackLock);
    const int n = std::max (stepsPerBar, 1);
    for (int p = selectionPads[0]; p <= selectionPads[1]; ++p)
        for (int pos = selectionSteps[0]; pos <= selectionSteps[1]; ++pos)
        {
            const int b = pos / n, s = pos % n;
            if (b > 31 || ! pattern->steps[p][b][s])
                continue;
            out.push_back ({ p, pos - selectionSteps[0], (int) pattern->stepLengths[p][b][s],
                             (int) pattern->stepVelocity[p][b][s] });
        }
    return out;
}

bool DrumRack::copyStepSelection()
{
    if (! hasSelection)
    {
        reportStatus ("Select steps to copy.");
        return false;
    }
    auto collected = collectSelection();
    if (collected.empty())
    {
        reportStatus ("Those steps are empty.");
        return false;
    }
    // Replaced only after a successful copy, so a failed one leaves the earlier clipboard usable.
    stepClipboard = std::move (collected);
    reportStatus ("Copied " + countText ((int) stepClipboard.size()));
    return true;
}

bool DrumRack::cutStepSelection()
{
    if (! copyStepSelection())
        return false;

    runChange ([&]
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        const int n = std::max (stepsPerBar, 1);
        for (int p = selectionPads[0]; p <= selectionPads[1]; ++p)
            for (int pos = selectionSteps[0]; pos <= selectionSteps[1]; ++pos)
            {
                const int b = pos / n, s = pos % n;
                if (b > 31)
                    continue;
                pattern->steps[p][b][s] = false;
                pattern->stepLengths[p][b][s] = 0;
            }
    });
    saveRack();
    refreshSeqPanel();
    reportStatus ("Cut " + countText ((int) stepClipboard.size()));
    return true;
}

namespace
{
    struct Placed
    {
        int count = 0;
        int padMin = DrumRack::numPads, padMax = 0, posMin = 0, posMax = 0;
    };

    // Sets each copied step at first + its position, with its length and
    // velocity; steps that fall outside the sequence's total positions (or
    // past bar 32) are left out. n is the steps per bar.
    Placed placeSteps (DrumRack::Pattern& pattern, const std::vector<DrumRack::StepCopy>& entries, int first, int n, int total)
    {
        Placed placed;
        placed.posMin = total;
        for (auto& e : entries)
        {
            const int target = first + e.position;
            if (! validPad (e.pad) || target < 0 || target >= total || target / n > 31)
                continue;
            const int b = target / n, s = target % n;
            pattern.steps[e.pad][b][s] = true;
            // Cut at the end of the sequence: with 64 positions, a length of 4 at 62 becomes 2. A
            // stored 0 stays 0 and keeps meaning the default length.
            pattern.stepLengths[e.pad][b][s] = (std::uint16_t) std::clamp (e.length, 0, total - target);
            pattern.stepVelocity[e.pad][b][s] = (std::uint8_t) std::clamp (e.velocity, 1, 127);
            ++placed.count;
            placed.padMin = std::min (placed.padMin, e.pad);
            placed.padMax = std::max (placed.padMax, e.pad);
            placed.posMin = std::min (placed.posMin, target);
            placed.posMax = std::max (placed.posMax, target);
        }
        return placed;
    }
}

bool DrumRack::pasteSteps()
{
    if (stepClipboard.empty())
    {
        reportStatus ("Copy steps before pasting.");
        return false;
    }

    const int n = std::max (stepsPerBar, 1);
    const int total = totalPositions();
    int start = 0;
    // Read once, so the test and the sum use the same value. Pasting starts at the play position
    // if there is one, so bar 2 step 5 at 16 steps per bar is 37, and otherwise at the first bar
    // on screen.
    const int ps = playStep.load();
    if (ps >= 0)
        start = ps + n * playBar.load();
    else
        start = n * std::clamp (bar, 0, 31);
    start = std::clamp (start, 0, total - 1);

    Placed placed;
    runChange ([&]
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        placed = placeSteps (*pattern, stepClipboard, start, n, total);
    });

    if (placed.count == 0)
    {
        reportStatus ("Those steps do not fit.");
        return false;
    }

    // The selection becomes the box around what was placed, so a duplicate right after the paste
    // continues from it.
    selectionPads[0] = placed.padMin;
    selectionPads[1] = placed.padMax;
    selectionSteps[0] = placed.posMin;
    selectionSteps[1] = placed.posMax;
    hasSelection = true;
    scrollToBarOf (placed.posMin);
    saveRack();
    refreshSeqPanel();
    reportStatus ("Pasted " + countText (placed.count));
    return true;
}

// Copies the selection right after itself without touching the clipboard. The whole width counts,
// empty positions included, so the rhythm keeps its spacing: 8 to 11 is 4 wide and goes to 12 to
// 15. The selection moves along, so calling it again adds another copy.
bool DrumRack::duplicateStepSelection()
{
    if (! hasSelection)
    {
        reportStatus ("Select steps to duplicate.");
        return false;
    }
    const auto collected = collectSelection();
    if (collected.empty())
    {
        reportStatus ("Those steps are empty.");
        return false;
    }

    const int n = std::max (stepsPerBar, 1);
    const int total = totalPositions();
    const int width = selectionSteps[1] - selectionSteps[0] + 1;
    // All or nothing, unlike pasting. With 16 positions, 8 to 11 passes as 11 + 4 = 15, while 12
    // to 15 would end at 19 and is refused.
    if (selectionSteps[1] + width >= total)
    {
        reportStatus ("Those steps do not fit after the selection.");
        return false;
    }

    const int first = selectionSteps[0] + width;
    runChange ([&]
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        placeSteps (*pattern, collected, first, n, total);
    });

    selectionSteps[0] += width;
    selectionSteps[1] += width;
    scrollToBarOf (selectionSteps[0]);
    saveRack();
    refreshSeqPanel();
    reportStatus ("Duplicated " + countText ((int) collected.size()));
    return true;
}

void DrumRack::clearVisible()
{
    const int first = std::clamp (bar, 0, 31);
    const int end = std::min (first + std::max (bars, 1), 32);
    runChange ([&]
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        const int n = std::clamp (stepsPerBar, 0, maxSteps);
        for (int b = first; b < end; ++b)
            for (int p = 0; p < numPads; ++p)
                for (int s = 0; s < n; ++s)
                {
                    pattern->steps[p][b][s] = false;
                    pattern->stepLengths[p][b][s] = 0;
                }
    });
    saveRack();
}

void DrumRack::setSequenceLoop (bool on)
{
    if (getLoop() == on)
        return;
    runChange ([&]
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        loop = on;
    });
    saveRack();
}

void DrumRack::setPencil (bool on)
{
    // exchange stores the new value and returns the old, so a call that changes nothing stops
    // here, before the cursor, the save and the callback.
    if (pencil.exchange (on) == on)
        return;
    if (seqPanelOwned != nullptr)
    {
        seqPanelOwned->setMouseCursor (juce::MouseCursor::NormalCursor);
        seqPanelOwned->refreshToggles();
    }
    saveRack();
    if (onPencilChanged)
        onPencilChanged (on);
    else
        reportStatus (on ? "Pencil. Draw on the sequencer. Click the pen, or press B, to put the cursor back."
                         : "Pencil off.");
}

void DrumRack::setHear (bool on)
{
    if (hear == on)
        return;
    hear = on;
    if (seqPanelOwned != nullptr)
        seqPanelOwned->refreshToggles();
    saveRack();
    reportStatus (on ? "Added hits play." : "Added hits stay quiet.");
}

void DrumRack::setVelocityLane (bool on)
{
    velocityLane = on;
    saveRack();
    refreshSeqPanel();
}

void DrumRack::setSequenceLength (int length)
{
    // Stored first, since the limit for bar is worked out from it. Going from 8 bars to 4 with 2
    // shown moves bar 6 to 4 - 2 = 2. Steps past the new end are not erased.
    sequenceLength.store (std::clamp (length, 1, maxBars));
    bar = std::clamp (bar, 0, std::max (sequenceLength.load() - std::max (bars, 1), 0));
    if (seqPanelOwned != nullptr)
        seqPanelOwned->refreshToolbarText();
    saveRack();
}

void DrumRack::setBarsShown (int count)
{
    bars = std::clamp (count, 1, maxBars);
    bar = std::clamp (bar, 0, std::max (sequenceLength.load() - bars, 0));
    if (seqPanelOwned != nullptr)
        seqPanelOwned->refreshToolbarText();
    saveRack();
}

void DrumRack::setFirstBar (int firstBar)
{
    bar = std::clamp (firstBar, 0, std::max (sequenceLength.load() - std::max (bars, 1), 0));
    if (seqPanelOwned != nullptr)
        seqPanelOwned->refreshToolbarText();
}

// A snapshot of one pad in the form resizeStepOver takes as its start. An invalid pad gives rows
// of zeros, so no steps.
DrumRack::PadRows DrumRack::padRows (int pad) const
{
    PadRows rows {};
    if (! validPad (pad))
        return rows;
    const juce::SpinLock::ScopedLockType sl (rackLock);
    std::memcpy (rows.steps, pattern->steps[pad], sizeof (rows.steps));
    std::memcpy (rows.stepLengths, pattern->stepLengths[pad], sizeof (rows.stepLengths));
    std::memcpy (rows.stepVelocity, pattern->stepVelocity[pad], sizeof (rows.stepVelocity));
    return rows;
}

DrumRack::Pattern DrumRack::patternCopy() const
{
    Pattern copy;
    const juce::SpinLock::ScopedLockType sl (rackLock);
    std::memcpy (&copy, pattern.get(), sizeof (Pattern));
    return copy;
}

// Puts the pad back as it was in start, takes the resized step out, clears room and writes it
// again. Because each call begins from the snapshot, neighbours cut during a drag come back when
// the step is pulled away. outStart and outLength are set only when changed is true.
void DrumRack::resizeStepOver (const PadRows& start, int pad, int step, int newStart, int newLength,
                               int& outStart, int& outLength, bool& changed)
{
    changed = false;
    if (! validPad (pad))
        return;

    runChange ([&]
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        const int n = std::max (stepsPerBar, 1);
        const int total = totalPositions();
        if (step < 0 || step >= total || ! start.steps[step / n][step % n])
            return;

        std::memcpy (pattern->steps[pad], start.steps, sizeof (start.steps));
        std::memcpy (pattern->stepLengths[pad], start.stepLengths, sizeof (start.stepLengths));
        std::memcpy (pattern->stepVelocity[pad], start.stepVelocity, sizeof (start.stepVelocity));

        const auto velocity = start.stepVelocity[step / n][step % n];
        pattern->steps[pad][step / n][step % n] = false;
        pattern->stepLengths[pad][step / n][step % n] = 0;

        const int ns = std::clamp (newStart, 0, total - 1);
        const int ne = std::min (ns + std::max (newLength, 1), total);

        for (int p = 0; p < total; ++p)
        {
            const int b = p / n, s = p % n;
            if (! pattern->steps[pad][b][s])
                continue;
            const int stored = pattern->stepLengths[pad][b][s];
            const int end = p + (stored == 0 ? defaultStepLength : stored);
            // A half-open overlap test. For a new span of 8 to 12, a step at 6 of length 4 ends at
            // 10 and is cut to 2, one at 9 is removed, and one at 12 stays.
            if (end > ns && p < ne)
            {
                if (p >= ns)
                {
                    pattern->steps[pad][b][s] = false;
                    pattern->stepLengths[pad][b][s] = 0;
                }
                else
                {
                    // p is below ns here, so the length is at least 1 and cannot turn into 0, the
                    // default length.
                    pattern->stepLengths[pad][b][s] = (std::uint16_t) (ns - p);
                }
            }
        }

        pattern->steps[pad][ns / n][ns % n] = true;
        pattern->stepLengths[pad][ns / n][ns % n] = (std::uint16_t) (ne - ns);
        pattern->stepVelocity[pad][ns / n][ns % n] = velocity;
        outStart = ns;
        outLength = ne - ns;
        changed = true;
    });
}

// Rebuilds the pattern from start on each call, with the steps in refs shifted by the offsets.
// Steps moved off the pads or the sequence are left out of the result but remain in start, so a
// later call with smaller offsets brings them back.
void DrumRack::moveStepsOver (const Pattern& start, const std::vector<StepRef>& refs, int padOffset, int stepOffset)
{
    struct Moving
    {
        int pad, position, length, velocity;
    };
    std::vector<Moving> moving;
    moving.reserve (refs.size());

    runChange ([&]
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        const int n = std::max (stepsPerBar, 1);
        const int total = totalPositions();
        std::memcpy (pattern.get(), &start, sizeof (Pattern));

        // The moving steps are lifted out first, so they are not taken for obstacles at their old
        // places.
        for (auto& r : refs)
        {
            if (! validPad (r.pad) || r.position < 0 || r.position / n > 31)
                continue;
            const int b = r.position / n, s = r.position % n;
            if (! start.steps[r.pad][b][s])
                continue;
            moving.push_back ({ r.pad + padOffset, r.position + stepOffset,
                                (int) start.stepLengths[r.pad][b][s], (int) start.stepVelocity[r.pad][b][s] });
            pattern->steps[r.pad][b][s] = false;
            pattern->stepLengths[r.pad][b][s] = 0;
            pattern->stepVelocity[r.pad][b][s] = 127;
        }

        auto inside = [&] (const Moving& m) { return validPad (m.pad) && m.position >= 0 && m.position < total; };

        for (auto& m : moving)
        {
            if (! inside (m))
                continue;
            const int spanEnd = m.position + (m.length == 0 ? defaultStepLength : m.length);
            // Starts at 0 because a long step far to the left can still reach into the span. One
            // that starts earlier is shortened to end where the moved step begins; one that starts
            // inside is removed.
            for (int p = 0; p < std::min (spanEnd, total); ++p)
            {
                const int b = p / n, s = p % n;
                if (! pattern->steps[m.pad][b][s])
                    continue;
                const int stored = pattern->stepLengths[m.pad][b][s];
                const int end = p + (stored == 0 ? defaultStepLength : stored);
                if (end <= m.position)
                    continue;
                if (p < m.position)
                    pattern->stepLengths[m.pad][b][s] = (std::uint16_t) (m.position - p);
                else
                {
                    pattern->steps[m.pad][b][s] = false;
                    pattern->stepLengths[m.pad][b][s] = 0;
                    pattern->stepVelocity[m.pad][b][s] = 127;
                }
            }
        }

        // A second pass, after room was made for all of them. Writing each step in the first pass
        // would let a later one cut a step just placed.
        for (auto& m : moving)
        {
            if (! inside (m))
                continue;
            const int b = m.position / n, s = m.position % n;
            pattern->steps[m.pad][b][s] = true;
            pattern->stepLengths[m.pad][b][s] = (std::uint16_t) std::min (m.length, total - m.position);
            pattern->stepVelocity[m.pad][b][s] = (std::uint8_t) std::clamp (m.velocity, 1, 127);
        }
    });
}
