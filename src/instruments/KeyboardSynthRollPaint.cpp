// The piano-roll editor's picture: key column, cells, notes and playhead on
// the device-pixel grid, the rubber band, both lanes and the sample hint.

#include "instruments/KeyboardSynthPanels.h"
#include "ui/PixelCanvas.h"

#include <algorithm>
#include <array>
#include <cmath>

using ScopedLock = juce::SpinLock::ScopedLockType;

namespace
{
// Stems and dots are placed with the same rounding as in the mouse code. A different rule here
// could put the picture a pixel away from the hit test.
int roundHalfAway (double v) { return (int) (v < 0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5)); }

// Room for the rows of cell pixels, kept between paints.
std::vector<juce::uint32>& cellRowScratch()
{
    // The buffer keeps its size and its old contents, so a user must fill what it reads. Having
    // one per thread means it needs no lock.
    static thread_local std::vector<juce::uint32> rows;
    return rows;
}

// The selected notes by start, length and pitch (what makes a note selected),
// sorted once so a paint looks each note up in log time.
class SelectionIndex
{
public:
    // Takes a copy of the keys, so later changes to the selection are not seen; build a new index
    // for each paint. The sort is what makes the binary search in contains valid.
    explicit SelectionIndex (const std::vector<KeyboardSynth::RollNote>& selection)
    {
        keys.reserve (selection.size());
        for (const auto& x : selection)
            keys.push_back ({ x.s, x.l, x.p });
        std::sort (keys.begin(), keys.end());
    }

    // Velocity is not part of the key, the same rule as sameNote in the mouse code.
    bool contains (const KeyboardSynth::RollNote& note) const
    {
        return ! keys.empty() && std::binary_search (keys.begin(), keys.end(), Key { note.s, note.l, note.p });
    }

private:
    using Key = std::array<std::int32_t, 3>;
    std::vector<Key> keys;
};

bool isBlackKey (int pitch)
{
    // The second modulo brings negative pitches into 0..11: -1 gives 11, not -1.
    const int pc = ((pitch % 12) + 12) % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// Darkens a channel by a factor of 1.1 and drops the fraction: 175 becomes 159. The result is
// opaque whatever the alpha of the input.
juce::Colour edgeOf (juce::Colour c)
{
    return juce::Colour ((juce::uint8) (c.getRed() / 1.1f), (juce::uint8) (c.getGreen() / 1.1f), (juce::uint8) (c.getBlue() / 1.1f));
}

// The transpose curve's value at a position in bars.
double valueAt (const std::vector<KeyboardSynth::TransposeDot>& dots, double pos)
{
    // Linear between dots, flat before the first and after the last, and 0 without dots. Between a
    // dot of 0 at bar 1 and one of 12 at bar 3, bar 2 gives 6. The dots must be in ascending
    // position, or the search below stops at the wrong pair.
    if (dots.empty())
        return 0.0;
    if (pos <= dots.front().b)
        return dots.front().t;
    if (pos >= dots.back().b)
        return dots.back().t;
    for (size_t i = 1; i < dots.size(); ++i)
        if (pos <= dots[i].b)
        {
            const auto& a = dots[i - 1];
            const auto& b = dots[i];
            // Two dots on practically one position would divide by almost zero, so the later one's
            // value is used.
            if (b.b - a.b < 1e-9)
                return b.t;
            return a.t + (b.t - a.t) * (pos - a.b) / (b.b - a.b);
        }
    return dots.back().t;
}
} // namespace

void KeyboardSynth::RollPanel::paint (juce::Graphics& g)
{

    // Works from back to front: copy the state, choose the rows, then background, key column, grid
    // with notes and playhead, band, lane and hint. Drawing uses the copies, so the synth's lock
    // is held just for short moments.
    std::vector<RollNote> notesCopy;
    std::array<bool, 128> sounding {};
    std::uint64_t held[2] {};
    bool playing = false;
    int spb = 16, spbeat = 4, defaultLength = 1;
    // The notes are copied in a step of their own: the room is made before
    // the lock is taken. The rest of the copy is plain values.
    copyUnderLock (synth.lock, synth.notes, notesCopy);
    {
        const ScopedLock sl (synth.lock);
        sounding = synth.rollHeld;
        held[0] = synth.heldNotes[0];
        held[1] = synth.heldNotes[1];
        playing = synth.rollPlaying;
        // Both counts are divisors further down, so they are kept at 1 or more.
        spb = std::max (synth.stepsPerBar, 1);
        spbeat = std::max (synth.stepsPerBeat, 1);
        defaultLength = synth.defaultNoteLength;
    }
    const int playStep = synth.rollPlayStep.load();

    std::vector<int> rows;
    // During a pencil stroke or a move the rows from the press are used, and rowsShown, foldOffset
    // and the scroll bar stay as they are. Otherwise a note changing its pitch could rearrange the
    // rows in the middle of the drag.
    const bool frozen = (gesture == Gesture::pencil || gesture == Gesture::move) && ! frozenRows.empty();
    if (frozen)
        rows = frozenRows;
    else
    {
        const auto r = visibleRows (notesCopy);
        rows = r.pitches;
        // The mouse code builds its geometry from this count, so its hit tests match the picture
        // painted last.
        rowsShown = (int) rows.size();
        if (synth.fold)
            foldOffset = r.offset;
        // Sent without notification, because a listener would otherwise react to a scroll that
        // paint itself has set.
        scrollBar.setRangeLimits (0.0, (double) std::max (rowsShown, r.total), juce::dontSendNotification);
        scrollBar.setCurrentRange ((double) std::clamp (r.offset, 0, std::max (r.total - rowsShown, 0)), (double) rowsShown,
                                   juce::dontSendNotification);
    }
    // An empty row list still counts as one row, so the geometry is not asked for zero rows.
    const int n = std::max ((int) rows.size(), 1);
    const auto geo = geometry (n);
    const int E = geo.stepsInView, S0 = geo.firstStep;

    // Lit keys.
    anyLit = false;
    for (int p = 0; p < 128; ++p)
    {
        // A key is lit when it sounds from the roll, is pressed with the mouse or is held on the
        // synth. The held keys are 128 bits in two words: pitch 70 is bit 6 of word 1.
        bool on = sounding[(size_t) p] || p == heldKey || ((held[p >> 6] >> (p & 63)) & 1u) != 0;
        // While playing, a key is also lit if one of its notes covers the play step. The end of a
        // note is not included, so of two notes in a row just one counts at the border.
        if (! on && playing && playStep >= 0)
            on = std::any_of (notesCopy.begin(), notesCopy.end(), [&] (const RollNote& x)
                              { return x.p == p && x.l > 0 && x.s <= playStep && (juce::int64) playStep < (juce::int64) x.s + x.l; });
        lit[(size_t) p] = on;
        anyLit = anyLit || on;
    }

    const auto lane = geo.laneArea;
    const bool laneShown = geo.lane && lane.getWidth() > 0.0f && lane.getHeight() > 0.0f;

    // The background, less the grid's inside: the grid's own image covers
    // that (the border left in is wide enough for any display scale).
    {
        // The saved state also ends the exclusion, so the grid can be drawn into that area further
        // down.
        juce::Graphics::ScopedSaveState state (g);
        const int innerLeft = (int) std::ceil (geo.gridLeft + 1.0f), innerTop = (int) std::ceil (geo.gridTop + 1.0f);
        const int innerRight = (int) std::floor (geo.gridLeft + geo.gridWidth - 1.0f), innerBottom = (int) std::floor (geo.rowsBottom - 1.0f);
        if (! rows.empty() && geo.gridWidth > 0.0f && innerRight > innerLeft && innerBottom > innerTop)
            g.excludeClipRegion ({ innerLeft, innerTop, innerRight - innerLeft, innerBottom - innerTop });
        // The key column and the lane's columns are filled over whole later.
        FloatFills (g).fillAll (juce::Colour (0xff2c3238),
                                { juce::Rectangle<float> (0.0f, geo.gridTop, 54.0f, geo.gridHeight),
                                  laneShown ? juce::Rectangle<float> (lane.getX(), lane.getY(), 54.0f, lane.getHeight()) : juce::Rectangle<float>(),
                                  laneShown ? juce::Rectangle<float> (lane.getX() + 54.0f, lane.getY(), std::max (lane.getWidth() - 54.0f, 0.0f),
                                                                      lane.getHeight())
                                            : juce::Rectangle<float>() });
    }

    // Key column.
    g.setColour (juce::Colour (0xff14181c));
    g.fillRect (0.0f, geo.gridTop, 54.0f, geo.gridHeight);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const int p = rows[i];
        const float y = geo.gridTop + geo.rowHeight * (float) i;
        // One pixel of the dark fill stays visible under the key as a dividing line, unless the
        // row is too low for it.
        const float h = std::max (geo.rowHeight - 1.0f, 1.0f);
        const bool isLit = p >= 0 && p < 128 && lit[(size_t) p];
        g.setColour (isBlackKey (p) ? juce::Colour (isLit ? 0xff6e7681 : 0xff0c0c0c) : juce::Colour (isLit ? 0xffe7e9ea : 0xffc5cacf));
        g.fillRect (0.0f, y, 54.0f, h);
        // Pitches that are multiples of 12 are the Cs, the only keys that carry a name.
        if (((p % 12) + 12) % 12 == 0)
        {
            g.setColour (juce::Colour (0xff14181c));
            g.setFont (juce::Font (std::clamp (geo.rowHeight - 1.0f, 8.0f, 11.0f)));
            g.drawText (KeyboardSynth::noteName (p), juce::Rectangle<float> (3.0f, y, 48.0f, h), juce::Justification::centredLeft, false);
        }
    }

    // Cells, notes and the playhead in device pixels.
    {
        const float s = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
        juce::Graphics::ScopedSaveState state (g);
        // From here to the end of the block one unit is one device pixel, so lengths from geo must
        // be multiplied by s. At a scale of 1.5, x = 54 becomes 81.
        g.addTransform (juce::AffineTransform::scale (1.0f / s));
        const int px0 = (int) std::floor (geo.gridLeft * s);
        // The width is the distance between the two floored edges, so the right border falls on
        // the pixel it would have if floored by itself.
        const int Wd = std::max ((int) std::floor ((geo.gridLeft + geo.gridWidth) * s) - px0, 1);
        auto rowTop = [&] (size_t i) { return (int) std::floor ((geo.gridTop + geo.rowHeight * (float) i) * s); };
        // A row ends where the next begins, so rounding leaves no gaps. With rows 10.4 px high
        // from 0, the tops are 0, 10, 20 and 31, and the third row is one pixel higher than the
        // first two.
        auto rowBottom = [&] (size_t i)
        {
            return i + 1 == rows.size() ? (int) std::floor (geo.rowsBottom * s)
                                        : (int) std::floor ((geo.gridTop + geo.rowHeight * (float) (i + 1)) * s);
        };
        // A cell is as wide as the default note, at most a bar and at least one step. With 32
        // steps in view and a default of 4 there are 8 cells.
        const int c = defaultLength >= 1 ? std::min (spb, defaultLength) : 1;
        const int C = std::max (E / c, 1);
        // The shading alternates by beat when less than two bars are in view, and by bar
        // otherwise.
        const int group = std::max (geo.barsInView < 2 ? spbeat : spb, 1);

        // Cells and note boxes are opaque whole-pixel rectangles: they go
        // through a pixel canvas and are written out together. The
        // note names come after, each followed again by any later note that
        // overlaps it, so the stacking is the one of drawing note by note.
        // The canvas reaches one pixel past the grid on the right and down to
        // the lowest pixel a cell can reach; what the cells leave uncovered
        // there keeps the panel's background.
        const int canvasTop = rows.empty() ? 0 : rowTop (0);
        const int rowsEnd = rows.empty() ? 0 : rowBottom (rows.size() - 1);
        int canvasBottom = std::max ({ canvasTop + 1, rowsEnd, (int) std::floor (geo.rowsBottom * s) });
        for (size_t i = 0; i < rows.size(); ++i)
            canvasBottom = std::max (canvasBottom, rowTop (i) + 1);
        // Remembers which note got which box, in drawing order, for the pass that writes the
        // names.
        std::vector<std::pair<size_t, juce::Rectangle<int>>> placed;
        placed.reserve (notesCopy.size());
        if (! rows.empty())
        {
        PixelCanvas grid (g, gridPixels, { px0, canvasTop, Wd + 1, canvasBottom - canvasTop });
        grid.setColour (juce::Colour (0xff2c3238));
        if (geo.gridWidth > 0.0f)
        {
            grid.fillRect (px0 + Wd, canvasTop, 1, canvasBottom - canvasTop);
            grid.fillRect (px0, rowsEnd, Wd, canvasBottom - rowsEnd);
        }
        else
        {
            grid.fillRect (px0, canvasTop, Wd + 1, canvasBottom - canvasTop);
        }
        if (geo.gridWidth > 0.0f)
        {
            // The cells of a row look alike in every row of its kind (white
            // or black key), so each kind's rows of pixels are made once: the
            // rows inside (each cell at least 3 px wide ending in its edge
            // colour), the bottom row (such cells all edge colour) and the
            // rows of a row under 3 px, without edges. A cell drawn later
            // goes over an earlier one it overlaps.
            int length = 1;
            for (int j = 0; j < C; ++j)
                length = std::max (length, std::max (roundHalfAway ((double) (j + 1) * Wd / C), roundHalfAway ((double) j * Wd / C) + 1));
            auto& cellRows = cellRowScratch();
            cellRows.resize ((size_t) length * 6);
            // Six rows lie one after another, two for each kind, white before black. The bottom
            // edge of a black row is number 1 * 2 + 1 = 3.
            const auto rowOf = [&] (bool black, int which) { return cellRows.data() + (size_t) length * (size_t) (which * 2 + (black ? 1 : 0)); };
            enum { inside, bottomEdge, plain };
            for (const bool black : { false, true })
                for (int j = 0; j < C; ++j)
                {
                    const int x0 = roundHalfAway ((double) j * Wd / C);
                    const int x1 = std::max (roundHalfAway ((double) (j + 1) * Wd / C), x0 + 1);
                    // Counted from the start of the roll, not of the view, so the shading moves
                    // with the music when scrolling. With groups of 4, first step 16 and cells of
                    // 2, cell 2 is step 20, group 5, and so odd.
                    const bool odd = ((S0 + j * c) / group) % 2 != 0;
                    const auto colour = juce::Colour (black ? (odd ? 0xffa0a0a0 : 0xff969696) : (odd ? 0xffafafaf : 0xffa3a3a3));
                    const auto fill = colour.getPixelARGB().getNativeARGB(), edge = edgeOf (colour).getPixelARGB().getNativeARGB();
                    // In a cell under 3 px the edge would take up too much of the fill, so it is
                    // left out.
                    const bool framed = x1 - x0 >= 3;
                    std::fill (rowOf (black, plain) + x0, rowOf (black, plain) + x1, fill);
                    std::fill (rowOf (black, inside) + x0, rowOf (black, inside) + x1, fill);
                    std::fill (rowOf (black, bottomEdge) + x0, rowOf (black, bottomEdge) + x1, framed ? edge : fill);
                    if (framed)
                        rowOf (black, inside)[x1 - 1] = edge;
                }
            for (size_t i = 0; i < rows.size(); ++i)
            {
                const int y0 = rowTop (i), y1 = std::max (rowBottom (i), y0 + 1);
                const bool black = isBlackKey (rows[i]);
                // Low rows get the plain pixels throughout. Higher ones repeat the inside row and
                // end with one line of the edge row.
                if (y1 - y0 >= 3)
                {
                    grid.fillRows (px0, y0, length, y1 - 1 - y0, rowOf (black, inside));
                    grid.fillRows (px0, y1 - 1, length, 1, rowOf (black, bottomEdge));
                }
                else
                {
                    grid.fillRows (px0, y0, length, y1 - y0, rowOf (black, plain));
                }
            }
        }

        const SelectionIndex selection (synth.rollSelection);
        const auto isSelected = [&] (const RollNote& note) { return selection.contains (note); };
        // Written for two targets: the pixel canvas in the first pass and the Graphics context
        // when boxes are redrawn over names. Both must draw fillFramed alike, or a redrawn box
        // would stand out.
        const auto drawBox = [&] (auto& target, const RollNote& note, const juce::Rectangle<int>& r)
        {
            target.fillFramed (r, juce::Colour (0xff6e7681), juce::Colour (isSelected (note) ? 0xffe7e9ea : 0xff2c3238));
        };
        for (size_t k = 0; k < notesCopy.size(); ++k)
        {
            const auto& note = notesCopy[k];
            if (note.l < 1)
                continue;
            // Notes whose pitch is not among the visible rows are skipped here and so get no name
            // either.
            const auto it = std::find (rows.begin(), rows.end(), note.p);
            if (it == rows.end())
                continue;
            const juce::int64 t = (juce::int64) note.s - S0;
            if (t >= E || t + note.l < 1)
                continue;
            const size_t i = (size_t) (it - rows.begin());
            // The note is cut to the view before scaling. With 32 steps on 640 px, a note from
            // step -2 with length 6 runs from 0 to 80. Both ends are rounded from the grid's left
            // edge, so notes that follow each other meet exactly.
            const int x0 = roundHalfAway ((double) std::max<juce::int64> (t, 0) * Wd / E);
            const int x1 = roundHalfAway ((double) std::min<juce::int64> (t + note.l, E) * Wd / E);
            const int y0 = rowTop (i), span = std::max (rowBottom (i) - y0, 1);
            int w = std::max (x1 - x0, 1), h = span;
            // One pixel is left free on the right and below, so that neighbouring notes stay
            // apart. Boxes of 2 px or less keep their full size.
            if (x1 - x0 > 2 && span > 2)
            {
                --w;
                --h;
            }
            const juce::Rectangle<int> r (px0 + x0, y0, w, h);
            drawBox (grid, note, r);
            placed.push_back ({ k, r });
        }
        // The canvas has to be written out before the names are drawn through g, or it would cover
        // them.
        grid.finish();

        struct GraphicsBoxes
        {
            juce::Graphics& g;
            void fillFramed (const juce::Rectangle<int>& r, juce::Colour inside, juce::Colour outline)
            {
                g.setColour (inside);
                g.fillRect (r);
                g.setColour (outline);
                g.drawRect (r, 1);
            }
        } direct { g };
        // A name's width, measured once per pitch and font height.
        struct Measured
        {
            // No real font height is negative, so the first use of a pitch always measures.
            float height = -1.0f;
            int width = 0;
        };
        std::array<Measured, 128> nameWidths {};
        const auto nameWidth = [&] (int pitch, float height)
        {
            const auto measure = [&] { return (int) std::ceil (measureText (juce::Font (height), KeyboardSynth::noteName (pitch)).getWidth()); };
            // Pitches outside the table are measured each time, which keeps the index below in
            // range.
            if (pitch < 0 || pitch > 127)
                return measure();
            auto& m = nameWidths[(size_t) pitch];
            if (m.height != height)
                m = { height, measure() };
            return m.width;
        };
        const auto drawName = [&] (const RollNote& note, const juce::Rectangle<int>& r)
        {
            const int w = r.getWidth(), h = r.getHeight();
            // Returns false when no name fits, and the caller then has nothing to repair. Sizes
            // are in device pixels, hence the factor s: the box must be at least 9 units high.
            if ((float) h < 9.0f * s)
                return false;
            const float height = std::min ((float) h - s, 11.0f * s);
            // Three units are kept free on both sides. At a scale of 2, a box 40 px wide has room
            // for a name of 28 px.
            if ((float) nameWidth (note.p, height) > std::max ((float) w - 6.0f * s, 0.0f))
                return false;
            g.setColour (juce::Colour (0xffe7e9ea));
            g.setFont (juce::Font (height));
            g.drawText (KeyboardSynth::noteName (note.p), juce::Rectangle<float> ((float) r.getX() + 3.0f * s, (float) r.getY(), (float) w, (float) h),
                        juce::Justification::centredLeft, false);
            return true;
        };
        // A name lies inside its own box. After it, every later box that
        // overlaps that box is drawn again (boxes are opaque, so a box drawn
        // twice looks the same); each name is drawn once, in note order.
        for (size_t n = 0; n < placed.size(); ++n)
        {
            if (! drawName (notesCopy[placed[n].first], placed[n].second))
                continue;
            // Only later boxes can belong on top of this name, so the search starts behind its own
            // box.
            for (size_t m = n + 1; m < placed.size(); ++m)
                if (placed[m].second.intersects (placed[n].second))
                    drawBox (direct, notesCopy[placed[m].first], placed[m].second);
        }
        }

        if (playing && playStep >= S0 && playStep < S0 + E && ! rows.empty())
        {
            const double now = juce::Time::getMillisecondCounterHiRes();
            // The share of the current step that has passed. The clamp holds the line at the end
            // of the step if the next one comes late, and the floor of 1 ms avoids a division by
            // zero.
            const double phase = std::clamp ((now - synth.rollStepTime.load()) / std::max (synth.rollStepMs.load(), 1.0), 0.0, 1.0);
            const int r = playStep - S0;
            const int c0 = roundHalfAway ((double) r * Wd / E), c1 = roundHalfAway ((double) std::min (r + 1, E) * Wd / E);
            const int width = std::max (roundHalfAway (2.0 * s), 2);
            g.setColour (juce::Colour (0xff2c3238));
            const int top = rowTop (0), bottom = (int) std::floor (geo.rowsBottom * s);
            // The line glides within its step: between 40 and 60 px a phase of 0.5 puts it at 50.
            g.fillRect (px0 + c0 + roundHalfAway (phase * (c1 - c0)), top, width, std::max (bottom - top, 1));
        }
    }

    // The same 4 px limit as in dragBand, so the rectangle appears just when it begins to select.
    if (gesture == Gesture::band && (band.getWidth() >= 4.0f || band.getHeight() >= 4.0f))
    {
        g.setColour (juce::Colour (0x332c3238));
        g.fillRect (band);
        g.setColour (juce::Colour (0xff2c3238));
        g.drawRect (band, 1.0f);
    }

    if (laneShown)
        paintLane (g, geo);

    float sampleLevel;
    bool hasLayer;
    {
        // The buffer pointer is only compared with null under the lock and is not kept, so it may
        // be replaced right afterwards.
        const ScopedLock sl (synth.lock);
        sampleLevel = synth.patch.sampleLevel;
        hasLayer = synth.sampleBuffer != nullptr;
    }
    // The hint appears when the patch has its sample level up but no buffer is loaded, so that the
    // silence is explained.
    if (sampleLevel > 0.01f && ! hasLayer)
    {
        g.setColour (juce::Colour (0xff9197a1));
        g.setFont (juce::Font (13.0f));
        g.drawText ("Load a sample on the synth. It plays from C4.",
                    juce::Rectangle<float> (geo.gridLeft, geo.gridTop, geo.gridWidth, geo.gridHeight), juce::Justification::centred, false);
    }
}

// Draws the label column, plot and bar lines for both lanes, then either the velocity stems, with
// an early return, or the transpose curve.
void KeyboardSynth::RollPanel::paintLane (juce::Graphics& g, const Geometry& geo)
{
    const auto lane = geo.laneArea;
    const float lx = lane.getX(), ly = lane.getY(), lw = lane.getWidth(), lh = lane.getHeight();
    const float plotX = lx + 54.0f, pw = std::max (lw - 54.0f, 0.0f);
    // The floored left edge and width match those in dotX and velocityBarAt. They have to change
    // together.
    const float d = std::floor (geo.gridLeft);
    const float Wp = std::max (std::floor (geo.gridLeft + geo.gridWidth) - d, 1.0f);
    const int E = geo.stepsInView, S0 = geo.firstStep, spb = std::max (synth.stepsPerBar, 1);
    const bool transposeShown = synth.transposeLane;

    // The lane's rectangles are written straight into the picture where the
    // context allows it.
    FloatFills fills (g);
    fills.setColour (juce::Colour (0xff14181c));
    fills.fillRect (lx, ly, 54.0f, lh);
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (juce::Font (11.0f));
    g.drawText (transposeShown ? "Transpose" : "Velocity", juce::Rectangle<float> (lx + 4.0f, ly, 46.0f, lh),
                juce::Justification::centredLeft, false);
    fills.setColour (juce::Colour (0xff1c2024));
    fills.fillRect (plotX, ly, pw, lh);
    fills.setColour (juce::Colour (0xff2c3238));
    // Starts one bar in, so no line is drawn on the plot's left edge.
    for (int k = spb; k < E; k += spb)
        fills.fillRect (d + (float) roundHalfAway (Wp * k / E), ly, 1.0f, lh);

    const juce::Rectangle<float> readout (plotX + 6.0f, ly + 2.0f, std::max (pw - 12.0f, 0.0f), std::max (lh - 4.0f, 0.0f));
    if (! transposeShown)
    {
        fills.setColour (juce::Colour (0xff2c3238));
        fills.fillRect (plotX, std::floor (ly + lh / 2.0f), pw, 1.0f);
        // The margins of 4 px are the ones velocityFromY counts with.
        const float u = std::max (lh - 8.0f, 0.0f), bottom = ly + 4.0f + u;
        std::vector<RollNote> all;
        copyUnderLock (synth.lock, synth.notes, all);
        // Gives the left side and the top of a note's stem, or false if the note starts outside
        // the view, even when it sounds into it. With u at 127, a velocity of 64 puts the top 64
        // px above the bottom.
        const auto stemOf = [&] (const RollNote& note, float& X, float& T)
        {
            const int t = note.s - S0;
            if (t < 0 || t >= E)
                return false;
            X = d + (float) roundHalfAway (Wp * (double) t / E) + 1.0f;
            T = bottom - u * (float) std::clamp ((int) note.v, 1, 127) / 127.0f;
            return true;
        };

        // A stem every pixel of which a later stem fills whole (opaque, so
        // replacing whatever came between) is left out; notes of one step
        // share their columns, so most of a dense roll's stems are.
        const SelectionIndex selection (synth.rollSelection);
        std::vector<char> hidden (all.size(), 0);
        {
            struct Cover
            {
                int left = 0, right = 0, top = 0, bottom = 0;
                bool set = false;
            };
            // Holds, for a step, the area that a stem drawn later fills completely.
            std::vector<Cover> later ((size_t) std::max (E, 1)); // by step: the whole rows of a later stem there
            juce::RenderingHelpers::FloatRectangleRasterisingInfo f ({});
            // Goes backwards because later notes are drawn on top, so the stems that may cover
            // this one are already known.
            for (size_t k = all.size(); k-- > 0;)
            {
                float X, T;
                if (! stemOf (all[k], X, T) || ! fills.footprint ({ X + 2.0f, T, 2.0f, bottom - T }, f))
                    continue;
                // A stem with partly covered columns at its sides neither hides another nor is
                // hidden, since what lies below would show through.
                if (f.leftAlpha != 0 || f.rightAlpha != 0 || f.right <= f.left)
                    continue;
                auto& cover = later[(size_t) (all[k].s - S0)];
                // The whole stem, its partly covered rows included, must lie within the cover.
                // With velocity 60 first and 100 later on one step, the stem for 60 is left out.
                if (cover.set && cover.left == f.left && cover.right == f.right && cover.top <= f.totalTop && f.totalBottom <= cover.bottom)
                {
                    hidden[k] = 1;
                    continue;
                }
                // Just the fully filled rows go into the cover; the soft rows at the ends hide
                // nothing.
                if (f.bottom > f.top)
                    cover = { f.left, f.right, f.top, f.bottom, true };
            }
        }
        for (size_t k = 0; k < all.size(); ++k)
        {
            const auto& note = all[k];
            float X, T;
            if (! stemOf (note, X, T))
                continue;
            const bool selected = selection.contains (note);
            fills.setColour (juce::Colour (selected ? 0xffe7e9ea : 0xff6e7681));
            if (hidden[k] == 0)
                fills.fillRect (X + 2.0f, T, 2.0f, bottom - T);
            // The head is drawn even if the stem was left out, because its 6 px are wider than the
            // 2 px stem and remain visible beside it.
            fills.fillRect (X, T - 2.0f, 6.0f, 4.0f);
        }
        if (gesture == Gesture::velocity)
        {
            g.setColour (juce::Colour (0xffe7e9ea));
            g.setFont (juce::Font (12.0f));
            g.drawText (juce::String (lastVelocity), readout, juce::Justification::topRight, false);
        }
        return;
    }

    const float q = std::max (lh - 14.0f, 0.0f), cy = ly + 7.0f + q / 2.0f;
    // Must agree with the height used in dotAt: 24 lies q / 2 above the centre.
    auto yOf = [&] (double v) { return cy - (q / 2.0f) * (float) (v / 24.0); };
    fills.setColour (juce::Colour (0xff2c3238));
    // A quarter of the plot from the centre is 12 semitones, so these two lines mark an octave up
    // and down.
    fills.fillRect (plotX, (float) roundHalfAway (cy - q / 4.0f), pw, 1.0f);
    fills.fillRect (plotX, (float) roundHalfAway (cy + q / 4.0f), pw, 1.0f);
    fills.setColour (juce::Colour (0xff3a4046));
    fills.fillRect (plotX, (float) roundHalfAway (cy), pw, 1.0f);

    std::vector<TransposeDot> dots;
    copyUnderLock (synth.lock, synth.transpose, dots);
    if (dots.empty())
    {
        g.setColour (juce::Colour (0xff6e7681));
        g.setFont (juce::Font (11.0f));
        g.drawText ("Click to add a dot", readout, juce::Justification::topLeft, false);
    }
    else
    {
        // The edges of the view in bars: first step 16 and 32 steps at 16 per bar give 1 to 3.
        const double A = (double) S0 / spb, Z = (double) (S0 + E) / spb;
        juce::Path path;
        // The path begins and ends with the curve's value at the view's edges, so a line coming
        // from a dot outside the view enters at the right height.
        path.startNewSubPath (plotX, yOf (valueAt (dots, A)));
        for (const auto& dot : dots)
            if (dot.b > A && dot.b < Z)
                path.lineTo (dotX (dot.b, geo), yOf (dot.t));
        path.lineTo (plotX + pw, yOf (valueAt (dots, Z)));
        juce::Graphics::ScopedSaveState state (g);
        // Keeps the curve and the dots at the edges from running into the label column. The clip
        // ends with this block, so the labels below are not cut.
        g.reduceClipRegion (juce::Rectangle<int> ((int) std::floor (plotX), (int) std::floor (ly), 0, 0)
                                .withRight ((int) std::ceil (plotX + pw))
                                .withBottom ((int) std::ceil (ly + lh)));
        g.setColour (juce::Colour (0xffe7e9ea).withAlpha (0.85f));
        g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        for (const auto& dot : dots)
        {
            // The small tolerance keeps a dot that sits exactly on the edge of the view from being
            // lost to rounding.
            if (dot.b < A - 1e-6 || dot.b > Z + 1e-6)
                continue;
            // The dragged dot is recognised by its position, which works because applyDot replaces
            // a dot found on the same spot.
            const bool dragged = gesture == Gesture::dot && std::abs (dot.b - dragDotPos) < 1e-6;
            const float r = dragged ? 4.5f : 3.5f;
            const float x = dotX (dot.b, geo), y = yOf (dot.t);
            // A dark disc 1 px larger goes first, so the dot stands out from the curve.
            g.setColour (juce::Colour (0xff0c0c0c));
            g.fillEllipse (x - r - 1.0f, y - r - 1.0f, 2.0f * (r + 1.0f), 2.0f * (r + 1.0f));
            g.setColour (juce::Colour (0xffe7e9ea));
            g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
        }
    }
    g.setColour (juce::Colour (0xff6e7681));
    g.setFont (juce::Font (10.0f));
    const juce::Rectangle<float> labels (lx + 4.0f, ly + 2.0f, 46.0f, std::max (lh - 4.0f, 0.0f));
    g.drawText ("+24", labels, juce::Justification::topRight, false);
    g.drawText ("-24", labels, juce::Justification::bottomRight, false);
    if (gesture == Gesture::dot)
    {
        g.setColour (juce::Colour (0xffe7e9ea));
        g.setFont (juce::Font (12.0f));
        g.drawText (transposeReadout (dragDotValue), readout, juce::Justification::topRight, false);
    }
}

juce::String KeyboardSynth::RollPanel::transposeReadout (int value)
{
    // The plus is added by hand and the minus comes with the number: 5 gives "+5 st", 0 gives "0
    // st" and -3 gives "-3 st".
    return (value >= 1 ? "+" : "") + juce::String (value) + " st";
}
