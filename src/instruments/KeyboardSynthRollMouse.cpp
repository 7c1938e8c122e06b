// The piano-roll editor's mouse: key column, pencil, move, band, resize,
// both lanes, pan, wheel and the cursor. Each gesture is one undo step.

#include "instruments/KeyboardSynthPanels.h"
#include "instruments/SamplePiano.h"

#include <algorithm>
#include <cmath>

using ScopedLock = juce::SpinLock::ScopedLockType;

namespace
{
// Compares start, length and pitch and leaves velocity out. That is why selection entries made
// here with a stock velocity of 108 still match their note, and why a velocity edit does not
// deselect a note.
bool sameNote (const KeyboardSynth::RollNote& a, const KeyboardSynth::RollNote& b)
{
    return a.s == b.s && a.l == b.l && a.p == b.p;
}

// Ctrl with the left button counts as a right click, so a Ctrl press on the grid deletes or opens
// a menu and does not start a drag.
bool isSecondary (const juce::MouseEvent& e)
{
    return e.mods.isRightButtonDown() || e.mods.isCtrlDown();
}

// Gives -1 for a pitch that has no row in the list. Callers must test for that before using the
// result as an index.
int rowIndex (const std::vector<int>& rows, int pitch)
{
    const auto it = std::find (rows.begin(), rows.end(), pitch);
    return it == rows.end() ? -1 : (int) (it - rows.begin());
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. std::nearbyint, used elsewhere here,
// would give 2 in the default rounding mode.
int roundHalfAway (double v) { return (int) (v < 0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5)); }
} // namespace

// Turns a position in bars into an x inside the view; dotFromPoint goes the other way. With 16
// steps per bar, first step 16 and 32 steps in view, position 1.5 is step 24, 8 steps in, so a
// quarter of the width. paintLane places its dots with this too, so the drawn dot and the hit test
// agree.
float KeyboardSynth::RollPanel::dotX (double barsPos, const Geometry& g) const
{
    const float d = std::floor (g.gridLeft);
    const float w = std::max (std::floor (g.gridLeft + g.gridWidth) - d, 1.0f);
    return d + w * (float) ((barsPos * synth.stepsPerBar - g.firstStep) / g.stepsInView);
}

// Finds the nearest dot within 8 px of the point, or -1. On equal distance the later dot wins,
// which is also the one paintLane draws on top.
int KeyboardSynth::RollPanel::dotAt (float x, float y, const std::vector<TransposeDot>& dots) const
{
    const auto g = geometry (rowsShown);
    const auto& lane = g.laneArea;
    // The plot keeps 7 px free above and below. This must stay the same as in paintLane and
    // dotFromPoint, or dots are grabbed away from where they are seen.
    const float q = std::max (lane.getHeight() - 14.0f, 0.0f);
    const float cy = lane.getY() + 7.0f + q / 2.0f;
    int best = -1;
    float bestDistance = 8.0f;
    for (size_t i = 0; i < dots.size(); ++i)
    {
        const float dx = dotX (dots[i].b, g) - x;
        // The value 24 lies q / 2 above the centre and -24 the same below. With q at 48, a dot of
        // 12 sits 12 px above the centre.
        const float dy = cy - (q / 2.0f) * ((float) dots[i].t / 24.0f) - y;
        const float dist = std::sqrt (dx * dx + dy * dy);
        if (dist <= bestDistance)
        {
            bestDistance = dist;
            best = (int) i;
        }
    }
    return best;
}

// Picks the notes a velocity drag will change. It finds the step whose stem is nearest to x,
// gathers the notes starting there, and swaps them for the whole selection if one of them is
// selected.
std::vector<KeyboardSynth::RollNote> KeyboardSynth::RollPanel::velocityBarAt (float x) const
{
    const auto g = geometry (rowsShown);
    std::vector<RollNote> all;
    copyUnderLock (synth.lock, synth.notes, all);
    const float left = std::floor (g.gridLeft);
    const float w = std::max (std::floor (g.gridLeft + g.gridWidth) - left, 1.0f);
    // A stem can be caught from half a step away, but from no less than 6 px, so that it stays
    // reachable when many steps are in view.
    const float reach = std::max (0.5f * w / (float) g.stepsInView, 6.0f);
    int bestStep = -1;
    float bestDistance = reach;
    for (const auto& n : all)
    {
        const int t = n.s - g.firstStep;
        if (t < 0 || t >= g.stepsInView)
            continue;
        // Three pixels past the step's left edge is where paintLane begins the stem.
        const float bx = left + (float) roundHalfAway (w * (double) t / g.stepsInView) + 3.0f;
        const float dist = std::abs (bx - x);
        if (dist <= bestDistance)
        {
            bestDistance = dist;
            bestStep = n.s;
        }
    }
    std::vector<RollNote> result;
    if (bestStep < 0)
        return result;
    for (const auto& n : all)
        if (n.s == bestStep)
            result.push_back (n);
    // Pressing one selected stem edits the complete selection, including notes outside the view.
    // Pressing an unselected step edits just that step and leaves the selection as it is.
    const bool anySelected = std::any_of (result.begin(), result.end(), [this] (const RollNote& n)
    {
        return std::any_of (synth.rollSelection.begin(), synth.rollSelection.end(), [&] (const RollNote& s) { return sameNote (s, n); });
    });
    return anySelected ? synth.rollSelection : result;
}

// Maps the height in the lane to 1..127, with 4 px of margin at both ends. In a lane 134 px high u
// is 126, so one pixel is one velocity unit: the top margin's edge gives 127 and the bottom one
// gives 1.
int KeyboardSynth::RollPanel::velocityFromY (float y) const
{
    const auto lane = geometry (rowsShown).laneArea;
    const float u = std::max (lane.getHeight() - 8.0f, 0.0f);
    // A lane this thin has no usable scale, and u could be zero as a divisor, so a fixed velocity
    // is returned.
    if (u <= 1.0f)
        return 108;
    // v runs from 0 to 126 inside the plot and the return adds 1. Points beyond the margins are
    // caught by the two tests below, so a drag may leave the lane.
    const double v = std::nearbyint ((lane.getY() + 4.0f + u - y) / u * 126.0);
    if (v < 0)
        return 1;
    if (v >= 126)
        return 127;
    return (int) v + 1;
}

//==============================================================================
void KeyboardSynth::RollPanel::holdKey (int pitch)
{
    // Drags call this for each mouse move, so staying on one key must not strike it again. A pitch
    // of -1 means no key: the old one is released and the code below sounds nothing.
    if (pitch == heldKey)
        return;
    // The old key is let go before the new one sounds, so sliding along the column plays one key
    // at a time.
    if (heldKey >= 0)
        synth.releaseRollKey (heldKey);
    heldKey = pitch;
    if (pitch >= 0 && pitch <= 127)
    {
        // The atomic pointer is read once, so the test and the call use the same sampler.
        if (auto* sampler = synth.sampler.load())
            sampler->playRollNote (pitch, true, 0.9f);
        // recordStart is written under the lock together with the test of rollPlaying. While
        // recording, it keeps the step at which the key went down; if the play step is still
        // negative, rollStep is used, floored at 0.
        const ScopedLock sl (synth.lock);
        if (synth.rollRecording.load() && synth.rollPlaying)
        {
            const int step = synth.rollPlayStep.load();
            synth.recordStart[(size_t) pitch] = step >= 0 ? step : std::max (synth.rollStep, 0);
        }
    }
    repaint();
}

// pencilDraws was set at the press and holds for the whole stroke. The preview sounds only when
// pencilRollCell returns true and hear is on, so cells for which it returns false stay silent.
void KeyboardSynth::RollPanel::pencilCell (int step, int pitch)
{
    if (synth.pencilRollCell (step, pitch, pencilDraws) && synth.hear)
        synth.previewNote (pitch);
}

void KeyboardSynth::RollPanel::dragMove (float distance, juce::Point<float> at)
{
    // The first 3 px are ignored so that a shaky click does not shift notes. Once moved is set the
    // test no longer applies, which lets the user drag back to the starting cell.
    if (! moved && distance <= 3.0f)
        return;
    const auto g = geometry ((int) frozenRows.size());
    // The pointer is held inside the grid, so a drag past the border keeps working on the
    // outermost cell. The extra pixel keeps it off the far edge, which already lies outside the
    // last cell.
    const float x = std::clamp (at.x, g.gridLeft, g.gridLeft + g.gridWidth - 1.0f);
    const float y = std::clamp (at.y, g.gridTop, g.gridTop + g.gridHeight - 1.0f);
    const auto cell = cellAt (x, y);
    if (! cell)
        return;
    // The instrument takes the rows lowest first.
    std::vector<int> lowestFirst (frozenRows.rbegin(), frozenRows.rend());
    bool rowChanged = false;
    int audition = -1;
    if (synth.dragRollMove (move, cell->first, cell->second, lowestFirst, rowChanged, audition))
    {
        // moved stays true once set, even if the notes return to their old place. releaseMove uses
        // it to tell a drag from a click.
        moved = moved || move.lastStepDelta != 0 || move.lastRowDelta != 0;
        // The audition follows row changes, so dragging sideways does not strike the note again at
        // each step.
        if (rowChanged && audition >= 0 && audition <= 127)
            synth.previewNote (audition);
        repaint();
    }
}

//==============================================================================
void KeyboardSynth::RollPanel::mouseDown (const juce::MouseEvent& e)
{
    // The order of the tests decides what a press means: middle button, lane, key column,
    // secondary click, note edge, double click, pencil, note, and last the empty grid. The editing
    // gestures call beginChange here and rely on mouseUp for the matching endChange. Pan, key and
    // band begin no change.
    const auto at = e.position;
    if (e.mods.isMiddleButtonDown())
    {
        gesture = Gesture::pan;
        panLast = at;
        panRemainder = {};
        // getMouseCursor depends on the gesture, and the pointer has not moved yet, so the cursor
        // must be asked for again by hand.
        juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
        return;
    }
    const auto g = geometry (rowsShown);
    if (g.lane && ! g.laneArea.isEmpty() && g.laneArea.contains (at))
    {
        // The left 54 px of the lane hold its label and take no press.
        if (at.x < g.laneArea.getX() + 54.0f)
            return;
        if (synth.transposeLane)
        {
            pressTransposeLane (e);
            return;
        }
        if (isSecondary (e))
        {
            showVelocityMenu();
            return;
        }
        auto which = velocityBarAt (at.x);
        if (which.empty())
            return;
        synth.beginChange();
        gesture = Gesture::velocity;
        // The notes are fixed at the press. Dragging sideways over other steps goes on editing
        // these.
        velocityNotes = which;
        lastVelocity = velocityFromY (at.y);
        synth.setRollVelocity (velocityNotes, lastVelocity);
        repaint();
        return;
    }
    const int key = keyAt (at.x, at.y);
    if (key >= 0)
    {
        if (isSecondary (e))
            return;
        gesture = Gesture::key;
        holdKey (key);
        return;
    }
    const auto cell = cellAt (at.x, at.y);
    if (! cell)
        return;
    const auto [step, pitch] = *cell;
    int noteStart = 0, noteLength = 0;
    const bool onNote = synth.findRollNoteAt (step, pitch, noteStart, noteLength);

    if (isSecondary (e))
    {
        if (onNote)
        {
            gridRightClickMillis = juce::Time::getMillisecondCounter();
            synth.removeRollNoteAt (step, pitch);
            repaint();
        }
        else
        {
            // The menu answers later, and the panel may be gone by then. The SafePointer turns
            // null in that case and the callback does nothing.
            juce::Component::SafePointer<RollPanel> safe (this);
            showGridMenu (*this, "Clear piano roll", [safe]
            {
                if (safe != nullptr)
                {
                    safe->synth.clearRollBar();
                    safe->repaint();
                }
            });
        }
        return;
    }
    // Tested after the secondary click, so a right click on an edge still deletes the note, and
    // before the pencil, so a press on an edge resizes with that tool too.
    if (const auto edge = noteEdgeAt (at.x, at.y))
    {
        synth.beginChange();
        gesture = Gesture::resize;
        resizeLeft = edge->left;
        resizePending = false;
        resizePitch = edge->pitch;
        // The two AtPress values stay fixed and anchor the whole drag. resizeStart and
        // resizeLength follow the note as it changes, so that dragResize can find it in the
        // selection.
        resizeStartAtPress = edge->start;
        resizeEndAtPress = edge->start + edge->length;
        resizeStart = edge->start;
        resizeLength = edge->length;
        // Each drag step hands this copy to resizeRollOver, so the result is worked out from the
        // notes at the press and not from the previous drag step.
        copyUnderLock (synth.lock, synth.notes, notesAtPress);
        return;
    }
    const bool pencil = synth.rollPencil.load();
    // A double click adds a note on an empty cell when the pencil is off. It begins and ends its
    // own change, because the gesture stays none and mouseUp then has nothing to close.
    if (e.getNumberOfClicks() >= 2)
    {
        if (pencil || onNote)
            return;
        synth.beginChange();
        synth.commitRoll (step, synth.defaultNoteLength, pitch, false);
        synth.previewNote (pitch);
        synth.saveState();
        synth.endChange();
        int s = 0, l = 0;
        synth.rollSelection.clear();
        // The note is looked up again, so the selection holds the start and length it really has
        // after commitRoll, not the ones asked for.
        if (synth.findRollNoteAt (step, pitch, s, l))
            synth.rollSelection.push_back ({ s, l, pitch, 108 });
        repaint();
        return;
    }
    // Without a grid the pencil does not paint a stroke. A press on a note removes it; a press
    // elsewhere adds a note and goes straight on to dragging its right edge.
    if (pencil && synth.noGrid)
    {
        if (onNote)
        {
            synth.removeRollNoteAt (step, pitch);
            repaint();
            return;
        }
        synth.beginChange();
        synth.commitRoll (step, synth.defaultNoteLength, pitch, false);
        synth.previewNote (pitch);
        int s = 0, l = 0;
        synth.findRollNoteAt (step, pitch, s, l);
        gesture = Gesture::resize;
        resizeLeft = false;
        // The new note keeps its default length until the pointer has moved 4 px sideways, so a
        // plain click does not resize it.
        resizePending = true;
        resizePitch = pitch;
        resizeStartAtPress = s;
        resizeEndAtPress = s + l;
        resizeStart = s;
        resizeLength = l;
        copyUnderLock (synth.lock, synth.notes, notesAtPress);
        repaint();
        return;
    }
    if (pencil)
    {
        // The rows are held for the whole stroke. Both paint and dragPencil use this list, so rows
        // do not shift under the pointer while notes are added or removed.
        frozenRows = visibleRows().pitches;
        synth.beginChange();
        gesture = Gesture::pencil;
        // The first cell decides for the stroke: true if it was empty, false if it held a note.
        pencilDraws = ! onNote;
        lastCellStep = step;
        lastCellPitch = pitch;
        pencilCell (step, pitch);
        repaint();
        return;
    }
    if (onNote)
    {
        RollNote pressed;
        {
            const ScopedLock sl (synth.lock);
            // Takes the first note that covers the step, its end not included. The sum is made in
            // 64 bits because start plus length could overflow an int.
            for (const auto& n : synth.notes)
                if (n.p == pitch && n.s <= step && (juce::int64) step < (juce::int64) n.s + n.l)
                {
                    pressed = n;
                    break;
                }
        }
        pressedNote = pressed;
        // Pressing a selected note drags the whole selection; pressing another note makes that
        // note the selection first.
        const bool inSelection = std::any_of (synth.rollSelection.begin(), synth.rollSelection.end(),
                                              [&] (const RollNote& s) { return sameNote (s, pressed); });
        std::vector<RollNote> dragged;
        if (inSelection)
        {
            dragged = synth.rollSelection;
            // Remembered for releaseMove: a click on the one selected note deselects it. A note
            // that this very press selected must not be deselected again, so the other branch sets
            // false.
            onlySelected = synth.rollSelection.size() == 1;
        }
        else
        {
            dragged = { pressed };
            onlySelected = false;
        }
        synth.rollSelection = dragged;
        move = MoveDrag {};
        copyUnderLock (synth.lock, synth.notes, move.startNotes);
        move.startSelection = dragged;
        move.grabStep = step;
        move.grabPitch = pitch;
        // The rows come from the same copy the move starts from, so grabPitch and the row list
        // belong together.
        frozenRows = visibleRows (move.startNotes).pitches;
        moved = false;
        gesture = Gesture::move;
        synth.beginChange();
        juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
        repaint();
        return;
    }
    // What is left is a press on an empty cell without the pencil. The selection stays untouched
    // until dragBand or releaseBand decides on it.
    gesture = Gesture::band;
    bandOrigin = at;
    band = {};
}

void KeyboardSynth::RollPanel::pressTransposeLane (const juce::MouseEvent& e)
{
    // The dots are copied under the lock, changed in the copy and handed back as a full list, so
    // an index from dotAt stays valid for the copy below.
    std::vector<TransposeDot> dots;
    copyUnderLock (synth.lock, synth.transpose, dots);
    const int hit = dotAt (e.position.x, e.position.y, dots);
    if (isSecondary (e))
    {
        if (hit < 0)
            return;
        synth.beginChange();
        dots.erase (dots.begin() + hit);
        synth.setTransposeDots (dots);
        synth.saveState();
        synth.endChange();
        repaint();
        synth.rollStatus ("Removed a transpose dot.");
        return;
    }
    synth.beginChange();
    gesture = Gesture::dot;
    // A grabbed dot is taken out of the list and keeps its exact position and value, so it does
    // not jump to the pointer. On an empty spot a new dot is made from the point instead.
    if (hit >= 0)
    {
        dragDotPos = dots[(size_t) hit].b;
        dragDotValue = dots[(size_t) hit].t;
        dots.erase (dots.begin() + hit);
    }
    else
        dotFromPoint (e.position, dragDotPos, dragDotValue);
    otherDots = dots;
    // Applied at the press already, so a click without a drag is enough to add a dot.
    applyDot();
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
}

// Snaps the point to a whole step and a whole semitone. With 16 steps per bar, step 24 becomes
// position 1.5. Unlike in dotAt, q is half the plot height here.
void KeyboardSynth::RollPanel::dotFromPoint (juce::Point<float> at, double& pos, int& value) const
{
    const auto g = geometry (rowsShown);
    const float d = std::floor (g.gridLeft);
    const float w = std::max (std::floor (g.gridLeft + g.gridWidth) - d, 1.0f);
    const double step = std::nearbyint (g.firstStep + (at.x - d) / w * g.stepsInView);
    // The upper limit is the end of the last bar itself, not the start of its last step.
    pos = std::clamp (step, 0.0, (double) synth.stepsPerBar * synth.length) / std::max (synth.stepsPerBar, 1);
    const float q = std::max (g.laneArea.getHeight() - 14.0f, 0.0f) / 2.0f;
    // With q at 48, a point 24 px above the centre gives 12. The divisor is at least 1, so a lane
    // without height does not divide by zero.
    const double v = std::nearbyint ((g.laneArea.getY() + 7.0f + q - at.y) / std::max (q, 1.0f) * 24.0);
    value = (int) std::clamp (v, -24.0, 24.0);
}

// Builds the list afresh from otherDots at each drag step. A dot on the same position is replaced
// while the dragged one sits there and comes back when it moves on, because otherDots itself is
// not changed.
void KeyboardSynth::RollPanel::applyDot()
{
    std::vector<TransposeDot> list;
    bool placed = false;
    for (const auto& d : otherDots)
    {
        if (std::abs (d.b - dragDotPos) < 1e-6)
        {
            if (! placed)
                list.push_back ({ dragDotPos, dragDotValue });
            placed = true;
            continue;
        }
        list.push_back (d);
    }
    // Nothing was replaced, so the dragged dot is put at the end, whatever its position.
    if (! placed)
        list.push_back ({ dragDotPos, dragDotValue });
    synth.setTransposeDots (list);
    repaint();
}

//==============================================================================
void KeyboardSynth::RollPanel::mouseDrag (const juce::MouseEvent& e)
{
    // The gesture chosen at the press decides who handles the drag, whatever part of the panel the
    // pointer enters later.
    const auto at = e.position;
    switch (gesture)
    {
        case Gesture::pan: dragPan (at); break;
        case Gesture::dot:
            dotFromPoint (at, dragDotPos, dragDotValue);
            applyDot();
            break;
        case Gesture::velocity:
        {
            const int v = velocityFromY (at.y);
            // Several pixels can give the same velocity, so the notes are written and repainted
            // only when the value changes.
            if (v != lastVelocity)
            {
                lastVelocity = v;
                synth.setRollVelocity (velocityNotes, v);
                repaint();
            }
            break;
        }
        case Gesture::key: holdKey (keyAt (at.x, at.y)); break;
        case Gesture::move: dragMove (e.getDistanceFromDragStart(), at); break;
        case Gesture::band: dragBand (at); break;
        case Gesture::pencil: dragPencil (at); break;
        case Gesture::resize: dragResize (e); break;
        case Gesture::none: break;
    }
}

void KeyboardSynth::RollPanel::dragPan (juce::Point<float> at)
{
    // Movement is gathered in pixels and spent in whole bars and rows; the rest waits for the next
    // event. With bars 200 px wide, 250 px scroll one bar and leave 50, so slow drags are not
    // lost.
    panRemainder += at - panLast;
    panLast = at;
    const int L = std::clamp (synth.length, 1, 32);
    const int firstBar = std::clamp (synth.bar, 0, L - 1);
    const auto g = geometry (rowsShown);
    // Fewer bars than synth.bars are in view when the roll ends sooner, so the width is divided by
    // the number really shown.
    const float barWidth = g.gridWidth / (float) std::max (std::min (std::max (synth.bars, 1), L - firstBar), 1);
    int wholeBars = 0, wholeRows = 0;
    if (barWidth >= 1.0f)
    {
        wholeBars = (int) (panRemainder.x / barWidth);
        panRemainder.x -= (float) wholeBars * barWidth;
    }
    if (g.rowHeight >= 1.0f)
    {
        wholeRows = (int) (panRemainder.y / g.rowHeight);
        panRemainder.y -= (float) wholeRows * g.rowHeight;
    }
    if (wholeBars != 0 && synth.bars < synth.length)
    {
        // Dragging to the right pulls earlier bars into view, hence the minus.
        synth.bar = std::clamp (synth.bar - wholeBars, 0, std::max (synth.length - synth.bars, 0));
        refreshToolbar();
        synth.saveState();
    }
    if (wholeRows != 0)
    {
        if (synth.fold)
            foldOffset = std::max (foldOffset - wholeRows, 0);
        else
        {
            // Keeps low + rows at or below 109 and low at or above 21. With 24 rows low may run
            // from 21 to 85. std::clamp needs its limits in order, so rows must not exceed 88.
            synth.low = std::clamp (synth.low + wholeRows, 21, 109 - synth.rows);
            synth.rowsChangedAt = juce::Time::getMillisecondCounterHiRes();
        }
        repaint();
        synth.saveState();
    }
}

void KeyboardSynth::RollPanel::dragBand (juce::Point<float> at)
{
    // The two corners may come in either order, so the band can be drawn in every direction.
    band = juce::Rectangle<float> (bandOrigin, at);
    // Below 4 px both ways the band still counts as a click, which releaseBand handles with the
    // same limits. Beyond that the selection is replaced at each move, not added to.
    if (band.getWidth() >= 4.0f || band.getHeight() >= 4.0f)
    {
        std::vector<RollNote> all;
        copyUnderLock (synth.lock, synth.notes, all);
        const auto rows = visibleRows (all).pitches;
        const auto g = geometry ((int) rows.size());
        const float sw = g.gridWidth / (float) g.stepsInView;
        std::vector<RollNote> picked;
        for (const auto& n : all)
        {
            const int row = rowIndex (rows, n.p);
            const int t = n.s - g.firstStep;
            // Leaves out notes without length, notes whose pitch has no row and notes wholly
            // outside the view.
            if (n.l <= 0 || row < 0 || t >= g.stepsInView || (juce::int64) t + n.l <= 0)
                continue;
            const float x = g.gridLeft + sw * (float) std::max (t, 0) + 1.0f;
            // The visible part less 1 px on both sides. With steps 20 px wide, a note from step -2
            // with length 5 shows 3 steps: it starts 1 px into the grid and is 58 px wide.
            const float w = std::max (sw * (float) (std::min ((juce::int64) t + n.l, (juce::int64) g.stepsInView) - std::max (t, 0)) - 2.0f, 1.0f);
            const float y = g.gridTop + g.rowHeight * (float) row + 1.0f;
            const float h = std::max (g.rowHeight - 2.0f, 1.0f);
            // The comparisons are strict, so a band that just touches a note's edge does not pick
            // it.
            if (x < band.getRight() && x + w > band.getX() && y < band.getBottom() && y + h > band.getY())
                picked.push_back (n);
        }
        synth.rollSelection = picked;
    }
    repaint();
}

// Mouse events can skip cells in a fast stroke, so the cells on the line from the last one to this
// one are filled in as well.
void KeyboardSynth::RollPanel::dragPencil (juce::Point<float> at)
{
    const auto cell = cellAt (at.x, at.y);
    if (! cell)
        return;
    const int r0 = rowIndex (frozenRows, lastCellPitch), r1 = rowIndex (frozenRows, cell->second);
    // Without a row for one of the pitches no line can be drawn, so just the new cell is handled,
    // and once only while the pointer stays in it.
    if (r0 < 0 || r1 < 0)
    {
        if (cell->first != lastCellStep || cell->second != lastCellPitch)
        {
            pencilCell (cell->first, cell->second);
            lastCellStep = cell->first;
            lastCellPitch = cell->second;
        }
        repaint();
        return;
    }
    const int ds = cell->first - lastCellStep, dr = r1 - r0;
    // The longer axis sets the number of points. For 4 steps across and 2 rows down n is 4 and the
    // row offsets are 0, 1, 1, 2. With no movement n is 0 and the loop, with its division, does
    // not run.
    const int n = std::max (std::abs (ds), std::abs (dr));
    const int fromStep = lastCellStep;
    for (int j = 1; j <= n; ++j)
    {
        const int s = fromStep + ds * j / n;
        const int p = frozenRows[(size_t) std::clamp (r0 + dr * j / n, 0, (int) frozenRows.size() - 1)];
        if (s == lastCellStep && p == lastCellPitch)
            continue;
        pencilCell (s, p);
        lastCellStep = s;
        lastCellPitch = p;
    }
    repaint();
}

void KeyboardSynth::RollPanel::dragResize (const juce::MouseEvent& e)
{
    if (resizePending)
    {
        if (std::abs (e.position.x - e.mouseDownPosition.x) < 4.0f)
            return;
        resizePending = false;
    }
    const auto cell = cellAt (e.position.x, e.position.y);
    if (! cell)
        return;
    const int step = cell->first;
    int newStart, newLength;
    if (resizeLeft)
    {
        // The right end stays put and at least one step remains. For a note from 4 to 8, a pointer
        // at step 10 gives start 7 and length 1.
        newStart = std::clamp (step, 0, resizeEndAtPress - 1);
        newLength = resizeEndAtPress - newStart;
    }
    else
    {
        const int total = synth.totalSteps();
        // The step under the pointer is included. For a note starting at 4, step 6 gives end 7 and
        // length 3; a pointer left of the start gives length 1. The roll's end is the limit.
        const int end = step < resizeStartAtPress ? resizeStartAtPress + 1 : std::min (step + 1, total);
        newStart = resizeStartAtPress;
        newLength = std::max (end - newStart, 1);
    }
    int usedStart = 0, usedLength = 0;
    if (! synth.resizeRollOver (notesAtPress, resizePitch, resizeStartAtPress, newStart, newLength, usedStart, usedLength))
        return;
    // A selected note is known by its start, length and pitch, so its entry must follow the resize
    // or the note would lose its selection. This has to run before resizeStart and resizeLength
    // are overwritten, since it compares with the old values.
    for (auto& s : synth.rollSelection)
        if (s.s == resizeStart && s.l == resizeLength && s.p == resizePitch)
        {
            s.s = usedStart;
            s.l = usedLength;
        }
    resizeStart = usedStart;
    resizeLength = usedLength;
    repaint();
}

//==============================================================================
void KeyboardSynth::RollPanel::mouseUp (const juce::MouseEvent&)
{
    // The gesture is cleared first, so that cursor updates and repaints caused below already see
    // the panel at rest.
    const auto was = gesture;
    gesture = Gesture::none;
    switch (was)
    {
        case Gesture::pan: juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate(); return;
        case Gesture::dot:
            otherDots.clear();
            // The state is saved before the change is closed, the same order as in the other
            // editing gestures.
            synth.saveState();
            synth.endChange();
            juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
            repaint();
            return;
        case Gesture::velocity:
            velocityNotes.clear();
            synth.saveState();
            synth.endChange();
            repaint();
            return;
        case Gesture::key:
            synth.releaseRollKey (heldKey);
            heldKey = -1;
            repaint();
            return;
        case Gesture::move: releaseMove(); return;
        case Gesture::band: releaseBand(); return;
        case Gesture::pencil:
        case Gesture::resize: endPencilOrResize(); return;
        case Gesture::none: return;
    }
}

// mouseDown began a change even for a plain click, so endChange must run on every path. Without
// movement the press was a click: it clears the selection if the note was the only one selected,
// and otherwise narrows it to the pressed note.
void KeyboardSynth::RollPanel::releaseMove()
{
    frozenRows.clear();
    move.startNotes.clear();
    if (moved)
        synth.saveState();
    else if (onlySelected)
        synth.rollSelection.clear();
    else
        synth.rollSelection = { pressedNote };
    move = MoveDrag {};
    synth.endChange();
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
    repaint();
}

void KeyboardSynth::RollPanel::releaseBand()
{
    if (band.getWidth() < 4.0f && band.getHeight() < 4.0f)
    {
        int s = 0, l = 0;
        const auto cell = cellAt (bandOrigin.x, bandOrigin.y);
        // The band began where the press found no note, so this branch is for one that lies there
        // by now. It is selected alone, or deselected if it was the only one selected. An empty
        // cell clears the selection.
        if (cell && synth.findRollNoteAt (cell->first, cell->second, s, l))
        {
            const RollNote hit { s, l, cell->second, 108 };
            const bool exactly = synth.rollSelection.size() == 1 && sameNote (synth.rollSelection.front(), hit);
            synth.rollSelection.clear();
            if (! exactly)
                synth.rollSelection.push_back (hit);
        }
        else
            synth.rollSelection.clear();
    }
    band = {};
    repaint();
}

// Shared by the three presses that start a pencil stroke or a resize, each of which has begun a
// change. Clearing frozenRows lets paint go back to the live rows.
void KeyboardSynth::RollPanel::endPencilOrResize()
{
    resizePending = false;
    frozenRows.clear();
    notesAtPress.clear();
    synth.saveState();
    synth.endChange();
    repaint();
}

//==============================================================================
void KeyboardSynth::RollPanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A NaN added to zoomAccumulator would stay there and stop the zoom, so such events are
    // dropped first.
    if (! std::isfinite (wheel.deltaX) || ! std::isfinite (wheel.deltaY))
        return;
    if (! e.mods.isCtrlDown())
    {
        if (std::abs (wheel.deltaY) < 0.01f)
            return;
        if (synth.fold)
        {
            // Moves one row per event, however large the delta. There is no upper limit here;
            // paint writes back the offset that visibleRows settles on.
            foldOffset = std::max (foldOffset + (wheel.deltaY > 0 ? -1 : 1), 0);
            repaint();
            return;
        }
        synth.low = std::clamp (synth.low + (wheel.deltaY > 0 ? 1 : -1), 21, 109 - synth.rows);
        synth.rowsChangedAt = juce::Time::getMillisecondCounterHiRes();
        repaint();
        synth.saveState();
        return;
    }
    // The larger axis counts, because some systems turn the wheel sideways while Shift is held.
    float delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (std::abs (delta) < 0.01f)
        return;
    if (wheel.isReversed)
        delta = -delta;
    // Small deltas add up to one zoom step. Three events of 0.15 reach 0.45 and zoom once; then
    // the sum starts from zero and the excess is dropped.
    zoomAccumulator += delta;
    if (std::abs (zoomAccumulator) < 0.4f)
        return;
    const bool in = zoomAccumulator > 0.0f;
    zoomAccumulator = 0.0f;
    if (e.mods.isShiftDown())
        synth.zoomRollBars (in);
    else
    {
        // The pitch under the pointer is passed as the anchor for the row zoom. It stays -1 when
        // folded or off the grid.
        int anchor = -1;
        if (! synth.fold)
            if (const auto cell = cellAt (e.position.x, e.position.y))
                anchor = cell->second;
        synth.zoomRollRows (in, anchor);
    }
    repaint();
}

// The tests follow the order of mouseDown, so the cursor shows what a press would do. Running
// gestures come before the hit tests for their region, so their cursor holds when the pointer
// slips off the note or dot.
juce::MouseCursor KeyboardSynth::RollPanel::getMouseCursor()
{
    const auto at = getMouseXYRelative().toFloat();
    if (gesture == Gesture::pan || gesture == Gesture::dot)
        return closedHandCursor();
    const auto g = geometry (rowsShown);
    const bool inLanePlot = g.lane && g.laneArea.contains (at) && at.x >= g.laneArea.getX() + 54.0f;
    if (inLanePlot && synth.transposeLane)
    {
        std::vector<TransposeDot> dots;
        copyUnderLock (synth.lock, synth.transpose, dots);
        return dotAt (at.x, at.y, dots) >= 0 ? dragHandCursor() : juce::MouseCursor (juce::MouseCursor::CrosshairCursor);
    }
    if (gesture == Gesture::velocity || inLanePlot)
        return juce::MouseCursor::UpDownResizeCursor;
    if (keyAt (at.x, at.y) >= 0)
        return juce::MouseCursor::NormalCursor;
    if (gesture == Gesture::resize)
        return noteEdgeCursor (resizeLeft);
    if (gesture == Gesture::move)
        return closedHandCursor();
    if (const auto edge = noteEdgeAt (at.x, at.y))
        return noteEdgeCursor (edge->left);
    const auto cell = cellAt (at.x, at.y);
    if (synth.rollPencil.load() && cell)
        return synth.pencilCursor;
    if (cell && synth.hasRollNoteAt (cell->first, cell->second))
        return dragHandCursor();
    return juce::MouseCursor::NormalCursor;
}

//==============================================================================
juce::PopupMenu KeyboardSynth::RollPanel::velocityMenu (std::vector<RollNote>& all, std::vector<RollNote>& selected)
{
    // Besides the menu this fills the two lists its items act on, and an item is greyed out when
    // its list is empty.
    copyUnderLock (synth.lock, synth.notes, all);
    selected = synth.rollSelection;
    juce::PopupMenu menu;
    menu.addItem (1, "All notes to 100%", ! all.empty());
    menu.addItem (2, "Selected notes to 100%", ! selected.empty());
    return menu;
}

void KeyboardSynth::RollPanel::showVelocityMenu()
{
    // showMenuAsync returns at once, so the lists are shared with the callback to outlive this
    // call. The choice applies to the notes as they were when the menu opened.
    auto all = std::make_shared<std::vector<RollNote>>();
    auto selected = std::make_shared<std::vector<RollNote>>();
    auto menu = velocityMenu (*all, *selected);
    juce::Component::SafePointer<RollPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [safe, all, selected] (int id)
    {
        if (safe == nullptr || id == 0)
            return;
        safe->synth.setRollVelocity (id == 1 ? *all : *selected, 127);
        safe->synth.saveState();
        safe->repaint();
    });
}
