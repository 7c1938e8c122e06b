/*
 * Turns mouse drags on the layout's bars into new heights and widths, which go to the window
 * through LayoutHost. Each bar takes its starting size at mouse-down, adds the pointer's movement
 * since the last event, and has the window laid out again during the drag. The section and side
 * grips write their result to SettingsStore at mouse-up and store 0 on a double-click; the pane
 * splitter writes no setting itself and leaves its width in the shared PaneState.
 */
#include "ui/LayoutParts.h"

#include "base/SettingsStore.h"

namespace
{
    const juce::Colour barFill (0xff000000);
    const juce::Colour barLine (0xff9197a1);

    // Screen coordinates are used because the layout moves the bar under the pointer during a
    // drag, which would shift positions measured from the bar itself.
    int screenX (const juce::MouseEvent& e) { return e.getScreenPosition().x; }
    int screenY (const juce::MouseEvent& e) { return e.getScreenPosition().y; }
}

//==============================================================================
SectionGrip::SectionGrip (LayoutHost* owner, int section) : main (owner), index (section)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setWantsKeyboardFocus (false);
}

SectionGrip::~SectionGrip() = default;

void SectionGrip::paint (juce::Graphics& g)
{
    g.fillAll (barFill);
    if (isMouseButtonDown())
    {
        g.setColour (barLine);
        g.fillRect (0, getHeight() / 2, getWidth(), 1);
    }
}

void SectionGrip::mouseEnter (const juce::MouseEvent&)
{
    main->showHint ("Drag up or down to make this section taller or shorter. Double-click puts the height back.");
}

void SectionGrip::mouseExit (const juce::MouseEvent&)
{
    main->clearHint();
}

void SectionGrip::mouseDown (const juce::MouseEvent& e)
{
    lastScreenY = screenY (e);
    const int laidOut = index >= 0 && index < main->sectionCount() ? main->laidOutSectionHeight (index) : 0;
    // A section without a laid-out height starts the drag from its smallest allowed height.
    dragHeight = laidOut > 0 ? laidOut : main->sectionHeightLimit (index, false);
    changed = false;
    repaint();
}

void SectionGrip::mouseDrag (const juce::MouseEvent& e)
{
    if (index < 0 || index >= main->sectionCount())
        return;
    const int y = screenY (e);
    // The limited height is the base of the next step, so movement past a limit is not saved up.
    // With a maximum of 220, a drag from 200 down by 50 gives 220, and moving back up by 10 gives
    // 210 at once.
    dragHeight = juce::jlimit (main->sectionHeightLimit (index, false), main->sectionHeightLimit (index, true), dragHeight + (y - lastScreenY));
    lastScreenY = y;
    if (dragHeight == main->storedSectionHeight (index))
        return;
    changed = true;
    main->setSectionHeight (index, dragHeight);
}

void SectionGrip::mouseUp (const juce::MouseEvent&)
{
    // A plain click leaves changed false, so it does not turn an unset height into a stored one.
    if (changed && index >= 0 && index < main->sectionCount())
        SettingsStore::setSessionInt (main->sectionHeightKey (index), main->storedSectionHeight (index));
    changed = false;
    repaint();
}

void SectionGrip::mouseDoubleClick (const juce::MouseEvent&)
{
    if (index < 0 || index >= main->sectionCount())
        return;
    // Both the window's copy and the setting go back to 0, and only then is the layout run, since
    // forgetting a height does not run it.
    main->forgetSectionHeight (index);
    SettingsStore::setSessionInt (main->sectionHeightKey (index), 0);
    main->clearHint();
    main->layOutAgain();
}

//==============================================================================
PaneSplitter::PaneSplitter (LayoutHost* owner) : main (owner)
{
    setOpaque (true);
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    setWantsKeyboardFocus (false);
    setRepaintsOnMouseActivity (true);
}

PaneSplitter::~PaneSplitter() = default;

void PaneSplitter::paint (juce::Graphics& g)
{
    g.fillAll (barFill);
    if (main->paneLayout().splitDragging)
    {
        g.setColour (barLine);
        g.fillRect (getWidth() / 2, 0, 1, getHeight());
    }
}

void PaneSplitter::mouseEnter (const juce::MouseEvent&) { repaint(); }
void PaneSplitter::mouseExit (const juce::MouseEvent&) { repaint(); }

void PaneSplitter::mouseDown (const juce::MouseEvent& e)
{
    auto& pane = main->paneLayout();
    lastScreenX = screenX (e);
    pane.splitDragging = true;
    // An automatic width (0) is replaced by the width now on screen, so the drag continues from
    // what the user sees. With 600 on screen, moving left by 10 gives 610 and not 10.
    if (pane.splitWidth <= 0)
        pane.splitWidth = pane.currentSplitWidth;
    ++pane.splitGeneration; // a pending browser growth is dropped
    repaint();
}

void PaneSplitter::mouseDrag (const juce::MouseEvent& e)
{
    auto& pane = main->paneLayout();
    const int x = screenX (e);
    // The work area lies right of the bar: moving left widens it. The width
    // stays set (at least 1) so a far drag right keeps the least work area
    // instead of falling back to the automatic width, and saturates so a
    // wild pointer cannot overflow it.
    const juce::int64 wanted = (juce::int64) pane.splitWidth + lastScreenX - x;
    pane.splitWidth = (int) juce::jlimit ((juce::int64) 1, (juce::int64) 1000000, wanted);
    lastScreenX = x;
    main->layOutAgain();
}

void PaneSplitter::mouseUp (const juce::MouseEvent&)
{
    auto& pane = main->paneLayout();
    // Both flags change before the layout call, so that pass already sees the drag as ended and
    // the growth as pending.
    pane.splitDragging = false;
    pane.growPending = true;
    main->layOutAgain();
    repaint();
}

//==============================================================================
SideGrip::SideGrip (LayoutHost* owner, int sideOfArea, int rowOfGrip)
    : main (owner), side (sideOfArea < 0 ? -1 : 1), row (juce::jlimit (-1, 1, rowOfGrip))
{
    setOpaque (true);
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    setWantsKeyboardFocus (false);
    setRepaintsOnMouseActivity (true);
}

SideGrip::~SideGrip() = default;

int& SideGrip::rowWidth() const
{
    // Gives a reference, so that dragging, saving and resetting work on the same stored width for
    // the work area and the zones.
    return row < 0 ? main->paneLayout().focusWidth : main->zoneRowWidth (row);
}

void SideGrip::paint (juce::Graphics& g)
{
    g.fillAll (barFill);
    if (isMouseButtonDown())
    {
        g.setColour (barLine);
        g.fillRect (getWidth() / 2, 0, 1, getHeight());
    }
}

void SideGrip::mouseEnter (const juce::MouseEvent&)
{
    main->showHint (row < 0 ? "Drag to resize the work area. Drag inward for wider black sides. Double-click to put the width back."
                            : "Drag to make this zone narrower or wider; it stays centred. Double-click for the full width.");
    repaint();
}

void SideGrip::mouseExit (const juce::MouseEvent&)
{
    main->clearHint();
    repaint();
}

void SideGrip::mouseDown (const juce::MouseEvent& e)
{
    lastScreenX = screenX (e);
    if (row < 0)
        width = juce::jmax (340, main->paneLayout().currentFocusWidth);
    else
        width = main->zoneArea (row == 0 ? 1 : 7).getWidth();
    repaint();
}

void SideGrip::mouseDrag (const juce::MouseEvent& e)
{
    const int x = screenX (e);
    // The factor side makes outward movement positive at either edge. For the left grip, moving
    // from x 100 to 90 gives 2 * -1 * -10, so the area grows by 20. The sum is 64-bit and limited
    // before it is narrowed to int.
    const juce::int64 wanted = (juce::int64) width + 2 * side * ((juce::int64) x - lastScreenX);
    width = (int) juce::jlimit ((juce::int64) minimumWidth(), (juce::int64) 8000, wanted);
    lastScreenX = x;
    rowWidth() = width;
    main->layOutAgain();
}

void SideGrip::mouseUp (const juce::MouseEvent&)
{
    const int value = rowWidth();
    if (row >= 0)
        SettingsStore::setSessionInt ("zoneWidth" + juce::String (row), value);
    else if (value >= 1)
        SettingsStore::setSessionInt ("focusWidth", value);
    repaint();
}

void SideGrip::mouseDoubleClick (const juce::MouseEvent&)
{
    rowWidth() = 0;
    SettingsStore::setSessionInt (row < 0 ? juce::String ("focusWidth") : "zoneWidth" + juce::String (row), 0);
    main->clearHint();
    main->layOutAgain();
}
