/*
 * Builds and draws the drum rack's step sequencer: a toolbar that wraps into rows, sixteen pad
 * rows of steps and an optional velocity lane below them. Clicks are passed on to the rack, and
 * the rack's state comes back through refreshToggles and view. Painting first copies the pattern
 * and play position under the rack's lock, then draws the steps from that copy without holding it.
 * During playback refreshPlayLine repaints just the strips that the play line leaves and enters.
 */
#include "instruments/DrumRack.h"
#include "instruments/DrumRackPanels.h"
#include "ui/Accents.h"
#include "ui/PixelCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The sequencer panel's construction, toolbar, layout and painting; its mouse
// editing lives in DrumRackSeqGrid.cpp.

namespace
{
    constexpr juce::uint32 panelColour = 0xff2c3238, lightText = 0xffe7e9ea, dimText = 0xff6e7681;
}

DrumRack::SeqPanel::SeqPanel (DrumRack& owner)
    : rack (owner), paintCopy (std::make_unique<Pattern>()), moveCopy (std::make_unique<Pattern>()),
      resizeRows (std::make_unique<PadRows>())
{
    // An opaque component has nothing painted behind it, so paint has to cover the whole area. Its
    // background fill leaves out the grid's inside, and the grid cells must then fill that part.
    setOpaque (true);
    setWantsKeyboardFocus (true);

    for (auto* b : { (juce::Button*) &rewindButton, (juce::Button*) &playButton, (juce::Button*) &recordButton,
                     (juce::Button*) &loopButton, (juce::Button*) &clearButton, (juce::Button*) &bounceButton,
                     (juce::Button*) &gridButton, (juce::Button*) &velocityButton, (juce::Button*) &barsButton,
                     (juce::Button*) &lengthButton, (juce::Button*) &pageBackButton, (juce::Button*) &pageForwardButton })
        styleToolbarButton (*b);
    styleRewindIcon (rewindButton);
    styleTransportIcons (playButton, recordButton, loopButton);

    pageBackButton.setButtonText (juce::String::fromUTF8 ("\xe2\x97\x80"));
    pageForwardButton.setButtonText (juce::String::fromUTF8 ("\xe2\x96\xb6"));

    loopButton.setClickingTogglesState (true);
    velocityButton.setClickingTogglesState (true);
    loopButton.setToggleState (true, juce::dontSendNotification);
    velocityButton.setToggleState (rack.getVelocityLane(), juce::dontSendNotification);
    hearButton.setToggleState (true, juce::dontSendNotification);
    pencilButton.setToggleState (true, juce::dontSendNotification);

    rewindButton.setTooltip ("Rewind. Back to the start of the sequence. While it plays, it plays on from there.");
    playButton.setTooltip ("Play the sequence. Click again to stop.");
    recordButton.setTooltip ("Record. Hit the pads, or play drum keys on a MIDI keyboard, and each hit is written onto the "
                             "nearest step. Starts playback. Click again to keep the take.");
    loopButton.setTooltip ("Loop. Repeat the length. Off plays the length once. The bars on screen follow playback.");
    bounceButton.setTooltip ("Bounce the sequence. All pads as one clip, each pad on its own, or a MIDI file.");
    gridButton.setTooltip ("Sequencer grid. 1/1, 1/4, 1/8, 1/16, or 1/32. Each step is that note at the tempo. 1/4 at 120 is "
                           "one beat. No Grid places and stretches steps anywhere, and keeps them where they play. The piano "
                           "roll keeps its own grid.");
    velocityButton.setTooltip ("Velocity. Show a lane under the steps for the row you last clicked. Drag a bar up or down to set "
                               "how hard that step plays, 1 to 127. Selected steps move together.");
    barsButton.setTooltip ("Bars on screen: 1, 2, 4, 8, 12, 16, 20, 24, or 32. More than the length makes the length that long. "
                           "The steps resize to fit.");
    lengthButton.setTooltip ("Length in measures (m is one, mm is several): 1, 2, 4, 8, 12, 16, 20, 24, or 32. Playback uses "
                             "this. Loop repeats it. Off plays it once.");
    hearButton.setTooltip ("Headphones. A new hit plays when you add it. Click to keep new hits quiet.");
    pencilButton.setTooltip ("Pencil. Click or drag to draw steps. Click it again, or press B, for the normal cursor.");

    rewindButton.onClick = [this] { rack.rewind(); repaint(); };
    playButton.onClick = [this]
    {
        rack.setSequenceLoop (loopButton.getToggleState());
        rack.setPlaying (! rack.isPlaying());
    };
    recordButton.onClick = [this] { rack.setRecording (! rack.isRecording()); };
    loopButton.onClick = [this] { rack.setSequenceLoop (loopButton.getToggleState()); };
    clearButton.onClick = [this] { rack.clearVisible(); repaint(); };
    bounceButton.onClick = [this]
    {
        // The menu is asynchronous and the panel may be gone by the time an item is picked, so the
        // callback holds a SafePointer, which turns null when the component is deleted. An id of 0
        // means the menu was dismissed, which is why the item ids start at 1.
        bounceMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&bounceButton),
                                    [safe = juce::Component::SafePointer<SeqPanel> (this)] (int id)
                                    {
                                        if (safe != nullptr && id > 0 && safe->rack.onBounce)
                                            safe->rack.onBounce (id);
                                    });
    };
    pageBackButton.onClick = [this] { pageBack(); };
    pageForwardButton.onClick = [this] { pageForward(); };
    gridButton.onClick = [this]
    {
        gridMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&gridButton),
                                  [safe = juce::Component::SafePointer<SeqPanel> (this)] (int id)
                                  {
                                      if (safe != nullptr && id > 0 && safe->rack.onGridRequest)
                                          safe->rack.onGridRequest (id);
                                  });
    };
    velocityButton.onClick = [this] { rack.setVelocityLane (velocityButton.getToggleState()); repaint(); };
    barsButton.onClick = [this]
    {
        ButtonRow::showBarCount (barsButton, rack.getBarsShown(), ButtonRow::barsOnScreenChoices(), false,
                                 [safe = juce::Component::SafePointer<SeqPanel> (this)] (int n)
                                 {
                                     if (safe != nullptr)
                                         safe->onBars (n);
                                 });
    };
    lengthButton.onClick = [this]
    {
        ButtonRow::showBarCount (lengthButton, view().length, ButtonRow::lengthChoices(), true,
                                 [safe = juce::Component::SafePointer<SeqPanel> (this)] (int n)
                                 {
                                     if (safe != nullptr)
                                         safe->onLength (n);
                                 });
    };
    hearButton.onClick = [this] { rack.setHear (hearButton.getToggleState()); };
    pencilButton.onClick = [this] { rack.setPencil (pencilButton.getToggleState()); };

    for (auto* c : { (juce::Component*) &bounceButton, (juce::Component*) &rewindButton, (juce::Component*) &playButton,
                     (juce::Component*) &recordButton, (juce::Component*) &loopButton, (juce::Component*) &clearButton,
                     (juce::Component*) &gridButton, (juce::Component*) &velocityButton, (juce::Component*) &barsButton,
                     (juce::Component*) &lengthButton, (juce::Component*) &hearButton, (juce::Component*) &pencilButton,
                     (juce::Component*) &pageBackButton, (juce::Component*) &pageForwardButton })
        addAndMakeVisible (c);

    pageLabel.setJustificationType (juce::Justification::centred);
    pageLabel.setFont (juce::Font (14.0f));
    pageLabel.setColour (juce::Label::textColourId, juce::Colour (lightText));
    pageLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    pageLabel.setInterceptsMouseClicks (false, false);
    pageLabel.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (pageLabel);

    refreshToolbarText();
    refreshToggles();
}

DrumRack::SeqPanel::~SeqPanel() = default;

// Copies the rack's state onto the buttons. With dontSendNotification the onClick handlers stay
// out of it; otherwise a setter such as setHear, which calls this, could be entered again through
// the button it updates.
void DrumRack::SeqPanel::refreshToggles()
{
    playButton.setToggleState (rack.isPlaying(), juce::dontSendNotification);
    recordButton.setToggleState (rack.isRecording(), juce::dontSendNotification);
    loopButton.setToggleState (rack.getLoop(), juce::dontSendNotification);
    hearButton.setToggleState (rack.getHear(), juce::dontSendNotification);
    pencilButton.setToggleState (rack.getPencil(), juce::dontSendNotification);
    velocityButton.setToggleState (rack.getVelocityLane(), juce::dontSendNotification);
}

// Forces the rack's numbers into ranges the layout can use: at least one bar and one step, a first
// bar inside the sequence, and no visible bars past its end. With a length of 4, first bar 2, 4
// bars shown and 16 steps per bar, visibleBars is min(4 - 2, 4) = 2, visibleSteps 32 and
// totalSteps 64.
DrumRack::SeqPanel::View DrumRack::SeqPanel::view() const
{
    View v;
    const auto meter = rack.meterState();
    v.length = juce::jlimit (1, maxBars, rack.getSequenceLength());
    v.first = juce::jlimit (0, v.length - 1, rack.getFirstBar());
    v.visibleBars = juce::jmin (v.length - v.first, juce::jmax (rack.getBarsShown(), 1));
    v.stepsPerBar = juce::jlimit (1, maxSteps, meter.stepsPerBar);
    v.visibleSteps = v.stepsPerBar * v.visibleBars;
    v.totalSteps = v.stepsPerBar * v.length;
    v.defaultLength = juce::jlimit (1, v.stepsPerBar, meter.defaultStepLength);
    return v;
}

// The lane starts 6 pixels under the grid and takes what is left of fullHeight(). It is empty
// while the lane is switched off, which paint checks before drawing.
juce::Rectangle<int> DrumRack::SeqPanel::laneArea() const
{
    if (! rack.getVelocityLane())
        return {};
    const int top = gridTop() + rowHeight() + 6;
    return { 0, top, juce::jmax (getWidth() - 8, 0), juce::jmax (gridTop() + fullHeight() - top, 0) };
}

// rowHeight() is the height of all sixteen rows together, not of one: paint divides it by 16 to
// find each row.
juce::Rectangle<int> DrumRack::SeqPanel::gridArea() const
{
    return { 0, gridTop(), juce::jmax (getWidth() - 8, 0), rowHeight() };
}

// ---- Toolbar actions ---------------------------------------------------------------

void DrumRack::SeqPanel::pageBack()
{
    const auto v = view();
    const int first = rack.getFirstBar();
    // Moves one bar, not one page. With 8 bars and 4 shown the last first bar is 8 - 4 = 4, so
    // from bar 4 this goes to min(3, 4) = 3, and from 0 it stays at 0.
    rack.setFirstBar (first <= 0 ? 0 : juce::jmin (first - 1, juce::jmax (v.length - rack.getBarsShown(), 0)));
    // setFirstBar does not save, unlike setBarsShown and setSequenceLength, so paging saves for
    // itself.
    rack.saveRack();
    repaint();
}

void DrumRack::SeqPanel::pageForward()
{
    const auto v = view();
    rack.setFirstBar (juce::jmin (rack.getFirstBar() + 1, juce::jmax (v.length - rack.getBarsShown(), 0)));
    rack.saveRack();
    repaint();
}

void DrumRack::SeqPanel::onBars (int count)
{
    // More bars than the length makes the length that long first.
    if (count > view().length)
        onLength (count);
    // view() is read again because onLength may just have changed the length. Asking for 8 bars in
    // a 4 bar sequence first makes the length 8, so the limit here is 8 and not 4.
    rack.setBarsShown (juce::jlimit (1, view().length, count));
    repaint();
}

// Also keeps the values that depend on the length inside it: the bars on screen and the selection.
// Steps past a shorter length stay in the pattern and show again when it grows back.
void DrumRack::SeqPanel::onLength (int count)
{
    const int b = juce::jlimit (1, maxBars, count);
    rack.bars = juce::jlimit (1, b, rack.bars);
    rack.setSequenceLength (b); // clamps the first bar, refreshes the toolbar and saves
    if (rack.hasSelection)
    {
        // The last position of 2 bars with 16 steps is 31, so a selection of 20 to 40 becomes 20
        // to 31, and one of 40 to 50 shrinks to the single position 31.
        const int last = juce::jmax (b * view().stepsPerBar - 1, 0);
        rack.selectionSteps[0] = juce::jlimit (0, last, rack.selectionSteps[0]);
        rack.selectionSteps[1] = juce::jlimit (0, last, rack.selectionSteps[1]);
    }
    repaint();
}

// Item ids are the note denominators, with 128 for No Grid, and go unchanged to
// rack.onGridRequest. Apart from 1/1, a size has to divide the beat evenly and give at most 32
// steps in a bar.
juce::PopupMenu DrumRack::SeqPanel::gridMenu() const
{
    const auto meter = rack.meterState();
    const int b = meter.beats, u = meter.beatUnit;
    juce::PopupMenu menu;
    for (const int a : { 1, 4, 8, 16, 32 })
    {
        bool enabled;
        // A 1/1 step needs a bar of whole notes: 4/4 gives one, while 3/4 is refused because 3 % 4
        // is not 0. For the rest, 4/4 with 1/32 gives 4 * (32 / 4) = 32 steps and passes, 5/4
        // gives 40 and does not, and 6/8 refuses 1/4 since 4 is less than 8. Testing u >= 1 first
        // keeps the divisions away from zero.
        if (a == 1)
            enabled = u >= 1 && b % u == 0 && b / u >= 1 && b / u <= 32;
        else
            enabled = u >= 1 && a >= u && a % u == 0 && b * (a / u) <= 32;
        menu.addItem (a, "1/" + juce::String (a), enabled, ! meter.gridOff && meter.grid == a);
    }
    menu.addSeparator();
    menu.addItem (128, "No Grid", true, meter.gridOff);
    return menu;
}

juce::PopupMenu DrumRack::SeqPanel::bounceMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, "Bounce all to Audio");
    menu.addItem (2, "Bounce Individual");
    menu.addItem (3, "Bounce Midi");
    return menu;
}

// ---- Layout ------------------------------------------------------------------------

void DrumRack::SeqPanel::resized()
{
    layoutToolbar();
}

// Places the left group of buttons from left to right, wrapping into rows 30 pixels apart, while
// the paging, pencil and headphones buttons stay fixed at the top right. The number of rows then
// sets toolbarHeight: 32 pixels for one row, 62 for two.
void DrumRack::SeqPanel::layoutToolbar()
{
    const int w = getWidth();
    const int right = juce::jmax (w - 8, 8);
    auto& lf = getLookAndFeel();
    const auto textWidth = [&] (juce::TextButton& b, const juce::String& text)
    {
        return juce::jmax (0, (int) std::ceil (measureText (lf.getTextButtonFont (b, 24), text).getWidth())) + 16;
    };

    struct Item
    {
        juce::Component* c;
        int width;
    };
    // The order here is the order on screen. The grid and length buttons are at least as wide as
    // "1/16" and "8 mm", so switching between short labels does not shift the buttons after them.
    const Item items[] = {
        { &rewindButton, 28 }, { &playButton, 28 }, { &recordButton, 28 }, { &loopButton, 28 },
        { &clearButton, textWidth (clearButton, clearButton.getButtonText()) },
        { &bounceButton, textWidth (bounceButton, bounceButton.getButtonText()) },
        { &velocityButton, textWidth (velocityButton, velocityButton.getButtonText()) },
        { &gridButton, juce::jmax (textWidth (gridButton, gridButton.getButtonText()), textWidth (gridButton, "1/16")) },
        { &barsButton, textWidth (barsButton, barsButton.getButtonText()) },
        { &lengthButton, juce::jmax (textWidth (lengthButton, lengthButton.getButtonText()), textWidth (lengthButton, "8 mm")) },
    };

    int row = 0, x = 8, rowZeroEnd = 8;
    bool firstInRow = true;
    for (const auto& item : items)
    {
        // Row 0 ends early to leave room for the right group: four 28 pixel buttons with 4 between
        // them take 124, plus 8 of space makes 132. Lower rows may use the full width.
        const int limit = row == 0 ? right - 132 : right;
        if (! firstInRow && x + item.width > limit)
        {
            ++row;
            x = 8;
        }
        item.c->setBounds (x, 4 + 30 * row, item.width, 24);
        x += item.width + 4;
        firstInRow = false;
        if (row == 0)
            rowZeroEnd = x;
    }

    const int groupLeft = juce::jmax (8, right - 124);
    int gx = groupLeft;
    for (auto* c : { (juce::Component*) &pageBackButton, (juce::Component*) &pageForwardButton, (juce::Component*) &pencilButton,
                     (juce::Component*) &hearButton })
    {
        c->setBounds (gx, 4, 28, 24);
        gx += 32;
    }

    // The page label fills the gap between the two groups on the top row.
    const int labelWidth = groupLeft - 4 - rowZeroEnd;
    pageLabel.setVisible (labelWidth >= 32);
    pageLabel.setBounds (rowZeroEnd, 4, juce::jmax (labelWidth, 0), 24);

    const int height = 32 + 30 * row;
    if (height != toolbarHeight)
    {
        toolbarHeight = height;
        repaint();
    }
}

// ---- Painting ----------------------------------------------------------------------

DrumRack::SeqPanel::PaintView DrumRack::SeqPanel::copyForPaint()
{
    PaintView v;
    // The lock is held just long enough to copy, so that the slower drawing happens without it.
    // The values are copied as they are; paint brings them into range.
    const juce::SpinLock::ScopedLockType sl (rack.rackLock);
    v.first = rack.bar;
    v.shown = rack.bars;
    v.length = rack.sequenceLength.load();
    v.playing = rack.playing;
    v.playBar = rack.playBar.load();
    v.playStep = rack.playStep.load();
    v.stepsPerBar = rack.stepsPerBar;
    v.defaultLength = rack.defaultStepLength;
    // A raw byte copy works only while Pattern is trivially copyable. A member such as a vector or
    // String would break it here and in the rack's own copies.
    std::memcpy (paintCopy.get(), rack.pattern.get(), sizeof (Pattern));
    return v;
}

// The strip the play line occupies now, or empty when nothing is playing or the line is outside
// the bars on screen. With 16 steps per bar, 4 bars shown from bar 2 and playback at bar 3 step 4,
// position is 4 + 16 * 1 = 20 of 64, which is 200 pixels into a 640 pixel grid.
juce::Rectangle<int> DrumRack::SeqPanel::playLineArea() const
{
    int first, shown, length, playBar, playStep, stepsPerBar;
    bool playing;
    {
        const juce::SpinLock::ScopedLockType sl (rack.rackLock);
        first = rack.bar;
        shown = rack.bars;
        length = rack.sequenceLength.load();
        playing = rack.playing;
        playBar = rack.playBar.load();
        playStep = rack.playStep.load();
        stepsPerBar = rack.stepsPerBar;
    }
    // The same position as paint's line.
    const int len = juce::jlimit (1, maxBars, length);
    first = juce::jlimit (0, len - 1, first);
    const int visibleBars = juce::jmin (len - first, juce::jmax (shown, 1));
    const int spb = juce::jlimit (1, maxSteps, stepsPerBar);
    const int visibleSteps = spb * visibleBars;
    if (! playing || playBar < first || playBar >= first + visibleBars || playStep < 0)
        return {};
    const int position = playStep + spb * (playBar - first);
    const int x = gridLeft() + juce::roundToInt ((double) position * gridWidth() / visibleSteps);
    // Paint places the line in physical pixels and this works in logical ones, so the two can
    // round differently. Seven pixels from x - 2 leave a margin around the 2 pixel line.
    return juce::Rectangle<int> (x - 2, gridTop(), 7, rowHeight()).getIntersection (getLocalBounds());
}

// Repaints two narrow strips: the old one to wipe the line away and the new one to draw it. While
// the strip stays the same nothing is repainted, and an empty strip stands for no line.
void DrumRack::SeqPanel::refreshPlayLine()
{
    const auto line = playLineArea();
    if (line == shownPlayLine)
        return;
    if (! shownPlayLine.isEmpty())
        repaint (shownPlayLine);
    if (! line.isEmpty())
        repaint (line);
    shownPlayLine = line;
}

// Draws from back to front: background, pad numbers, cells, steps, play line, dragged rectangle,
// velocity lane. The sizes are clamped here because copyForPaint returns them raw. A position j
// counts steps from the start of the sequence, while rel counts from the first visible step.
void DrumRack::SeqPanel::paint (juce::Graphics& g)
{
    {
        // The grid's cells cover its inside: leave it out of the background
        // fill (one pixel of it stays in for scales whose edges fall between pixels).
        juce::Graphics::ScopedSaveState state (g);
        g.excludeClipRegion (juce::Rectangle<int> (gridLeft() + 1, gridTop() + 1, gridWidth() - 2, rowHeight() - 2));
        g.fillAll (juce::Colour (panelColour));
    }

    const auto copied = copyForPaint();
    int first = copied.first, shown = copied.shown, length = copied.length, playBar = copied.playBar,
        playStep = copied.playStep, spbRaw = copied.stepsPerBar, defaultLen = copied.defaultLength, spBeat;
    bool playing = copied.playing, selection;
    int selPads[2], selSteps[2];
    {
        const juce::SpinLock::ScopedLockType sl (rack.rackLock);
        spBeat = rack.stepsPerBeat;
    }
    selection = rack.hasSelection;
    selPads[0] = rack.selectionPads[0];
    selPads[1] = rack.selectionPads[1];
    selSteps[0] = rack.selectionSteps[0];
    selSteps[1] = rack.selectionSteps[1];

    const int len = juce::jlimit (1, maxBars, length);
    first = juce::jlimit (0, len - 1, first);
    const int visibleBars = juce::jmin (len - first, juce::jmax (shown, 1));
    const int spb = juce::jlimit (1, maxSteps, spbRaw);
    const int visibleSteps = spb * visibleBars;
    // A cell is one default step long, so 2 bars of 16 steps with a default length of 4 give 32 /
    // 4 = 8 cells. The lower limit of 1 keeps the division below from dividing by zero.
    const int cellLength = juce::jlimit (1, spb, defaultLen);
    const int cells = juce::jmax (visibleSteps / cellLength, 1);

    const int top = gridTop(), rows = rowHeight(), left = gridLeft(), width = gridWidth();

    // Pad numbers.
    g.setFont (juce::Font (11.0f));
    const int hRows = juce::jmax (rows, 1);
    for (int i = 0; i < numPads; ++i)
    {
        const int y0 = top + juce::roundToInt ((double) hRows * i / 16.0);
        const int y1 = top + juce::roundToInt ((double) hRows * (i + 1) / 16.0);
        g.setColour (juce::Colour (i == rack.getSelectedPad() ? lightText : dimText));
        g.drawText (juce::String (i + 1), 0, y0, 24, juce::jmax (y1 - y0, 1), juce::Justification::centredRight, false);
    }

    // Cells and steps in physical pixels, so neighbours meet exactly.
    const float scale = juce::jmax (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::scale (1.0f / scale));
        // The width comes from the two floored edges, not from a scaled width. At a scale of 1.5,
        // a left edge of 27 and a width of 101 give 192 - 40 = 152, so the right edge stays at
        // floor(128 * 1.5) = 192.
        const int pl = (int) std::floor (left * scale), pt = (int) std::floor (top * scale);
        const int wp = juce::jmax ((int) std::floor ((left + width) * scale) - pl, 1);
        const int hp = juce::jmax ((int) std::floor ((top + rows) * scale) - pt, 1);
        // The shading alternates by beat while one bar is shown and by whole bar when there are
        // more.
        const int group = visibleBars < 2 ? juce::jmax (spBeat, 1) : spb;

        // Every fill of the grid is an opaque whole-pixel rectangle: they go
        // through a pixel canvas, written out together.
        {
        PixelCanvas grid (g, gridPixels, { pl, pt, wp, hp });
        // Cells: one fill per run of cells of one shade, then the grid lines
        // (each cell's right and bottom edge in its shade darkened by 0.1).
        const auto cellX = [&] (int k) { return pl + juce::roundToInt ((double) wp * k / cells); };
        const auto rowY = [&] (int m) { return pt + juce::roundToInt ((double) hp * m / 16.0); };
        // Counted from the start of the sequence, so a bar keeps its shade when the view is paged.
        // With several bars of 16 steps shown from bar 1 and cells of 4, cell 0 gives 16 / 16 = 1,
        // odd, and cell 4 gives 32 / 16 = 2, even.
        const auto isOdd = [&] (int k) { return ((first * spb + k * cellLength) / group) % 2 != 0; };
        const auto darker = [] (juce::uint32 c) { return juce::Colour::fromRGB ((juce::uint8) (((c >> 16) & 0xff) / 1.1), (juce::uint8) (((c >> 8) & 0xff) / 1.1), (juce::uint8) ((c & 0xff) / 1.1)); };
        const juce::Colour shades[2] = { juce::Colour (0xffa3a3a3), juce::Colour (0xffafafaf) };
        const juce::Colour lines[2] = { darker (0xffa3a3a3), darker (0xffafafaf) };
        // With each row at least 3 pixels high, a column's line can be one tall fill after the
        // loop. Otherwise lines are drawn row by row, so that the low rows go without.
        bool allRowsLined = true;
        for (int m = 0; m < numPads; ++m)
            allRowsLined = allRowsLined && rowY (m + 1) - rowY (m) >= 3;

        // Each step of a row as its x span and height in physical pixels.
        const auto forEachStep = [&] (int m, int d, int dh, auto&& visit)
        {
            // Goes left to right and stops at the end of the sequence or of the visible steps,
            // whichever comes first. The merging of covered spans below relies on this order.
            for (int j = first * spb; j < spb * len && j - first * spb < visibleSteps; ++j)
            {
                const int b = j / spb, s = j % spb;
                if (b >= maxBars || ! paintCopy->steps[m][b][s])
                    continue;
                const int rel = j - first * spb;
                const int stored = paintCopy->stepLengths[m][b][s];
                // A stored length of 0 stands for the default length, which is one cell.
                const int end = rel + (stored > 0 ? stored : cellLength);
                if (end <= 0)
                    continue;
                const int x0 = juce::roundToInt ((double) wp * juce::jmax (rel, 0) / visibleSteps);
                const int x1 = juce::roundToInt ((double) wp * juce::jmin (end, visibleSteps) / visibleSteps);
                int sw = juce::jmax (x1 - x0, 1), sh = dh;
                // One pixel narrower and lower, so the grid lines on the right and bottom edge
                // stay visible. Tiny steps are not reduced, and the jmax above gives them at least
                // one pixel.
                if (d > 2 && x1 - x0 > 2)
                    --sw, --sh;
                visit (j, pl + x0, sw, sh);
            }
        };

        // Every step is painted opaque over its cells, so a cell fill leaves
        // out the spans the row's steps cover from the row's top down to the
        // lowest height every step reaches; below that it fills whole.
        for (int m = 0; m < numPads; ++m)
        {
            const int rowTop = rowY (m), d = rowY (m + 1) - rowTop, dh = juce::jmax (d, 1);
            covered.clearQuick();
            int coveredHeight = dh;
            forEachStep (m, d, dh, [&] (int, int x, int sw, int sh)
            {
                coveredHeight = juce::jmin (coveredHeight, sh);
                // Spans that touch or overlap are joined. The list stays sorted and without
                // overlaps, which the early exits in fillUncovered depend on.
                if (! covered.isEmpty() && x <= covered.getReference (covered.size() - 1).getEnd())
                {
                    auto& lastSpan = covered.getReference (covered.size() - 1);
                    lastSpan = lastSpan.withEnd (juce::jmax (lastSpan.getEnd(), x + sw));
                }
                else
                {
                    covered.add ({ x, x + sw });
                }
            });
            // With no steps, a height of 0 makes the first fill in fillUncovered take the whole
            // row.
            if (covered.isEmpty())
                coveredHeight = 0;
            // Fills x0 to x1 around the steps. The strip below coveredHeight is filled in one go,
            // then the gaps between the spans. For 0 to 100 with spans 20 to 40 and 60 to 120 it
            // fills 0 to 20 and 40 to 60, then returns because x is past x1.
            const auto fillUncovered = [&] (int x0, int x1)
            {
                if (coveredHeight < dh)
                    grid.fillRect (x0, rowTop + coveredHeight, x1 - x0, dh - coveredHeight);
                if (coveredHeight <= 0)
                    return;
                int x = x0;
                for (const auto& span : covered)
                {
                    if (span.getEnd() <= x)
                        continue;
                    if (span.getStart() >= x1)
                        break;
                    if (span.getStart() > x)
                        grid.fillRect (x, rowTop, span.getStart() - x, coveredHeight);
                    x = juce::jmax (x, span.getEnd());
                    if (x >= x1)
                        return;
                }
                if (x < x1)
                    grid.fillRect (x, rowTop, x1 - x, coveredHeight);
            };
            for (int k = 0; k < cells;)
            {
                const bool odd = isOdd (k);
                int last = k;
                while (last + 1 < cells && isOdd (last + 1) == odd)
                    ++last;
                const int runEnd = cellX (last) + juce::jmax (cellX (last + 1) - cellX (last), 1);
                grid.setColour (shades[odd]);
                fillUncovered (cellX (k), runEnd);
                if (d >= 3)
                {
                    grid.setColour (lines[odd]);
                    int lineStart = -1;
                    // Runs one past the last cell. That extra turn is never lined, so it closes a
                    // bottom line still open and draws it as one fill over neighbouring cells.
                    for (int c = k; c <= last + 1; ++c)
                    {
                        const bool lined = c <= last && cellX (c + 1) - cellX (c) >= 3;
                        if (lined && ! allRowsLined)
                            grid.fillRect (cellX (c + 1) - 1, rowTop, 1, dh);
                        if (lined && lineStart < 0)
                            lineStart = cellX (c);
                        if (! lined && lineStart >= 0)
                        {
                            grid.fillRect (lineStart, rowTop + dh - 1, cellX (c) - lineStart, 1);
                            lineStart = -1;
                        }
                    }
                }
                k = last + 1;
            }
        }
        // Has to follow the row loop, whose cell fills would cover lines drawn earlier, and come
        // before the steps, which are painted over them.
        if (allRowsLined)
            for (int k = 0; k < cells; ++k)
                if (cellX (k + 1) - cellX (k) >= 3)
                {
                    grid.setColour (lines[isOdd (k)]);
                    grid.fillRect (cellX (k + 1) - 1, pt, 1, rowY (numPads) - pt);
                }

        // Steps: the outline colour, then the Notes accent inside it.
        const auto accent = Accents::colour (Accents::Slot::Notes);
        for (int m = 0; m < numPads; ++m)
        {
            const int rowTop = rowY (m), d = rowY (m + 1) - rowTop, dh = juce::jmax (d, 1);
            forEachStep (m, d, dh, [&] (int j, int x, int sw, int sh)
            {
                const bool selected = selection && m >= selPads[0] && m <= selPads[1] && j >= selSteps[0] && j <= selSteps[1];
                const juce::Colour outline (selected ? lightText : panelColour);
                if (sw > 2 && sh > 2)
                {
                    grid.fillFramed ({ x, rowTop, sw, sh }, accent, outline);
                }
                else
                {
                    grid.setColour (outline);
                    grid.fillRect (x, rowTop, sw, sh);
                }
            });
        }

        // Has to come before the play line, which is drawn straight to g on top of the grid.
        grid.finish();
        }

        if (playing && playBar >= first && playBar < first + visibleBars && playStep >= 0)
        {
            // The same position formula as in playLineArea. If one changes without the other, the
            // strips repainted there no longer match the line.
            const int position = playStep + spb * (playBar - first);
            g.setColour (juce::Colour (panelColour));
            g.fillRect (pl + juce::roundToInt ((double) position * wp / visibleSteps), pt,
                        juce::jmax (juce::roundToInt (2.0f * scale), 2), hp);
        }
    }

    // The scale transform ended with its block, so this is in the panel's own coordinates. Under 4
    // pixels in both directions nothing is drawn, so a click with a slight wobble shows no
    // rectangle.
    if (rubberBand && (bandRect.getWidth() >= 4.0f || bandRect.getHeight() >= 4.0f))
    {
        g.setColour (juce::Colour (0x332c3238));
        g.fillRect (bandRect);
        g.setColour (juce::Colour (panelColour));
        g.drawRect (bandRect, 1.0f);
    }

    const auto lane = laneArea();
    if (rack.getVelocityLane() && getWidth() >= 9 && lane.getHeight() > 0)
    {
        g.setFont (juce::Font (11.0f));
        g.setColour (juce::Colour (dimText));
        g.drawText ("Vel", 0, lane.getY(), 24, 16, juce::Justification::centredRight, false);
        g.setColour (juce::Colour (lightText));
        g.drawText (juce::String (juce::jlimit (0, 15, lanePad) + 1), 0, lane.getY() + 16, 24, 14, juce::Justification::centredRight, false);
        g.setColour (juce::Colour (0xff1c2024));
        g.fillRect (left, lane.getY(), juce::jmax (lane.getRight() - left, 0), lane.getHeight());

        const int gx = left, gw = juce::jmax (width, 1);
        g.setColour (juce::Colour (panelColour));
        for (int k = 1; k * spb < visibleSteps; ++k)
            g.fillRect (gx + juce::roundToInt ((double) gw * k * spb / visibleSteps), lane.getY(), 1, lane.getHeight());
        g.fillRect (lane.getX(), lane.getY() + lane.getHeight() / 2, lane.getWidth(), 1);

        const int pad = juce::jlimit (0, 15, lanePad);
        // 4 pixels are kept free above and below. In a lane 72 high f is 64, so velocity 127
        // reaches 4 pixels under the top and velocity 64 gives a stem of 64 * 64 / 127 = 32
        // pixels.
        const int f = juce::jmax (lane.getHeight() - 8, 0);
        const int base = lane.getY() + 4 + f;
        for (int k = 0; k < visibleSteps; ++k)
        {
            const int j = first * spb + k;
            const int b = j / spb, s = j % spb;
            if (b >= len || b >= maxBars || ! paintCopy->steps[pad][b][s])
                continue;
            const int v = juce::jlimit (1, 127, (int) paintCopy->stepVelocity[pad][b][s]);
            const int stemTop = base - f * v / 127;
            const int x = gx + juce::roundToInt ((double) gw * k / visibleSteps) + 1;
            const bool selected = selection && pad >= selPads[0] && pad <= selPads[1] && j >= selSteps[0] && j <= selSteps[1];
            g.setColour (juce::Colour (selected ? lightText : dimText));
            // A 2 pixel stem centred under a head 6 wide and 4 high, whose middle marks the
            // velocity.
            g.fillRect (x + 2, stemTop, 2, base - stemTop);
            g.fillRect (x, stemTop - 2, 6, 4);
        }
        if (velocityDrag)
        {
            g.setColour (juce::Colour (lightText));
            g.setFont (juce::Font (12.0f));
            g.drawText (juce::String (dragVelocity), left + 6, lane.getY() + 2, juce::jmax (lane.getWidth() - 12, 0),
                        juce::jmax (lane.getHeight() - 4, 0), juce::Justification::topRight, false);
        }
    }
}
