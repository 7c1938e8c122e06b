// The FM editor's geometry and drawing: the side columns, the operator grid
// with its modulation lines, and the Simple mode's three cards.

#include "instruments/MegaPanel.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Cells count from 0, operators in links from 1. Layout and drawing both read this table, so
    // cards and lines stay in step.
    struct MegaAlgorithm
    {
        int cells[4][2]; // column, row of operators 1..4
        int links[3][2]; // modulator, modulated; 0 ends the list
        const char* description;
    };

    // Entry 4, for example, puts operator 1 above 2 in the first column and 3 above 4 in the
    // second, with links 1 to 2 and 3 to 4. No modulator may sit below its target, or to its right
    // on the same row, because drawAlgorithm draws lines only rightwards or downwards. Which
    // operators are heard is not stored here but asked from Mega::isCarrier, so the links have to
    // agree with it.
    const MegaAlgorithm megaAlgorithms[8] = {
        { { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 1, 2 } }, { { 1, 2 }, { 2, 3 }, { 3, 4 } },
          "A chain of four. Guitar, bass, gritty distorted tones; keep the modulators' levels low." },
        { { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 1, 2 } }, { { 1, 3 }, { 2, 3 }, { 3, 4 } },
          "Two operators into one chain. Clav, bright bass and leads, gritty tones." },
        { { { 0, 1 }, { 1, 0 }, { 1, 1 }, { 1, 2 } }, { { 2, 3 }, { 1, 4 }, { 3, 4 } },
          "Clav, bass, brass, strings, and buzzy tones with operator 1's feedback high." },
        { { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 2 } }, { { 1, 2 }, { 2, 4 }, { 3, 4 } },
          "Clav, bass, piano, guitar, synth leads." },
        { { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 } }, { { 1, 2 }, { 3, 4 }, { 0, 0 } },
          "Two pairs. Electric piano, organ, mallets, bass, brass: sounds made of two parts." },
        { { { 1, 0 }, { 0, 1 }, { 1, 1 }, { 2, 1 } }, { { 1, 2 }, { 1, 3 }, { 1, 4 } },
          "One operator shaping three. Brass, strings, voices, buzzy tones." },
        { { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 2, 1 } }, { { 1, 2 }, { 0, 0 }, { 0, 0 } },
          "One pair and two plain sines. Organ, mallets, flute, sub-bass." },
        { { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 } }, { { 0, 0 }, { 0, 0 }, { 0, 0 } },
          "Four plain sines, all heard. Organ, and anything stacked from sines." },
    };

    // An algorithm outside 0 to 7 is pulled to the nearest end, so callers may pass a raw setting.
    const MegaAlgorithm& megaAlgorithm (int a) { return megaAlgorithms[juce::jlimit (0, 7, a)]; }

    // Bounds with the size never below zero.
    void megaPlace (juce::Component& c, int x, int y, int w, int h) { c.setBounds (x, y, std::max (w, 0), std::max (h, 0)); }

    // For areas that are painted rather than holding a component. An area squeezed to nothing gets
    // size zero, which drawSection skips.
    juce::Rectangle<int> megaRect (int x, int y, int w, int h) { return { x, y, std::max (w, 0), std::max (h, 0) }; }

    juce::Point<float> megaBottomMiddle (juce::Rectangle<int> r)
    {
        return { (float) r.getX() + (float) r.getWidth() / 2.0f, (float) r.getBottom() };
    }

    float megaCentreX (juce::Rectangle<int> r) { return (float) r.getX() + (float) r.getWidth() / 2.0f; }

    const juce::PathStrokeType megaLineStroke (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// Operator numbers in the result count from 1; subtract 1 before indexing the operators array.
std::vector<MegaPanel::Link> MegaPanel::algorithmLinks (int algorithm)
{
    std::vector<Link> links;
    for (const auto& l : megaAlgorithm (algorithm).links)
        if (l[0] != 0)
            links.push_back ({ l[0], l[1] });
    return links;
}

// Entry i is the cell of operator i + 1, with x as column and y as row.
std::array<juce::Point<int>, 4> MegaPanel::algorithmCells (int algorithm)
{
    const auto& a = megaAlgorithm (algorithm);
    std::array<juce::Point<int>, 4> cells;
    for (size_t i = 0; i < 4; ++i)
        cells[i] = { a.cells[i][0], a.cells[i][1] };
    return cells;
}

juce::String MegaPanel::algorithmDescription (int algorithm) { return megaAlgorithm (algorithm).description; }

//==============================================================================
void MegaPanel::resized()
{
    // The layout works as a budget: c is the width still free, and each part takes the smaller of
    // its wish and what remains, so sizes never turn negative in a tiny window. Side columns are
    // 176 wide until c reaches 1232, which is 7 times 176, then grow as a seventh of it up to 204.
    // The change is therefore free of jumps.
    const int W = getWidth(), H = getHeight();
    int c = std::max (W - 8, 0);
    const int K = W - 8 < 1232 ? 176 : std::min (c / 7, 204);
    const int k = std::min (c, K);
    const int columnHeight = std::max (H - 4, 0);
    voicesArea = megaRect (4 + c - k, 2, k, columnHeight);

    const bool simple = settings.simple;
    // The button names the mode it leads to, not the current one.
    modeButton.setButtonText (simple ? "Advanced" : "Simple");
    {
        const int l = std::max (voicesArea.getWidth() - 8, 0), m = std::min (l, 72);
        megaPlace (modeButton, voicesArea.getX() + l - m + 4, voicesArea.getY() + 2, m, 16);
    }
    c -= k;
    c -= std::min (c, 6);

    // Visibility is set before the layout because layoutModule may hide an envelope that does not
    // fit.
    for (auto* child : advancedOnly)
        child->setVisible (! simple);
    for (auto* child : simpleOnly)
        child->setVisible (simple);

    if (simple)
        layoutSimple ({ 4, 2, c, columnHeight });
    else
    {
        for (auto& module : operators)
            module.envelope->setVisible (true);
        const int p = std::min (c, K);
        // The patch column sits at the left edge, opposite the voices, and the operator grid gets
        // the width between them minus the gaps.
        patchArea = megaRect (4, 2, p, columnHeight);
        const int m = std::min (c - p, 6);
        layoutOperators ({ 4 + p + m, 2, c - p - m, columnHeight });
        layoutPatch();
    }
    layoutVoices();
}

// Stacks the title row, the description and one row of knobs below the 20 pixel header that
// drawSection paints. Each slice comes out of the height left by those above, so in a low window
// the knobs shrink first.
void MegaPanel::layoutPatch()
{
    const int px = patchArea.getX(), py = patchArea.getY(), pw = patchArea.getWidth(), ph = patchArea.getHeight();
    const int u = std::max (pw - 12, 0), aw = std::min (u, 26), A = px + 6;
    const int o = std::max (ph - 8, 0), b = std::min (o, 20), t = std::min (o - b, 28), y1 = py + b + 4;
    const int arrowY = y1 + (t - 22) / 2;
    // The arrow keeps its full 26 by 22 size and is centred on its slot, even when the slot is
    // narrower or lower than that.
    megaPlace (prevAlgorithm, A - (26 - aw) / 2, arrowY, 26, 22);
    const int e = std::min (u - aw, 26);
    megaPlace (nextAlgorithm, A + u - e - (26 - e) / 2, arrowY, 26, 22);
    algorithmTitleArea = megaRect (A + aw, y1, u - aw - e, t);
    const int rest = o - b - t, f = std::min (rest, 46);
    algorithmTextArea = megaRect (A, y1 + t + 4, u, f < 5 ? 0 : f - 4);
    const int y2 = y1 + t + f, q = std::min (rest - f, 96);
    // Widths are differences between rounded thirds, so no pixel is lost: a width of 164 splits
    // into 54, 55 and 55.
    megaPlace (*lfoKnob, A, y2, u / 3, q);
    megaPlace (*vibratoKnob, A + u / 3, y2, 2 * u / 3 - u / 3, q);
    megaPlace (*tremoloKnob, A + 2 * u / 3, y2, u - 2 * u / 3, q);
}

void MegaPanel::layoutVoices()
{
    const int vx = voicesArea.getX(), vy = voicesArea.getY(), vw = voicesArea.getWidth(), vh = voicesArea.getHeight();
    const int M = std::max (vw - 12, 0), x0 = vx + 6;
    const int xs[3] = { x0, x0 + M / 3, x0 + 2 * M / 3 };
    const int ws[3] = { M / 3, 2 * M / 3 - M / 3, M - 2 * M / 3 };
    int c = std::max (vh - 8, 0);
    const int header = std::min (c, 20);
    const int y = vy + header + 4;
    c -= header;
    // Three knob rows share the height. They stay at 70 until a third of the space reaches that
    // size at 210, then grow with it up to 96; the last row takes what is left if space runs out.
    const int g = c < 210 ? 70 : std::min (c / 3, 96);
    const int r1 = std::min (c, g), r2 = std::min (c - r1, g);
    Knob* row1[3] = { voicesKnob, glideKnob, octaveKnob };
    Knob* row2[3] = { velocityKnob, bendKnob, modWheelKnob };
    for (int i = 0; i < 3; ++i)
    {
        megaPlace (*row1[i], xs[i], y, ws[i], r1);
        megaPlace (*row2[i], xs[i], y + r1, ws[i], r2);
    }
    const int y3 = y + r1 + r2, r3 = std::min (c - r1 - r2, g);
    megaPlace (*levelKnob, x0, y3, M / 3, r3);
    // The tone control and the retrigger button have limited heights, so both are centred within
    // the third row rather than stretched to fill it.
    const int th = std::min (r3, 70), r = std::min (M - M / 3, M / 3);
    megaPlace (*tone, x0 + M / 3 + (r - M / 3) / 2, y3 + (r3 - th) / 2, M / 3, th);
    megaPlace (retrigger, x0 + M / 3 + r + 2, y3 + (r3 - 22) / 2, M - M / 3 - r - 4, 22);
}

// Sizes the grid from the cells the algorithm uses, so a layout with fewer rows or columns gets
// larger cards. It reads settings.algorithm, so a change of algorithm needs a new layout before
// the next paint, which takes its links from the current setting but its boxes from here.
void MegaPanel::layoutOperators (juce::Rectangle<int> area)
{
    const int gx = area.getX(), gy = area.getY(), gw = area.getWidth(), gh = area.getHeight();
    const auto cells = algorithmCells (settings.algorithm);
    int cols = 1, rows = 1;
    for (auto cell : cells)
    {
        cols = std::max (cols, cell.x + 1);
        rows = std::max (rows, cell.y + 1);
    }
    // Rows are 18 pixels apart and 16 are kept below the last one for the output line. With a
    // height of 596 and three rows, each card gets (596 - 54 + 2) / 3 = 181.
    const int ch = std::min ((std::max (gh, 16) - 18 * rows + 2) / rows, 260);
    const int cw = std::min ((gw - 18 * (cols - 1)) / cols, 520);
    // Height of the horizontal output line, 8 pixels below the last row; drawAlgorithm reads it.
    gridBottom = gy + std::max (rows * (ch + 18) - 18, 0) + 8;
    // Centres the grid once cards reach their 520 limit. Two columns in 1200 pixels take 1058,
    // leaving 71 on each side.
    const int X = gx + (gw - cols * (cw + 18) + 18) / 2;
    for (size_t n = 0; n < 4; ++n)
    {
        operators[n].box = { X + cells[n].x * (cw + 18), gy + cells[n].y * (ch + 18), cw, ch };
        layoutModule (operators[n]);
    }
    // Rebuilt on each layout. A chain of four, for instance, leaves two cells under operator 1
    // free, and paint fills them with dim placeholders.
    emptyCells.clear();
    for (int col = 0; col < cols; ++col)
        for (int row = 0; row < rows; ++row)
            if (std::none_of (cells.begin(), cells.end(), [col, row] (juce::Point<int> p) { return p.x == col && p.y == row; }))
                emptyCells.push_back ({ X + col * (cw + 18), gy + row * (ch + 18), cw, ch });
}

// Puts the level control down the left side at full height, and beside it the envelope view above
// rows of knobs. The knobs claim their height first and the envelope gets the remainder.
void MegaPanel::layoutModule (OperatorModule& module)
{
    const int x = module.box.getX(), y = module.box.getY(), w = module.box.getWidth(), h = module.box.getHeight();
    const int n = (int) module.knobs.size();
    {
        const int c = std::max (w - 8, 0), m = std::min (c, 48);
        megaPlace (module.more, x + c - m + 4, y + 2, m, 16);
    }
    int e = std::max (h - 8, 0);
    const int header = std::min (e, 20);
    const int fx = x + 5, fy = y + header + 4;
    e -= header;
    const int d = std::max (w - 10, 0), s = std::min (d, 30);
    megaPlace (*module.level, fx, fy, s, e);
    const int gap = std::min (d - s, 4), dk = d - s - gap, ax = fx + s + gap;

    // One column per 46 pixels, but no more than there are knobs. The lower bound of 1 keeps the
    // divisions below valid for a narrow card or an empty knob list.
    const int kc = dk < 46 ? 1 : std::max (1, std::min (n, dk / 46));
    const int kr = std::max (1, (n + kc - 1) / kc);
    // Aims to leave 30 pixels for the envelope, but a row never plans for less than 62 or more
    // than 96. With ten knobs, 340 pixels of width and 232 of height there are 7 columns and 2
    // rows; 101 is capped to 96, which leaves 40 and an envelope of 36 after the gap.
    int kh = (e - 30) / kr;
    if (kh < 63)
        kh = 62;
    kh = std::min (kh, 96);

    // Negative when the rows need more than the card offers; the envelope is then hidden with
    // height 0.
    const int m = e - kh * kr;
    module.envelope->setVisible (m > 25);
    const int envHeight = std::clamp (m < 5 ? 0 : m - 4, 0, e);
    megaPlace (*module.envelope, ax, fy, dk, envHeight);

    const int gapAbove = std::min (e - envHeight, 4);
    int top = fy + envHeight + gapAbove;
    int left = e - envHeight - gapAbove;
    const int each = dk / kc;
    for (int i = 0; i < n; i += kc)
    {
        // The last rows are cut to the height that is left, down to zero, so they never spill out
        // of the card.
        const int rowHeight = std::min (left, kh);
        for (int j = 0; j < kc && i + j < n; ++j)
            megaPlace (*module.knobs[(size_t) (i + j)], ax + j * each, top, each, rowHeight);
        top += rowHeight;
        left -= rowHeight;
    }
}

void MegaPanel::layoutSimple (juce::Rectangle<int> area)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // Equals 42 percent of the width without the two 6 pixel gaps, since 504 is 42 times 12. The
    // layer card takes 22 percent the same way and the envelope card the rest. A width of 1012
    // gives 420, 220 and 360.
    const int s = std::clamp ((42 * w - 504) / 100, 0, w);
    soundArea = megaRect (x, y, s, h);
    const int gap1 = std::min (w - s, 6);
    const int l = std::clamp ((22 * w - 264) / 100, 0, w - s - gap1);
    layerArea = megaRect (x + s + gap1, y, l, h);
    const int gap2 = std::min (w - s - gap1 - l, 6);
    envelopeArea = megaRect (x + s + gap1 + l + gap2, y, w - s - gap1 - l - gap2, h);

    // Sound: two rows of wave buttons over three knobs.
    {
        const int o = std::max (h - 12, 0), hd = std::min (o, 20), t = y + hd, d = std::max (s - 16, 0);
        const int bw = std::max (d / 3 - 4, 0);
        for (int i = 0; i < 6; ++i)
            megaPlace (waveButtons[(size_t) i], x + 10 + (i % 3) * d / 3, t + (i < 3 ? 8 : 36), bw, 24);
        // 56 pixels cover both button rows: 24 high each, starting at 8 and 36. The knobs get what
        // remains, up to 110.
        const int used = std::min (o - hd, 56), o2 = o - hd - used, gap = std::min (o2, 6);
        const int top = t + used + gap + 6, kh = std::min (o2 - gap, 110);
        megaPlace (*brightKnob, x + 8, top, d / 3, kh);
        megaPlace (*biteKnob, x + 8 + d / 3, top, 2 * d / 3 - d / 3, kh);
        megaPlace (*pluckKnob, x + 8 + 2 * d / 3, top, d - 2 * d / 3, kh);
    }
    // Layer: five stacked buttons over the vibrato knob.
    {
        const int lx = layerArea.getX(), ly = layerArea.getY(), lw = layerArea.getWidth(), lh = layerArea.getHeight();
        int left = std::max (lh - 12, 0);
        const int hl = std::min (left, 20);
        left -= hl;
        int top = ly + hl + 6;
        const int bw = lw - 16 > 4 ? lw - 20 : 0;
        for (auto& b : layerButtons)
        {
            // Each button takes 26 pixels, 22 for itself and 4 for the gap. When under 5 remain,
            // it gets height 0 instead of a negative one.
            const int pitch = std::min (left, 26);
            megaPlace (b, lx + 10, top + 2, bw, pitch < 5 ? 0 : pitch - 4);
            top += pitch;
            left -= pitch;
        }
        const int gap = std::min (left, 4);
        megaPlace (*wobbleKnob, lx + 8, top + gap, std::max (lw - 16, 0), std::min (left - gap, 110));
    }
    // Envelope: the view over four knobs.
    {
        const int ex = envelopeArea.getX(), ey = envelopeArea.getY(), ew = envelopeArea.getWidth(), eh = envelopeArea.getHeight();
        int n = std::max (eh - 12, 0);
        const int hd = std::min (n, 20);
        n -= hd;
        const int ty = ey + hd + 6;
        // The knob row is reserved before the view: 70 high below 140 pixels of space, then half
        // of it up to 104. The view above takes the rest minus a small gap.
        const int r = std::min (n < 140 ? 70 : std::min (n / 2, 104), n);
        n -= r;
        const int sw = std::max (ew - 16, 0);
        megaPlace (*simpleEnvelope, ex + 8, ty, sw, n - std::min (n, 6));
        Knob* row[4] = { attackKnob, decayKnob, sustainKnob, releaseKnob };
        // Each width is the distance between two rounded quarter points, so the four knobs fill
        // the row without gaps or overlap.
        for (int i = 0; i < 4; ++i)
            megaPlace (*row[i], ex + 8 + i * sw / 4, ty + n, (i + 1) * sw / 4 - i * sw / 4, r);
    }
}

//==============================================================================
void MegaPanel::drawSection (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title) const
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (w <= 0 || h <= 0)
        return;
    // Moved in by half a pixel so that the one pixel outline falls on whole pixels and stays
    // sharp.
    const juce::Rectangle<float> card ((float) x + 0.5f, (float) y + 0.5f, (float) std::max (w - 1, 0), (float) std::max (h - 1, 0));
    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillRoundedRectangle (card, 6.0f);
    g.setColour (juce::Colour (0xff22282a));
    g.drawRoundedRectangle (card, 6.0f, 1.0f);
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (title.toUpperCase(), x + 8, y, std::max (w - 16, 0), 20, juce::Justification::centredLeft, false);
    g.setColour (juce::Colour (0xff22282a));
    // Closes the 20 pixel title strip, the same height the layout methods reserve as a header.
    g.fillRect (x + 1, y + 20, w - 2, 1);
}

void MegaPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    drawSection (g, voicesArea, "Voices");
    if (settings.simple)
    {
        drawSection (g, soundArea, "Sound");
        drawSection (g, layerArea, "Layer");
        drawSection (g, envelopeArea, "Envelope");
        // Patch, grid and links keep the positions of the last Advanced layout, so drawing must
        // stop here in Simple mode.
        return;
    }
    drawSection (g, patchArea, "Patch");
    // Uses the same range as megaAlgorithm, so number and description match even for a setting out
    // of range. The display counts from 1.
    const int a = juce::jlimit (0, 7, settings.algorithm);
    g.setColour (juce::Colour (0xffe7e9ea));
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawText ("Algorithm " + juce::String (a + 1), algorithmTitleArea, juce::Justification::centred, false);
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (juce::Font (11.0f));
    g.drawFittedText (algorithmDescription (a), algorithmTextArea, juce::Justification::centredTop, 3, 1.0f);

    for (auto cell : emptyCells)
    {
        if (cell.getWidth() <= 0 || cell.getHeight() <= 0)
            continue;
        g.setColour (juce::Colour (0xff080909));
        g.fillRoundedRectangle (cell.toFloat(), 6.0f);
        g.setColour (juce::Colour (0xff15181a));
        g.drawRoundedRectangle ((float) cell.getX() + 0.5f, (float) cell.getY() + 0.5f, (float) std::max (cell.getWidth() - 1, 0),
                                (float) std::max (cell.getHeight() - 1, 0), 6.0f, 1.0f);
    }
    // Lines go down before the cards, so that a card covers any part of a line that runs beneath
    // it.
    drawAlgorithm (g);
    for (int n = 1; n <= 4; ++n)
        drawOperatorCard (g, n);
}

void MegaPanel::drawOperatorCard (juce::Graphics& g, int n) const
{
    const auto& module = operators[(size_t) n - 1];
    const auto box = module.box;
    const int x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
    if (w <= 0 || h <= 0)
        return;
    // Operators that are heard get a brighter and thicker outline; the others only shape the sound
    // of their targets.
    const bool heard = Mega::isCarrier (settings.algorithm, n - 1);
    const juce::Rectangle<float> card ((float) x + 0.5f, (float) y + 0.5f, (float) std::max (w - 1, 0), (float) std::max (h - 1, 0));
    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillRoundedRectangle (card, 6.0f);
    g.setColour (juce::Colour (heard ? 0xff4a5158 : 0xff2c3238));
    g.drawRoundedRectangle (card, 6.0f, heard ? 1.4f : 1.0f);

    const int c = std::max (w - 16, 0);
    const juce::String title = "Operator " + juce::String (n);
    const juce::Font titleFont (12.0f, juce::Font::bold);
    g.setColour (juce::Colour (0xffe7e9ea));
    g.setFont (titleFont);
    g.drawText (title, x + 8, y, c, 20, juce::Justification::centredLeft, false);
    // The title is measured so that the note can follow it directly. Its width stops short of the
    // button in the corner, and longer text ends in an ellipsis.
    const int f = std::min (c, (int) std::ceil (titleFont.getStringWidthFloat (title)) + 8);
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (juce::Font (11.0f));
    g.drawText (heard ? "heard" : "shapes the tone", x + 8 + f, y, std::max (c - f - module.more.getWidth() - 4, 0), 20,
                juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0xff22282a));
    g.fillRect (x + 1, y + 20, w - 2, 1);
}

void MegaPanel::drawAlgorithm (juce::Graphics& g) const
{
    g.setColour (juce::Colour (0xff4a5158));
    for (auto link : algorithmLinks (settings.algorithm))
    {
        const auto P = operators[(size_t) link.from - 1].box, Q = operators[(size_t) link.to - 1].box;
        juce::Path path;
        // Neighbours in a row are joined side to side, at half the height of the cards.
        if (std::abs (P.getY() - Q.getY()) < 1)
        {
            path.startNewSubPath ((float) P.getRight(), (float) P.getY() + (float) P.getHeight() / 2.0f);
            path.lineTo ((float) Q.getX(), (float) Q.getY() + (float) Q.getHeight() / 2.0f);
        }
        else if (std::abs (megaCentreX (P) - megaCentreX (Q)) < 1.0f)
        {
            path.startNewSubPath (megaBottomMiddle (P));
            path.lineTo (megaCentreX (Q), (float) Q.getY());
        }
        else
        {
            const auto start = megaBottomMiddle (P);
            // For a diagonal link the line falls from the modulator and then turns into the side
            // of the target facing it. It enters 28 pixels below the top, just under the title
            // strip, or 12 above the bottom for a card lower than 40.
            const float v = (float) std::min (Q.getY() + Q.getHeight() - 12, Q.getY() + 28);
            path.startNewSubPath (start);
            path.lineTo (start.x, v);
            path.lineTo (megaCentreX (P) < megaCentreX (Q) ? (float) Q.getX() : (float) Q.getRight(), v);
        }
        g.strokePath (path, megaLineStroke);
    }

    // Tracks the outermost heard operators, which set the span of the output line. The first one
    // found sets both ends, so the starting zeros never count as a position.
    float leftmost = 0.0f, rightmost = 0.0f;
    bool any = false;
    for (int n = 0; n < 4; ++n)
    {
        if (! Mega::isCarrier (settings.algorithm, n))
            continue;
        const auto box = operators[(size_t) n].box;
        const auto from = megaBottomMiddle (box);
        juce::Path drop;
        drop.startNewSubPath (from);
        drop.lineTo (from.x, (float) gridBottom);
        g.strokePath (drop, megaLineStroke);
        leftmost = any ? std::min (leftmost, from.x) : from.x;
        rightmost = any ? std::max (rightmost, from.x) : from.x;
        any = true;
    }
    // With nothing heard, both ends would still be 0 and a stray line would appear at the left
    // edge.
    if (! any)
        return;
    juce::Path out;
    out.startNewSubPath (leftmost, (float) gridBottom);
    // The extra 30 pixels keep the line visible even when a single operator is heard and both ends
    // coincide.
    out.lineTo (rightmost + 30.0f, (float) gridBottom);
    g.strokePath (out, megaLineStroke);
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (juce::Font (10.0f));
    // The box is 14 high and starts 7 above the line, so the label is centred on it, 4 pixels past
    // its end.
    g.drawText ("Out", juce::Rectangle<float> (rightmost + 34.0f, (float) gridBottom - 7.0f, 30.0f, 14.0f),
                juce::Justification::centredLeft, false);
}
