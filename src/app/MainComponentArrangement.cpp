// The arrangement of the whole window: menu row, zones, browser beside or
// instead of the work area, the window-part rows, the status line and the
// rows above the work area's sections.
#include "app/MainComponent.h"
#include "ui/PanBar.h"
#include "ui/WorkBar.h"
#include "clips/WaveStrip.h"
#include "browser/BrowserBar.h"
#include "browser/PageBrowser.h"
#include "browser/PageCropper.h"
#include "midi/MidiMapOverlay.h"
#include "transport/TempoPanel.h"
#include "transport/TransportWidgets.h"
#include "ui/LayoutParts.h"
#include "ui/MainWidgets.h"
#include "ui/SharedWidgets.h"
#include "ui/Theme.h"

#include <climits>
#include <cmath>

namespace
{
    int textWidth (const juce::Font& font, const juce::String& text)
    {
        // Rounded up, so a width of 41.2 becomes 42 and the last glyph isn't cut off.
        return (int) std::ceil (measureText (font, text).getWidth());
    }

    // A strip off the top that never takes more than what remains.
    juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int h)
    {
        // The caller's rectangle shrinks by the strip taken. A negative height takes nothing, and
        // asking for 32 from 20 remaining gives 20.
        return area.removeFromTop (juce::jlimit (0, juce::jmax (0, area.getHeight()), h));
    }

    // Works like takeTop on the left edge. Calls that drop the result use it to leave a gap, and
    // once the area is used up later calls return zero-width strips.
    juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int w)
    {
        return area.removeFromLeft (juce::jlimit (0, juce::jmax (0, area.getWidth()), w));
    }

    juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int w)
    {
        return area.removeFromRight (juce::jlimit (0, juce::jmax (0, area.getWidth()), w));
    }

    // Ties visibility to geometry: an empty rectangle hides the component, any other shows it.
    // Layout code can therefore hand out whatever space is left, and a control that got none
    // disappears. A caller with a further reason to hide must apply it after this call, since
    // place would show the component again.
    void place (juce::Component& c, juce::Rectangle<int> r)
    {
        c.setBounds (r.isEmpty() ? juce::Rectangle<int>() : r);
        c.setVisible (! r.isEmpty());
    }

    // A fixed-width item that shrinks with its slot and stays centred in it.
    juce::Rectangle<int> centredIn (juce::Rectangle<int> slot, int width)
    {
        return slot.withSizeKeepingCentre (juce::jmin (width, slot.getWidth()), slot.getHeight());
    }

    // One button in a device row: the section it stands for and its fixed width in pixels. The
    // order of the arrays that hold these is the order on screen.
    struct DeviceSlot
    {
        int section, width;
    };
}

// Follows the text shown at the moment, so the result changes with the selection and a new layout
// is needed to apply it. The const_cast is there because the look-and-feel's font getter takes a
// non-const box; nothing is changed through it here.
int MainComponent::comboTextWidth (const juce::ComboBox& box)
{
    auto& look = box.getLookAndFeel();
    return textWidth (look.getComboBoxFont (const_cast<juce::ComboBox&> (box)), box.getText()) + 52;
}

// Measures every item instead of the chosen one, so the width stays put while the user switches
// between items. A box without items gives 52.
int MainComponent::widestItemWidth (const juce::ComboBox& box)
{
    auto& look = box.getLookAndFeel();
    const auto font = look.getComboBoxFont (const_cast<juce::ComboBox&> (box));
    int widest = 0;
    for (int i = 0; i < box.getNumItems(); ++i)
        widest = juce::jmax (widest, textWidth (font, box.getItemText (i)));
    return widest + 52;
}

// The label is always measured at a 14-point font, whatever font the look-and-feel draws it with.
int MainComponent::tickBoxWidth (const juce::Button& box)
{
    return textWidth (juce::Font (14.0f), box.getButtonText()) + 32;
}

// Tells whether a point, in this component's coordinates, lies on an empty part of the top strips:
// the menu row right of the menu bar, or the browser's address row as the last layout stored it in
// browserChromeRect.
bool MainComponent::isCaptionArea (juce::Point<int> point) const
{
    // The row is 32 px high, or less in a lower window. The width is held at 0 or above because
    // the menu bar may reach the right edge.
    const juce::Rectangle<int> menuRow (menuBar.getRight(), 0, juce::jmax (0, getWidth() - menuBar.getRight()),
                                        juce::jmin (getHeight(), 32));
    if (! menuRow.contains (point) && ! browserChromeRect.contains (point))
        return false;
    // Not over a control of the row.
    for (auto* child : getChildren())
        if (child->isVisible() && child->getBounds().contains (point)
            && (dynamic_cast<juce::Button*> (child) != nullptr || dynamic_cast<juce::TextEditor*> (child) != nullptr
                || dynamic_cast<juce::ComboBox*> (child) != nullptr || dynamic_cast<juce::Label*> (child) != nullptr))
            return false;
    // Only direct children of the four control kinds block the point. Other visible children, such
    // as the menu backdrop, still count as part of the strip.
    return true;
}

//==============================================================================
void MainComponent::refreshModeTicks()
{
    // Devices, Inputs and outputs, Browser, Modular, Clips, Export: on while the part shows.
    const bool on[] { ! devicesHidden, ! ioHidden, ! browserHidden, modularMode, ! clipsHidden, ! exportHidden };
    // The flags and the ticks are matched by index, so the order in which modeTicks is filled must
    // agree with the list above. The loop stops at the shorter of the two. No notification is
    // sent, because this runs in every layout and must not act like a click.
    for (int i = 0; i < modeTicks.size() && i < (int) std::size (on); ++i)
        modeTicks[i]->setToggleState (on[i], juce::dontSendNotification);
}

// Works out how tall the canvas must be for one side column. Each listed zone adds 8 px even when
// empty, a folded module 18, an open one its section height plus 23, and 6 close the sum. A column
// level with the canvas top, with three zones, one 200 px module and one folded module, needs 24 +
// 223 + 18 + 6 = 271.
int MainComponent::sideColumnHeight (std::initializer_list<int> zones, juce::Rectangle<int> column) const
{
    if (column.isEmpty())
        return 0;
    // The column's top is taken relative to contentTop, which moves with the scroll position, so
    // the need is measured from the canvas top and not from the window's. The sum is 64-bit so
    // that large heights can't wrap.
    juce::int64 need = column.getY() - contentTop;
    for (int zone : zones)
    {
        need += 8;
        for (int s = 0; s < numSections; ++s)
        {
            // Modules in other zones, closed sections and sections without a component take no
            // space.
            if (moduleHandles[s]->zone != zone || ! isSectionOpen (s) || sectionComponent (s) == nullptr)
                continue;
            need += moduleHandles[s]->folded ? 18 : sectionHeight (s) + 23;
        }
    }
    // The cap at a quarter of the int range leaves headroom for callers that go on adding to the
    // result in plain int.
    return (int) juce::jlimit<juce::int64> (0, INT_MAX / 4, need + 6);
}

// Moves the modular canvas by a relative distance and lays everything out again, since resized()
// derives the canvas position from modularScroll. With content 1000 and a view of 600 the limit is
// 400, so a step of 48 from 380 ends at 400.
void MainComponent::scrollModularBy (int pixels)
{
    // Content shorter than the view gives a limit of 0, so there is nothing to scroll.
    const juce::int64 limit = juce::jmax (0, juce::jmax (visibleHeight, modularContentHeight) - visibleHeight);
    const int next = (int) juce::jlimit<juce::int64> (0, limit, (juce::int64) modularScroll + pixels);
    // At either end of the range the value doesn't change, which saves a full layout per wheel
    // step.
    if (next == modularScroll)
        return;
    modularScroll = next;
    resized();
}

// Puts the wave strip either into its dock, when modular mode has its section outside zone 4, or
// into the work area. In the dock it fills the whole dock and the given area is ignored.
void MainComponent::placeWaveStrip (juce::Rectangle<int> area)
{
    if (waveStrip == nullptr)
        return;
    const bool inDock = modularMode && moduleHandles[sectionWave]->zone != 4;
    auto* parent = inDock ? static_cast<juce::Component*> (&docks[0]) : &workContent;
    // Adding the strip to another parent takes it out of the old one. addChildComponent leaves
    // visibility alone, so the setVisible call below has the last word.
    if (waveStrip->getParentComponent() != parent)
        parent->addChildComponent (*waveStrip);
    waveStrip->setBounds (inDock ? docks[0].getLocalBounds() : area);
    waveStrip->setVisible (! waveHidden && ! waveStrip->getBounds().isEmpty());
}

//==============================================================================
void MainComponent::placeWindowPartRow (int section, juce::Rectangle<int>& area, int rowHeight,
                                        const std::vector<juce::Component*>& controls,
                                        const std::function<void (juce::Rectangle<int>)>& layoutControls)
{
    // Zone 4 is the middle. In any other zone the row's controls live in a dock: dock 1 for inputs
    // and outputs, dock 2 for the other section that uses this method.
    const bool inDock = modularMode && moduleHandles[section]->zone != 4;
    auto& dock = docks[section == sectionIo ? 1 : 2];
    auto* parent = inDock ? static_cast<juce::Component*> (&dock) : this;
    for (auto* c : controls)
        if (c->getParentComponent() != parent)
            parent->addChildComponent (c);
    if (inDock)
    {
        // The controls are laid out in the dock's own coordinates. The early return leaves the
        // caller's area untouched, so a docked row costs the middle column no height and the next
        // row moves up.
        layoutControls (dock.getLocalBounds().reduced (8, 4));
        return;
    }
    auto& handle = *moduleHandles[section];
    const bool open = isSectionOpen (section);
    if (modularMode && open)
    {
        // The title handle may still hang in a zone from an earlier arrangement, so it is brought
        // back to the window before it gets window coordinates.
        if (handle.getParentComponent() != this)
            addChildComponent (handle);
        // The handle takes 18 px and a 4 px gap. With the 32 px device row and its 6 px gap below,
        // an open row uses 60 px in modular mode and 38 otherwise.
        handle.setBounds (takeTop (area, 18));
        handle.setVisible (! handle.getBounds().isEmpty());
        handle.repaint();
        takeTop (area, 4);
    }
    else if (handle.getParentComponent() == this)
    {
        // Hidden only while the window owns it. Under another parent the handle is left alone
        // here.
        handle.setVisible (false);
    }
    if (! open || (modularMode && handle.folded))
    {
        // An empty rectangle is the signal for the callback to hide all its controls, so every
        // callback passed in must handle it. A folded row has by now given up its 22 px for the
        // handle, a closed one nothing.
        layoutControls ({});
        return;
    }
    layoutControls (takeTop (area, rowHeight));
    takeTop (area, 6);
}

// Lays out the length and crop fields on the left, the six transport buttons near the centre and
// the clip controls after them. The area is in the coordinates of the controls' parent.
void MainComponent::layoutPlaybackRow (juce::Rectangle<int> area)
{
    // Controls move back to the work area only when the transport section isn't docked. When it is
    // docked, their parent is left as it stands.
    juce::Component* controls[] { &maxSecondsField, &cropStartField, &cropEndField, recordButton.get(), rewindButton.get(),
                                  playButton.get(), pauseButton.get(), stopButton.get(), loopButton.get() };
    for (auto* c : controls)
        if (c != nullptr && c->getParentComponent() != &workContent
            && ! (modularMode && moduleHandles[sectionTransport]->zone != 4))
            workContent.addChildComponent (c);
    maxSecondsLabel.setVisible (false);
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (w <= 0 || h < 1)
    {
        for (auto* c : controls)
            if (c != nullptr)
                place (*c, {});
        return;
    }
    // The crop fields are sized for the text "600.00" in their own font, plus 10 px.
    const int t = textWidth (cropStartField.getFont(), "600.00");
    const int r = t + 10;
    const bool narrow = w - 16 < 2 * t + 10 + 454;
    int fieldWidth = r;
    // The two narrow cases meet without a jump: at 564 px, (564 - 460) / 2 gives the same 52 as
    // the fixed width below it. At 570 px the formula gives 55, unless the text width r is
    // smaller.
    if (narrow)
        fieldWidth = w < 564 ? 52 : juce::jmin (r, (juce::jmax (w, 16) - 460) / 2);
    fieldWidth = juce::jmax (0, fieldWidth);
    const int middle = y + h / 2;
    const int fieldTop = middle - 16;
    // The three fields are 32 px high, centred on the row and 6 px apart. With crop fields of 60
    // they span 8 to 40, 46 to 106 and 112 to 172 from the left edge, which makes blockEnd 172.
    place (maxSecondsField, { x + 8, fieldTop, 32, 32 });
    place (cropStartField, { x + 8 + 38, fieldTop, fieldWidth, 32 });
    place (cropEndField, { x + 8 + 44 + fieldWidth, fieldTop, fieldWidth, 32 });
    const int blockEnd = x + 8 + 44 + 2 * fieldWidth;

    // The six buttons span 152 px (130 for the last offset plus 22) and are centred in the row,
    // but never start closer than 8 px to the fields.
    int first = juce::jmax (blockEnd + 8, x + (w - 152) / 2);
    // Where the fields allow it, 392 px are kept from the first button to the right edge for the
    // clip controls. At 600 px with 60 px fields the centred position 224 is pulled back to 208.
    // From 632 px on, centring alone leaves that much.
    if (blockEnd + 8 < x + w - 392)
        first = juce::jmin (first, x + w - 392);
    const int buttonTop = middle - 11;
    // The six transport buttons: Rewind, Play, Pause at 26 px steps, then
    // Stop, Record, Loop at 78, 104 and 130 px from the first.
    const std::pair<juce::Component*, int> buttons[] { { rewindButton.get(), 0 }, { playButton.get(), 26 },
                                                        { pauseButton.get(), 52 }, { stopButton.get(), 78 },
                                                        { recordButton.get(), 104 }, { loopButton.get(), 130 } };
    for (const auto& [button, offset] : buttons)
        if (button != nullptr)
            place (*button, { first + offset, buttonTop, 22, 22 });

    // The pan bar, the width bar (a Mono clip only) and the output dial
    // follow the Loop button.
    juce::Component* editControls[] { panBar.get(), widthBar.get(), outputDial.get() };
    for (auto* c : editControls)
        if (c != nullptr && c->getParentComponent() != &workContent
            && ! (modularMode && moduleHandles[sectionTransport]->zone != 4))
            workContent.addChildComponent (c);
    // The 152 px of buttons plus a 10 px gap. From here left moves along as each control claims
    // its place.
    int left = first + 162;
    const int right = x + w - 8;
    const auto fits = [&] (int width) { return left + width <= right; };
    if (panBar != nullptr)
    {
        place (*panBar, fits (14) ? juce::Rectangle<int> { left, middle - 16, 14, 32 } : juce::Rectangle<int>());
        // place shows the bar whenever it fits, so the clip condition has to come after it. The 20
        // px step below is taken in either case, so the controls to the right don't jump when the
        // selection changes.
        panBar->setVisible (panBar->isVisible() && selectedEditableClip() != nullptr);
        left += 20;
    }
    if (widthBar != nullptr)
    {
        // Unlike the pan bar, a width bar that isn't shown gives up its 20 px, and the dial moves
        // left.
        const bool shown = widthBarShown && fits (14);
        place (*widthBar, shown ? juce::Rectangle<int> { left, middle - 16, 14, 32 } : juce::Rectangle<int>());
        left += shown ? 20 : 0;
    }
    if (outputDial != nullptr)
        place (*outputDial, fits (60) ? juce::Rectangle<int> { left, middle - 11, juce::jmin (120, right - left), 22 }
                                      : juce::Rectangle<int>());
}

// Places the tempo controls over the tempo panel. They are made siblings of the panel, not
// children, so the panel's bounds can be used directly as their coordinates; the panel must have
// its bounds and visibility before this runs.
void MainComponent::layoutTempoRow()
{
    juce::Component* items[] { tempoBox.get(), &tapButton, metronomeKnob.get(), &meterBeatsField, &meterSlashLabel,
                               &meterUnitField, &countInToggle, &metronomeWhenRecordingToggle };
    auto* panel = tempoPanel.get();
    const bool shown = panel != nullptr && panel->isVisible() && ! panel->getBounds().isEmpty();
    auto* parent = panel != nullptr ? panel->getParentComponent() : nullptr;
    for (auto* c : items)
    {
        if (c == nullptr)
            continue;
        if (parent != nullptr && c->getParentComponent() != parent)
            parent->addChildComponent (c);
        // Without a visible panel every item is hidden, so none is left floating where the panel
        // used to be.
        if (! shown)
            place (*c, {});
    }
    if (! shown)
        return;
    auto row = panel->getBounds().reduced (8);
    const int rowHeight = row.getHeight();
    // Each call cuts the next piece off the left of the row, and a call with an unused result is a
    // gap. When the row runs out the pieces become empty and place hides the remaining items,
    // starting from the right.
    const auto slot = [&row] (int width) { return takeLeft (row, width); };
    if (tempoBox != nullptr)
        place (*tempoBox, slot (52));
    slot (8);
    place (tapButton, slot (48));
    slot (10);
    // The dial's slot is as wide as the row is high, which makes it square. Without a dial no slot
    // is taken and the later items move left.
    if (metronomeKnob != nullptr)
        place (*metronomeKnob, centredIn (slot (rowHeight), rowHeight));
    slot (16);
    place (meterBeatsField, slot (40));
    place (meterSlashLabel, slot (14));
    place (meterUnitField, slot (40));
    slot (20);
    place (countInToggle, slot (tickBoxWidth (countInToggle)));
    slot (16);
    place (metronomeWhenRecordingToggle, slot (tickBoxWidth (metronomeWhenRecordingToggle)));
}

// Lays out the device buttons from the given top, with e as the right edge they wrap at, and
// returns the y where the content below may start. That value depends on the number of rows: top +
// 36 for one row, top + 70 for two.
int MainComponent::layoutDeviceButtons (int top, int e)
{
    // The synth's button is kept hidden and is in neither list.
    if (auto* b = deviceButton (sectionSynth))
        place (*b, {});
    constexpr DeviceSlot firstRow[] { { sectionMixer, 62 }, { sectionTempo, 70 }, { sectionTuner, 62 },
                                      { sectionSpectrum, 86 }, { sectionSeq, 42 }, { sectionRoll, 66 },
                                      { sectionDrums, 62 }, { sectionSampler, 78 }, { sectionBeat, 64 } };
    constexpr DeviceSlot secondRow[] { { sectionMaster, 70 }, { sectionEq, 42 }, { sectionDynamics, 96 },
                                       { sectionFx, 42 }, { sectionEdit, 48 }, { sectionDrive, 58 },
                                       { sectionGlitch, 66 }, { sectionVocoder, 84 }, { sectionArp, 50 },
                                       { sectionFilter, 56 } };
    for (auto& slot : firstRow)
        if (auto* b = deviceButton (slot.section); b != nullptr && b->getParentComponent() != &workContent)
            workContent.addChildComponent (b);
    for (auto& slot : secondRow)
        if (auto* b = deviceButton (slot.section); b != nullptr && b->getParentComponent() != &workContent)
            workContent.addChildComponent (b);
    if (devicesHidden)
    {
        for (auto& slot : firstRow)
            place (*deviceButton (slot.section), {});
        for (auto& slot : secondRow)
            place (*deviceButton (slot.section), {});
        // With the buttons hidden only a 4 px gap remains.
        return top + 4;
    }

    // Every button shows, in order: a row with no room for the next button
    // goes on in a row below; the second group starts a row of its own
    // unless all of them fit in one.
    const bool oneRow = e >= 1372;
    // The 19 buttons are 1204 px wide in total. With a gap of 8 after each and 8 px at both edges
    // they need 1204 + 152 + 16 = 1372, the threshold above. Changing a button's width or adding
    // one means working that number out again.
    int x = 8, y = top + 7;
    const auto put = [&] (const DeviceSlot& slot)
    {
        // The test for x beyond 8 lets the first button of a row stay even if it is wider than the
        // row; otherwise it would leave an empty row behind. Rows are 34 px apart, 26 for the
        // button and 8 between.
        if (x > 8 && x + slot.width > e - 8)
        {
            x = 8;
            y += 34;
        }
        place (*deviceButton (slot.section), { x, y, slot.width, 26 });
        x += slot.width + 8;
    };
    for (auto& slot : firstRow)
        put (slot);
    if (! oneRow)
    {
        x = 8;
        y += 34;
    }
    for (auto& slot : secondRow)
        put (slot);
    return y + 26 + 3;
}

//==============================================================================
void MainComponent::placeChromeRow (juce::Rectangle<int> area)
{
    // Places the row with the address field in window coordinates. An empty area hides all six
    // controls.
    if (browserBar == nullptr)
        return;
    auto& bar = *browserBar;
    juce::Component* chrome[] { &bar.star, &bar.saved, &bar.refresh, &bar.back, &bar.forward, &bar.address };
    if (area.isEmpty())
    {
        for (auto* c : chrome)
            place (*c, {});
        return;
    }
    takeTop (area, 4);
    auto row = takeTop (area, 32);
    // Two 32 px buttons and a 4 px gap make 68, and three buttons with two gaps make the 104 on
    // the right. In a row 400 px wide the address field gets 400 - 68 - 104 - 16 = 212. The field
    // is served last, so it is the first to vanish in a narrow row.
    auto left = takeLeft (row, juce::jmin (row.getWidth(), 68));
    place (bar.star, takeLeft (left, 32));
    takeLeft (left, 4);
    place (bar.saved, takeLeft (left, 32));
    auto right = takeRight (row, juce::jmax (0, juce::jmin (row.getWidth() - 8, 104)));
    for (auto* b : { &bar.refresh, &bar.back, &bar.forward })
    {
        place (*b, takeLeft (right, 32));
        takeLeft (right, 4);
    }
    takeLeft (row, 8);
    takeRight (row, 8);
    place (bar.address, row);
    // Shows the beginning of a long address after a change of width, but leaves the caret alone
    // while the user is typing in the field.
    if (! bar.address.hasKeyboardFocus (true))
        bar.address.moveCaretToTop (false);
}

// Stacks the page area from the top: the 5 px crop strip, the find row if open, then the page.
// Only the find controls get their visibility here; the page and the start panel get theirs at the
// end of resized().
void MainComponent::placeBrowser (juce::Rectangle<int> page)
{
    if (browserBar == nullptr)
        return;
    auto& bar = *browserBar;
    page.setSize (juce::jmax (0, page.getWidth()), juce::jmax (0, page.getHeight()));
    // The start panel covers the whole page area, so it gets its bounds before any strip is cut
    // off.
    bar.homePanel.setBounds (page);
    auto rest = page;
    // While the start panel shows, the crop strip is empty and takes no height from the rest.
    if (pageCropper != nullptr)
        pageCropper->setBounds (paneState.startPanelShown ? juce::Rectangle<int>() : takeTop (rest, 5));
    else
        takeTop (rest, 5);
    juce::Component* findParts[] { &bar.find, &bar.previous, &bar.next, &bar.close };
    if (findBarOpen)
    {
        // Cut from the right, the three buttons and their gaps use 230 px, and the search field
        // keeps what is left: 370 of a 600 px row.
        auto row = takeTop (rest, 32);
        bar.close.setBounds (takeRight (row, 64));
        takeRight (row, 4);
        bar.next.setBounds (takeRight (row, 64));
        takeRight (row, 4);
        bar.previous.setBounds (takeRight (row, 88));
        takeRight (row, 6);
        bar.find.setBounds (row);
    }
    for (auto* c : findParts)
        c->setVisible (findBarOpen);
    if (pageBrowser != nullptr)
        pageBrowser->setBounds (rest);
}

//==============================================================================
void MainComponent::resized()
{
    ++layoutPasses;
    // The flag is put back on every way out of this method, the early return below included.
    const juce::ScopedValueSetter<bool> running (inResized, true);
    const int W = juce::jmax (0, getWidth()), H = juce::jmax (0, getHeight());
    if (sectionGrips.size() < numSections || moduleHandles.size() < numSections)
        return; // before the layout objects exist
    // 1, 2
    if (midiMapOverlay != nullptr)
        midiMapOverlay->setBounds (getLocalBounds());
    if (browserBar != nullptr)
    {
        // These two parts of the browser bar have no place in this layout and stay hidden.
        place (browserBar->wordmark, {});
        place (browserBar->home, {});
    }
    paneState.startPanelShown = homePanelShowing;
    paneState.browserShown = pageBrowser != nullptr && (pageShown || pageBrowser->isVisible());

    // 3, 4: the menu row and the canvas below it.
    menuRowRect = { 0, 0, W, 33 };
    visibleHeight = juce::jmax (0, H - 33);
    juce::Rectangle<int> canvas;
    if (modularMode)
    {
        // The canvas is at least as high as the view, so short content still fills the window.
        const int m = juce::jmax (visibleHeight, modularContentHeight);
        int canvasWidth = W;
        // An excess of 1 or 2 px is ignored, so rounding alone doesn't bring up a scroll bar that
        // would narrow the canvas by 17 px.
        if (modularContentHeight > visibleHeight + 2)
        {
            // The content may have shrunk since the last layout, so an old scroll position is
            // pulled back into range before use.
            modularScroll = juce::jlimit (0, m - visibleHeight, modularScroll);
            zoneScrollBar.setBounds (W - juce::jmin (W, 17), 33, juce::jmin (W, 17), juce::jmax (visibleHeight, 3) - 3);
            zoneScrollBar.setRangeLimits (0.0, (double) m, juce::dontSendNotification);
            zoneScrollBar.setCurrentRange ((double) modularScroll, (double) visibleHeight, juce::dontSendNotification);
            zoneScrollBar.setSingleStepSize (48.0);
            zoneScrollBar.setVisible (true);
            canvasWidth = W - juce::jmin (W, 17);
        }
        else
        {
            modularScroll = 0;
            zoneScrollBar.setVisible (false);
        }
        // Scrolling is done by moving the canvas up: at a scroll of 120 it starts at y = -87. The
        // zones laid out from it move along.
        canvas = { 0, 33 - modularScroll, canvasWidth, m };
    }
    else
    {
        modularScroll = 0;
        zoneScrollBar.setVisible (false);
        canvas = { 0, 33, W, visibleHeight };
    }
    contentTop = canvas.getY();
    // 5, 6
    menuBackdrop.setBounds (menuRowRect);
    // Once the canvas is scrolled its content can run up behind the menu row, and the backdrop
    // covers it there.
    menuBackdrop.setVisible (modularMode && modularScroll > 0);
    int menuWidth = 0;
    {
        const auto names = getMenuBarNames();
        for (int i = 0; i < names.size(); ++i)
            menuWidth += getLookAndFeel().getMenuBarItemWidth (menuBar, i, names[i]);
    }
    menuWidth = juce::jmin (menuWidth, W);
    menuBar.setBounds (0, 0, menuWidth, juce::jmin (H, 32));
    refreshModeTicks();
    const int freeLeft = menuWidth + 12;

    // 7: the view ticks from the right.
    int ticksLeft = W;
    {
        // Slots run from right to left, so the first tick in modeTicks is the rightmost. In a 1200
        // px window the first slot is 1168 to 1192 and the next one starts at 1138.
        int right = W - 8;
        for (auto* tick : modeTicks)
        {
            if (ticksHidden)
            {
                place (*tick, {});
                continue;
            }
            // Slots never reach left of the menu's end. In a narrow window they shrink to zero
            // width, which hides the ticks instead of laying them over the menu.
            const int slotLeft = juce::jmax (freeLeft, right - 24);
            const int slotWidth = juce::jmax (0, right - slotLeft);
            const juce::Rectangle<int> slot (slotLeft, 5, slotWidth, juce::jmin (22, juce::jmax (0, H - 5)));
            place (*tick, centredIn (slot, 24));
            ticksLeft = slotLeft;
            right = slotLeft - 6;
        }
    }
    // The "Arrange" module button sits on the menu row, 8 px left of the
    // view ticks, while the row leaves room for the message space.
    if (arrangeButton.getParentComponent() == this && ticksLeft - freeLeft >= 72 + 8 + 48)
    {
        place (arrangeButton, { ticksLeft - 8 - 72, 5, 72, juce::jmin (22, juce::jmax (0, H - 5)) });
        // The button and its gap now count as taken, so the message space below ends left of it.
        // With hidden ticks ticksLeft is still the window width.
        ticksLeft -= 80;
    }
    else if (arrangeButton.getParentComponent() == this)
    {
        place (arrangeButton, {});
    }
    // 8: the message space.
    {
        const int space = juce::jmax (0, ticksLeft - freeLeft);
        const int P = space - juce::jmin (space, 12);
        // A message needs at least 40 px. It has priority: while it shows, the work bar, its stop
        // button and the work text get empty rectangles.
        const bool messageShown = menuMessage.getText().isNotEmpty() && P > 39 && juce::jmin (H, 32) >= 15;
        place (menuMessage, messageShown ? juce::Rectangle<int> (freeLeft, 5, P, 22) : juce::Rectangle<int>());
        // The work bar, its "Stop" button and the work text share this space.
        juce::Rectangle<int> barRect, stopRect, textRect;
        if (! messageShown && workBarState.shown && P > 47)
        {
            // The bar takes half the space, at least 40 px. With P at 300 it is 146 wide and
            // starts 146 px from freeLeft; the stop button then sits at 90 to 138 and the text at
            // 0 to 84, leaving a 6 px gap.
            const int barWidth = juce::jmin (P - 8, juce::jmax (40, (P - 8) / 2));
            barRect = { freeLeft + P - 8 - barWidth, 12, barWidth, 8 };
            int rest = barRect.getX() - freeLeft;
            if (workBarState.stopShown && rest - 8 > 51)
            {
                stopRect = { barRect.getX() - 8 - 48, 5, 48, 22 };
                rest -= 54;
            }
            rest -= 8;
            if (rest >= 40)
                textRect = { freeLeft, 5, rest, 22 };
        }
        if (browserBar != nullptr)
            place (browserBar->stopGrab, stopRect);
        if (workBar != nullptr)
            place (*workBar, barRect);
        place (workLabel, textRect);
    }

    // 9: zones.
    auto middle = layoutZones (canvas);
    // The flag is up only while the modules are being placed.
    layoutRunning = true;
    layoutModules();
    layoutRunning = false;

    // 10: middle trims.
    const bool leftColumn = modularMode && ! zoneRects[3].isEmpty();
    const bool rightColumn = modularMode && ! zoneRects[5].isEmpty();
    // The gap is 5 px next to a filled side column and 10 px at a bare edge. Outside modular mode
    // another 17 px stay free on the right.
    takeLeft (middle, leftColumn ? 5 : 10);
    takeRight (middle, (rightColumn ? 5 : 10) + (modularMode ? 0 : 17));
    const int X = middle.getX(), Y = middle.getY(), L = juce::jmax (0, middle.getWidth());
    int V = middle.getHeight() - juce::jmin (middle.getHeight(), 3);

    // 11: the update row.
    if (updateFound && V >= 32)
    {
        // The update row is cut from the bottom of the middle, 28 px plus a 4 px gap. V drops by
        // the same 32, so everything placed later ends above it.
        juce::Rectangle<int> row (X, Y + V - 4 - 28, L, 28);
        place (updateButton, takeRight (row, juce::jmin (L, 96)));
        takeRight (row, 8);
        place (updateLabel, row);
        V -= 32;
    }
    else
    {
        place (updateButton, {});
        place (updateLabel, {});
    }

    // 12 - 14: browser beside the work area, or a centred work area.
    const bool browserInMiddle = ! modularMode || moduleHandles[browserSection]->zone == 4;
    const bool beside = ! browserHidden && browserInMiddle;
    juce::Rectangle<int> newBrowserArea, column;
    if (beside)
    {
        // The wanted width of the work area: the stored split width, or 45 % of the space but at
        // least 692. For L = 1700 that is 762, for L = 1200 it is 692.
        const int A = paneState.splitWidth > 0 ? paneState.splitWidth : juce::jmax (692, (L - 5) * 45 / 100);
        int T;
        if (L < 625)
        {
            // Below 625 px (340 + 285) both minimum widths can't be met, so the work area goes
            // first and the browser gets the remainder, which may be nothing.
            T = juce::jmin (L, A);
        }
        else
        {
            const int U = L - 285;
            // The stored width is corrected only during a drag. Otherwise just the local T is
            // limited, so a window made narrow and then wide again returns to the width the user
            // chose.
            if (paneState.splitWidth > 0 && paneState.splitDragging)
                paneState.splitWidth = juce::jlimit (340, U, paneState.splitWidth);
            // The limit order is valid here because L is at least 625, which makes U at least 340.
            T = juce::jlimit (340, U, A);
            // Keeps the browser from ending up narrower than 342 px while the work area can give
            // way. For L = 900, T is first cut to 615, which leaves 280 for the browser; T then
            // becomes 553 and the browser 342.
            if (L - 5 - T <= 341)
                T = juce::jmax (340, juce::jmin (T, L - 347));
        }
        T = juce::jlimit (0, L, T);
        paneState.currentSplitWidth = T;
        paneState.currentFocusWidth = 0;
        paneState.focusRect = {};
        column = { X + L - T, Y, T, V };
        const int browserWidth = juce::jmax (0, L - T - 5);
        if (modularMode)
        {
            // The browser area does not scroll with the canvas.
            const int top = Y + modularScroll;
            // Y already contains the scroll offset, so adding modularScroll takes it out again.
            // The bottom is also held to 3 px above the window's edge, because the canvas can be
            // higher than the window.
            const int bottom = juce::jmin (Y + modularScroll + V, H - 3);
            auto area = juce::Rectangle<int> (X, top, browserWidth, juce::jmax (0, bottom - top));
            takeTop (area, 4);
            auto& handle = *moduleHandles[browserSection];
            if (handle.getParentComponent() != this)
                addChildComponent (handle);
            place (handle, takeTop (area, 18));
            handle.repaint();
            newBrowserArea = area;
        }
        else
        {
            newBrowserArea = { X, Y, browserWidth, V };
        }
        for (int i = 0; i < 2 && i < sideGrips.size(); ++i)
            place (*sideGrips[i], {});
    }
    else
    {
        // Without a browser beside it the work area uses its own stored width, else the split
        // width but at least 700, else 700.
        int C = paneState.focusWidth > 0 ? paneState.focusWidth
                                         : (paneState.splitWidth > 0 ? juce::jmax (700, paneState.splitWidth) : 700);
        // The minimum may exceed the space, so the limit to L has to follow: a stored 200 becomes
        // 340 in a wide window, and in one with L = 300 it ends at 300.
        if (C < juce::jmin (L, 340))
            C = 340;
        C = juce::jlimit (0, L, C);
        paneState.currentFocusWidth = C;
        column = { X + (L - C) / 2, Y, C, V };
        paneState.focusRect = column;
        const bool gripsShown = V - 4 > 40;
        if (sideGrips.size() >= 2)
        {
            const auto work = column.withTrimmedTop (juce::jmin (4, V));
            // The grips lie just outside the column's edges and are pushed inward where the window
            // ends, so they can be grabbed even when the column fills it.
            place (*sideGrips[0], gripsShown ? juce::Rectangle<int> (juce::jmax (0, work.getX() - 5), work.getY(), 5, work.getHeight())
                                             : juce::Rectangle<int>());
            place (*sideGrips[1], gripsShown ? juce::Rectangle<int> (juce::jmin (work.getRight(), W - 5), work.getY(), 5, work.getHeight())
                                             : juce::Rectangle<int>());
            sideGrips[0]->toFront (false);
            sideGrips[1]->toFront (false);
        }
        // Here the browser sits in a side zone. Its area is the slot's rectangle converted to
        // window coordinates, and it counts only while the module is unfolded and its slot is
        // showing.
        if (! browserHidden && ! browserInMiddle && ! moduleHandles[browserSection]->folded
            && browserSlot.isShowing() && browserSlot.getParentComponent() != nullptr)
        {
            auto slot = getLocalArea (&browserSlot, browserSlot.getLocalBounds());
            // The browser is placed on the window and not inside the viewport, so the viewport
            // doesn't clip it. The intersection does that, and a slot scrolled out of view leaves
            // an empty area.
            for (auto* viewport : zoneViewports)
                if (viewport->getViewedComponent() != nullptr && viewport->getViewedComponent()->isParentOf (&browserSlot))
                    slot = slot.getIntersection (getLocalArea (viewport, viewport->getLocalBounds()));
            newBrowserArea = slot;
        }
    }
    // The browser's title bar stands on the window only while the browser
    // sits beside the work area in modular mode; a zone's viewport holds it otherwise.
    if (auto& browserTitle = *moduleHandles[browserSection]; ! (beside && modularMode) && browserTitle.getParentComponent() == this)
        place (browserTitle, {});
    if (paneSplitter != nullptr)
    {
        if (beside)
        {
            // The splitter starts below the 40 px of the address row, so it doesn't cover the
            // controls there.
            const int top = Y + 40 + (! modularMode && ! paneState.startPanelShown ? 1 : 0);
            place (*paneSplitter, { X + L - column.getWidth() - 5, top, 5, juce::jmax (0, Y + V - top) });
            paneSplitter->toFront (false);
        }
        else
        {
            place (*paneSplitter, {});
        }
    }
    // A rectangle with only one side at zero is turned into a plain empty one, so the width
    // comparisons below see 0.
    if (newBrowserArea.getWidth() <= 0 || newBrowserArea.getHeight() <= 0)
        newBrowserArea = {};

    // 16: the page-volume dial and its readout are placed by their owner;
    // the readout follows the dial after every layout (below).

    // 17, 18: the window-part rows, the status line and the work area.
    auto work = column.withTrimmedTop (juce::jmin (4, column.getHeight()));
    workColumn = work;
    // Remembered to find out afterwards whether the two rows took any height.
    const int workTopBefore = work.getY();
    placeWindowPartRow (sectionIo, work, 32, { &inputDeviceBox, &outputDeviceBox }, [this] (juce::Rectangle<int> row)
    {
        if (row.isEmpty())
        {
            place (inputDeviceBox, {});
            place (outputDeviceBox, {});
            return;
        }
        const int widest = juce::jmax (comboTextWidth (inputDeviceBox), comboTextWidth (outputDeviceBox));
        // Both boxes get the same width, set by the longer text: at least 90 px, at most half the
        // row less the gap. In a row of 500 px that is 247.
        const int w = juce::jlimit (90, juce::jmax (90, (row.getWidth() - 6) / 2), widest);
        const int h = juce::jmin (32, row.getHeight());
        auto r = row.withHeight (h);
        place (inputDeviceBox, takeLeft (r, w));
        takeLeft (r, 6);
        place (outputDeviceBox, takeLeft (r, w));
    });
    std::vector<juce::Component*> exportControls { &saveFolderField, chooseFolderButton.get(), openFolderButton.get(),
                                                   &exportBoxes.format, &exportBoxes.bitDepth, &exportBoxes.rate };
    // These controls belong to the browser bar and can join the row only once it exists.
    if (browserBar != nullptr)
        for (auto* c : std::initializer_list<juce::Component*> { &browserBar->takeModeBox, &browserBar->takeKindBox,
                                                                  &browserBar->videoFormatBox, &browserBar->download })
            exportControls.push_back (c);
    placeWindowPartRow (sectionExport, work, 72, exportControls, [this] (juce::Rectangle<int> row)
    {
        juce::Component* all[] { &saveFolderField, chooseFolderButton.get(), openFolderButton.get(), &exportBoxes.format,
                                 &exportBoxes.bitDepth, &exportBoxes.rate };
        // Without the browser bar the row can't be filled, so its controls are hidden although the
        // row keeps its height.
        if (row.isEmpty() || browserBar == nullptr)
        {
            for (auto* c : all)
                place (*c, {});
            if (browserBar != nullptr)
                for (auto* c : std::initializer_list<juce::Component*> { &browserBar->takeModeBox, &browserBar->takeKindBox,
                                                                          &browserBar->videoFormatBox, &browserBar->download })
                    place (*c, {});
            return;
        }
        auto& bar = *browserBar;
        auto first = takeTop (row, 32);
        takeTop (row, 8);
        auto second = takeTop (row, 32);
        const auto modeFont = getLookAndFeel().getComboBoxFont (bar.takeModeBox);
        // Both words of each box are measured, not just the chosen one, so the boxes keep their
        // width when the user switches.
        const int modeWord = juce::jmax (textWidth (modeFont, "Direct"), textWidth (modeFont, "Web"));
        const int kindWord = juce::jmax (textWidth (modeFont, "Audio"), textWidth (modeFont, "Video"));
        place (bar.takeModeBox, takeLeft (first, modeWord < 29 ? 80 : modeWord + 52));
        takeLeft (first, 6);
        place (bar.takeKindBox, takeLeft (first, kindWord < 33 ? 84 : kindWord + 52));
        if (isDirectMode())
        {
            takeLeft (first, 6);
            place (bar.download, takeLeft (first, 32));
        }
        else
        {
            place (bar.download, {});
        }
        takeLeft (first, 6);
        place (*openFolderButton, takeRight (first, 32));
        takeRight (first, 4);
        place (*chooseFolderButton, takeRight (first, 32));
        takeRight (first, 6);
        // The folder field comes last in its row because it takes whatever the fixed-width
        // controls leave.
        place (saveFolderField, first);
        if (isVideoTake())
        {
            // The second row holds either the video format or the three sound settings. The set
            // not in use is hidden in the same pass, so the two never overlap.
            place (bar.videoFormatBox, takeLeft (second, juce::jmax (110, widestItemWidth (bar.videoFormatBox) + 16)));
            for (auto* c : { &exportBoxes.format, &exportBoxes.bitDepth, &exportBoxes.rate })
                place (*c, {});
        }
        else
        {
            place (bar.videoFormatBox, {});
            place (exportBoxes.format, takeLeft (second, juce::jmax (100, widestItemWidth (exportBoxes.format) + 16)));
            takeLeft (second, 6);
            place (exportBoxes.bitDepth, takeLeft (second, juce::jmax (100, widestItemWidth (exportBoxes.bitDepth) + 16)));
            takeLeft (second, 6);
            place (exportBoxes.rate, takeLeft (second, juce::jmax (130, widestItemWidth (exportBoxes.rate) + 16)));
        }
    });
    // The extra gap is left out only in modular mode when neither row took any height.
    if (! (modularMode && work.getY() == workTopBefore))
        takeTop (work, 4);
    {
        // A long message gets the rows it needs, while the work area keeps room.
        const int fontHeight = juce::jmax (14, (int) std::ceil (statusLabel.getFont().getHeight()));
        statusRowsWanted = statusRowsFor (lastStatusText, work.getWidth());
        int rows = statusRowsWanted;
        // Rows are given up until more than 54 px remain for the work area. With a 14 px font and
        // 90 px of height, three rows fail (90 <= 96) and two pass (90 > 82).
        while (rows > 1 && work.getHeight() <= fontHeight * rows + 54)
            --rows;
        // The loop stops at one row, so the room is tested once more; if even that doesn't fit,
        // the status line gets an empty rectangle.
        if (tipBarShown && work.getHeight() > fontHeight * rows + 54)
            statusLineRect = work.removeFromBottom (fontHeight * rows + 6);
        else
            statusLineRect = {};
        setStatusArea (statusLineRect);
    }

    // 15, 19: the browser area and the order of browser and work area.
    // The address bar's row takes the browser area's width at once, also
    // while the page waits to grow: from the window's first frame the bar is
    // there to click and type in, and it is never hidden on the way.
    const auto placeBrowserArea = [this, &newBrowserArea] (juce::Rectangle<int> area)
    {
        browserArea = area;
        // The address row uses the new width while the page uses the area passed in, and these
        // differ while a wider page is pending. The 40 px cut from the page match the 4 + 32 px of
        // the row and the space below it.
        placeChromeRow (newBrowserArea);
        browserChromeRect = newBrowserArea.withHeight (juce::jmin (40, newBrowserArea.getHeight()));
        placeBrowser (area.withTrimmedTop (juce::jmin (40, area.getHeight())));
    };
    const auto repaintNow = [this]
    {
        // Painting at once could lead back into a layout, and the flag keeps that from starting a
        // second paint inside the first.
        if (repaintingNow || ! isShowing())
            return;
        repaintingNow = true;
        if (auto* peer = getPeer())
            peer->performAnyPendingRepaintsNow();
        repaintingNow = false;
    };
    const int currentWidth = browserArea.getWidth();
    // When the browser gets narrower it moves first and the window is painted, and only then does
    // the work area spread into the freed space.
    if (currentWidth > newBrowserArea.getWidth())
    {
        paneState.growPending = false;
        placeBrowserArea (newBrowserArea);
        repaintNow();
        layoutWorkArea (work);
    }
    else if (currentWidth < newBrowserArea.getWidth() && (paneState.splitDragging || ! paneState.growPending))
    {
        // When the browser gets wider the work area steps aside first and the page keeps its old
        // width. Outside a drag, a second layout 80 ms later gives it the full width.
        layoutWorkArea (work);
        placeBrowserArea (newBrowserArea.withWidth (currentWidth));
        if (! paneState.splitDragging)
        {
            // Each request raises the number, so of several timers started by quick resizes only
            // the latest does anything. The safe pointer covers a window closed before the delay
            // ends.
            const int generation = ++paneState.splitGeneration;
            juce::Component::SafePointer<MainComponent> self (this);
            juce::Timer::callAfterDelay (80, [self, generation]
            {
                if (self == nullptr || self->paneState.splitGeneration != generation)
                    return;
                // With the flag set the next layout skips the branch above and takes the last one,
                // which clears the flag and places the page at its full width.
                self->paneState.growPending = true;
                self->resized();
            });
        }
    }
    else
    {
        // Reached for an unchanged width or for the delayed step. The work area is laid out and
        // painted before the page grows into its place.
        paneState.growPending = false;
        layoutWorkArea (work);
        repaintNow();
        placeBrowserArea (newBrowserArea);
    }
    if (newBrowserArea.isEmpty())
        browserChromeRect = {};

    // 20: start panel and browser visibility.
    if (browserBar != nullptr)
    {
        auto& bar = *browserBar;
        const bool canShow = ! newBrowserArea.isEmpty();
        // With no area the page, the start panel, the crop strip and the find controls are all
        // hidden, whatever the state flags say.
        if (! canShow)
        {
            bar.homePanel.setVisible (false);
            if (pageBrowser != nullptr)
                pageBrowser->setVisible (false);
            if (pageCropper != nullptr)
                pageCropper->setVisible (false);
            for (auto* c : std::initializer_list<juce::Component*> { &bar.find, &bar.previous, &bar.next, &bar.close })
                c->setVisible (false);
        }
        else if (paneState.startPanelShown)
        {
            // The start panel and the page share the same place, so showing one hides the other.
            bar.homePanel.setVisible (true);
            if (pageBrowser != nullptr)
                pageBrowser->setVisible (false);
        }
        else if (paneState.browserShown && pageBrowser != nullptr)
        {
            bar.homePanel.setVisible (false);
            pageBrowser->setVisible (true);
            if (pageCropper != nullptr)
                pageCropper->setVisible (true);
        }
        // The menu bar and the address row are raised last, so page parts placed in this pass
        // can't cover them.
        menuBar.toFront (false);
        for (auto* c : std::initializer_list<juce::Component*> { &bar.star, &bar.saved, &bar.refresh, &bar.back,
                                                                  &bar.forward, &bar.address })
            c->toFront (false);
    }

    // 21: the modular tail.
    if (menuBackdrop.isVisible())
        menuBackdrop.toBehind (&menuBar);
    if (zoneScrollBar.isVisible())
        zoneScrollBar.toFront (false);
    refreshPageVolumePercent();

    // 22: the canvas height, with at most three immediate re-layouts in a row.
    if (modularMode)
    {
        // The canvas must hold the tallest of three parts: the work area and the two side columns,
        // each column with its own three zones.
        const int need = juce::jmax (workAreaNeed, sideColumnHeight ({ 0, 3, 6 }, zoneRects[3]),
                                     sideColumnHeight ({ 2, 5, 8 }, zoneRects[5]));
        // Differences up to 4 px are accepted, because the height affects the layout that produces
        // it and could otherwise swing back and forth. After three corrections in a row the chain
        // ends and the counter starts over.
        if (std::abs (need - modularContentHeight) > 4 && relayoutCount < 3)
        {
            modularContentHeight = need;
            ++relayoutCount;
            juce::Component::SafePointer<MainComponent> self (this);
            // Posted instead of called directly, so this pass finishes first and inResized is
            // restored before the next one starts.
            juce::MessageManager::callAsync ([self]
            {
                if (self != nullptr)
                    self->resized();
            });
        }
        else
        {
            relayoutCount = 0;
        }
    }
    else
    {
        relayoutCount = 0;
    }
}
