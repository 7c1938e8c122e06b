// The piano-roll editor's structure: geometry, hit tests, the wrapping
// toolbar with its menus, the scroll bar and the instrument's toolbar setters.

#include "instruments/KeyboardSynthPanels.h"
#include "audio/TransportClock.h"

#include <algorithm>
#include <cmath>

using ScopedLock = juce::SpinLock::ScopedLockType;

namespace
{
const char* const rewindTip = "Rewind. Back to the start of the roll. While it plays, it plays on from there.";
const char* const playTip = "Play the roll from the start. Click again to stop. A line marks the step, and the note under it lights up.";
const char* const recordTip =
    "Record. Play the synth keys, the Sampler keys, or a MIDI keyboard and the notes are written onto the roll at the playhead. "
    "Chords from MIDI > Chord are written as chords. With MIDI > Arp > Record arp notes on, the arp's notes are written. "
    "Starts the roll from the top with the metronome on the same beat. Click again to keep the take.";
const char* const loopTip = "Loop. Repeat the length. Off plays the length once. The bars on screen follow playback when the playhead leaves them.";
const char* const clearTip = "Clear every note on the piano roll, in all bars. Undo brings them back.";
const char* const bounceTip = "Bounce the piano roll. Audio makes a clip. MIDI writes a .mid file in the save folder.";
const char* const foldTip = "Fold. Show only the pitches that already have notes. Notes stay. Off shows every note in the window.";
const char* const velTip = "Velocity. Show a lane under the notes. Drag a bar up or down to set how hard that note plays, 1 to 127. "
                           "Selected notes move together. Right-click the lane to set every note, or the selected ones, to 100%.";
const char* const transTip = "Transpose. Show a lane under the notes for shifting pitch over time. Click to add a dot, drag a dot to move it, "
                             "right-click a dot to remove it. Dots are joined by lines; each note plays shifted by the line's value where "
                             "it starts, up to 24 semitones up or down.";
const char* const gridTip = "Piano roll grid. 1/1, 1/4, 1/8, 1/16, or 1/32. 1/1 is a whole note. No Grid places notes anywhere: click and "
                            "drag right to draw a note as long as you want. The sequencer keeps its own grid.";
const char* const barsTip = "Bars on screen: 1, 2, 4, 8, 12, 16, 20, 24, or 32. More than the length makes the length that long. "
                            "Whole notes, quarters, eighths, sixteenths, and thirty-seconds resize to fit.";
const char* const lengthTip = "Length in measures (m is one, mm is several): 1, 2, 4, 8, 12, 16, 20, 24, or 32. Playback uses this. "
                              "Loop repeats it. Off plays it once.";
const char* const pencilTip = "Pencil. Drag to draw the steps you cross. A drag that starts on a note clears those steps and leaves the "
                              "rest of the note. Right-click removes a whole note. B does the same.";
const char* const headphonesTip = "Headphones. A new note plays when you add it. Click to keep new notes quiet.";

// The number is clamped to 1 to 32, while the suffix follows the raw length: 1 gives "1 m", 4
// gives "4 mm", 0 gives "1 m" and 40 gives "32 mm".
juce::String lengthText (int length)
{
    const int l = std::clamp (length, 1, 32);
    return juce::String (l) + (length <= 1 ? " m" : " mm");
}
} // namespace

// Wires each toolbar control to the synth or to a panel method, then lets refreshToolbar overwrite
// the initial toggle states with what the synth holds. The synth is kept by reference, so it must
// outlive the panel.
KeyboardSynth::RollPanel::RollPanel (KeyboardSynth& owner) : synth (owner)
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
    // These labels contain bytes above 127, so they go through CharPointer_UTF8; juce::String's
    // plain const char* constructor expects ASCII.
    leftButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x80")));
    rightButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb6")));
    // The casts give the differing button classes one pointer type, without which the braced list
    // could not be deduced.
    for (auto* b : { (juce::TextButton*) &rewindButton, (juce::TextButton*) &playButton, (juce::TextButton*) &recordButton,
                     (juce::TextButton*) &loopButton, &clearButton, &bounceButton, &leftButton, &rightButton, &foldButton,
                     &velButton, &transButton, &gridButton, &barsButton, &lengthButton })
    {
        styleDarkButton (*b);
        addAndMakeVisible (*b);
    }
    styleTransportIcons (playButton, recordButton, loopButton);
    styleRewindIcon (rewindButton);
    for (auto* b : { &pencilButton, &headphonesButton })
    {
        styleToolbarButton (*b);
        b->setClickingTogglesState (true);
        addAndMakeVisible (*b);
    }
    // Play and record get no click toggling here, unlike loop, fold and the lane buttons. Their
    // lit state is written by refreshToolbar from the synth, so it shows whether playback or
    // recording really started.
    loopButton.setClickingTogglesState (true);
    loopButton.setToggleState (true, juce::dontSendNotification);
    foldButton.setClickingTogglesState (true);
    velButton.setClickingTogglesState (true);
    transButton.setClickingTogglesState (true);
    headphonesButton.setToggleState (true, juce::dontSendNotification);

    rewindButton.setTooltip (rewindTip);
    playButton.setTooltip (playTip);
    recordButton.setTooltip (recordTip);
    loopButton.setTooltip (loopTip);
    clearButton.setTooltip (clearTip);
    bounceButton.setTooltip (bounceTip);
    foldButton.setTooltip (foldTip);
    velButton.setTooltip (velTip);
    transButton.setTooltip (transTip);
    gridButton.setTooltip (gridTip);
    barsButton.setTooltip (barsTip);
    lengthButton.setTooltip (lengthTip);
    pencilButton.setTooltip (pencilTip);
    headphonesButton.setTooltip (headphonesTip);

    // The menus below open asynchronously and can outlive the panel. Their callbacks capture this
    // pointer, which turns null when the panel is deleted, and test it before touching the synth.
    juce::Component::SafePointer<RollPanel> safe (this);
    rewindButton.onClick = [this] { rewind(); };
    playButton.onClick = [this] { togglePlay(); };
    recordButton.onClick = [this]
    {
        synth.setRollRecording (! synth.isRollRecording());
        refreshToolbar();
    };
    loopButton.onClick = [this] { synth.setRollLoop (loopButton.getToggleState()); };
    clearButton.onClick = [this]
    {
        synth.clearRollBar();
        repaint();
    };
    bounceButton.onClick = [this, safe]
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Bounce > Audio");
        menu.addItem (2, "Bounce > Midi");
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&bounceButton), [safe] (int id)
        {
            // A menu result of 0 means it was dismissed without a choice, so only 1 and 2 reach
            // onBounce.
            if (safe != nullptr && id != 0 && safe->synth.onBounce)
                safe->synth.onBounce (id);
        });
    };
    foldButton.onClick = [this]
    {
        // The old offset counted into a different list of pitches, so each fold change starts
        // again at the highest one.
        foldOffset = 0;
        synth.setRollFold (foldButton.getToggleState());
        repaint();
    };
    velButton.onClick = [this] { setLane (true, velButton.getToggleState()); };
    transButton.onClick = [this] { setLane (false, transButton.getToggleState()); };
    gridButton.onClick = [this, safe]
    {
        auto menu = gridMenu();
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&gridButton), [safe] (int id)
        {
            if (safe != nullptr && id != 0 && safe->synth.onGridChoice)
                safe->synth.onGridChoice (id);
        });
    };
    barsButton.onClick = [this, safe]
    {
        ButtonRow::showBarCount (barsButton, synth.bars, ButtonRow::barsOnScreenChoices(), false, [safe] (int n)
        {
            if (safe != nullptr)
                safe->chooseBars (n);
        });
    };
    lengthButton.onClick = [this, safe]
    {
        ButtonRow::showBarCount (lengthButton, std::clamp (synth.length, 1, 32), ButtonRow::lengthChoices(), true, [safe] (int n)
        {
            if (safe != nullptr)
                safe->chooseLength (n);
        });
    };
    leftButton.onClick = [this] { stepBar (-1); };
    rightButton.onClick = [this] { stepBar (1); };
    pencilButton.onClick = [this] { synth.setRollPencil (pencilButton.getToggleState()); };
    headphonesButton.onClick = [this] { synth.setRollHear (headphonesButton.getToggleState()); };

    // The range is one unit per pitch from 21 to 108, which makes 88, with position 0 at the top
    // pitch.
    scrollBar.setRangeLimits (0.0, 88.0, juce::dontSendNotification);
    scrollBar.setSingleStepSize (1.0);
    scrollBar.addListener (this);
    addAndMakeVisible (scrollBar);
    // This can lead to resized() before the panel has been given a size; the clamps to zero there
    // and in geometry() keep widths and heights from going negative.
    refreshToolbar();
}

KeyboardSynth::RollPanel::~RollPanel()
{
    // The listener is removed while the panel is still whole, before its members start to be
    // destroyed.
    scrollBar.removeListener (this);
}

//==============================================================================
KeyboardSynth::RollPanel::Rows KeyboardSynth::RollPanel::visibleRows() const
{
    std::vector<RollNote> copy;
    copyUnderLock (synth.lock, synth.notes, copy);
    return visibleRows (copy);
}

// Returns the pitches on screen from top to bottom, plus the offset of the first one and the total
// that can be scrolled through. In fold mode the total counts distinct used pitches; otherwise it
// is always 88.
KeyboardSynth::RollPanel::Rows KeyboardSynth::RollPanel::visibleRows (const std::vector<RollNote>& notesCopy) const
{
    Rows r;
    const int shown = std::max (synth.rows, 1);
    if (synth.fold)
    {
        // One flag per pitch removes duplicates, and the downward walk below yields the list
        // already sorted from high to low. Notes of zero length or outside 21 to 108 add no row.
        std::array<bool, 128> has {};
        for (const auto& n : notesCopy)
            if (n.l > 0 && n.p >= 21 && n.p <= 108)
                has[(size_t) n.p] = true;
        std::vector<int> list;
        for (int p = 108; p >= 21; --p)
            if (has[(size_t) p])
                list.push_back (p);
        // With no usable notes, fold falls through to the ordinary pitch window, so the roll does
        // not go blank.
        if (! list.empty())
        {
            r.total = (int) list.size();
            const int n = std::min (shown, r.total);
            // foldOffset may be stale after notes are removed, so it is clamped on each read and
            // not written back. With 30 used pitches and 24 rows shown, the largest offset is 6.
            r.offset = std::clamp (foldOffset, 0, r.total - n);
            r.pitches.assign (list.begin() + r.offset, list.begin() + r.offset + n);
            return r;
        }
    }
    r.total = 88;
    const int n = std::min (shown, 88);
    // low is the bottom pitch wanted. With 24 rows, low 48 gives a top of 71 and an offset of 37;
    // low 100 would run past the end, so the top stops at 108; low 20 or less gives a top of 44,
    // which puts 21 on the last row.
    const int top = synth.low <= 20 ? n + 20 : std::min (synth.low + n - 1, 108);
    r.offset = std::min (88 - n, 108 - top);
    for (int i = 0; i < n; ++i)
        r.pitches.push_back (top - i);
    return r;
}

// Computes the whole layout from the component size, the toolbar height and the synth's view
// settings. Hit tests and the scroll bar layout share it, so they agree on where things lie.
// rowCount is the number of rows really shown, which under fold can be less than synth.rows.
KeyboardSynth::RollPanel::Geometry KeyboardSynth::RollPanel::geometry (int rowCount) const
{
    Geometry g;
    const float w = (float) getWidth(), h = (float) getHeight(), t = (float) toolbarHeight;
    // The 18 pixels on the right hold the scroll bar, and the 54 on the left are the key column
    // that keyAt tests.
    g.right = std::max (w - 18.0f, 0.0f);
    g.gridLeft = 54.0f;
    g.gridWidth = std::max (g.right - 54.0f, 0.0f);
    g.gridTop = t;
    // Leaves 6 pixels free at the bottom and bottoms out at 0 when the panel is shorter than its
    // toolbar.
    g.fullHeight = std::max (h - t, 6.0f) - 6.0f;
    g.lane = synth.velocityLane || synth.transposeLane;
    // An open lane takes half the height, but at most 90 pixels: a full height of 400 leaves 310
    // for the grid, while 100 leaves 50.
    const float share = g.lane ? std::min (std::floor (g.fullHeight / 2.0f), 90.0f) : 0.0f;
    g.gridHeight = g.fullHeight - share;
    const int n = std::max (rowCount, 1);
    // Rows are sized for synth.rows with a floor of 8 pixels, then capped so that rowCount rows
    // still fit. With a grid 480 high and 24 rows set, 5 folded rows stay 20 pixels each instead
    // of stretching to 96; with 88 rows set and shown, the cap wins over the floor and gives about
    // 5.5.
    g.rowHeight = std::min (std::max (g.gridHeight / (float) std::max (synth.rows, 1), 8.0f), g.gridHeight / (float) n);
    g.rowsBottom = std::min (t + g.rowHeight * (float) n, t + g.gridHeight);
    const int L = std::clamp (synth.length, 1, 32);
    g.firstBar = std::clamp (synth.bar, 0, L - 1);
    // The view is cut at the end of the roll: length 4, bar 3 and 4 bars wanted leaves 1 bar in
    // view.
    g.barsInView = std::clamp (synth.bars, 1, L - g.firstBar);
    // At least one step, because the hit tests divide the grid width by this.
    g.stepsInView = std::max (g.barsInView * synth.stepsPerBar, 1);
    g.firstStep = g.firstBar * synth.stepsPerBar;
    if (g.lane)
    {
        float top = t + g.gridHeight + 6.0f;
        // Folded rows can end well above the grid's bottom. The lane then moves up to sit 6 pixels
        // under the last row and grows by the same amount, since its lower end stays fixed.
        if (synth.fold)
            top = std::min (top, t + g.rowHeight * (float) n + 6.0f);
        g.laneArea = { 0.0f, top, g.right, std::max (t + g.fullHeight - top, 0.0f) };
    }
    return g;
}

// During a pencil or move gesture the rows stay as they were frozen. Otherwise, in fold mode,
// adding or moving a note could insert or drop a row and shift the pitches under the mouse
// mid-drag. The result may refer to scratch, so the caller must keep scratch alive while using it.
const std::vector<int>& KeyboardSynth::RollPanel::currentRows (std::vector<int>& scratch) const
{
    if ((gesture == Gesture::pencil || gesture == Gesture::move) && ! frozenRows.empty())
        return frozenRows;
    scratch = visibleRows().pitches;
    return scratch;
}

// Maps a point to an absolute step and a pitch, or nothing when it is off the grid. With 16 steps
// over 640 pixels, a point 100 pixels into the grid is step 2 of the view; if the view starts at
// step 16, the result is 18.
std::optional<std::pair<int, int>> KeyboardSynth::RollPanel::cellAt (float x, float y) const
{
    std::vector<int> scratch;
    const auto& rows = currentRows (scratch);
    const auto g = geometry ((int) rows.size());
    // Also rules out the zero sizes that the divisions below could not take.
    if (rows.empty() || g.rowHeight <= 0.0f || g.gridWidth <= 0.0f)
        return std::nullopt;
    if (x < g.gridLeft || x >= g.gridLeft + g.gridWidth || y < g.gridTop || y >= g.gridTop + g.gridHeight)
        return std::nullopt;
    const int n = (int) rows.size();
    // Few rows may not fill the grid height, so the empty space under the last row counts as a
    // miss.
    if (y >= g.gridTop + g.rowHeight * (float) n)
        return std::nullopt;
    // The clamp catches float rounding at the far edge, where the quotient could land on n and
    // index past the last row.
    const int index = std::clamp ((int) std::floor ((y - g.gridTop) / g.rowHeight), 0, n - 1);
    const float stepWidth = g.gridWidth / (float) g.stepsInView;
    const int step = std::clamp ((int) std::floor ((x - g.gridLeft) / stepWidth), 0, g.stepsInView - 1) + g.firstStep;
    return std::make_pair (step, rows[(size_t) index]);
}

// Counterpart of cellAt for the key column: the same row arithmetic, but x must lie in the 54
// pixels left of the grid. Returns -1 for a miss or a pitch outside 0 to 127.
int KeyboardSynth::RollPanel::keyAt (float x, float y) const
{
    std::vector<int> scratch;
    const auto& rows = currentRows (scratch);
    const auto g = geometry ((int) rows.size());
    if (rows.empty() || x < 0.0f || x >= 54.0f || y < g.gridTop || y >= g.gridTop + g.gridHeight || g.rowHeight <= 0.0f)
        return -1;
    const int n = (int) rows.size();
    if (y >= g.gridTop + g.rowHeight * (float) n)
        return -1;
    const int p = rows[(size_t) std::clamp ((int) std::floor ((y - g.gridTop) / g.rowHeight), 0, n - 1)];
    return p >= 0 && p <= 127 ? p : -1;
}

// Finds the note under the point and decides whether the point is on its left or right end. The
// middle of a wide note returns nothing, and so does any point while the pencil is on.
std::optional<KeyboardSynth::RollPanel::Edge> KeyboardSynth::RollPanel::noteEdgeAt (float x, float y) const
{
    if (synth.rollPencil.load())
        return std::nullopt;
    const auto cell = cellAt (x, y);
    if (! cell)
        return std::nullopt;
    RollNote found;
    bool any = false;
    {
        // Held only for the search, and the match is copied out. cellAt before it and currentRows
        // after it may read the notes under this same lock, so neither can move inside this scope.
        const ScopedLock sl (synth.lock);
        // A note covers its start step up to, but not including, start plus length: start 4 and
        // length 2 covers steps 4 and 5. The 64-bit sum keeps a very large start or length from
        // overflowing. With overlapping notes, the first in the list wins.
        for (const auto& n : synth.notes)
            if (n.p == cell->second && n.s <= cell->first && (juce::int64) cell->first < (juce::int64) n.s + n.l)
            {
                found = n;
                any = true;
                break;
            }
    }
    if (! any)
        return std::nullopt;
    std::vector<int> scratch;
    const auto g = geometry ((int) currentRows (scratch).size());
    const float sw = g.gridWidth / (float) g.stepsInView;
    const int t = found.s - g.firstStep;
    const float L = g.gridLeft + sw * (float) std::max (t, 0);
    const float R = g.gridLeft + sw * (float) std::min ((juce::int64) t + found.l, (juce::int64) g.stepsInView);
    // The grab zone is 45% of a step, held between 3 and 8 pixels: 40-pixel steps give 8, and
    // 8-pixel steps give 3.6.
    const float handle = std::clamp (0.45f * sw, 3.0f, 8.0f);
    // An end that lies outside the view cannot be grabbed; L or R is then just the border of the
    // view, not the real end of the note.
    const bool canLeft = t >= 0, canRight = (juce::int64) t + found.l <= g.stepsInView;
    bool left = false, right = false;
    // A 40-pixel note exceeds 17, so it has two 8-pixel zones with a free middle. An 8-pixel note
    // does not exceed 8.2, so it is split at its centre and each half takes the nearer end.
    if (R - L > 2.0f * handle + 1.0f)
    {
        left = canLeft && x <= L + handle;
        right = canRight && x >= R - handle;
    }
    else
    {
        left = canLeft && x < (L + R) / 2.0f;
        right = canRight && x >= (L + R) / 2.0f;
    }
    if (! left && ! right)
        return std::nullopt;
    // The first field is true for the left end. The two flags cannot both be set, because the
    // zones never overlap.
    return Edge { ! right, found.s, found.l, found.p };
}

//==============================================================================
void KeyboardSynth::RollPanel::resized()
{
    const int w = getWidth();
    const int x0 = 8, xr = std::max (w - 8, 8);
    // Takes the wider of the current label and a sample label, plus 16 pixels of padding. The
    // sample keeps a button from resizing between short labels, such as from "1/4" to "1/16".
    auto textWidth = [this] (juce::TextButton& b, const juce::String& other)
    {
        const auto font = getLookAndFeel().getTextButtonFont (b, 24);
        const float a = measureText (font, b.getButtonText()).getWidth();
        const float c = other.isEmpty() ? 0.0f : measureText (font, other).getWidth();
        return (int) std::ceil (std::max (a, c)) + 16;
    };
    struct Item
    {
        juce::Component* c;
        int width;
    };
    const Item items[] = { { &rewindButton, 28 }, { &playButton, 28 }, { &recordButton, 28 }, { &loopButton, 28 },
                           { &clearButton, textWidth (clearButton, {}) }, { &bounceButton, textWidth (bounceButton, {}) },
                           { &foldButton, textWidth (foldButton, {}) }, { &velButton, textWidth (velButton, {}) },
                           { &transButton, textWidth (transButton, {}) }, { &gridButton, textWidth (gridButton, "1/16") },
                           { &barsButton, textWidth (barsButton, {}) }, { &lengthButton, textWidth (lengthButton, "8 mm") } };
    int x = x0, row = 0, inRow = 0;
    for (const auto& item : items)
    {
        // The first row ends early to leave room for the fixed group on the right: four 28-pixel
        // buttons with three 4-pixel gaps make 124, plus 8 of clearance.
        const int limit = row == 0 ? xr - 132 : xr;
        // The first button of a row is placed even if it is too wide, so a narrow panel never
        // produces empty rows.
        if (inRow > 0 && x + item.width > limit)
        {
            ++row;
            x = x0;
            inRow = 0;
        }
        item.c->setBounds (x, 4 + 30 * row, item.width, 24);
        x += item.width + 4;
        ++inRow;
    }
    const int gx = std::max (xr - 124, x0);
    leftButton.setBounds (gx, 4, 28, 24);
    rightButton.setBounds (gx + 32, 4, 28, 24);
    pencilButton.setBounds (gx + 64, 4, 28, 24);
    headphonesButton.setBounds (gx + 96, 4, 28, 24);

    // One row gives 32 pixels, 4 above and 4 below a 24-pixel button; two rows give 62.
    const int newHeight = 32 + 30 * row;
    if (newHeight != toolbarHeight)
    {
        toolbarHeight = newHeight;
        repaint();
    }
    const auto g = geometry (rowsShown);
    const int sbw = std::min (std::max (w - 4, 0), 10);
    // Fits inside the strip geometry() leaves free: at width 500 the grid ends at 482 and the bar
    // spans 486 to 496.
    scrollBar.setBounds (std::max (w - 4, 0) - sbw, toolbarHeight, sbw, (int) g.gridHeight);
}

// Copies the synth's state into the buttons. Every toggle is set without notification, since a
// notification would run the onClick handlers and send the state back to the synth.
void KeyboardSynth::RollPanel::refreshToolbar()
{
    bool playing;
    {
        const ScopedLock sl (synth.lock);
        playing = synth.rollPlaying;
    }
    playButton.setToggleState (playing, juce::dontSendNotification);
    recordButton.setToggleState (synth.isRollRecording(), juce::dontSendNotification);
    loopButton.setToggleState (synth.loop, juce::dontSendNotification);
    pencilButton.setToggleState (synth.rollPencil.load(), juce::dontSendNotification);
    headphonesButton.setToggleState (synth.hear, juce::dontSendNotification);
    foldButton.setToggleState (synth.fold, juce::dontSendNotification);
    lengthButton.setButtonText (lengthText (synth.length));
    bool relayout = false;
    if (velButton.getToggleState() != synth.velocityLane || transButton.getToggleState() != synth.transposeLane)
    {
        velButton.setToggleState (synth.velocityLane, juce::dontSendNotification);
        transButton.setToggleState (synth.transposeLane, juce::dontSendNotification);
        relayout = true;
    }
    gridButton.setButtonText (synth.noGrid ? juce::String ("No Grid") : "1/" + juce::String (synth.grid));
    // Layout depends on the label widths, so the joined texts act as a key, for example "4
    // mm|1/16". The buttons are laid out again only when that key or an open lane changes.
    const auto texts = lengthButton.getButtonText() + "|" + gridButton.getButtonText();
    if (texts != lastLayoutTexts)
    {
        lastLayoutTexts = texts;
        relayout = true;
    }
    if (relayout)
        resized();
    repaint();
}

// Item ids are the grid denominators themselves, with noGridValue for the free grid, so the click
// handler passes the chosen id straight to onGridChoice.
juce::PopupMenu KeyboardSynth::RollPanel::gridMenu() const
{
    const int b = synth.beats, u = std::max (synth.unit, 1);
    juce::PopupMenu menu;
    for (int d : { 1, 4, 8, 16, 32 })
    {
        bool enabled;
        // A whole-note grid needs a bar made of complete whole notes: 4/4 gives one, while 3/4
        // leaves a remainder and is disabled.
        if (d == 1)
            enabled = b % u == 0 && b / u >= 1 && b / u <= 32;
        else
            enabled = d >= u && d % u == 0 && b * (d / u) <= 32;
        menu.addItem (d, "1/" + juce::String (d), enabled, ! synth.noGrid && synth.grid == d);
    }
    menu.addSeparator();
    menu.addItem (noGridValue, "No Grid", true, synth.noGrid);
    return menu;
}

// Asking for more bars than the roll has lengthens the roll first, since bars may not exceed the
// length. With length 4, choosing 8 makes the length 8 and then shows 8 bars.
void KeyboardSynth::RollPanel::chooseBars (int n)
{
    // The roll clock reads the length on the audio thread.
    auto fit = [this]
    {
        const ScopedLock sl (synth.lock);
        synth.bars = std::clamp (synth.bars, 1, std::clamp (synth.length, 1, 32));
        // Pulls the first bar back so the view ends inside the roll: length 8 with bar 6 and 4
        // bars on screen moves to bar 4.
        synth.bar = std::clamp (synth.bar, 0, std::max (synth.length - synth.bars, 0));
    };
    if (n > std::clamp (synth.length, 1, 32))
    {
        {
            const ScopedLock sl (synth.lock);
            synth.length = std::min (n, 32);
        }
        // fit takes the lock itself, so the scope above has to close before this call.
        fit();
        refreshToolbar();
        synth.saveState();
    }
    {
        const ScopedLock sl (synth.lock);
        synth.bars = std::clamp (n, 1, std::clamp (synth.length, 1, 32));
    }
    fit();
    refreshToolbar();
    synth.saveState();
}

void KeyboardSynth::RollPanel::chooseLength (int n)
{
    {
        const ScopedLock sl (synth.lock);
        synth.length = std::clamp (n, 1, 32);
        // The order matters: bars is cut to the new length before it limits bar. Going from length
        // 16 to 4 with 8 bars at bar 8 gives 4 bars at bar 0.
        synth.bars = std::clamp (synth.bars, 1, synth.length);
        synth.bar = std::clamp (synth.bar, 0, synth.length - synth.bars);
    }
    refreshToolbar();
    synth.saveState();
}

// Only the sign of delta counts, and the view moves one bar at a time. With length 8 and 4 bars on
// screen, the first bar stops at 4.
void KeyboardSynth::RollPanel::stepBar (int delta)
{
    {
        const ScopedLock sl (synth.lock);
        const int L = std::clamp (synth.length, 1, 32);
        const int last = std::max (L - synth.bars, 0);
        if (delta < 0)
            synth.bar = synth.bar <= 0 ? 0 : std::min (last, synth.bar - 1);
        else
            synth.bar = std::min (last, synth.bar + 1);
    }
    refreshToolbar();
    synth.saveState();
}

// Moves the playhead and the view to the start without stopping playback.
void KeyboardSynth::RollPanel::rewind()
{
    {
        const ScopedLock sl (synth.lock);
        synth.rollStep = 0;
        // The beat position is shared with other transports, so it is reset only when the roll
        // plays alone; otherwise their position would jump as well. Clearing the countdown makes
        // the first step due at once.
        if (synth.rollPlaying && ! TransportClock::othersRunning (TransportClock::rollBit))
        {
            synth.samplesToNextStep = 0.0;
            TransportClock::beatPosition.store (0.0);
        }
        synth.bar = 0;
    }
    refreshToolbar();
}

void KeyboardSynth::RollPanel::togglePlay()
{
    if (loopButton.getToggleState())
        synth.setRollLoop (true);
    synth.setRollPlaying (! synth.isRollPlaying());
    refreshToolbar();
}

// The two lanes share one area, so opening one closes the other. Closing a lane leaves the other's
// flag alone.
void KeyboardSynth::RollPanel::setLane (bool velocity, bool on)
{
    if (velocity)
    {
        synth.velocityLane = on;
        if (on)
            synth.transposeLane = false;
    }
    else
    {
        synth.transposeLane = on;
        if (on)
            synth.velocityLane = false;
    }
    velButton.setToggleState (synth.velocityLane, juce::dontSendNotification);
    transButton.setToggleState (synth.transposeLane, juce::dontSendNotification);
    synth.saveState();
    // The lane changes the grid height, and the scroll bar has to be sized to match.
    resized();
    repaint();
}

void KeyboardSynth::RollPanel::scrollBarMoved (juce::ScrollBar*, double start)
{
    const int v = std::clamp ((int) std::round (start), 0, 87);
    // Under fold the position is an index into the used pitches, not a pitch; visibleRows clamps
    // it to the list.
    if (synth.fold)
    {
        foldOffset = v;
        repaint();
        return;
    }
    // Turns the position from the top into a bottom pitch. With 24 rows, position 0 gives 85, so
    // 108 is on top, and position 10 gives 75. A position that would run past the lowest row
    // settles on 21.
    synth.low = rowsShown + v > 88 ? 21 : std::min (109 - synth.rows, 109 - rowsShown - v);
    synth.rowsChangedAt = juce::Time::getMillisecondCounterHiRes();
    repaint();
    synth.saveState();
}

void KeyboardSynth::RollPanel::filesDropped (const juce::StringArray&, int, int)
{
    // The roll declares no interest in file drops; the window handles them.
}

void KeyboardSynth::RollPanel::itemDropped (const SourceDetails& details)
{
    const auto text = details.description.toString();
    const int at = text.indexOf ("clip:");
    // Passes on what follows the marker, which is 5 characters long: "clip:7" sends "7". Text
    // without the marker is ignored.
    if (at >= 0 && synth.onClipDrop)
        synth.onClipDrop (text.substring (at + 5));
}

//==============================================================================
void KeyboardSynth::setRollPencil (bool on)
{
    // exchange returns the previous value in the same atomic step, so onPencil fires only on a
    // real change, while the panel is refreshed on every call.
    const bool was = rollPencil.exchange (on);
    if (rollPanel != nullptr)
    {
        rollPanel->setMouseCursor (juce::MouseCursor::NormalCursor);
        // Updates the pointer at once; otherwise its shape could stay as it was until the mouse
        // next moves.
        juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
        rollPanel->refreshToolbar();
    }
    if (was != on && onPencil)
        onPencil (on);
}

void KeyboardSynth::setRollIcons (const juce::Image& pencil, const juce::Image& headphones)
{
    // Without a panel the images are dropped, not stored, so the icons have to be set after the
    // panel exists.
    if (rollPanel == nullptr)
        return;
    rollPanel->pencilButton.image = pencil;
    rollPanel->headphonesButton.image = headphones;
    rollPanel->pencilButton.repaint();
    rollPanel->headphonesButton.repaint();
}

void KeyboardSynth::setPencilIcon (const juce::Image& pencil)
{
    if (rollPanel == nullptr)
        return;
    rollPanel->pencilButton.image = pencil;
    rollPanel->pencilButton.repaint();
}

void KeyboardSynth::setPencilCursor (const juce::Image& image)
{
    pencilImage = image;
    if (! image.isValid())
        pencilCursor = juce::MouseCursor (juce::MouseCursor::CrosshairCursor);
    else
        pencilCursor = juce::MouseCursor (juce::ScaledImage (image, 2.0), { 1, image.getHeight() < 3 ? 0 : (image.getHeight() - 2) / 2 });
    if (rollPanel != nullptr)
    {
        rollPanel->setMouseCursor (juce::MouseCursor::NormalCursor);
        juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
    }
}

void KeyboardSynth::setRollHear (bool on)
{
    // An unchanged value returns early, so it causes no save and no status message.
    if (on == hear)
        return;
    hear = on;
    if (rollPanel != nullptr)
        rollPanel->refreshToolbar();
    saveState();
    rollStatus (on ? "Added notes play." : "Added notes stay quiet.");
}
