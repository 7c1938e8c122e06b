// The piano roll's data: snapshots and the change protocol, queries, the
// meter and grid, and the small view and transport settings.

#include "instruments/KeyboardSynth.h"
#include "instruments/KeyboardSynthPanels.h"
#include "instruments/SamplePiano.h"
#include "audio/TransportClock.h"

#include <algorithm>
#include <cmath>
#include <set>

using ScopedLock = juce::SpinLock::ScopedLockType;

KeyboardSynth::Snapshot::Snapshot()
    : level (0.75f), rollLevel (0.75f), tone (0), octave (2), octaves (2), patch (KeyboardSynth::defaultSettings()),
      loop (true), grid (16), sampleRate (0.0)
{
}

//==============================================================================
void KeyboardSynth::beginChange()
{
    // restoreSnapshot sets this flag so that putting an old state back doesn't record an undo step
    // of its own.
    if (restoring)
        return;
    // Changes may nest. Only the outermost one takes the "before" state, so a group of edits
    // becomes one undo step.
    if (changeDepth++ == 0)
        changeBefore = takeSnapshot();
}

void KeyboardSynth::endChange()
{
    if (restoring || changeDepth <= 0)
        return;
    // The depth must drop even when no undo callback is set, which is why the decrement comes
    // first in the condition.
    if (--changeDepth > 0 || ! onUndoStep)
        return;
    const auto now = takeSnapshot();
    // A change that ends where it began leaves no undo step.
    if (! sameSnapshot (changeBefore, now))
        onUndoStep (changeBefore);
}

// Must be called without the lock, because takeSnapshot takes it before and after the mutation. A
// mutation that touches shared state takes the lock itself.
void KeyboardSynth::runChange (const std::function<void()>& mutation)
{
    if (restoring)
    {
        mutation();
        return;
    }
    beginChange();
    mutation();
    endChange();
}

KeyboardSynth::Snapshot KeyboardSynth::takeSnapshot()
{
    // The caller must not hold the lock, which is taken below and is not re-entrant.
    Snapshot s;
    // Only the message thread changes the lists: their room is made before
    // the lock so that the locked part only copies.
    s.notes.reserve (notes.size());
    s.transpose.reserve (transpose.size());
    const ScopedLock sl (lock);
    s.level = level.load();
    s.rollLevel = rollLevel.load();
    s.tone = tone.load();
    s.octave = octave.load();
    s.octaves = octaves;
    s.patch = patch;
    s.loop = loop;
    s.grid = currentGridValue();
    s.notes = notes;
    s.transpose = transpose;
    s.sampleBuffer = sampleBuffer;
    s.sampleRate = sampleRate;
    s.sampleName = sampleName;
    return s;
}

// Compares the sample buffers by pointer and not by their audio. The notes are compared in list
// order, so the same notes in another order count as different.
bool KeyboardSynth::sameSnapshot (const Snapshot& a, const Snapshot& b)
{
    if (a.tone != b.tone || a.octave != b.octave || a.octaves != b.octaves || a.loop != b.loop || a.grid != b.grid
        || a.sampleBuffer != b.sampleBuffer || a.sampleName != b.sampleName)
        return false;
    if (! sameSettings (a.patch, b.patch))
        return false;
    // The negated form makes a NaN count as a difference, where a plain "greater than" test would
    // miss it.
    if (! (std::abs (a.level - b.level) <= 1e-4f) || ! (std::abs (a.rollLevel - b.rollLevel) <= 1e-4f)
        || ! (std::abs (a.sampleRate - b.sampleRate) <= 0.1))
        return false;
    if (a.notes.size() != b.notes.size())
        return false;
    for (size_t i = 0; i < a.notes.size(); ++i)
    {
        const auto& x = a.notes[i];
        const auto& y = b.notes[i];
        if (x.s != y.s || x.l != y.l || x.p != y.p || x.v != y.v)
            return false;
    }
    if (a.transpose.size() != b.transpose.size())
        return false;
    for (size_t i = 0; i < a.transpose.size(); ++i)
        if (! (std::abs (a.transpose[i].b - b.transpose[i].b) <= 1e-6) || a.transpose[i].t != b.transpose[i].t)
            return false;
    return true;
}

void KeyboardSynth::restoreSnapshot (const Snapshot& s)
{
    // Stays set through the setMeter call below, so nothing in between opens or closes a change.
    restoring = true;
    SampleBufferPtr keptBuffer;
    {
        const ScopedLock sl (lock);
        // Holding the old buffer here keeps it from being freed inside the lock when sampleBuffer
        // is replaced.
        keptBuffer = sampleBuffer;
        level.store (s.level);
        rollLevel.store (s.rollLevel);
        tone.store (s.tone);
        octave.store (s.octave);
        octaves = std::clamp (s.octaves, 1, 4);
        patch = sanitizeSettings (s.patch);
        applySettings();
        loop = s.loop;
        sampleBuffer = s.sampleBuffer;
        sampleRate = s.sampleRate;
        sampleName = s.sampleName;
        notes = s.notes;
        transpose = s.transpose;
    }
    // Runs after the locked block because setMeter takes the lock itself. Passing false for change
    // prevents rescaling: the restored notes are already in the steps of the snapshot's grid.
    if (s.grid != currentGridValue())
    {
        setMeter (beats, unit, s.grid, false);
        if (onGridStore)
            onGridStore (currentGridValue());
    }
    restoring = false;

    bool bufferChanged = false;
    {
        const ScopedLock sl (lock);
        bufferChanged = sampleBuffer != keptBuffer;
    }
    // The old buffer is dropped here, on the message thread.
    keptBuffer.reset();
    // The sample is saved again only when the restore really swapped the buffer.
    if (bufferChanged)
        saveSampleLayer();
    saveState();
    if (keysPanel != nullptr)
        keysPanel->refreshPatchMenu();
    if (rollPanel != nullptr)
        rollPanel->refreshToolbar();
}

//==============================================================================
int KeyboardSynth::totalSteps() const noexcept
{
    // The roll's length in steps, never below 1: 4 bars of 16 steps give 64.
    return std::clamp (length, 1, 32) * std::max (stepsPerBar, 1);
}

// The selection stores start, length and pitch, not indices. An entry whose note has since been
// moved, resized or deleted matches nothing and is left out.
std::vector<KeyboardSynth::RollNote> KeyboardSynth::selectedRollNotes()
{
    std::vector<RollNote> out;
    const ScopedLock sl (lock);
    out.reserve (rollSelection.size());
    for (const auto& sel : rollSelection)
        for (const auto& n : notes)
            if (n.s == sel.s && n.l == sel.l && n.p == sel.p)
            {
                out.push_back (n);
                break;
            }
    return out;
}

bool KeyboardSynth::hasRollSelection()
{
    // Goes through the lookup, so a selection with only stale entries counts as empty.
    return ! selectedRollNotes().empty();
}

bool KeyboardSynth::hasRollNoteAt (int step, int pitch)
{
    int s = 0, l = 0;
    return findRollNoteAt (step, pitch, s, l);
}

// A note covers its start step but not its end: start 4 and length 2 cover steps 4 and 5. The end
// is summed in 64 bits so it can't overflow. On a miss, start and len are left unchanged.
bool KeyboardSynth::findRollNoteAt (int step, int pitch, int& start, int& len)
{
    const ScopedLock sl (lock);
    for (const auto& n : notes)
        if (n.p == pitch && n.s <= step && (juce::int64) step < (juce::int64) n.s + n.l)
        {
            start = n.s;
            len = n.l;
            return true;
        }
    return false;
}

int KeyboardSynth::transposeAt (const std::vector<TransposeDot>& dots, int step, int spb) noexcept
{
    return transposeAt (dots.data(), (int) dots.size(), step, spb);
}

// Dots must be sorted by b, which is a position in bars. The value is flat before the first dot
// and after the last, and linear in between. With 16 steps per bar and dots of 0 at bar 0 and 12
// at bar 1, step 8 is at 0.5 and gives 6.
int KeyboardSynth::transposeAt (const TransposeDot* dots, int count, int step, int spb) noexcept
{
    if (count <= 0)
        return 0;
    const double t = (double) step / (double) std::max (spb, 1);
    double value = 0.0;
    if (t <= dots[0].b)
        value = dots[0].t;
    else if (t >= dots[count - 1].b)
        value = dots[count - 1].t;
    else
    {
        // Finds the first dot at or after t; the one before it opens the segment.
        int i = 1;
        while (i < count - 1 && dots[i].b < t)
            ++i;
        const auto& d0 = dots[i - 1];
        const auto& d1 = dots[i];
        // Two dots at practically the same position would divide by almost zero, so the later
        // one's value is used.
        if (d1.b - d0.b <= 1e-9)
            value = d1.t;
        else
            value = d0.t + (d1.t - d0.t) * (t - d0.b) / (d1.b - d0.b);
    }
    return std::clamp ((int) std::round (value), -24, 24);
}

//==============================================================================
namespace
{
    // A grid of 1 needs the bar to be a whole number of whole notes. Other grids must divide
    // evenly by the unit and give at most 32 steps per bar: 4/4 at 32 gives 32 and fits, 6/4 at 32
    // gives 48 and doesn't.
    bool gridFits (int g, int beats, int unit)
    {
        if (g == 1)
            return beats % unit == 0;
        return g % unit == 0 && beats * g / unit <= 32;
    }
}

void KeyboardSynth::setMeter (int newBeats, int newUnit, int newGrid, bool change)
{
    // An unsupported unit becomes 4, and the beats are held to 1 to 12.
    const int u = (newUnit == 2 || newUnit == 4 || newUnit == 8 || newUnit == 16) ? newUnit : 4;
    const int b = std::clamp (newBeats, 1, 12);
    const bool ng = newGrid == noGridValue;

    int r = 16;
    int spbeat = 1, spbar = 1, defLen = 1;
    if (ng)
    {
        r = 16;
        // Without a grid, the finest resolution that keeps a bar within 128 steps is used. In 5/4,
        // 128 would need 160 steps, so 64 is taken: 80 steps per bar, 16 per beat and a default
        // note length of 4. If none fits, as in 12/2, it stays at 16.
        for (int candidate : { 128, 64, 32 })
            if (b * candidate / u <= 128)
            {
                r = candidate;
                break;
            }
        spbeat = std::max (r / u, 1);
        spbar = std::min (b * spbeat, 128);
        defLen = std::max (r / 16, 1);
    }
    else
    {
        int g = (newGrid == 1 || newGrid == 4 || newGrid == 8 || newGrid == 16 || newGrid == 32) ? newGrid : 16;
        if (! gridFits (g, b, u))
        {
            int coarsest = 0, finest = 0;
            // Candidates rise, so the first that fits is the coarsest and the last the finest.
            for (int candidate : { 4, 8, 16, 32 })
                if (gridFits (candidate, b, u))
                {
                    if (coarsest == 0)
                        coarsest = candidate;
                    finest = candidate;
                }
            if (coarsest == 0)
                coarsest = finest = std::max (u, 4); // cannot happen with units up to 16 and 12 beats
            // The replacement stays near the request. In 3/4 a grid of 1 becomes 4, while in 6/4 a
            // grid of 32 becomes 16.
            if (g == 1 || g < u)
                g = coarsest;
            else
                g = finest;
        }
        r = g;
        if (g == 1)
        {
            // Each step is a whole note here, so 8/4 has 2 steps per bar.
            spbar = std::max (b / u, 1);
            spbeat = 1;
        }
        else
        {
            spbeat = std::max (g / u, 1);
            spbar = std::min (b * spbeat, 128);
        }
        defLen = 1;
    }

    // Notes are rescaled only when the grid is switched on or off within the same meter. Any other
    // meter or grid change leaves their step numbers alone.
    const bool rescale = change && ng != noGrid && b == beats && u == unit && spbar != stepsPerBar;
    auto store = [this, b, u, r, ng, defLen, spbeat, spbar]
    {
        beats = b;
        unit = u;
        grid = r;
        noGrid = ng;
        defaultNoteLength = defLen;
        stepsPerBeat = spbeat;
        stepsPerBar = spbar;
        // Reads the stepsPerBar just stored, so a playhead beyond the new end returns to step 0.
        // Both callers run this with the lock held.
        if (rollStep >= totalSteps())
            rollStep = 0;
    };

    if (rescale)
    {
        runChange ([this, spbar, &store]
        {
            // The lock is taken inside the mutation, since runChange's snapshots need it free.
            const ScopedLock sl (lock);
            const int old = std::max (stepsPerBar, 1);
            // Has to come before store(), which overwrites the old stepsPerBar. The playhead moves
            // by the same ratio: from 16 to 128 steps per bar, step 4 becomes 32.
            rescaleRollNotes (stepsPerBar, spbar);
            rollStep = (int) ((juce::int64) rollStep * spbar / old);
            store();
        });
        saveState();
    }
    else
    {
        const ScopedLock sl (lock);
        store();
    }
}

// The caller holds the lock. Rounding onto coarser steps can make notes of one pitch collide, so
// the list is rebuilt without overlaps and ends up ordered by pitch, then start.
void KeyboardSynth::rescaleRollNotes (int oldSpb, int newSpb)
{
    if (oldSpb == newSpb || oldSpb <= 0 || newSpb <= 0)
        return;
    const double ratio = (double) newSpb / (double) oldSpb;
    std::vector<RollNote> scaled = notes;
    for (auto& n : scaled)
    {
        n.s = (std::int32_t) std::round (n.s * ratio);
        // A short note may round to 0, but every note keeps at least one step.
        n.l = std::max ((std::int32_t) std::round (n.l * ratio), (std::int32_t) 1);
    }
    std::sort (scaled.begin(), scaled.end(), [] (const RollNote& x, const RollNote& y)
    { return x.p != y.p ? x.p < y.p : x.s < y.s; });

    std::vector<RollNote> result;
    result.reserve (scaled.size());
    for (const auto& n : scaled)
    {
        if (! result.empty())
        {
            auto& kept = result.back();
            // Sorting put notes of one pitch side by side, so checking the last kept note is
            // enough. From 128 to 16 steps per bar, starts 30 and 34 both round to 4 and only one
            // stays. With different starts, the earlier note is cut to end where the next begins.
            if (kept.p == n.p && n.s < kept.s + kept.l)
            {
                if (n.s == kept.s)
                    continue;
                kept.l = n.s - kept.s;
            }
        }
        result.push_back (n);
    }
    notes = std::move (result);
    // Selection entries hold the old starts and lengths, which would no longer match these notes.
    rollSelection.clear();
}

void KeyboardSynth::setRollLoop (bool on)
{
    // Setting the same value again causes neither an undo step nor a save.
    if (on == loop)
        return;
    runChange ([this, on]
    {
        const ScopedLock sl (lock);
        loop = on;
    });
    saveState();
}

void KeyboardSynth::setRollPlaying (bool on)
{
    if (on)
    {
        auto* s = sampler.load();
        // Only a message: the roll starts even without a sample.
        if (s == nullptr || ! s->hasSample())
            rollStatus ("Load a sample on the Sampler. The roll plays it from C4.");
        const ScopedLock sl (lock);
        rollPlaying = true;
        // Makes renderQuietBlock refuse to skip the block, so the roll clock gets to run.
        soundStarts.fetch_add (1, std::memory_order_release);
        TransportClock::setPlayer (TransportClock::rollBit);
        rollStep = 0;
        samplesToNextStep = 0.0;
        rollStartPending = true;
        rollPlayStep.store (0);
        // Remembers the bar in view for showPlayStartPage. A bar already stored is kept, since -1
        // is what marks it as empty.
        if (playStartBar < 0)
            playStartBar = bar;
    }
    else
    {
        // Recording is ended first, while rollPlaying is still true and the lock is free.
        if (rollRecording.load())
            setRollRecording (false);
        const ScopedLock sl (lock);
        rollPlaying = false;
        TransportClock::clearPlayer (TransportClock::rollBit);
        rollPlayStep.store (-1);
        releaseRollNotes();
    }
    // Called after the lock is released, because showPlayStartPage takes it on a stop.
    showRollPlayState (on);
}

void KeyboardSynth::showRollPlayState (bool on)
{
    if (! on)
        showPlayStartPage();
    lastPlayState = on;
    if (rollPanel != nullptr)
        rollPanel->refreshToolbar();
    if (onPlayState)
        onPlayState (on);
}

void KeyboardSynth::showRecordingStatus()
{
    auto* s = sampler.load();
    rollStatus (s != nullptr && s->hasSample() ? juce::String ("Recording the piano roll.")
                                               : juce::String ("Load a sample on the Sampler. The roll plays it from C4."));
}

void KeyboardSynth::openCountedTake()
{
    // The roll clock began the take on the downbeat; a Rec or Stop press
    // since then may have ended it already.
    bool stillRecording = false;
    {
        // The flags are read together under the lock, so the decision rests on one consistent
        // state; the calls that follow run without it.
        const ScopedLock sl (lock);
        countedTakeWaits = false;
        stillRecording = rollRecording.load() && rollPlaying;
        if (stillRecording && playStartBar < 0)
            playStartBar = bar;
    }
    // rollRecordingChange marks a change already opened for recording, so a second one isn't
    // begun.
    if (! stillRecording || rollRecordingChange)
        return;
    // The change is still open when this method returns, so edits made before the matching
    // endChange join one undo step.
    beginChange();
    rollRecordingChange = true;
    showRollPlayState (true);
    showRecordingStatus();
    if (onRecording)
        onRecording (true);
}

void KeyboardSynth::showPlayStartPage()
{
    {
        const ScopedLock sl (lock);
        if (playStartBar < 0)
            return;
        const int L = std::clamp (length, 1, 32);
        // Keeps the whole window inside the roll: with 8 bars and 4 in view, the last possible
        // page is 4.
        const int page = std::clamp (playStartBar, 0, std::max (L - std::max (bars, 1), 0));
        // Cleared before the early return, so the stored bar is used once even if the view hasn't
        // moved.
        playStartBar = -1;
        if (page == bar)
            return;
        bar = page;
    }
    rollDirty.store (true);
}

bool KeyboardSynth::isRollPlaying()
{
    const ScopedLock sl (lock);
    return rollPlaying;
}

void KeyboardSynth::setRollFold (bool on)
{
    fold = on;
    int count = 0;
    {
        // Counts distinct pitches, not notes, and only for the status message below.
        std::array<bool, 128> seen {};
        const ScopedLock sl (lock);
        for (const auto& n : notes)
            if (n.l > 0 && n.p >= 0 && n.p < 128 && ! seen[(size_t) n.p])
            {
                seen[(size_t) n.p] = true;
                ++count;
            }
    }
    saveState();
    if (! on)
        rollStatus ("The roll shows every note in the window.");
    else if (count == 0)
        rollStatus ("Fold is on. The rows appear as you add notes.");
    else if (count == 1)
        rollStatus ("Folded to 1 pitch.");
    else
        rollStatus ("Folded to " + juce::String (count) + " pitches.");
}

void KeyboardSynth::zoomRollRows (bool fewer, int anchorPitch)
{
    static constexpr int counts[] = { 8, 10, 12, 16, 20, 24, 30, 36, 48, 60, 72 };
    constexpr int n = (int) std::size (counts);
    // Picks the smallest listed count that holds the current rows, or the largest if none does,
    // then moves one place from there.
    int index = n - 1;
    for (int i = 0; i < n; ++i)
        if (counts[i] >= rows)
        {
            index = i;
            break;
        }
    const int next = std::clamp (index + (fewer ? -1 : 1), 0, n - 1);
    const int newRows = counts[next];
    if (newRows == rows)
        return;
    const int oldRows = std::max (rows, 1);
    const double anchor = anchorPitch < 0 ? low + oldRows / 2 : anchorPitch;
    // Keeps the anchor pitch at the same relative height. With low 48, 24 rows and anchor 60,
    // zooming in to 20 rows gives 60 - 12 / 24 * 20 = 50.
    int newLow = (int) std::round (anchor - (anchor - low) / oldRows * newRows);
    // Keeps the window within pitches 21 to 108; with 72 rows, low can be at most 37.
    newLow = newLow < 21 ? 21 : std::min (newLow, 109 - newRows);
    low = newLow;
    rows = newRows;
    rowsChangedAt = juce::Time::getMillisecondCounterHiRes();
    saveState();
    rollStatus ("The piano shows " + juce::String (rows) + " notes.");
}

void KeyboardSynth::zoomRollBars (bool fewer)
{
    // Halves or doubles the bars in view, limited by the roll's length: in a 6-bar roll, 4 goes to
    // 6 and not 8.
    const int target = fewer ? std::max (bars / 2, 1) : std::min ({ std::max (length, 1), 2 * bars, 32 });
    if (target == bars)
        return;
    bars = std::min (target, std::clamp (length, 1, 32));
    // A wider window may run past the end, so its first bar is pulled back.
    bar = std::clamp (bar, 0, std::max (length - bars, 0));
    saveState();
    rollStatus (bars == 1 ? juce::String ("The piano shows 1 bar.") : "The piano shows " + juce::String (bars) + " bars.");
}

void KeyboardSynth::setTransposeDots (const std::vector<TransposeDot>& dots)
{
    std::vector<TransposeDot> sorted = dots;
    for (auto& d : sorted)
    {
        // A NaN position must go before the sort, whose comparison needs a consistent order.
        d.b = std::isnan (d.b) ? 0.0 : std::clamp (d.b, 0.0, 32.0);
        d.t = std::clamp (d.t, -24, 24);
    }
    // Being stable, the sort keeps dots at equal positions in the order given, so the last one
    // given wins in the merge below.
    std::stable_sort (sorted.begin(), sorted.end(), [] (const TransposeDot& x, const TransposeDot& y) { return x.b < y.b; });
    std::vector<TransposeDot> result;
    result.reserve (sorted.size());
    for (const auto& d : sorted)
    {
        if (! result.empty() && std::abs (d.b - result.back().b) < 1e-6)
            result.back() = d;
        else
            result.push_back (d);
    }
    const ScopedLock sl (lock);
    // The swap keeps the locked part short. The old list lands in result, which is declared before
    // the lock and so is freed after it is released.
    transpose.swap (result);
}
