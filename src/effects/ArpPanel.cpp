/*
 * Edits a step pattern of up to sixteen columns and turns the panel's controls into ArpSettings
 * and callbacks. Cell drags write the pattern's atomics at once and report on release; those
 * edits, the step buttons and the slot buttons all end in patternEdited(), which stores the
 * current slot's text, moves the Pattern knob to Custom and calls onPatternChanged. Knob and
 * on/off edits go out through onChange and onEditEnd, and stay silent while loading is set. The
 * live pattern stands for the current slot, while the slots array holds the others as text.
 */
#include "effects/ArpPanel.h"
#include "base/TextNumbers.h"
#include "effects/PanelStyle.h"
#include "ui/SharedWidgets.h"

#include <cmath>

namespace
{
    // Pixels at the left kept for the row labels; the step columns begin to the right of them.
    constexpr int gridMargin = 26;


    // The stored count may lie outside 1..16, so loops over the steps use this value to stay
    // within the sixteen entries: 0 becomes 1 and 40 becomes 16.
    int clampedCount (const ArpCustomPattern& p) { return juce::jlimit (1, 16, p.count.load()); }

    // A slot text as the pattern form writes it: whatever was stored is read
    // by the pattern's own rules and written back.
    juce::String normalisedSlot (const juce::String& text)
    {
        // Empty must stay empty: selectSlot() takes an empty slot as one never filled and copies
        // the current pattern into it.
        if (text.isEmpty())
            return {};
        // Parsing goes through a scratch pattern so that the one being played is not touched.
        ArpCustomPattern scratch;
        arpCustomFromString (scratch, text);
        return arpCustomToString (scratch);
    }
}

//==============================================================================
ArpPanel::PatternGrid::PatternGrid (ArpCustomPattern& p) : pattern (p)
{
    setTooltip ("Draw your own arpeggio; drawing switches the pattern to Custom. Each column is a step and each row is "
                "semitones above the lowest held note. Click a lit cell again to make that step a rest. Click past the "
                "end to add steps. The strip under it shifts a step's octave: click to go up, Shift-click to go down.");
}

// Finds the cell by scaling the point to 16 columns and 13 rows, clamping to the nearest cell, so
// a drag that leaves the grid goes on drawing along its edge. At a width of 346 the columns are 20
// pixels wide, and x = 90 gives 64 * 16 / 320 = 3.2, column 3.
bool ArpPanel::PatternGrid::cellAt (juce::Point<float> p, int& column, int& note) const
{
    const int w = getWidth(), h = getHeight();
    // Keeps both divisors below above zero; column and note are left unset when this returns
    // false. The bottom 20 pixels belong to the octave strip and its gap.
    if (w <= gridMargin || h <= 20)
        return false;
    column = juce::jlimit (0, 15, (int) std::floor ((p.x - gridMargin) * 16.0f / (float) (w - gridMargin)));
    const int row = (int) std::floor (p.y * 13.0f / (float) (h - 20));
    // Rows count down from the top while notes count up, so row 0 is note 12 and row 12 is the
    // root.
    note = juce::jlimit (0, 12, 12 - row);
    return true;
}

// Writes one cell of a press or drag, lengthening the pattern if the column lies past its end. It
// only records the edit in changed; mouseUp() does the reporting.
void ArpPanel::PatternGrid::setStep (int column, int note)
{
    column = juce::jlimit (0, 15, column);
    const int n = clampedCount (pattern);
    if (column >= n)
    {
        // An erasing drag must not lengthen the pattern.
        if (dragErase)
            return;
        // The skipped columns may still hold notes from a time when the pattern was longer. With 4
        // steps and a click in column 7, steps 4 to 6 become rests and the count becomes 8. The
        // rests go in before the count rises, so a player does not meet the old notes there.
        for (int i = n; i < column; ++i)
            pattern.notes[i].store (-1);
        pattern.count.store (column + 1);
        changed = true;
    }
    const int old = pattern.notes[column].load();
    // An erasing drag clears a step only where the pointer is on its own note: with the pointer on
    // note 7, a step at 7 becomes -1 and a step at 5 stays.
    const int next = dragErase ? (old == note ? -1 : old) : note;
    if (next != old)
    {
        pattern.notes[column].store (next);
        changed = true;
    }
    repaint();
}

// Tests the octave strip before the menu click, because a right click in the strip means an octave
// down and must not open the menu.
void ArpPanel::PatternGrid::mouseDown (const juce::MouseEvent& e)
{
    changed = false;
    const int w = getWidth(), h = getHeight();
    const int strip = std::min (h, 18);
    if (e.y >= h - strip && w > gridMargin)
    {
        const int column = (int) std::floor ((e.position.x - gridMargin) * 16.0f / (float) (w - gridMargin));
        // Only steps within the pattern's length answer; the bounds also keep column a valid index
        // into jumps.
        if (e.position.x >= gridMargin && column >= 0 && column < std::min (std::max (pattern.count.load(), 1), 16))
        {
            const bool down = e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isRightButtonDown();
            const int jump = juce::jlimit (-1, 2, pattern.jumps[column].load());
            // Steps through -1..2 and wraps at both ends: going up runs 0, 1, 2, -1, and going
            // down runs 0, -1, 2, 1. The clamp above brings an odd stored value into this cycle
            // first.
            const int next = down ? (jump == -1 ? 2 : jump - 1) : (jump == 2 ? -1 : jump + 1);
            pattern.jumps[column].store (next);
            repaint();
            // A strip click reports at once and leaves changed false, so mouseUp() does not report
            // it a second time.
            if (onChange) onChange();
        }
        // Returns even when no step was hit, since cellAt() would otherwise clamp the point into
        // the root row.
        return;
    }
    if (PanelStyle::isMenuClick (e))
    {
        showGridMenu (*this, "Clear pattern", [this] { if (onClear) onClear(); });
        return;
    }
    int column = 0, note = 0;
    if (! cellAt (e.position, column, note))
        return;
    // cellAt() clamps the label margin to column 0, so a press there is turned away here. A drag
    // that began in a cell may still cross the margin and then edits column 0.
    dragging = e.position.x >= gridMargin;
    if (! dragging)
        return;
    // The press decides for the whole drag: starting on a lit cell erases, anything else draws.
    // This has to be read before setStep() changes that very note.
    dragErase = column < pattern.count.load() && pattern.notes[column].load() == note;
    setStep (column, note);
}

void ArpPanel::PatternGrid::mouseDrag (const juce::MouseEvent& e)
{
    int column = 0, note = 0;
    if (dragging && cellAt (e.position, column, note))
        setStep (column, note);
}

void ArpPanel::PatternGrid::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    // A whole drag gives a single report, and none if no cell changed.
    if (changed)
    {
        changed = false;
        if (onChange) onChange();
    }
}

void ArpPanel::PatternGrid::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (juce::Colour (0xff0b0d0e));
    // The same limits as in cellAt(), so cells are painted exactly when they can be hit.
    if (w <= gridMargin || h <= 20.0f)
        return;
    const int used = clampedCount (pattern);
    const float cellW = (w - gridMargin) / 16.0f;
    const float rowH = (h - 20.0f) / 13.0f;
    const float stripH = std::min (h, 18.0f);
    const float stripY = h - stripH;
    // Top edge of a note's row, the reverse of the mapping in cellAt(): note 12 sits at 0 and note
    // 0 at 12 * rowH.
    auto rowY = [rowH] (int note) { return (12 - note) * rowH; };

    // Shades the columns past the end, then the root row across the used ones; grid lines and
    // notes are painted over both.
    g.setColour (juce::Colour (0xff15191b));
    g.fillRect (gridMargin + used * cellW, 0.0f, (16 - used) * cellW, h - 20.0f);
    g.setColour (juce::Colour (0xff12161a));
    g.fillRect ((float) gridMargin, rowY (0), used * cellW, rowH);

    g.setFont (PanelStyle::font (10.0f));
    g.setColour (juce::Colour (0xff6e7681));
    g.drawText ("+12", juce::Rectangle<float> (0.0f, rowY (12), gridMargin - 3.0f, rowH), juce::Justification::centredRight, false);
    g.drawText ("+7", juce::Rectangle<float> (0.0f, rowY (7), gridMargin - 3.0f, rowH), juce::Justification::centredRight, false);
    g.drawText ("Root", juce::Rectangle<float> (0.0f, rowY (0), gridMargin - 1.0f, rowH), juce::Justification::centredRight, false);

    for (int row = 1; row < 13; ++row)
    {
        const bool bright = row == 1 || row == 6;  // under the top row, between notes 7 and 6
        g.setColour (juce::Colour (bright ? 0xff2a3134 : 0xff1a1f22));
        g.drawHorizontalLine (juce::roundToInt (row * rowH), (float) gridMargin, w);
    }
    for (int column = 1; column < 16; ++column)
    {
        // A brighter line every fourth column groups the steps in fours.
        g.setColour (juce::Colour (column % 4 == 0 ? 0xff2f373b : 0xff1a1f22));
        g.drawVerticalLine (juce::roundToInt (gridMargin + column * cellW), 0.0f, h - 20.0f);
    }
    g.setColour (juce::Colour (0xffc5cacf));
    for (int step = 0; step < used; ++step)
    {
        const int note = pattern.notes[step].load();
        // A rest is -1 and fails this test, so its column stays blank.
        if (note >= 0 && note <= 12)
            g.fillRect (juce::Rectangle<float> (gridMargin + step * cellW, rowY (note), cellW, rowH).reduced (1.0f));
    }
    // Marks the end of the pattern with a two-pixel bar centred on the boundary.
    g.setColour (juce::Colour (0xff6e7681));
    g.fillRect (gridMargin + used * cellW - 1.0f, 0.0f, 2.0f, h - 20.0f);
    g.setColour (juce::Colour (0xff22282a));
    g.drawRect (juce::Rectangle<float> ((float) gridMargin, 0.0f, w - gridMargin, h - 20.0f), 1.0f);

    g.setColour (juce::Colour (0xff6e7681));
    g.drawText ("Oct", juce::Rectangle<float> (0.0f, stripY, gridMargin - 3.0f, stripH), juce::Justification::centredRight, false);
    for (int step = 0; step < 16; ++step)
    {
        const auto box = juce::Rectangle<float> (gridMargin + step * cellW, stripY, cellW, stripH).reduced (1.0f);
        if (step >= used)
        {
            g.setColour (juce::Colour (0xff15191b));
            g.fillRect (box);
            continue;
        }
        const int jump = pattern.jumps[step].load();
        g.setColour (juce::Colour (jump != 0 ? 0xff3a4046 : 0xff0b0d0e));
        g.fillRect (box);
        g.setColour (juce::Colour (jump != 0 ? 0xffe7e9ea : 0xff3a4046));
        // Negative numbers and zero already print as wanted; only a positive jump needs its sign
        // added.
        g.drawText (jump > 0 ? "+" + juce::String (jump) : juce::String (jump), box, juce::Justification::centred, false);
    }
}

//==============================================================================
ArpPanel::ArpPanel (ArpCustomPattern& p) : grid (p), pattern (p)
{
    PanelStyle::styleToggle (onOffButton, true);
    onOffButton.setTooltip ("Turn this arpeggio on or off. Synth, Sampler, and a clip each keep their own pattern.");
    onOffButton.onClick = [this] {
        // setSettings() raises loading while it fills the controls, so values set by the owner do
        // not come back as user edits.
        if (loading)
            return;
        onOffButton.setButtonText (onOffButton.getToggleState() ? "On" : "Off");
        showPatternArea();
        if (onChange) onChange();
        if (onEditEnd) onEditEnd();
    };
    addAndMakeVisible (onOffButton);

    chip.setTooltip (PanelStyle::chipTip);
    chip.onClipDropped = [this] (const juce::String& id) { if (onClipDropped) onClipDropped (id); };
    chip.onTargetChosen = [this] (const juce::String& choice) { if (onTargetChosen) onTargetChosen (choice); };
    addAndMakeVisible (chip);

    // Both tables are static because the knobs keep the text functions below, which read them long
    // after this constructor has returned. The functions round and clamp the value first, so an
    // index cannot leave its table.
    static const char* const patternNames[] = { "Up", "Down", "Up Down", "Down Up", "Octave", "Fifths", "Random", "Custom" };
    static const char* const rateNames[] = { "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T" };
    struct Row { CompKnob* knob; const char* caption; float lo, hi, step, fallback; std::function<juce::String (float)> text; const char* tip; };
    const Row rows[] = {
        { &patternKnob, "Pattern", 0.0f, 7.0f, 1.0f, 0.0f,
          [] (float v) { return juce::String (patternNames[juce::jlimit (0L, 7L, PanelStyle::nearest (v))]); },
          "Up, down, up and down, octave, fifths, random, or Custom. Custom plays the pattern you draw below. Click for the "
          "next setting, or drag one step at a time." },
        { &rateKnob, "Rate", 0.0f, 5.0f, 1.0f, 2.0f,
          [] (float v) { return juce::String (rateNames[juce::jlimit (0L, 5L, PanelStyle::nearest (v))]); },
          "How fast the pattern moves, in notes at the current tempo." },
        { &octavesKnob, "Octaves", 1.0f, 4.0f, 1.0f, 2.0f, [] (float v) { return juce::String (PanelStyle::nearest (v)); },
          "How many octaves the pattern climbs. Click for the next one. Double-click returns to 2." },
        { &gateKnob, "Gate", 0.15f, 1.0f, 0.01f, 0.7f, [] (float v) { return juce::String (PanelStyle::nearest (v * 100.0)) + "%"; },
          "How long each note sounds. Click or drag in steps. Double-click returns to 70%." },
    };
    for (const auto& row : rows)
    {
        auto& k = *row.knob;
        k.setLabel (row.caption);
        k.setRange (row.lo, row.hi, row.step, row.fallback);
        k.setStepped (true);
        k.valueText = row.text;
        k.setTooltip (row.tip);
        arm (k);
        addAndMakeVisible (k);
    }

    grid.onChange = [this] { patternEdited(); };
    grid.onClear = [this] { clearSteps(); };
    // The grid and the buttons below start hidden; showPatternArea() makes them visible together.
    addChildComponent (grid);

    struct ButtonRow { juce::TextButton* button; const char* text; const char* tip; std::function<void()> action; };
    const ButtonRow buttons[] = {
        { &shorterButton, "\xe2\x97\x80", "One step shorter.", [this] { shorter(); } },
        { &longerButton, "\xe2\x96\xb6", "One step longer. The new step starts as a rest.", [this] { longer(); } },
        { &clearButton, "Clear", "Make every step a rest.", [this] { clearSteps(); } },
        { &earlierButton, "\xe2\x97\x80\xe2\x97\x80", "Move every step one place earlier. The first step wraps to the end.",
          [this] { shiftSteps (-1); } },
        { &laterButton, "\xe2\x96\xb6\xe2\x96\xb6", "Move every step one place later. The last step wraps to the start.",
          [this] { shiftSteps (1); } },
        { &randomButton, "Random", "Draw a new pattern from the notes of a minor pentatonic, with a few rests and octave "
                                   "jumps. Click again for another.", [this] { randomise(); } },
    };
    for (const auto& row : buttons)
    {
        auto& b = *row.button;
        PanelStyle::styleToggle (b, false);
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe7e9ea));
        // The captions contain UTF-8 bytes, which juce::String does not expect from a plain char
        // pointer.
        b.setButtonText (juce::String::fromUTF8 (row.text));
        b.setTooltip (row.tip);
        b.onClick = row.action;
        addChildComponent (b);
    }
    for (int i = 0; i < 4; ++i)
    {
        auto& b = slotButtons[(size_t) i];
        const juce::String letter = juce::String::charToString ((juce::juce_wchar) ('A' + i));
        PanelStyle::styleToggle (b, false);
        b.setButtonText (letter);
        b.setTooltip ("Variation " + letter + ". Each keeps its own drawn pattern; click one to play and edit it.");
        // i is captured by value because the loop variable is gone by the time of a click.
        b.onClick = [this, i] { selectSlot (i); };
        addChildComponent (b);
    }
    stepLabel.setFont (PanelStyle::font (12.0f));
    stepLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
    stepLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (stepLabel);

    updateSlotButtons();
    ArpSettings defaults;
    // This also shows the pattern area for the first time. onLayoutChanged is still empty here, so
    // the owner hears nothing of it.
    setSettings (defaults);
}

ArpPanel::~ArpPanel() = default;

// Each value is clamped to its knob's range before it is shown. The pattern's steps are not part
// of the settings; the step count is just read again from the live pattern.
void ArpPanel::setSettings (const ArpSettings& s)
{
    loading = true;
    onOffButton.setToggleState (s.on, juce::dontSendNotification);
    onOffButton.setButtonText (s.on ? "On" : "Off");
    patternKnob.setValue ((float) juce::jlimit (0, 7, s.pattern), false);
    rateKnob.setValue ((float) juce::jlimit (0, 5, s.rate), false);
    octavesKnob.setValue ((float) juce::jlimit (1, 4, s.octaves), false);
    // jlimit() passes NaN through, since every comparison with it fails, so a gate that is not
    // finite becomes the default 0.7 instead.
    gateKnob.setValue (std::isfinite (s.gate) ? juce::jlimit (0.15f, 1.0f, s.gate) : 0.7f, false);
    refreshStepCount();
    showPatternArea();
    loading = false;
    repaint();
}

ArpSettings ArpPanel::getSettings() const
{
    ArpSettings s;
    s.on = onOffButton.getToggleState();
    // The panel has no control for these three flags, so they come out false whatever
    // setSettings() was given.
    s.sample = s.synth = s.sampler = false;
    s.pattern = (int) juce::jlimit (0L, 7L, PanelStyle::nearest (patternKnob.getValue()));
    s.rate = (int) juce::jlimit (0L, 5L, PanelStyle::nearest (rateKnob.getValue()));
    s.octaves = (int) juce::jlimit (1L, 4L, PanelStyle::nearest (octavesKnob.getValue()));
    s.gate = juce::jlimit (0.15f, 1.0f, gateKnob.getValue());
    return s;
}

// Only ever shows the area, and returns at once when it is already up, so the callbacks can call
// it freely without a new layout each time.
void ArpPanel::showPatternArea()
{
    if (patternShown && grid.isVisible())
        return;
    for (juce::Component* c : { (juce::Component*) &grid, (juce::Component*) &shorterButton, (juce::Component*) &longerButton,
                                (juce::Component*) &stepLabel, (juce::Component*) &clearButton, (juce::Component*) &earlierButton,
                                (juce::Component*) &laterButton, (juce::Component*) &randomButton })
        c->setVisible (true);
    for (auto& b : slotButtons)
        b.setVisible (true);
    // Must be set before resized(), which gives the area room only when patternShown is true. The
    // owner is told last, when the new layout stands.
    patternShown = true;
    resized();
    if (onLayoutChanged) onLayoutChanged();
}

void ArpPanel::refreshStepCount()
{
    // The label shows the clamped count while the buttons follow the stored one: a stored 0 reads
    // "1 step" with the shorter button disabled.
    const int n = clampedCount (pattern);
    stepLabel.setText (juce::String (n) + (n == 1 ? " step" : " steps"), juce::dontSendNotification);
    shorterButton.setEnabled (pattern.count.load() > 1);
    longerButton.setEnabled (pattern.count.load() < 16);
    grid.repaint();
}

// The common end of every edit made by grid, buttons or slot choice. The slot's text is stored
// before any callback runs, so a listener that reads slots finds the edit there.
void ArpPanel::patternEdited()
{
    refreshStepCount();
    slots[(size_t) currentSlot] = arpCustomToString (pattern);
    // 7 is Custom, the last entry of patternNames. Moving the knob there changes the settings too,
    // so their callbacks run before onPatternChanged.
    if (PanelStyle::nearest (patternKnob.getValue()) != 7)
    {
        patternKnob.setValue (7.0f, false);
        showPatternArea();
        if (onChange) onChange();
        if (onEditEnd) onEditEnd();
    }
    if (onPatternChanged) onPatternChanged();
}

void ArpPanel::selectSlot (int index)
{
    // Saves the live pattern before it is overwritten below. This also makes the copy for an empty
    // slot current: going from A to an empty C starts C as a copy of A.
    slots[(size_t) currentSlot] = arpCustomToString (pattern);
    index = juce::jlimit (0, 3, index);
    if (slots[(size_t) index].isEmpty())
        slots[(size_t) index] = slots[(size_t) currentSlot];
    // Has to change before patternEdited(), which writes the live pattern into slots[currentSlot]
    // and would otherwise overwrite the slot just left.
    currentSlot = index;
    arpCustomFromString (pattern, slots[(size_t) index]);
    updateSlotButtons();
    patternEdited();
}

void ArpPanel::updateSlotButtons()
{
    for (int i = 0; i < 4; ++i)
    {
        auto& b = slotButtons[(size_t) i];
        const bool lit = i == currentSlot;
        b.setToggleState (lit, juce::dontSendNotification);
        // Both the on and the off colour are set, so the letter's brightness follows currentSlot
        // alone.
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (lit ? 0xffe7e9ea : 0xff6e7681));
        b.setColour (juce::TextButton::textColourOnId, juce::Colour (lit ? 0xffe7e9ea : 0xff6e7681));
    }
}

// Writes the current index and the four pattern texts with bars between them, as in index|A|B|C|D,
// so a pattern text must contain no bar. The current slot is taken from the live pattern, because
// a drag in progress has not reached slots yet.
juce::String ArpPanel::slotsToString() const
{
    juce::String text (currentSlot);
    for (int i = 0; i < 4; ++i)
        text << "|" << (i == currentSlot ? arpCustomToString (pattern) : slots[(size_t) i]);
    return text;
}

// Restores what slotsToString() wrote. It calls no callback and leaves the Pattern knob alone, so
// loading does not count as an edit.
void ArpPanel::slotsFromString (const juce::String& text)
{
    juce::StringArray fields;
    fields.addTokens (text, "|", {});
    // Without an index and four texts, the live pattern is kept and becomes slot A; the other
    // slots keep what they held.
    if (fields.size() < 5)
    {
        currentSlot = 0;
        slots[0] = arpCustomToString (pattern);
    }
    else
    {
        currentSlot = (int) juce::jlimit ((juce::int64) 0, (juce::int64) 3, (juce::int64) TextNumbers::leadingInt (fields[0]));
        for (int i = 0; i < 4; ++i)
            slots[(size_t) i] = normalisedSlot (fields[i + 1]);
        // When the chosen slot is empty, the live pattern stays as it is.
        if (slots[(size_t) currentSlot].isNotEmpty())
            arpCustomFromString (pattern, slots[(size_t) currentSlot]);
    }
    updateSlotButtons();
    refreshStepCount();
}

// Every value change calls onChange, and the end of a drag adds onEditEnd, so a listener can tell
// a moving knob from a finished edit.
void ArpPanel::arm (CompKnob& knob)
{
    knob.onChange = [this] (float) {
        if (loading)
            return;
        showPatternArea();
        if (onChange) onChange();
    };
    knob.onDragEnd = [this] {
        if (loading)
            return;
        showPatternArea();
        if (onChange) onChange();
        if (onEditEnd) onEditEnd();
    };
}

void ArpPanel::shorter()
{
    const int count = pattern.count.load();
    // Never goes below one step, and brings an oversized count into range first: 5 gives 4, 2
    // gives 1, and 40 gives 15. The dropped step's note stays in the array until longer()
    // overwrites it.
    pattern.count.store (count < 3 ? 1 : std::min (count, 16) - 1);
    patternEdited();
}

void ArpPanel::longer()
{
    const int count = pattern.count.load();
    // Index 16 would lie past the last step.
    if (count >= 16)
        return;
    const int c = std::max (count, 1);
    // The rest is written before the count rises, so a player does not hear the note left there by
    // an earlier, longer pattern.
    pattern.notes[c].store (-1);
    pattern.count.store (c + 1);
    patternEdited();
}

void ArpPanel::clearSteps()
{
    // Covers all sixteen entries, also those past the end, and leaves the length unchanged.
    for (int i = 0; i < 16; ++i)
    {
        pattern.notes[i].store (-1);
        pattern.jumps[i].store (0);
    }
    patternEdited();
}

void ArpPanel::shiftSteps (int direction)
{
    const int n = clampedCount (pattern);
    // Copies are needed because the loop below overwrites steps it has yet to read.
    int notes[16], jumps[16];
    for (int j = 0; j < n; ++j)
    {
        notes[j] = pattern.notes[j].load();
        jumps[j] = pattern.jumps[j].load();
    }
    for (int j = 0; j < n; ++j)
    {
        // The added n is needed because % keeps the sign of a negative number. With 4 steps,
        // moving later gives step 0 the index (-1 % 4 + 4) % 4 = 3, and moving earlier gives step
        // 3 the index 0.
        const int from = ((j + (direction < 0 ? 1 : -1)) % n + n) % n;
        pattern.notes[j].store (notes[from]);
        pattern.jumps[j].store (jumps[from]);
    }
    patternEdited();
}

void ArpPanel::randomise()
{
    static const int pentatonic[] = { 0, 3, 5, 7, 10, 12 };
    // The first step is fixed to the root without a jump; the draw below covers only the remaining
    // steps and keeps the length.
    pattern.notes[0].store (0);
    pattern.jumps[0].store (0);
    const int n = std::min (std::max (pattern.count.load(), 1), 16);
    for (int j = 1; j < n; ++j)
    {
        // One step in six on average becomes a rest, and one in five jumps up an octave.
        const int r = random.nextInt (6);
        pattern.notes[j].store (r == 0 ? -1 : pentatonic[random.nextInt (6)]);
        pattern.jumps[j].store (random.nextInt (5) == 0 ? 1 : 0);
    }
    patternEdited();
}

void ArpPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0xff22282a));
    g.drawRect (getLocalBounds(), 1);
}

// Every strip is limited to the space that is left, so a panel of any size yields no negative
// bounds.
void ArpPanel::resized()
{
    auto inner = getLocalBounds().withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (6);
    const int innerWidth = inner.getWidth();
    auto header = inner.removeFromTop (std::min (26, inner.getHeight()));
    onOffButton.setBounds (header.removeFromLeft (std::min (52, header.getWidth())));
    // The 60 pixels leave room for the 52-pixel button and a gap of 8.
    const int chipWidth = juce::jlimit (0, 188, innerWidth - 60);
    chip.setBounds (header.removeFromRight (std::min (chipWidth, header.getWidth())));
    inner.removeFromTop (std::min (8, inner.getHeight()));
    inner.removeFromBottom (std::min (6, inner.getHeight()));

    auto body = inner;
    juce::Rectangle<int> area;
    if (patternShown)
    {
        // The knobs keep 56 pixels plus a gap of 8 until the area would get less than half the
        // body, and the area stops growing at 174. A body of 200 gives max(136, 100) = 136, one of
        // 300 gives 174, and one of 80 gives 40.
        const int areaHeight = std::min (174, std::max (body.getHeight() - 8 - 56, body.getHeight() / 2));
        area = body.removeFromBottom (std::max (areaHeight, 0));
        body.removeFromBottom (std::min (8, body.getHeight()));
    }
    // The 36 pixels are the three gaps of 12 between the four knobs.
    const int knobWidth = std::max ((innerWidth - 36) / 4, 0);
    int x = body.getX();
    for (auto* k : { &patternKnob, &rateKnob, &octavesKnob, &gateKnob })
    {
        k->setBounds (x, body.getY(), knobWidth, body.getHeight());
        x += knobWidth + 12;
    }
    if (! patternShown)
        return;

    auto column = area.removeFromLeft (std::min (76, area.getWidth()));
    area.removeFromLeft (std::min (8, area.getWidth()));
    stepLabel.setBounds (column.removeFromTop (std::min (20, column.getHeight())));
    // Puts two buttons side by side in the next row of the column: a width of 76 gives 36 each
    // with 4 between them.
    auto pair = [&column] (juce::Button& a, juce::Button& b) {
        column.removeFromTop (std::min (4, column.getHeight()));
        auto row = column.removeFromTop (std::min (24, column.getHeight()));
        const int half = (row.getWidth() - 4) / 2;
        a.setBounds (row.removeFromLeft (std::max (half, 0)));
        row.removeFromLeft (std::min (4, row.getWidth()));
        b.setBounds (row);
    };
    pair (shorterButton, longerButton);
    pair (earlierButton, laterButton);
    for (auto* b : { &randomButton, &clearButton })
    {
        column.removeFromTop (std::min (4, column.getHeight()));
        b->setBounds (column.removeFromTop (std::min (24, column.getHeight())));
    }

    auto slotRow = area.removeFromTop (std::min (24, area.getHeight()));
    for (auto& b : slotButtons)
    {
        b.setBounds (slotRow.removeFromLeft (std::min (32, slotRow.getWidth())));
        slotRow.removeFromLeft (std::min (4, slotRow.getWidth()));
    }
    area.removeFromTop (std::min (4, area.getHeight()));
    // The grid takes whatever remains; cellAt() and paint() cope with a size too small for cells.
    grid.setBounds (area);
}
