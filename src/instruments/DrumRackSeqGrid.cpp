/*
 * Turns mouse presses, drags and releases on the step grid, velocity lane and pad column into
 * edits on the rack. A press either acts at once or picks one gesture and sets its flag (pan,
 * velocity, resize, stroke, move or rubber band); drag events and the release then branch on that
 * flag. Positions travel as absolute steps, bar * stepsPerBar + step, and are split again with /
 * and %. Gestures that change steps call beginChange at the press and endChange at the release, so
 * the pair must stay balanced. The pattern is read directly only under rackLock.
 */
#include "instruments/DrumRack.h"
#include "instruments/DrumRackPanels.h"

#include <cmath>
#include <cstring>

// The sequencer grid's mouse editing: cells, pencil strokes, rubber band,
// moves, edge drags, the velocity lane, panning and the pad column.

namespace
{
    bool isRightClick (const juce::MouseEvent& e)
    {
        // isPopupMenu already covers Ctrl-click on macOS; the second test makes Ctrl-click count
        // as a right click on the other platforms too.
        return e.mods.isPopupMenu() || e.mods.isCtrlDown();
    }
}

// ---- Hit tests ------------------------------------------------------------------------

bool DrumRack::SeqPanel::cellAt (float x, float y, Cell& cell) const
{
    // The right and bottom borders are exclusive, so a point at left + width is outside. With no
    // rows or no width it fails before the divisions below.
    const int rows = rowHeight(), width = gridWidth(), top = gridTop(), left = gridLeft();
    if (rows < 1 || width <= 0 || x < left || x >= left + width || y < top || y >= top + rows)
        return false;
    const auto v = view();
    cell.pad = juce::jlimit (0, 15, (int) ((y - top) / (rows * 0.0625f)));
    // The column is counted within the view, then moved by the first visible bar. With 640 px for
    // 32 steps, 16 steps a bar and first bar 2, a point 350 px in gives t = 17, which is bar 3,
    // step 1. The clamp catches float rounding at the right border.
    const int t = juce::jlimit (0, v.visibleSteps - 1, (int) ((x - left) / ((float) width / (float) v.visibleSteps)));
    cell.bar = v.first + t / v.stepsPerBar;
    cell.step = t % v.stepsPerBar;
    return true;
}

bool DrumRack::SeqPanel::coveredAt (int pad, int absolute, int& start, int& length) const
{
    // The position is an absolute step, and it may lie anywhere inside a longer step; start and
    // length then describe the whole step, not the cell asked about.
    return rack.findStepAt (pad, absolute, start, length);
}

// Finds whether a point grabs the start or the end of a step. The outputs count only when it
// returns true: start and length may already be filled in when it returns false. With the pencil
// on there are no edges, so a press there draws or erases instead.
bool DrumRack::SeqPanel::stepEdgeAt (float x, float y, int& pad, int& start, int& length, bool& startEdge) const
{
    if (rack.getPencil())
        return false;
    Cell cell;
    if (! cellAt (x, y, cell))
        return false;
    const auto v = view();
    if (! coveredAt (cell.pad, cell.bar * v.stepsPerBar + cell.step, start, length))
        return false;
    pad = cell.pad;
    const float cellWidth = (float) gridWidth() / (float) v.visibleSteps;
    // Relative to the first visible step, so it is negative when the step begins left of the view.
    // The drawn span x0 to x1 is cut to the view.
    const int rel = start - v.first * v.stepsPerBar;
    const float x0 = gridLeft() + cellWidth * (float) juce::jmax (rel, 0);
    const float x1 = gridLeft() + cellWidth * (float) juce::jmin (rel + length, v.visibleSteps);
    // At 20 px a cell the handle is 8 px, so a one-cell step has 8 px for each edge and 4 px
    // between them for moving. At 6 px a cell the handle is 3 px, the step is not wide, and its
    // two halves become the two edges.
    const float handle = juce::jlimit (3.0f, 8.0f, cellWidth * 0.45f);
    const bool endsAfter = rel + length > v.visibleSteps;
    const bool wide = x1 - x0 > 2.0f * handle + 1.0f;
    bool startHit = false, endHit = false;
    if (rel < 0)
    {
        // An edge outside the view can't be grabbed. A step running past both sides has none, and
        // one that starts before the view offers only its end.
        if (endsAfter)
            return false;
        endHit = wide ? x >= x1 - handle : x >= (x0 + x1) / 2.0f;
    }
    else if (wide)
    {
        startHit = x <= x0 + handle;
        endHit = x >= x1 - handle && ! endsAfter;
    }
    else
    {
        startHit = x < (x0 + x1) / 2.0f;
        endHit = x >= (x0 + x1) / 2.0f && ! endsAfter;
    }
    if (! startHit && ! endHit)
        return false;
    startEdge = startHit && ! endHit;
    return true;
}

std::vector<DrumRack::StepRef> DrumRack::SeqPanel::laneStepsAt (float x) const
{
    const auto v = view();
    const int pad = juce::jlimit (0, 15, lanePad);
    const int w = juce::jmax (gridWidth(), 1);
    // Half a cell either way, but at least 6 px, so narrow columns can still be hit. At 5 px a
    // cell several steps may be in reach, and the nearest one wins.
    const float reach = juce::jmax ((float) w / (float) v.visibleSteps * 0.5f, 6.0f);
    int best = -1;
    float bestDistance = 0.0f;
    {
        // This scope ends before the lock is taken again below; juce::SpinLock is not re-entrant,
        // so nesting the two would hang.
        const juce::SpinLock::ScopedLockType sl (rack.rackLock);
        for (int k = 0; k < v.visibleSteps; ++k)
        {
            const int j = v.first * v.stepsPerBar + k;
            const int b = j / v.stepsPerBar;
            if (b >= maxBars || ! rack.pattern->steps[pad][b][j % v.stepsPerBar])
                continue;
            const float d = std::abs ((float) (gridLeft() + juce::roundToInt ((double) w * k / v.visibleSteps) + 3) - x);
            // With <= a tie goes to the later step.
            if (d <= reach && (best < 0 || d <= bestDistance))
                best = j, bestDistance = d;
        }
    }
    std::vector<StepRef> refs;
    if (best < 0)
        return refs;
    // A hit inside the selection returns every step in the selected box, so one drag sets them all
    // to the same velocity. A hit outside returns that step alone and leaves the selection as it
    // is.
    const bool inSelection = rack.hasSelection && pad >= rack.selectionPads[0] && pad <= rack.selectionPads[1]
                             && best >= rack.selectionSteps[0] && best <= rack.selectionSteps[1];
    if (! inSelection)
    {
        refs.push_back ({ pad, best });
        return refs;
    }
    const juce::SpinLock::ScopedLockType sl (rack.rackLock);
    for (int p = rack.selectionPads[0]; p <= rack.selectionPads[1]; ++p)
        for (int j = rack.selectionSteps[0]; j <= rack.selectionSteps[1]; ++j)
        {
            const int b = j / v.stepsPerBar;
            if (b < maxBars && rack.pattern->steps[p][b][j % v.stepsPerBar])
                refs.push_back ({ p, j });
        }
    return refs;
}

// Maps a height in the lane to 1 to 127, never 0. The usable height leaves out 8 px of margin: in
// a lane 70 px high it is 62 px, and a point 31 px above the base gives 63, so velocity 64. Points
// beyond either end are held at 1 or 127.
int DrumRack::SeqPanel::laneVelocityAt (float y) const
{
    if (! rack.getVelocityLane())
        return 127;
    const auto lane = laneArea();
    const int f = juce::jmax (lane.getHeight() - 8, 0);
    if (f <= 1)
        return 127;
    const float base = (float) (lane.getY() + 4 + f);
    const int r = (int) std::nearbyint ((base - y) / (float) f * 126.0f);
    return r < 0 ? 1 : juce::jmin (r, 126) + 1;
}

// ---- Pads -----------------------------------------------------------------------------

void DrumRack::SeqPanel::audition (int pad)
{
    if (pad < 0 || pad >= numPads)
        return;
    // The voice is started under the rack's lock. The hit is recorded as one bit per pad, pad 3
    // being the value 8, and is merged in so that other pads' bits stay set.
    const juce::SpinLock::ScopedLockType sl (rack.rackLock);
    rack.startVoice (rack.voices[(size_t) pad], rack.pads[(size_t) pad], pad, rack.voiceRate.load(), 1.0f);
    rack.hitMask.fetch_or (1u << pad);
}

// Makes the row the velocity lane's pad and the rack's selected pad. The step selection is dropped
// first, so that lane edits no longer reach steps chosen on another row.
void DrumRack::SeqPanel::choosePad (int row)
{
    lanePad = row;
    if (rack.hasSelection)
    {
        rack.hasSelection = false;
        repaint();
    }
    rack.selectPad (row); // repaints the pads, tells the owner, refreshes the edit panel
    if (rack.getHear())
        audition (row);
    repaint();
}

// ---- Press ----------------------------------------------------------------------------

void DrumRack::SeqPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // Tested first, so the middle button pans from anywhere on the panel, including the lane and
    // the pad column.
    if (e.mods.isMiddleButtonDown())
    {
        panDrag = true;
        panLast = p;
        panOffset = {};
        refreshCursor();
        return;
    }

    const auto lane = laneArea();
    if (rack.getVelocityLane() && lane.toFloat().contains (p))
    {
        if (p.x < 28.0f || isRightClick (e))
            return;
        velocityRefs = laneStepsAt (p.x);
        // Leaves before beginChange, because no flag is set here and the release would never reach
        // a matching endChange.
        if (velocityRefs.empty())
            return;
        rack.beginChange();
        velocityDrag = true;
        dragVelocity = laneVelocityAt (p.y);
        rack.setStepVelocities (velocityRefs, dragVelocity);
        repaint();
        return;
    }

    const auto v = view();
    Cell cell;
    if (cellAt (p.x, p.y, cell))
    {
        lanePad = cell.pad;
        const int absolute = cell.bar * v.stepsPerBar + cell.step;
        int start = 0, length = 0;
        const bool covered = coveredAt (cell.pad, absolute, start, length);

        if (isRightClick (e))
        {
            if (covered)
            {
                gridRightClickMillis = juce::Time::getMillisecondCounter();
                // Removes the step by its start, not by the cell clicked. With 16 steps a bar, a
                // click on 20 inside a step that starts at 18 clears bar 1, step 2.
                rack.setStep (cell.pad, start / v.stepsPerBar, start % v.stepsPerBar, false);
                repaint();
            }
            else
            {
                showGridMenu (*this, "Clear sequence", [this] { rack.clearVisible(); repaint(); });
            }
            return;
        }

        int edgePad = 0, edgeStart = 0, edgeLength = 0;
        bool startEdge = false;
        // Edges come before the double click and the move, so any press on a handle starts a
        // resize. A press that never drags is turned back into a click at the release.
        if (stepEdgeAt (p.x, p.y, edgePad, edgeStart, edgeLength, startEdge))
        {
            rack.beginChange();
            resizeDrag = true;
            resizeStart = startEdge;
            resizePad = edgePad;
            pressStart = currentStart = edgeStart;
            // The bounds and the pad's rows are kept as they were at the press. Each drag event
            // works from them rather than from the previous event's result.
            pressEnd = edgeStart + edgeLength;
            *resizeRows = rack.padRows (edgePad);
            return;
        }

        if (e.getNumberOfClicks() >= 2)
        {
            // The second press of a double click is ignored on a step and with the pencil on.
            // Without this a quick double click with the pencil would draw a step and then erase
            // it.
            if (covered || rack.getPencil())
                return;
            rack.setStep (cell.pad, cell.bar, cell.step, true);
            rack.setStepSelection (cell.pad, cell.pad, absolute, absolute);
            repaint();
            return;
        }

        if (rack.getPencil())
        {
            // One stroke is one undo step and one save, closed at the release.
            rack.beginChange();
            stroke = true;
            // The first cell decides for the whole stroke: starting on a step erases along the
            // way, starting on an empty cell draws.
            strokeErase = covered;
            lastCell = cell;
            lastDrawn = absolute;
            if (covered)
                rack.setStep (cell.pad, start / v.stepsPerBar, start % v.stepsPerBar, false);
            else
                rack.setStep (cell.pad, cell.bar, cell.step, true);
            repaint();
            return;
        }

        if (covered)
        {
            // Passes both the step's start and the cell under the pointer, so a long step held by
            // its middle doesn't jump.
            beginMove (cell.pad, start, absolute);
            return;
        }

        rubberBand = true;
        bandPress = p;
        // Left empty until the first drag event, so a press without a drag counts as a click at
        // the release.
        bandRect = {};
        return;
    }

    if (p.x >= 0.0f && p.x < 28.0f && p.y >= gridTop() && p.y < gridTop() + rowHeight() && rowHeight() >= 1)
        choosePad (juce::jlimit (0, 15, (int) ((p.y - gridTop()) / (rowHeight() * 0.0625f))));
}

// Starts a move with the step that begins at start, held at the absolute step grabbed. A step
// outside the selection replaces it; a step inside takes the whole selection along.
void DrumRack::SeqPanel::beginMove (int pad, int start, int grabbed)
{
    const bool inside = rack.hasSelection && pad >= rack.selectionPads[0] && pad <= rack.selectionPads[1]
                        && start >= rack.selectionSteps[0] && start <= rack.selectionSteps[1];
    if (! inside)
    {
        moveWholeSelection = false;
        rack.setStepSelection (pad, pad, start, start);
    }
    else
    {
        // True only when this step was already the entire selection. A release without movement
        // then deselects it instead of selecting it.
        moveWholeSelection = rack.selectionPads[0] == pad && rack.selectionPads[1] == pad && rack.selectionSteps[0] == start
                             && rack.selectionSteps[1] == start;
    }
    movePad = pad;
    moveStart = start;
    pressBox[0] = rack.selectionPads[0];
    pressBox[1] = rack.selectionPads[1];
    pressBox[2] = rack.selectionSteps[0];
    pressBox[3] = rack.selectionSteps[1];
    moved.clear();
    const int spb = view().stepsPerBar;
    {
        const juce::SpinLock::ScopedLockType sl (rack.rackLock);
        // The whole pattern is copied once, so each drag event can apply its total offset to the
        // state at the press. A raw memory copy requires Pattern to stay trivially copyable.
        std::memcpy (moveCopy.get(), rack.pattern.get(), sizeof (Pattern));
    }
    for (int p = pressBox[0]; p <= pressBox[1]; ++p)
        for (int j = pressBox[2]; j <= pressBox[3]; ++j)
        {
            const int b = j / spb;
            // The selected box may hold empty cells or reach past the last bar, so only steps that
            // are really set are listed.
            if (b < maxBars && moveCopy->steps[p][b][j % spb])
                moved.push_back ({ p, j });
        }
    grabbedPad = pad;
    grabbedStep = grabbed;
    padOffset = stepOffset = 0;
    moveMoved = false;
    moveDrag = true;
    rack.beginChange();
    refreshCursor();
    repaint();
}

// ---- Drag -----------------------------------------------------------------------------

void DrumRack::SeqPanel::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto v = view();
    if (panDrag)
    {
        panOffset += p - panLast;
        panLast = p;
        const float barWidth = (float) gridWidth() / (float) v.visibleBars;
        if (barWidth >= 1.0f)
        {
            const int n = (int) (panOffset.x / barWidth);
            // The cast drops the fraction and the rest stays in panOffset for later events. With
            // bars 300 px wide, 350 px of travel moves one bar and keeps 50 px. Dragging right
            // shows earlier bars, hence the minus n.
            panOffset.x -= (float) n * barWidth;
            if (n != 0 && rack.getBarsShown() < v.length)
            {
                rack.setFirstBar (juce::jlimit (0, juce::jmax (v.length - rack.getBarsShown(), 0), rack.getFirstBar() - n));
                rack.saveRack();
                repaint();
            }
        }
        return;
    }
    if (velocityDrag)
    {
        const int velocity = laneVelocityAt (p.y);
        if (velocity != dragVelocity)
        {
            dragVelocity = velocity;
            rack.setStepVelocities (velocityRefs, velocity);
            repaint();
        }
        return;
    }
    if (resizeDrag)
    {
        Cell cell;
        if (! cellAt (p.x, p.y, cell))
            return;
        const int c = cell.bar * v.stepsPerBar + cell.step;
        int newStart, newLength;
        if (resizeStart)
        {
            // The end stays fixed and at least one step remains. For a step covering 4 to 7,
            // pressEnd is 8, so dragging the start to 6 gives start 6 and length 2.
            newStart = juce::jlimit (0, pressEnd - 1, c);
            newLength = pressEnd - newStart;
        }
        else
        {
            // The cell under the pointer is included. For the same step, dragging the end to cell
            // 10 gives newEnd 11 and length 7; going left of the start leaves length 1.
            const int newEnd = c < pressStart ? pressStart + 1 : juce::jmin (c + 1, v.totalSteps);
            newStart = pressStart;
            newLength = newEnd - pressStart;
        }
        int outStart = 0, outLength = 0;
        bool changed = false;
        rack.resizeStepOver (*resizeRows, resizePad, pressStart, newStart, newLength, outStart, outLength, changed);
        if (! changed)
            return;
        // When the selection is exactly this step it follows the moved start. It is compared with
        // currentStart, the start after the last change, so that field must be updated afterwards.
        if (rack.hasSelection && rack.selectionPads[0] == resizePad && rack.selectionPads[1] == resizePad
            && rack.selectionSteps[0] == currentStart && rack.selectionSteps[1] == currentStart)
            rack.setStepSelection (resizePad, resizePad, outStart, outStart);
        currentStart = outStart;
        repaint();
        return;
    }
    if (moveDrag)
    {
        dragMove (e);
        return;
    }
    if (rubberBand)
    {
        bandRect = juce::Rectangle<float> (bandPress, p);
        Cell a, b;
        // If either corner misses the grid, the selection keeps its last extent while the band
        // itself is still drawn.
        if (cellAt (bandPress.x, bandPress.y, a) && cellAt (p.x, p.y, b))
            rack.setStepSelection (a.pad, b.pad, a.bar * v.stepsPerBar + a.step, b.bar * v.stepsPerBar + b.step);
        repaint();
        return;
    }
    if (stroke)
    {
        Cell cell;
        if (! cellAt (p.x, p.y, cell) || (cell.pad == lastCell.pad && cell.bar == lastCell.bar && cell.step == lastCell.step))
            return;
        if (! rack.meterState().gridOff)
        {
            lastCell = cell;
            rack.setStep (cell.pad, cell.bar, cell.step, ! strokeErase);
        }
        else
        {
            const int absolute = cell.bar * v.stepsPerBar + cell.step;
            int start = 0, length = 0;
            const bool covered = coveredAt (cell.pad, absolute, start, length);
            if (! strokeErase)
            {
                // While drawing, lastCell changes only when a step is set, so it and lastDrawn
                // describe the same step. With a default length of 4 and the last step at 10,
                // cells 7 to 13 on that pad are passed over and 14 draws again, which keeps new
                // steps from overlapping.
                if (covered || (cell.pad == lastCell.pad && std::abs (absolute - lastDrawn) < v.defaultLength))
                    return;
                rack.setStep (cell.pad, cell.bar, cell.step, true);
                lastDrawn = absolute;
            }
            else if (covered)
            {
                rack.setStep (cell.pad, start / v.stepsPerBar, start % v.stepsPerBar, false);
            }
            lastCell = cell;
        }
        repaint();
    }
}

void DrumRack::SeqPanel::dragMove (const juce::MouseEvent& e)
{
    // More than 3 px of travel starts the move. After that the threshold is off, so the steps can
    // be brought back to where they began.
    if ((! moveMoved && juce::roundToInt (e.getDistanceFromDragStart()) <= 3) || moved.empty() || gridWidth() <= 0 || rowHeight() < 1)
        return;
    const auto v = view();
    // The pointer is held inside the grid, so a drag beyond the border goes on along it. One pixel
    // is taken off because cellAt excludes the far borders.
    const float x = juce::jlimit ((float) gridLeft(), (float) (gridLeft() + gridWidth() - 1), e.position.x);
    const float y = juce::jlimit ((float) gridTop(), (float) (gridTop() + rowHeight() - 1), e.position.y);
    Cell cell;
    if (! cellAt (x, y, cell))
        return;
    moveMoved = true;
    const int target = cell.bar * v.stepsPerBar + cell.step;

    int minPad = 15, maxPad = 0, minStart = v.totalSteps, maxEnd = 0;
    for (const auto& r : moved)
    {
        const int b = r.position / v.stepsPerBar, s = r.position % v.stepsPerBar;
        const int stored = moveCopy->stepLengths[r.pad][b][s];
        minPad = juce::jmin (minPad, r.pad);
        maxPad = juce::jmax (maxPad, r.pad);
        minStart = juce::jmin (minStart, r.position);
        // A stored length of 0 stands for the default length.
        maxEnd = juce::jmax (maxEnd, r.position + (stored > 0 ? stored : v.defaultLength));
    }
    // The block moves as one and stays within the pattern. With 32 steps, a first start at 4 and a
    // last end at 30, the offset may run from -4 to 2. The inner jmax keeps the upper limit from
    // falling below the lower one, which jlimit requires.
    const int newStepOffset = juce::jlimit (-minStart, juce::jmax (v.totalSteps - maxEnd, -minStart), target - grabbedStep);
    const int newPadOffset = juce::jlimit (-minPad, 15 - maxPad, cell.pad - grabbedPad);
    if (newStepOffset == stepOffset && newPadOffset == padOffset)
        return;
    const bool padChanged = newPadOffset != padOffset;
    stepOffset = newStepOffset;
    padOffset = newPadOffset;
    rack.moveStepsOver (*moveCopy, moved, padOffset, stepOffset);
    // The selected box may begin before its first step, so its edges can go below zero: a box from
    // 2 whose first step is at 4, moved by -4, would start at -2 and is held at 0.
    rack.setStepSelection (pressBox[0] + padOffset, pressBox[1] + padOffset, juce::jmax (pressBox[2] + stepOffset, 0),
                           juce::jmax (pressBox[3] + stepOffset, 0));
    lanePad = movePad + padOffset;
    // Sounds only when the row changes, not on each sideways step.
    if (padChanged && lanePad <= 15 && rack.getHear())
        audition (lanePad);
    repaint();
}

// ---- Release --------------------------------------------------------------------------

void DrumRack::SeqPanel::endMove()
{
    moveDrag = false;
    moved.clear();
    if (moveMoved)
    {
        rack.saveRack();
    }
    else
    {
        // Without movement the press was a click: it deselects a step that was already selected
        // alone, and otherwise narrows the selection to the pressed step.
        if (moveWholeSelection && rack.hasSelection)
            rack.hasSelection = false;
        else if (! moveWholeSelection)
            rack.setStepSelection (movePad, movePad, moveStart, moveStart);
        repaint();
    }
    rack.endChange();
    refreshCursor();
    repaint();
}

void DrumRack::SeqPanel::mouseUp (const juce::MouseEvent& e)
{
    if (panDrag)
    {
        panDrag = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        refreshCursor();
        return;
    }
    if (velocityDrag)
    {
        velocityDrag = false;
        velocityRefs.clear();
        rack.saveRack();
        rack.endChange();
        repaint();
        return;
    }
    if (resizeDrag)
    {
        resizeDrag = false;
        // An edge press that was never dragged is treated as a click on the step, which matters
        // for narrow steps whose whole width is handles.
        if (currentStart == pressStart && ! e.mouseWasDraggedSinceMouseDown())
        {
            const int spb = view().stepsPerBar;
            if (rack.getPencil())
                rack.setStep (resizePad, pressStart / spb, pressStart % spb, false);
            else
                rack.setStepSelection (resizePad, resizePad, pressStart, pressStart);
        }
        rack.saveRack();
        rack.endChange();
        repaint();
        return;
    }
    if (moveDrag)
    {
        endMove();
        return;
    }
    if (rubberBand)
    {
        rubberBand = false;
        if (bandRect.getWidth() < 4.0f && bandRect.getHeight() < 4.0f)
        {
            // A click: select the step there alone, or deselect it.
            const auto v = view();
            Cell cell;
            int start = 0, length = 0;
            if (cellAt (bandPress.x, bandPress.y, cell) && coveredAt (cell.pad, cell.bar * v.stepsPerBar + cell.step, start, length))
            {
                const bool alone = rack.hasSelection && rack.selectionPads[0] == cell.pad && rack.selectionPads[1] == cell.pad
                                   && rack.selectionSteps[0] == start && rack.selectionSteps[1] == start;
                if (alone)
                    rack.hasSelection = false;
                else
                    rack.setStepSelection (cell.pad, cell.pad, start, start);
            }
            else
            {
                // A click on an empty cell deselects. This also drops the small selection that a
                // drag under 4 px may have made.
                rack.hasSelection = false;
            }
        }
        bandRect = {};
        repaint();
        return;
    }
    if (stroke)
    {
        stroke = false;
        rack.endChange();
    }
}

// ---- Cursor ---------------------------------------------------------------------------

void DrumRack::SeqPanel::refreshCursor()
{
    updateMouseCursor();
}

juce::MouseCursor DrumRack::SeqPanel::getMouseCursor()
{
    // Running gestures are tested ahead of the hover cases, so their cursor holds when the pointer
    // strays. The hover tests follow the order of mouseDown: lane, edge, pencil, then step body.
    if (panDrag)
        return grabbingHandCursor();
    const auto p = getMouseXYRelative().toFloat();
    if (velocityDrag || (rack.getVelocityLane() && laneArea().toFloat().contains (p) && p.x >= 28.0f))
        return juce::MouseCursor::UpDownResizeCursor;
    if (resizeDrag)
        return noteEdgeCursor (resizeStart);
    if (moveDrag)
        return grabbingHandCursor();
    int pad = 0, start = 0, length = 0;
    bool startEdge = false;
    if (stepEdgeAt (p.x, p.y, pad, start, length, startEdge))
        return noteEdgeCursor (startEdge);
    if (rack.getPencil() && gridArea().contains (p.toInt()) && p.x >= 28.0f)
        return rack.penCursor;
    Cell cell;
    if (cellAt (p.x, p.y, cell))
    {
        int s = 0, l = 0;
        if (coveredAt (cell.pad, cell.bar * view().stepsPerBar + cell.step, s, l))
            return dragHandCursor();
    }
    return juce::MouseCursor::NormalCursor;
}
