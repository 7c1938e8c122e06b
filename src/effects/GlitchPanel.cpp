/*
 * Draws the stutter step grid, takes its mouse input, and runs the panel that switches between
 * stutter (kind 1), reverse (2) and crush (3). The grid's pattern is one 64-bit word with four
 * bits for each of 16 steps; clicks and drags change it through setCell, and the panel passes the
 * grid's callbacks on to its own. User edits go out as onEditStart, then onChange, then onEditEnd,
 * and these carry no values. setState loads stored values with the loading flag up, which keeps
 * the handlers silent meanwhile. The first two knobs serve all three kinds, so refreshKnobs must
 * run after a change of kind.
 */
#include "effects/GlitchPanel.h"
#include "effects/PanelStyle.h"
#include "ui/SharedWidgets.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
    // Top to bottom in the grid. A step stores the row index plus one, so Hold is 1 and Mute is 6,
    // while 0 means an empty column. Reordering the names alone would put the labels beside the
    // wrong styles.
    const char* const rowNames[] = { "Hold", "x2", "x4", "x8", "Rev", "Mute" };
    // Width left of the cells, where the row names go. With 3 px at the right edge it makes the 46
    // subtracted in both cellAt and cellBounds, so all three numbers must change together.
    constexpr int marginLeft = 43;
}

//==============================================================================
StutterGrid::StutterGrid()
{
    setTooltip ("Draw the stutter. Each column is one step of Size; each row what that step does: Hold repeats the step "
                "before, x2 to x8 retrigger the start of the step, Rev plays the step before backwards, Mute is silent. "
                "An empty column lets the sound through. Click a lit cell to clear it.");
}

// Returns the pattern with one step replaced and the other 15 untouched. Step 2 with style 3 gives
// a shift of 8: bits 8 to 11 are cleared, then 0x300 is put in. Style 0 empties the step. The cast
// to 64 bits comes before the shift because the upper steps lie beyond the range of an int.
std::uint64_t StutterGrid::withStep (std::uint64_t pattern, int step, int style)
{
    const int shift = 4 * juce::jlimit (0, 15, step);
    return (pattern & ~((std::uint64_t) 0xf << shift)) | ((std::uint64_t) (style & 0xf) << shift);
}

// Finds the cell under a point. Points outside the cells are clamped to the nearest one, so a drag
// that leaves the grid keeps working along its edge; false only means the component is too small
// to hold cells. cellWidth here is the width of all 16 columns: in a 366 px wide grid it is 320,
// and x = 103 gives 60 * 16 / 320 = column 3.
bool StutterGrid::cellAt (juce::Point<float> p, int& column, int& row) const
{
    const float cellWidth = (float) getWidth() - 46.0f;
    const float cellHeight = (float) getHeight() - 6.0f;
    if (cellWidth < 1.0f || cellHeight < 1.0f)
        return false;
    column = juce::jlimit (0, 15, (int) std::floor ((p.x - marginLeft) * 16.0f / cellWidth));
    row = juce::jlimit (0, 5, (int) std::floor ((p.y - 3.0f) * 6.0f / cellHeight));
    return true;
}

// The inverse of cellAt, with the same margins, so that what is drawn matches what is clicked.
// Here cellWidth is one column's share. A component smaller than the margins gives empty cells
// instead of negative sizes.
juce::Rectangle<float> StutterGrid::cellBounds (int column, int row) const
{
    const float cellWidth = std::max ((float) getWidth() - 46.0f, 0.0f) / 16.0f;
    const float cellHeight = std::max ((float) getHeight() - 6.0f, 0.0f) / 6.0f;
    return { marginLeft + column * cellWidth, 3.0f + row * cellHeight, cellWidth, cellHeight };
}

void StutterGrid::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setFont (PanelStyle::font (10.5f));
    g.setColour (juce::Colour (0xff6e7681));
    for (int row = 0; row < 6; ++row)
    {
        const auto cell = cellBounds (0, row);
        g.drawText (rowNames[row], juce::Rectangle<float> (4.0f, cell.getY(), marginLeft - 6.0f, cell.getHeight()),
                    juce::Justification::centredLeft, false);
    }
    for (int column = 0; column < 16; ++column)
    {
        const int style = stepAt (pattern, column);
        for (int row = 0; row < 6; ++row)
        {
            const auto cell = cellBounds (column, row);
            // Columns 0, 4, 8 and 12 get a lighter shade, which marks groups of four steps.
            g.setColour (juce::Colour (column % 4 == 0 ? 0xff22282a : 0xff181c1e));
            g.fillRoundedRectangle (cell.reduced (1.5f), 2.0f);
            // A step holds a single style, so at most one row per column is lit. Style 0 matches
            // no row.
            if (style == row + 1)
            {
                g.setColour (juce::Colour (0xffe7e9ea));
                g.fillRoundedRectangle (cell.reduced (2.5f), 2.0f);
            }
        }
    }
}

// Reports only real changes. A drag calls this for each mouse move, and moves within a cell that
// already has the value stop here without a repaint or an onChange.
void StutterGrid::setCell (int column, int value)
{
    const auto next = withStep (pattern, column, value);
    if (next == pattern)
        return;
    pattern = next;
    repaint();
    if (onChange) onChange();
}

void StutterGrid::mouseDown (const juce::MouseEvent& e)
{
    // Cleared first so that a menu click, or a click on the row names, leaves no style for
    // mouseDrag to paint with.
    dragStyle = -1;
    if (PanelStyle::isMenuClick (e))
    {
        showGridMenu (*this, "Clear pattern", [this] { if (onClear) onClear(); });
        return;
    }
    int column = 0, row = 0;
    if (e.position.x < marginLeft || ! cellAt (e.position, column, row))
        return;
    // The start must be reported before setCell changes the pattern. editOpen then tells mouseUp
    // that an end is owed.
    if (onEditStart) onEditStart();
    editOpen = true;
    // The first cell decides for the whole drag: pressing a lit cell erases, any other cell
    // paints. This has to be read before setCell below alters the step.
    dragErase = stepAt (pattern, column) == row + 1;
    dragStyle = row;
    setCell (column, dragErase ? 0 : row + 1);
}

// Only the column follows the pointer; the style stays that of the row where the drag began, so an
// unsteady hand still draws a straight line. When erasing, the steps passed over are emptied
// whatever style they hold.
void StutterGrid::mouseDrag (const juce::MouseEvent& e)
{
    int column = 0, row = 0;
    if (dragStyle < 0 || ! cellAt (e.position, column, row))
        return;
    setCell (column, dragErase ? 0 : dragStyle + 1);
}

void StutterGrid::mouseUp (const juce::MouseEvent&)
{
    dragStyle = -1;
    // Only a press that opened an edit closes one, so a menu click or a press on the row names
    // sends no stray onEditEnd.
    if (editOpen)
    {
        editOpen = false;
        if (onEditEnd) onEditEnd();
    }
}

//==============================================================================
juce::String GlitchPanel::sizeName (float v)
{
    // Six sizes spread evenly over 0 to 1, in steps of 0.2. The knob's default of 0.2 gives index
    // 1, which is 1/16.
    static const char* const names[] = { "1/32", "1/16", "1/8", "1/4", "1/2", "1/1" };
    return names[juce::jlimit (0L, 5L, PanelStyle::nearest (juce::jlimit (0.0f, 1.0f, v) * 5.0))];
}

juce::String GlitchPanel::toneText (float v)
{
    // Exponential, so equal knob travel multiplies the frequency by an equal factor: 0 is 200 Hz,
    // 0.5 is 2 kHz and 1 is 20 kHz. The default of 0.7 comes to about 5024 Hz and reads "5.0 kHz".
    const double f = 200.0 * std::pow (100.0, (double) juce::jlimit (0.0f, 1.0f, v));
    if (f < 1000.0)
        return juce::String (PanelStyle::nearest (f)) + " Hz";
    return juce::String (f / 1000.0, 1) + " kHz";
}

const juce::StringArray& GlitchPanel::styleNames()
{
    static const juce::StringArray names { "Classic", "Vintage", "Dirty", "Mu-law", "Dither", "Bit Flip" };
    return names;
}

// "No filter" must stay first: the constructor numbers the items from 1, and refreshKnobs enables
// Tone only for ids above 1.
const juce::StringArray& GlitchPanel::filterNames()
{
    static const juce::StringArray names { "No filter", "Low before", "Low after", "High after", "Band after" };
    return names;
}

GlitchPanel::GlitchPanel()
{
    auto button = [this] (juce::TextButton& b, const char* tip) {
        PanelStyle::styleToggle (b, false);
        b.setTooltip (tip);
        addAndMakeVisible (b);
    };
    button (onOffButton, "Turn Glitch on or off. The kind and its settings stay while it is off.");
    button (stutterButton, "Repeat the previous slice. Size is a note at the current tempo.");
    button (reverseButton, "Play the sample backwards, from the end to the start. Mix is how much of that backwards "
                           "sample you hear.");
    button (crushButton, "Reduce the bit depth and the sample rate. Pick a style and a filter for its character.");
    button (clearButton, "Clear the pattern: Stutter goes back to repeating the slice before, over and over.");
    button (randomButton, "A new random pattern, with room left for the sound to pass.");
    for (auto* b : { &clearButton, &randomButton })
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe7e9ea));

    onOffButton.onClick = [this] {
        if (loading || ! hasTarget)
            return;
        if (onEditStart) onEditStart();
        on = ! on;
        // An effect that is on needs a kind, so with none chosen this falls back to stutter.
        if (kind == 0)
            kind = 1;
        updateButtons();
        refreshKnobs();
        if (onChange) onChange();
        if (onEditEnd) onEditEnd();
    };
    stutterButton.onClick = [this] { kindClicked (1); };
    reverseButton.onClick = [this] { kindClicked (2); };
    crushButton.onClick = [this] { kindClicked (3); };
    clearButton.onClick = [this] { clearPattern(); };
    randomButton.onClick = [this] { randomise(); };

    firstKnob.setRange (0.0f, 1.0f, 0.2f, 0.2f);
    firstKnob.setValue (0.2f, false);
    secondKnob.setRange (0.0f, 1.0f, 0.01f, 0.7f);
    secondKnob.setValue (0.7f, false);
    toneKnob.setLabel ("Tone");
    toneKnob.setRange (0.0f, 1.0f, 0.01f, 0.7f);
    toneKnob.setValue (0.7f, false);
    toneKnob.valueText = toneText;
    toneKnob.setTooltip ("The filter's cutoff. Pick the filter and where it goes from the menu. Double-click returns to 5 kHz.");
    crushMixKnob.setLabel ("Dry/Wet");
    crushMixKnob.setRange (0.0f, 1.0f, 0.01f, 1.0f);
    crushMixKnob.setValue (1.0f, false);
    crushMixKnob.valueText = PanelStyle::percent;
    crushMixKnob.setTooltip ("How much of the crushed sound you hear. Double-click returns to 100%.");
    // The handlers are attached after the starting values are set, so building the panel reports
    // no edits.
    for (auto* k : { &firstKnob, &secondKnob, &toneKnob, &crushMixKnob })
    {
        arm (*k);
        addAndMakeVisible (*k);
    }

    // Item ids start at 1 because a JUCE combo box uses 0 for "nothing selected". An id is
    // therefore the name's position plus one.
    styleBox.addItemList (styleNames(), 1);
    styleBox.setSelectedId (1, juce::dontSendNotification);
    styleBox.setTooltip ("How the bits are cut. Classic rounds. Vintage is a warm old 12-bit sampler, smoothed before and "
                         "after. Dirty truncates, harsher. Mu-law keeps quiet detail, like a phone line. Dither turns the "
                         "buzz to hiss. Bit Flip toggles low bits for a broken-chip rasp.");
    filterBox.addItemList (filterNames(), 1);
    filterBox.setSelectedId (1, juce::dontSendNotification);
    filterBox.setTooltip ("A filter on the crush. Low before smooths what goes in, for a darker crunch. Low, High, or Band "
                          "after shapes the steps it leaves. Tone sets the cutoff.");
    for (auto* box : { &styleBox, &filterBox })
    {
        box->setWantsKeyboardFocus (false);
        // One choice is a complete edit. refreshKnobs is needed because the chosen filter decides
        // whether Tone can be turned.
        box->onChange = [this] {
            if (loading)
                return;
            if (onEditStart) onEditStart();
            refreshKnobs();
            if (onChange) onChange();
            if (onEditEnd) onEditEnd();
        };
        // Added without being shown. refreshKnobs makes the menus visible for crush only, and the
        // grid below for stutter only.
        addChildComponent (*box);
    }

    grid.onEditStart = [this] { if (! loading && onEditStart) onEditStart(); };
    grid.onChange = [this] { if (! loading && onChange) onChange(); };
    grid.onEditEnd = [this] { if (! loading && onEditEnd) onEditEnd(); };
    grid.onClear = [this] { clearPattern(); };
    addChildComponent (grid);

    chip.setTooltip (PanelStyle::chipTip);
    chip.onClipDropped = [this] (const juce::String& id) { if (onClipDropped) onClipDropped (id); };
    chip.onTargetChosen = [this] (const juce::String& choice) { if (onTargetChosen) onTargetChosen (choice); };
    addAndMakeVisible (chip);

    updateButtons();
    refreshKnobs();
}

GlitchPanel::~GlitchPanel() = default;

// Choosing a kind also switches the effect on, even when that kind was already shown. Ignored
// while loading or without a target.
void GlitchPanel::kindClicked (int newKind)
{
    if (loading || ! hasTarget)
        return;
    if (onEditStart) onEditStart();
    kind = newKind;
    on = true;
    updateButtons();
    refreshKnobs();
    if (onChange) onChange();
    if (onEditEnd) onEditEnd();
}

// Empties the pattern as one edit of its own. It writes grid.pattern directly instead of using
// setCell, so the grid's onChange stays quiet and the panel's is sent once. An already empty
// pattern still reports an edit and only skips the repaint.
void GlitchPanel::clearPattern()
{
    if (onEditStart) onEditStart();
    const bool wasSet = grid.pattern != 0;
    grid.pattern = 0;
    if (wasSet)
        grid.repaint();
    if (onChange) onChange();
    if (onEditEnd) onEditEnd();
}

void GlitchPanel::randomise()
{
    std::uint64_t next = 0;
    // Each step is filled with a chance of 45 percent, so about 7 of the 16 on average, and the
    // rest stay empty. nextInt (6) gives 0 to 5, and adding 1 turns that into a style from Hold to
    // Mute.
    for (int step = 0; step < 16; ++step)
        if (random.nextDouble() < 0.45)
            next = StutterGrid::withStep (next, step, 1 + random.nextInt (6));
    if (onEditStart) onEditStart();
    const bool changed = next != grid.pattern;
    grid.pattern = next;
    if (changed)
        grid.repaint();
    if (onChange) onChange();
    if (onEditEnd) onEditEnd();
}

// Loads a stored state without reporting an edit. It leaves the pattern, the two menus, Tone and
// the crush Dry/Wet alone. refreshKnobs reads busTarget and the filter menu during this call, so
// both should already be right for the new target.
void GlitchPanel::setState (int storedKind, bool withTarget, bool isOn, float a, float b)
{
    loading = true;
    hasTarget = withTarget;
    const bool gateOrNone = storedKind == 0 || storedKind == 4;
    // Kinds 0 and 4 have no button here: they show as stutter, and the line below forces them off.
    // Negative kinds also show as stutter, and anything above 3 shows as crush.
    kind = gateOrNone || storedKind < 0 ? 1 : std::min (storedKind, 3);
    on = isOn && withTarget && ! gateOrNone;
    // Has to come before the limiting and rounding below, since NaN passes through comparisons
    // unlimited and has no nearest whole number.
    if (! std::isfinite (a)) a = 0.2f;
    if (! std::isfinite (b)) b = 0.7f;
    // Crush keeps the stored bit depth as it is. For the other kinds the value is a size and is
    // moved to the nearest fifth, so 0.33 becomes 2 / 5 = 0.4, shown as 1/8.
    if (kind == 3 && storedKind != 0 && storedKind != 4)
        firstKnob.setValue (juce::jlimit (0.0f, 1.0f, a), false);
    else
        firstKnob.setValue ((float) PanelStyle::nearest (juce::jlimit (0.0f, 1.0f, a) * 5.0) / 5.0f, false);
    secondKnob.setValue (juce::jlimit (0.0f, 1.0f, b), false);
    for (auto* k : { &stutterButton, &reverseButton, &crushButton })
        k->setEnabled (withTarget);
    updateButtons();
    refreshKnobs();
    loading = false;
    repaint();
}

void GlitchPanel::updateButtons()
{
    // Without a target no kind is highlighted, though kind itself keeps its value.
    stutterButton.setToggleState (hasTarget && kind == 1, juce::dontSendNotification);
    reverseButton.setToggleState (hasTarget && kind == 2, juce::dontSendNotification);
    crushButton.setToggleState (hasTarget && kind == 3, juce::dontSendNotification);
    onOffButton.setEnabled (hasTarget);
    onOffButton.setToggleState (on && hasTarget, juce::dontSendNotification);
    onOffButton.setButtonText (on ? "On" : "Off");
}

// Gives the two shared knobs the label, range, text and tooltip of the current kind, then sets
// which controls are visible and enabled. It does not move the knob values itself.
void GlitchPanel::refreshKnobs()
{
    if (kind == 3)
    {
        firstKnob.setLabel ("Bits");
        // Fifteen steps between 16 bit depths. The default of 7/15 gives 1 + 7 = 8 bits, and 1.0
        // gives 16.
        firstKnob.setRange (0.0f, 1.0f, 1.0f / 15.0f, 7.0f / 15.0f);
        firstKnob.valueText = [] (float v) { return juce::String (juce::jlimit (1L, 16L, 1 + PanelStyle::nearest (v * 15.0))); };
        firstKnob.setTooltip ("Bit depth, from 1 up to 16 (clean). Fewer bits is grainier; with Rate it turns to crunch. "
                              "Double-click returns to 8.");
        secondKnob.setLabel ("Rate");
        secondKnob.setRange (0.0f, 1.0f, 1.0f / 6.0f, 0.7f);
        // The hold length is a power of two, from 1/1 at 0 to 1/64 at 1. The default of 0.7 gives
        // 4.2, rounded to 4, so 1/16.
        secondKnob.valueText = [] (float v) {
            return "1/" + juce::String (1 << juce::jlimit (0L, 6L, PanelStyle::nearest (v * 6.0)));
        };
        secondKnob.setTooltip ("Sample-rate reduction: how many samples each crushed step holds. 1/1 keeps the rate; 1/16 and "
                               "up is lo-fi crunch.");
    }
    else
    {
        firstKnob.setLabel ("Size");
        firstKnob.setRange (0.0f, 1.0f, 0.2f, 0.2f);
        if (kind == 2 && ! busTarget)
        {
            // The text ignores the value, which stays in the knob and is shown as a size again
            // once stutter is chosen.
            firstKnob.valueText = [] (float) { return juce::String ("Whole"); };
            firstKnob.setTooltip ("Reverse plays the whole clip backwards, so Size stays on Whole. On an instrument or the "
                                  "Looper, Size is how long each reversed slice is.");
        }
        else
        {
            firstKnob.valueText = sizeName;
            firstKnob.setTooltip (kind == 2 ? "Reverse plays a clip backwards. A live part passes through."
                                            : "Slice size, as a note at the current tempo. Drag up or down. Double-click "
                                              "returns to 1/16.");
        }
        secondKnob.setLabel ("Dry/Wet");
        secondKnob.setRange (0.0f, 1.0f, 0.01f, 0.7f);
        secondKnob.valueText = PanelStyle::percent;
        secondKnob.setTooltip ("How much of the glitch you hear. Drag up or down. Double-click returns to 70%.");
    }

    // Reverse passes live audio through, so its size means nothing on a bus.
    firstKnob.setEnabled (hasTarget && (kind == 1 || kind == 3));
    secondKnob.setEnabled (hasTarget);
    const bool stutter = kind == 1, crush = kind == 3;
    grid.setVisible (stutter);
    grid.setEnabled (hasTarget);
    clearButton.setVisible (stutter);
    randomButton.setVisible (stutter);
    styleBox.setVisible (crush);
    filterBox.setVisible (crush);
    toneKnob.setVisible (crush);
    crushMixKnob.setVisible (crush);
    toneKnob.setEnabled (filterBox.getSelectedId() > 1);
    for (auto* k : { &firstKnob, &secondKnob, &toneKnob, &crushMixKnob })
        k->repaint();
    // The layout depends on the kind, and a change of kind leaves the panel's own size alone, so
    // JUCE would not call this by itself.
    resized();
}

// Connects a knob to the panel's edit callbacks. The handler captures the knob by reference, so
// the knob must live as long as its handler; the constructor passes only members.
void GlitchPanel::arm (CompKnob& knob)
{
    knob.onDragStart = [this] { if (! loading && onEditStart) onEditStart(); };
    knob.onDragEnd = [this] { if (! loading && onEditEnd) onEditEnd(); };
    knob.onChange = [this, &knob] (float v) {
        if (loading)
            return;
        float snapped = v;
        // Sizes snap to fifths and the crush rate to sixths, so a rate of 0.7 settles at 4/6,
        // about 0.667. The other values pass through as they are.
        if (&knob == &firstKnob && (kind == 1 || (kind == 2 && busTarget)))
            snapped = (float) PanelStyle::nearest (v * 5.0) / 5.0f;
        else if (&knob == &secondKnob && kind == 3)
            snapped = (float) PanelStyle::nearest (v * 6.0) / 6.0f;
        // Differences this small are float rounding and need no correction. For a real one,
        // loading is raised around setValue so that a nested call of this handler would return at
        // once instead of reporting a second change.
        if (std::abs (snapped - v) > 0.0001f)
        {
            loading = true;
            knob.setValue (snapped, false);
            loading = false;
        }
        refreshKnobs();
        if (onChange) onChange();
    };
}

void GlitchPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (Theme::panelColour));
}

void GlitchPanel::resized()
{
    auto inner = getLocalBounds().withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (6);
    const int innerWidth = inner.getWidth();
    auto header = inner.removeFromTop (std::min (26, inner.getHeight()));
    // The chip gets only the width beyond 220 px, up to 188: at an inner width of 300 it is 80 px
    // wide, and from 408 on it has its full size. At 220 or less it is given empty bounds.
    if (innerWidth > 220)
        chip.setBounds (header.removeFromRight (std::min (innerWidth - 220, 188)));
    else
        chip.setBounds ({});
    onOffButton.setBounds (header.removeFromLeft (48));
    header.removeFromLeft (12);
    stutterButton.setBounds (header.removeFromLeft (72));
    header.removeFromLeft (6);
    reverseButton.setBounds (header.removeFromLeft (74));
    header.removeFromLeft (6);
    crushButton.setBounds (header.removeFromLeft (58));

    inner.removeFromTop (std::min (8, inner.getHeight()));
    auto body = inner;
    // Only the current kind's controls are placed. The others are either hidden by refreshKnobs or
    // shared and placed in their own branch.
    if (kind == 3)
    {
        auto row = body.removeFromTop (std::min (24, body.getHeight()));
        styleBox.setBounds (row.removeFromLeft (std::min (150, row.getWidth())));
        row.removeFromLeft (std::min (8, row.getWidth()));
        filterBox.setBounds (row.removeFromLeft (std::min (150, row.getWidth())));
        body.removeFromTop (std::min (8, body.getHeight()));
        const int w = body.getWidth() / 4;
        for (auto* k : { &firstKnob, &secondKnob, &toneKnob, &crushMixKnob })
            k->setBounds (body.removeFromLeft (w));
    }
    else if (kind == 2)
    {
        const int w = body.getWidth() / 2;
        firstKnob.setBounds (body.removeFromLeft (w));
        secondKnob.setBounds (body);
    }
    else
    {
        // The two knobs share a column of a third of the width, at most 170 px, and the grid gets
        // what remains below the Clear and Random row. At 300 px that column is 100 wide, 50 for
        // each knob.
        auto column = body.removeFromRight (std::min (innerWidth / 3, 170));
        body.removeFromRight (std::min (8, body.getWidth()));
        const int half = column.getWidth() / 2;
        firstKnob.setBounds (column.removeFromLeft (half));
        secondKnob.setBounds (column);
        auto row = body.removeFromTop (std::min (22, body.getHeight()));
        clearButton.setBounds (row.removeFromLeft (std::min (60, row.getWidth())));
        row.removeFromLeft (std::min (6, row.getWidth()));
        randomButton.setBounds (row.removeFromLeft (std::min (72, row.getWidth())));
        body.removeFromTop (std::min (6, body.getHeight()));
        grid.setBounds (body);
    }
}
