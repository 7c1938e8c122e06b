/*
 * Shows the mix chain as a strip of block tiles with an editor for the selected block below, and
 * edits the panel's own copy of the settings. setSettings loads that copy; menus, clicks, drags
 * and controls change it, and notifyChanged passes the whole of it to onChange. rebuildEditor
 * matches the knobs, boxes and buttons to the selected block, with the rebuilding flag set so that
 * control callbacks stay quiet. Edits that change the selection or the set of knobs call
 * rebuildEditor first and notifyChanged after it. A timer watches the gain reduction for the
 * limiter's meter.
 */
#include "mixer/ChainPanel.h"
#include "mixer/ChainKnobTable.h"
#include "mixer/MasterWidgets.h"
#include "mixer/LoudnessMatch.h"
#include "ui/Accents.h"
#include "ui/ArcKnob.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
    // A step is the 104 px tile plus a 20 px gap for the arrow. mouseDrag and paint use plain
    // numbers derived from these (52 is half a tile, 103 a tile less one pixel), so change them
    // together.
    constexpr int tileStep = 124, tileWidth = 104, stripHeight = 36;
    constexpr const char* emptyChainText = "Add a block: EQ, Dynamics, Color, Width, or Limiter. They run left to right on the whole mix.";
    constexpr const char* noSelectionText = "Click a block to set it. Drag it to move it; right-click to turn it off or remove it.";

    juce::Font chainFont (float points) { return juce::Font ("DejaVu Sans", points, juce::Font::plain); }

    int clampedRound (float v, int lo, int hi) { return std::clamp (masterRound (v), lo, hi); }

    // Ids start at 1 because a ComboBox uses 0 for "nothing selected"; throughout the panel a
    // stored value is therefore the id minus 1. Items are appended, so a box being refilled must
    // be cleared first.
    void fillBox (juce::ComboBox& box, std::initializer_list<const char*> items)
    {
        int id = 1;
        for (const auto* text : items)
            box.addItem (text, id++);
    }

    // Takes a piece off the left of a row: its width, then the gap after it,
    // each no more than what is left.
    juce::Rectangle<int> takeLeft (juce::Rectangle<int>& row, int width, int gap)
    {
        // With 60 px left, a width of 48 and a gap of 8 leave 4 px, and the next piece is at most
        // 4 wide. Sizes never go negative.
        auto piece = row.removeFromLeft (juce::jmin (width, row.getWidth()));
        row.removeFromLeft (juce::jmin (gap, row.getWidth()));
        return piece;
    }

    // A row of the editor's left column; row n (0..2) starts 30 n below the top.
    juce::Rectangle<int> columnRow (juce::Rectangle<int> column, int n, int width)
    {
        const int top = column.getY() + 30 * n;
        // In a column 50 px high, row 1 starts at 30 and gets 20 px, and row 2 starts below the
        // bottom and gets 0.
        const int height = juce::jlimit (0, 24, column.getBottom() - top);
        return { column.getX(), top, juce::jmin (width, column.getWidth()), height };
    }
}

ChainPanel::ChainPanel()
{
    // An opaque component must cover its whole area; paint does so by filling with black first.
    setOpaque (true);
    for (auto* b : { &onOffButton, &addButton, &monoBassButton, &noteButton })
    {
        styleMasterButton (*b);
        addAndMakeVisible (*b);
    }
    // A toggling button flips its state before onClick runs, so the handlers below read the new
    // state.
    onOffButton.setClickingTogglesState (true);
    monoBassButton.setClickingTogglesState (true);
    noteButton.setClickingTogglesState (true);

    onOffButton.setTooltip ("Turn the Chain on or off. Off, the mix goes out as it is; LUFS and Scope still measure it.");
    addButton.setTooltip ("Add a block at the end of the chain: EQ, any of the Dynamics, FX, or Color, or Width. Drag blocks to change the order.");
    dynamicsBox.setTooltip ("Compressor, Multiband (three bands squeezed on their own), De-esser, or Gate.");
    colorBox.setTooltip ("Amp: a guitar amp and its cabinet. Tape: gentle saturation, warmth, and age. Exciter: air from new high harmonics. Crush: fewer bits and a lower rate.");
    cabinetBox.setTooltip ("The speaker cabinet after the amp. Bigger boxes thump more and sound darker.");
    crushModeBox.setTooltip ("How the bits are cut: Classic, Vintage (an old sampler), Dirty, Mu-law (a phone line), Dither (hiss), or Bit Flip.");
    crushFilterBox.setTooltip ("A filter before the crush (smoother, darker) or after it (shaping the steps). Tone sets where.");
    fxKindBox.setTooltip ("Reverb, Delay, or Chorus, as the FX device has them, on the whole mix.");
    fxTypeBox.setTooltip ("Reverb: Room, Hall, Plate, or Spring. Delay: Stereo, Ping-Pong, Tape, or Grain. Chorus: Chorus, Flanger, or Vibrato.");
    monoBassButton.setTooltip ("Keep the lows under 120 Hz in the middle, so the bass stays solid however wide the rest is.");
    noteButton.setTooltip ("Time (or Rate) as a note at the tempo. Off, it is set in milliseconds (or Hz).");

    // The order of the items is the meaning of the stored number: id minus 1 goes into the block's
    // parameter. blockName and chainKnobRows rely on the same order.
    fillBox (dynamicsBox, { "Compressor", "Multiband", "De-esser", "Gate" });
    fillBox (colorBox, { "Amp", "Tape", "Exciter", "Crush" });
    fillBox (cabinetBox, { "No cabinet", "Small 1x8", "Combo 1x12", "2x12", "4x12 stack" });
    fillBox (crushModeBox, { "Classic", "Vintage", "Dirty", "Mu-law", "Dither", "Bit Flip" });
    fillBox (crushFilterBox, { "No filter", "Low before", "Low after", "High after", "Band after" });
    fillBox (fxKindBox, { "Reverb", "Delay", "Chorus" });
    for (auto* box : { &dynamicsBox, &colorBox, &cabinetBox, &crushModeBox, &crushFilterBox, &fxKindBox, &fxTypeBox })
    {
        box->setWantsKeyboardFocus (false);
        addChildComponent (*box);
        // The pointer is captured by value, since the loop variable is gone when the callback
        // runs. fxTypeBox has no items yet; rebuildEditor fills it to suit the effect.
        box->onChange = [this, box] { typeBoxChanged (*box); };
    }

    presetBox.setTextWhenNothingSelected ("Presets");
    presetBox.setWantsKeyboardFocus (false);
    presetBox.onChange = [this] { applyPresetChoice(); };
    addAndMakeVisible (presetBox);
    saveButton.setTooltip ("Save this chain as a preset. Right-click to rename, move or delete saved presets.");
    styleMasterButton (saveButton);
    ::IconButton::setIcons (saveButton, { "save.svg", juce::Colour (MasterPalette::dimText), juce::Colour (MasterPalette::brightText) },
                          { "save.svg", juce::Colour (MasterPalette::dimText), juce::Colour (MasterPalette::brightText) }, false);
    // Sends the button's mouse events to this panel's mouseDown as well, which is how a
    // right-click on it opens the preset menu.
    saveButton.addMouseListener (this, false);
    saveButton.onClick = [this] {
        // mouseDown sets the flag when the press was a right-click. Reading and clearing it in one
        // step drops that one click and lets the next one save.
        if (std::exchange (suppressSaveClick, false))
            return;
        savePreset();
    };
    addAndMakeVisible (saveButton);

    onOffButton.onClick = [this] {
        if (rebuilding)
            return;
        settings.chainOn = onOffButton.getToggleState();
        notifyChanged();
    };
    addButton.onClick = [this] { showAddMenu(); };
    monoBassButton.onClick = [this] {
        auto* b = selected();
        if (rebuilding || b == nullptr)
            return;
        // Parameter 1 has no knob in the width table, so the editor needs no rebuild here.
        b->params[1] = monoBassButton.getToggleState() ? 1.0f : 0.0f;
        notifyChanged();
    };
    noteButton.onClick = [this] {
        auto* b = selected();
        if (rebuilding || b == nullptr)
            return;
        b->params[10] = noteButton.getToggleState() ? 1.0f : 0.0f;
        // Note mode picks another knob table, for example moving the delay's Time knob from
        // parameter 11 to 3, so the knobs must be set up again.
        rebuildEditor();
        notifyChanged();
    };

    for (int k = 0; k < (int) knobs.size(); ++k)
    {
        // Knobs start hidden; rebuildEditor shows as many as the block has rows. The callback
        // passes the knob's position, and knobChanged looks up the parameter behind it.
        addChildComponent (knobs[(size_t) k]);
        knobs[(size_t) k].onChange = [this, k] (float v) { knobChanged (k, v); };
    }

    fillPresetBox();
    rebuildEditor();
}

ChainPanel::~ChainPanel()
{
    // Stops the callbacks and detaches the listener while the members they use still exist.
    stopTimer();
    saveButton.removeMouseListener (this);
}

// Returns null when nothing is selected or the index is past the used blocks, so callers must test
// it. The pointer refers to a slot and not to a block: after a move or removal the same slot holds
// another block, so fetch it again.
MasterBlock* ChainPanel::selected()
{
    if (selectedBlock < 0 || selectedBlock >= settings.usedBlocks())
        return nullptr;
    return &settings.blocks[(size_t) selectedBlock];
}

// Types are clamped before they index a name list, so an odd parameter value still gives a name. A
// kind outside 0 to 5 gives empty text.
juce::String ChainPanel::blockName (const MasterBlock& block)
{
    static const char* const dynamics[] { "Compressor", "Multiband", "De-esser", "Gate" };
    static const char* const color[] { "Amp", "Tape", "Exciter", "Crush" };
    static const char* const fx[] { "Reverb", "Delay", "Chorus" };
    static const char* const kinds[] { "EQ", "Dynamics", "Color", "Width", "Limiter", "FX" };
    switch (block.kind)
    {
        case masterDynamics: return dynamics[clampedRound (block.params[0], 0, 3)];
        case masterColor:    return color[clampedRound (block.params[0], 0, 3)];
        case masterFx:       return fx[clampedRound (block.params[0], 0, 2)];
        default:             return block.kind >= 0 && block.kind <= 5 ? kinds[block.kind] : "";
    }
}

// ---- Owner calls ------------------------------------------------------------

void ChainPanel::setSettings (const MasterSettings& newSettings)
{
    // Does not call onChange, so the owner can load settings without hearing them back.
    settings = newSettings;
    settings.blockCount = settings.usedBlocks();
    // Keeps the selection where it can: index 4 becomes 2 when three blocks remain, and -1 becomes
    // 0 when there are blocks. The empty case is separate because std::clamp needs its upper bound
    // at or above the lower.
    selectedBlock = settings.blockCount == 0 ? -1 : std::clamp (selectedBlock, 0, settings.blockCount - 1);
    rebuildEditor();
}

void ChainPanel::setImager (const ImagerSettings& imager)
{
    // The editor shows nothing of the imager, so no rebuild is needed. Unlike setSettings, this
    // does report the change through onChange.
    settings.imager = imager;
    notifyChanged();
}

void ChainPanel::setLufsTarget (float target)
{
    settings.lufsTarget = target;
    notifyChanged();
}

// Adds to the limiter's gain and returns the change that was really made after clamping: from 2
// dB, a push of -5 stops at 0 and returns -2. Returns nothing if dB is not finite or no limiter is
// found.
std::optional<float> ChainPanel::pushLimiterGain (float dB)
{
    if (! std::isfinite (dB))
        return std::nullopt;
    const int index = LoudnessMatch::limiterFor (settings);
    if (index < 0)
        return std::nullopt;
    auto& block = settings.blocks[(size_t) index];
    // A gain that is not finite counts as 0; otherwise NaN would pass through the sum and the
    // clamp into the settings.
    const float before = std::isfinite (block.params[0]) ? block.params[0] : 0.0f;
    block.params[0] = std::clamp (before + dB, 0.0f, LoudnessMatch::maxGain);
    // The block and the chain are switched on so that the new gain takes effect, and the limiter
    // is selected so its knob shows it.
    block.on = true;
    settings.chainOn = true;
    selectedBlock = index;
    rebuildEditor();
    notifyChanged();
    return block.params[0] - before;
}

void ChainPanel::turnOff()
{
    // Returning early keeps onChange from firing when nothing changed.
    if (! settings.chainOn)
        return;
    settings.chainOn = false;
    rebuildEditor();
    notifyChanged();
}

// ---- Editing ----------------------------------------------------------------

void ChainPanel::notifyChanged()
{
    // Some edits switch the chain on by themselves, such as adding a block, so the button is
    // refreshed here. dontSendNotification keeps this from running the button's own handler again.
    onOffButton.setToggleState (settings.chainOn, juce::dontSendNotification);
    onOffButton.setButtonText (settings.chainOn ? "On" : "Off");
    repaint();
    if (onChange)
        onChange (settings);
}

void ChainPanel::rebuildEditor()
{
    // Restores the flag on leaving the function. While it is set, the button, box and knob
    // handlers return early, so loading values into controls is not taken for an edit.
    const juce::ScopedValueSetter<bool> busy (rebuilding, true);
    onOffButton.setToggleState (settings.chainOn, juce::dontSendNotification);
    onOffButton.setButtonText (settings.chainOn ? "On" : "Off");

    const auto* block = selected();
    // Without a selected block the row list is empty, so the loop hides every knob and never
    // reaches the block pointer.
    const auto rows = block != nullptr ? chainKnobRows (*block) : std::span<const ChainKnobRow> {};
    for (int k = 0; k < (int) knobs.size(); ++k)
    {
        auto& knob = knobs[(size_t) k];
        const bool visible = k < (int) rows.size();
        knob.setVisible (visible);
        if (! visible)
            continue;
        const auto& row = rows[(size_t) k];
        // Records which parameter this knob edits for knobChanged. For the de-esser, knob 0 is
        // Freq and writes parameter 2.
        knobParam[(size_t) k] = row.param;
        knob.setLabel (row.name);
        knob.setTooltip (chainKnobTooltip (row));
        // The range goes in before the value, because the knob may still have the range of the
        // block shown before.
        knob.setRange (row.min, row.max, row.step, row.reset);
        const auto display = row.display;
        // Captures a copy of the format, as the callback outlives this loop.
        knob.valueText = [display] (float v) { return chainKnobText (display, v); };
        knob.setValue (block->params[(size_t) row.param], false);
        knob.repaint();
    }

    const int kind = block != nullptr ? block->kind : -1;
    // Reads through the block pointer, so it may be called only under a test of kind that a
    // missing block (-1) fails.
    const auto p = [block] (int i) { return block->params[(size_t) i]; };
    dynamicsBox.setVisible (kind == masterDynamics);
    colorBox.setVisible (kind == masterColor);
    monoBassButton.setVisible (kind == masterWidth);
    fxKindBox.setVisible (kind == masterFx);
    fxTypeBox.setVisible (kind == masterFx);
    // -1 stands for "not a color block", so the comparisons with 0 and 3 below fail for other
    // kinds.
    const int colorType = kind == masterColor ? clampedRound (p (0), 0, 3) : -1;
    cabinetBox.setVisible (colorType == 0);
    crushModeBox.setVisible (colorType == 3);
    crushFilterBox.setVisible (colorType == 3);
    const int fxType = kind == masterFx ? clampedRound (p (0), 0, 2) : -1;
    // Delay and Chorus have a note mode; Reverb does not.
    noteButton.setVisible (fxType == 1 || fxType == 2);

    if (kind == masterDynamics)
        dynamicsBox.setSelectedId (clampedRound (p (0), 0, 3) + 1, juce::dontSendNotification);
    if (kind == masterWidth)
        monoBassButton.setToggleState (p (1) > 0.5f, juce::dontSendNotification);
    if (kind == masterColor)
    {
        colorBox.setSelectedId (colorType + 1, juce::dontSendNotification);
        // Parameter 6 is the cabinet for Amp and the filter for Crush, so the type must be known
        // before it is read.
        if (colorType == 0)
            cabinetBox.setSelectedId (clampedRound (p (6), 0, 4) + 1, juce::dontSendNotification);
        if (colorType == 3)
        {
            crushModeBox.setSelectedId (clampedRound (p (5), 0, 5) + 1, juce::dontSendNotification);
            crushFilterBox.setSelectedId (clampedRound (p (6), 0, 4) + 1, juce::dontSendNotification);
        }
    }
    if (kind == masterFx)
    {
        fxKindBox.setSelectedId (fxType + 1, juce::dontSendNotification);
        // The list of types depends on the effect, so it is built anew; without the clear, old
        // items would stay and ids would repeat.
        fxTypeBox.clear (juce::dontSendNotification);
        if (fxType == 0)
            fillBox (fxTypeBox, { "Room", "Hall", "Plate", "Spring" });
        else if (fxType == 1)
            fillBox (fxTypeBox, { "Stereo", "Ping-Pong", "Tape", "Grain" });
        else
            fillBox (fxTypeBox, { "Chorus", "Flanger", "Vibrato" });
        const int typed = masterRound (p (1));
        // Pins the type to the list just filled: a negative value picks the first item, and 3 on a
        // chorus picks Vibrato (2 + 1 = id 3), the same reading chainKnobRows uses.
        fxTypeBox.setSelectedId (typed < 0 ? 1 : juce::jmin (typed, fxType == 2 ? 2 : 3) + 1, juce::dontSendNotification);
        noteButton.setToggleState (p (10) > 0.5f, juce::dontSendNotification);
    }

    // Layout comes after visibility, since knob width depends on how many knobs show and the
    // meter's place on the block's kind.
    resized();
    repaint();
}

void ChainPanel::typeBoxChanged (juce::ComboBox& box)
{
    auto* block = selected();
    if (rebuilding || block == nullptr)
        return;
    const int id = box.getSelectedId();
    if (id <= 0)
        return;
    if (&box == &dynamicsBox || &box == &colorBox || &box == &fxKindBox)
    {
        const int sub = &box == &fxKindBox ? std::clamp (id - 1, 0, 2) : std::clamp (id - 1, 0, 3);
        // Another type gives the same slots other meanings, so its default parameters replace the
        // old ones. Only params is copied, so the block keeps its on state and its place in the
        // chain.
        block->params = makeMasterBlock (block->kind, sub).params;
        rebuildEditor();
    }
    else if (&box == &fxTypeBox)
    {
        block->params[1] = (float) (id - 1);
        // The flavour can change the Rate knob's format: with Note off, chorus, flanger and
        // vibrato have separate tables. The other parameters stay as they are.
        rebuildEditor();
    }
    else if (&box == &cabinetBox || &box == &crushFilterBox)
        block->params[6] = (float) (id - 1);
    else if (&box == &crushModeBox)
        block->params[5] = (float) (id - 1);
    // The cabinet, crush mode and crush filter boxes get here without a rebuild, as they do not
    // affect which knobs show.
    notifyChanged();
}

void ChainPanel::knobChanged (int k, float v)
{
    auto* block = selected();
    if (rebuilding || block == nullptr || ! std::isfinite (v))
        return;
    // The clamp holds the index to the twelve parameters. No rebuild follows, since the knob
    // already shows its value.
    block->params[(size_t) std::clamp (knobParam[(size_t) k], 0, 11)] = v;
    notifyChanged();
}

juce::PopupMenu ChainPanel::addMenu() const
{
    // With the chain full the items stay listed but are disabled.
    const bool room = settings.usedBlocks() < MasterSettings::maxBlocks;
    juce::PopupMenu m;
    // The ids carry the type: 10 to 13, 20 to 22 and 30 to 33 are a base plus the type number,
    // which addBlock subtracts again. Limiter is 14 because it is a kind of its own, though listed
    // under Dynamics.
    m.addItem (1, "EQ", room);
    m.addItem (2, "Width", room);
    m.addSectionHeader ("Dynamics");
    m.addItem (10, "Compressor", room);
    m.addItem (11, "Multiband", room);
    m.addItem (12, "De-esser", room);
    m.addItem (13, "Gate", room);
    m.addItem (14, "Limiter", room);
    m.addSectionHeader ("FX");
    m.addItem (20, "Reverb", room);
    m.addItem (21, "Delay", room);
    m.addItem (22, "Chorus", room);
    m.addSectionHeader ("Color");
    m.addItem (30, "Amp", room);
    m.addItem (31, "Tape", room);
    m.addItem (32, "Exciter", room);
    m.addItem (33, "Crush", room);
    return m;
}

void ChainPanel::showAddMenu()
{
    // The menu answers later, and the panel may be deleted by then; the SafePointer turns null in
    // that case. Closing the menu without a choice gives 0, which addBlock ignores.
    juce::Component::SafePointer<ChainPanel> self (this);
    addMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addButton), [self] (int id) {
        if (self != nullptr)
            self->addBlock (id);
    });
}

void ChainPanel::addBlock (int menuId)
{
    // Checked again although the menu disables its items, because the settings can change while
    // the menu is open.
    const int count = settings.usedBlocks();
    if (count >= MasterSettings::maxBlocks)
        return;
    MasterBlock block;
    if (menuId == 1)
        block = makeMasterBlock (masterEq, 0);
    else if (menuId == 2)
        block = makeMasterBlock (masterWidth, 0);
    else if (menuId >= 10 && menuId <= 13)
        block = makeMasterBlock (masterDynamics, menuId - 10);
    else if (menuId == 14)
        block = makeMasterBlock (masterLimiter, 0);
    else if (menuId >= 20 && menuId <= 22)
        block = makeMasterBlock (masterFx, menuId - 20);
    else if (menuId >= 30 && menuId <= 33)
        block = makeMasterBlock (masterColor, menuId - 30);
    else
        return;
    // The new block goes into the first unused slot, the end of the chain. The chain is switched
    // on and the block selected, so it works and can be edited at once.
    settings.blocks[(size_t) count] = block;
    settings.blockCount = count + 1;
    settings.chainOn = true;
    selectedBlock = count;
    rebuildEditor();
    notifyChanged();
}

void ChainPanel::showBlockMenu (int index)
{
    if (index < 0 || index >= settings.usedBlocks())
        return;
    juce::PopupMenu m;
    m.addItem (1, settings.blocks[(size_t) index].on ? "Turn off" : "Turn on");
    m.addItem (2, "Move earlier", index > 0);
    m.addItem (3, "Move later", index + 1 < settings.usedBlocks());
    m.addSeparator();
    m.addItem (4, "Remove");
    juce::Component::SafePointer<ChainPanel> self (this);
    // Only the index is kept while the menu is open; blockMenuResult tests it against the block
    // count of that moment.
    m.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [self, index] (int result) {
        if (self != nullptr)
            self->blockMenuResult (index, result);
    });
}

void ChainPanel::blockMenuResult (int index, int result)
{
    const int count = settings.usedBlocks();
    if (index < 0 || index >= count || result < 1 || result > 4)
        return;
    auto& blocks = settings.blocks;
    if (result == 1)
        blocks[(size_t) index].on = ! blocks[(size_t) index].on;
    else if (result == 2)
    {
        // The menu disables this move for the first block, but the test also keeps index - 1 from
        // wrapping round as an unsigned number.
        if (index == 0)
            return;
        std::swap (blocks[(size_t) index - 1], blocks[(size_t) index]);
        // The selection follows the moved block to its new slot.
        selectedBlock = index - 1;
    }
    else if (result == 3)
    {
        if (index + 1 >= count)
            return;
        std::swap (blocks[(size_t) index], blocks[(size_t) index + 1]);
        selectedBlock = index + 1;
    }
    else
    {
        // Closes the gap: removing block 1 of four copies 2 to 1 and 3 to 2, then slot 3 goes back
        // to a default block.
        for (int i = index; i + 1 < count; ++i)
            blocks[(size_t) i] = blocks[(size_t) i + 1];
        blocks[(size_t) count - 1] = MasterBlock {};
        settings.blockCount = count - 1;
        // Selects the block that slid into the gap, or the new last one if the last was removed;
        // -1 when the chain is empty.
        selectedBlock = settings.blockCount == 0 ? -1 : juce::jmin (index, settings.blockCount - 1);
    }
    rebuildEditor();
    notifyChanged();
}

// ---- Mouse ------------------------------------------------------------------

juce::Rectangle<int> ChainPanel::tileBounds (int index) const
{
    // Tiles have a fixed width and are not cut to the strip, so in a narrow panel later ones run
    // past its right edge.
    return { stripArea.getX() + tileStep * index, stripArea.getY(), tileWidth, stripArea.getHeight() };
}

int ChainPanel::tileAt (juce::Point<int> p) const
{
    if (p.y < stripArea.getY() || p.y >= stripArea.getBottom())
        return -1;
    for (int i = 0; i < settings.usedBlocks(); ++i)
    {
        // The 20 px gap after a tile belongs to no block: offsets 0 to 103 hit the tile, 104 to
        // 123 miss.
        const int left = stripArea.getX() + tileStep * i;
        if (p.x >= left && p.x < left + tileWidth)
            return i;
    }
    return -1;
}

void ChainPanel::mouseDown (const juce::MouseEvent& e)
{
    const bool popup = e.mods.isPopupMenu() || e.mods.isCtrlDown();
    if (e.eventComponent == &saveButton)
    {
        // Set on each press and not only on right-clicks, so a flag left over from a press that
        // never became a click is cleared by the next left press.
        suppressSaveClick = popup;
        if (popup)
            showPresetMenu();
        return;
    }
    if (e.eventComponent != this)
        return;
    // -1 means no drag. Resetting on each press drops anything left from an earlier gesture.
    dragFrom = dragTo = -1;
    dragging = false;
    const auto at = e.getPosition();
    const int j = tileAt (at);
    if (j < 0)
        return;
    if (popup)
    {
        // A right-click selects the block first, so the editor shows the block the menu acts on.
        selectedBlock = j;
        rebuildEditor();
        showBlockMenu (j);
    }
    else if (at.x < tileBounds (j).getX() + 20)
    {
        // The left 20 px of a tile hold its on/off dot. A press there toggles the block without
        // selecting it or preparing a drag.
        settings.blocks[(size_t) j].on = ! settings.blocks[(size_t) j].on;
        notifyChanged();
    }
    else
    {
        // Only prepares a drag; it begins once mouseDrag sees 6 px of movement, so a slightly
        // shaky click still just selects.
        dragFrom = j;
        selectedBlock = j;
        rebuildEditor();
    }
}

void ChainPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || dragFrom < 0)
        return;
    // The distance matters only until the drag starts, so moving back near the starting point does
    // not cancel it.
    if (! dragging && e.getDistanceFromDragStart() < 6)
        return;
    dragging = true;
    const int count = settings.usedBlocks();
    // The target is the first tile whose middle lies right of the pointer, or the last tile if
    // there is none. With the strip at x = 8 the middles are at 60, 184 and 308, so a pointer at
    // 200 gives tile 2.
    int drop = count - 1;
    for (int i = 0; i < count; ++i)
        if (e.x < stripArea.getX() + 52 + tileStep * i)
        {
            drop = i;
            break;
        }
    dragTo = drop;
    setMouseCursor (makeHandCursor (true));
    // The margin covers the drop marker, which reaches beyond the strip's edges.
    repaint (stripArea.expanded (4));
}

void ChainPanel::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    const int count = settings.usedBlocks();
    // The indexes are tested against the current count, because the settings may have been
    // replaced during the drag.
    if (dragging && dragFrom >= 0 && dragTo >= 0 && dragFrom != dragTo && dragFrom < count && dragTo < count)
    {
        // Copied out first because the shift overwrites its slot. Moving 0 to 2 in A B C D shifts
        // B and C left and gives B C A D.
        const auto moved = settings.blocks[(size_t) dragFrom];
        if (dragFrom < dragTo)
            for (int i = dragFrom; i < dragTo; ++i)
                settings.blocks[(size_t) i] = settings.blocks[(size_t) i + 1];
        else
            for (int i = dragFrom; i > dragTo; --i)
                settings.blocks[(size_t) i] = settings.blocks[(size_t) i - 1];
        settings.blocks[(size_t) dragTo] = moved;
        selectedBlock = dragTo;
        // The drag is cleared before the rebuild and onChange, so neither runs with a drag still
        // marked as active.
        dragFrom = dragTo = -1;
        dragging = false;
        rebuildEditor();
        notifyChanged();
    }
    dragFrom = dragTo = -1;
    dragging = false;
    repaint();
}

void ChainPanel::visibilityChanged()
{
    if (isShowing())
        startTimer (20);
    else
        rest.stop();
}

bool ChainPanel::reductionMoved() const
{
    const float reduction = meterSource != nullptr ? meterSource->gainReduction.load (std::memory_order_relaxed) : 0.0f;
    // Changes of 0.05 or less are ignored to avoid needless repaints, and a reading that is not
    // finite counts as no movement.
    return std::isfinite (reduction) && std::abs (reduction - shownReduction) > 0.05f;
}

void ChainPanel::timerCallback()
{
    const bool moved = reductionMoved();
    if (moved)
    {
        shownReduction = meterSource->gainReduction.load (std::memory_order_relaxed);
        // Repaints the meter strip alone; the area is empty unless a limiter is selected.
        if (! meterArea.isEmpty())
            repaint (meterArea);
    }
    rest.tick (moved);
}

// ---- Layout and painting ----------------------------------------------------

void ChainPanel::resized()
{
    auto inner = getLocalBounds().withTrimmedLeft (8).withTrimmedRight (8);
    inner.setWidth (juce::jmax (0, inner.getWidth()));
    auto header = juce::Rectangle<int> (inner.getX(), 6, inner.getWidth(), juce::jlimit (0, 26, getHeight() - 6));
    onOffButton.setBounds (takeLeft (header, 48, 8));
    addButton.setBounds (takeLeft (header, 70, 8));
    presetBox.setBounds (takeLeft (header, 150, 4));
    saveButton.setBounds (takeLeft (header, 30, 0));

    const int stripTop = 6 + 26 + 8;
    stripArea = { inner.getX(), stripTop, inner.getWidth(), juce::jlimit (0, stripHeight, getHeight() - stripTop) };
    // Uses the full strip height even when the strip itself was cut short, so the editor starts at
    // 90 px (44 + 36 + 10) in any panel.
    const int editorTop = stripTop + stripHeight + 10;
    editorArea = { inner.getX(), editorTop, inner.getWidth(), juce::jmax (0, getHeight() - editorTop) };

    // Cleared before the early return, so paint and the timer find no old meter area when no block
    // is selected.
    meterArea = {};
    knobArea = {};
    const auto* block = selected();
    if (block == nullptr)
        return;
    auto editor = editorArea;
    const auto column = editor.removeFromLeft (juce::jmin (110, editor.getWidth()));
    editor.removeFromLeft (juce::jmin (8, editor.getWidth()));
    knobArea = editor;
    // Only the limiter gives up 12 px of knob space on the right for a meter.
    if (block->kind == masterLimiter)
        meterArea = knobArea.removeFromRight (juce::jmin (12, knobArea.getWidth()));

    // Several controls share a row, but those in one row belong to different kinds or types, so
    // rebuildEditor never shows two of them at once. Hidden ones are placed too.
    dynamicsBox.setBounds (columnRow (column, 0, 106));
    colorBox.setBounds (columnRow (column, 0, 106));
    cabinetBox.setBounds (columnRow (column, 1, 106));
    crushModeBox.setBounds (columnRow (column, 1, 106));
    crushFilterBox.setBounds (columnRow (column, 2, 106));
    monoBassButton.setBounds (columnRow (column, 0, 100));
    fxKindBox.setBounds (columnRow (column, 0, 106));
    fxTypeBox.setBounds (columnRow (column, 1, 106));
    noteButton.setBounds (columnRow (column, 2, 60));

    int shown = 0;
    for (auto& knob : knobs)
        shown += knob.isVisible() ? 1 : 0;
    // Also protects the division below from a zero count.
    if (shown == 0)
        return;
    // Knobs share the width evenly up to 78 px: seven knobs in 420 px get 60 each, in 600 px they
    // get 78 and leave space on the right.
    const int w = juce::jmin (knobArea.getWidth() / shown, 78);
    const int h = juce::jmin (knobArea.getHeight(), 96);
    int x = knobArea.getX();
    for (auto& knob : knobs)
        if (knob.isVisible())
        {
            knob.setBounds (x, knobArea.getY(), w, h);
            x += w;
        }
}

void ChainPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const juce::Colour dim (MasterPalette::dimText), bright (MasterPalette::brightText);
    const int count = settings.usedBlocks();
    g.setFont (chainFont (13.0f));
    if (count == 0)
    {
        g.setColour (dim);
        g.drawText (emptyChainText, stripArea, juce::Justification::centredLeft, true);
    }
    for (int i = 0; i < count; ++i)
    {
        const auto& block = settings.blocks[(size_t) i];
        const auto tile = tileBounds (i).toFloat();
        const bool isSelected = i == selectedBlock;
        g.setColour (juce::Colour (isSelected ? MasterPalette::selectedFill : MasterPalette::blockFill));
        g.fillRoundedRectangle (tile, 4.0f);
        g.setColour (isSelected ? bright : juce::Colour (MasterPalette::border));
        // The half-pixel inset puts the one-pixel outline on whole pixels and keeps it inside the
        // tile.
        g.drawRoundedRectangle (tile.getX() + 0.5f, tile.getY() + 0.5f, 103.0f, tile.getHeight() - 1.0f, 4.0f, isSelected ? 1.4f : 1.0f);

        const float mid = tile.getCentreY();
        // The dot lights only if both the chain and the block are on. The name below dims for the
        // block's own switch alone.
        g.setColour (settings.chainOn && block.on ? Accents::colour (Accents::Slot::Spectrum) : dim.withAlpha (0.4f));
        g.fillEllipse (tile.getX() + 11.0f - 4.0f, mid - 4.0f, 8.0f, 8.0f);

        g.setColour (block.on ? bright : dim.withAlpha (0.6f));
        // The text starts after the 22 px used by the dot and takes the remaining 82 of 104.
        g.drawText (juce::String (i + 1) + "  " + blockName (block), tileBounds (i).withTrimmedLeft (22).withWidth (82),
                    juce::Justification::centredLeft, true);

        if (i + 1 < count)
        {
            juce::Path arrow;
            // The arrow spans 112 to 118 px from the tile's left edge, inside the gap that runs
            // from 104 to 124.
            arrow.addTriangle (tile.getX() + 112.0f, mid - 4.0f, tile.getX() + 112.0f, mid + 4.0f, tile.getX() + 118.0f, mid);
            g.setColour (dim);
            g.fillPath (arrow);
        }
    }
    if (dragging && dragTo >= 0)
    {
        int x = stripArea.getX() + tileStep * dragTo - 3;
        // Moving right, the block lands after the target tile, so the marker goes to its far side:
        // -3 + 109 puts it 106 px in, just past the 104 px tile. Moving left, it stays 3 px before
        // the tile.
        if (dragTo > dragFrom)
            x += 109;
        g.setColour (bright);
        g.fillRect (x, stripArea.getY() - 2, 2, stripArea.getHeight() + 4);
    }
    if (selected() == nullptr)
    {
        g.setColour (dim);
        g.drawText (noSelectionText, editorArea.withHeight (juce::jmin (24, editorArea.getHeight())),
                    juce::Justification::centredLeft, true);
    }
    if (! meterArea.isEmpty())
    {
        g.setColour (juce::Colour (MasterPalette::meterTrack));
        g.fillRect (meterArea);
        // A reduction of 12 fills the meter and 3 fills a quarter. The bar keeps its top edge and
        // grows downwards.
        const float share = juce::jlimit (0.0f, 1.0f, shownReduction / 12.0f);
        g.setColour (juce::Colour (MasterPalette::meterFill));
        g.fillRect (meterArea.toFloat().withHeight (share * (float) meterArea.getHeight()));
        g.setColour (juce::Colour (MasterPalette::border));
        g.drawRect (meterArea.toFloat(), 1.0f);
    }
}
