/*
 * Works out where the window's modules go and handles the mouse on the bars that rearrange them.
 * layout() turns the canvas, the wanted sizes and the occupied zones into rectangles, while
 * dropZone() and dragSize() hold the arithmetic for moving a module and resizing a column or row.
 * Title bars and edge bars turn mouse events into calls on their LayoutHost, which they hold by
 * plain pointer and use without a null check, so it has to outlive them. The drop map just paints
 * the fields set on it.
 */
#include "ui/ZoneParts.h"

#include "ui/ArcKnob.h"

#include <algorithm>

namespace ZoneLayout
{
    juce::String zoneName (int zone)
    {
        static const juce::String zoneNames[] { "Top left", "Top", "Top right", "Left", "Middle", "Right",
                                                "Bottom left", "Bottom", "Bottom right" };
        return zone >= 0 && zone < zoneCount ? zoneNames[zone] : juce::String();
    }

    Result layout (const Input& in)
    {
        Result r;
        const int x = in.canvas.getX(), y = in.canvas.getY();
        const int w = std::max (0, in.canvas.getWidth()), h = std::max (0, in.canvas.getHeight());
        // Three pixels at the canvas bottom stay free of zones; a canvas lower than that gives 0,
        // not a negative height.
        const int usable = std::max (h, 3) - 3;
        r.visible = in.modular ? juce::Rectangle<int> (x, y + in.scroll, w, std::max (0, std::min (in.visibleHeight, h)))
                               : juce::Rectangle<int> (x, y, w, h);

        const auto& p = in.present;
        // Corner zones count towards the side columns, so a module in zone 0 or 6 alone still
        // opens the left column. Rectangles are set for zones 3, 5, 1, 7 and the middle; the
        // corners' own entries stay empty.
        const bool leftOn = in.modular && (p[0] || p[3] || p[6]);
        const bool rightOn = in.modular && (p[2] || p[5] || p[8]);
        const bool topOn = in.modular && p[1];
        const bool bottomOn = in.modular && p[7];

        // The side columns share what the middle's 360 px and their bars leave.
        const int room = std::max (0, w - std::min (w, 360) - 5 * ((leftOn ? 1 : 0) + (rightOn ? 1 : 0)));
        // A column that is present asks for at least 160 px whatever size came in, though the
        // squeeze below may still make it narrower.
        int leftWidth = leftOn ? std::max (160, in.sizes[0]) : 0;
        int rightWidth = rightOn ? std::max (160, in.sizes[1]) : 0;
        if ((juce::int64) leftWidth + rightWidth > room)
        {
            if (leftOn && rightOn)
            {
                // Both columns shrink in proportion. With w = 1000 the room is 1000 - 360 - 10 =
                // 630, so 420 + 420 becomes 420 * 630 / 840 = 315 each. The right one takes the
                // remainder, so rounding never loses a pixel, and the 64-bit product can't
                // overflow.
                const auto sum = (juce::int64) leftWidth + rightWidth;
                leftWidth = (int) ((juce::int64) leftWidth * room / sum);
                rightWidth = room - leftWidth;
            }
            else if (leftOn)
                leftWidth = room;
            else
                rightWidth = room;
        }

        int left = x, right = x + w;
        if (leftOn)
        {
            r.zones[3] = { x, y, std::min (w, leftWidth), usable };
            left = r.zones[3].getRight();
            const int bar = std::min (edgeThickness, right - left);
            r.edges[0] = { left, y, bar, usable };
            left += bar;
        }
        if (rightOn)
        {
            // The right column is measured from the canvas's right side and gets no more than the
            // left column and its bar have left over.
            const int width = std::min (right - left, rightWidth);
            r.zones[5] = { right - width, y, width, usable };
            const int bar = std::min (edgeThickness, r.zones[5].getX() - left);
            r.edges[1] = { r.zones[5].getX() - bar, y, bar, usable };
            right = r.edges[1].getX();
        }

        // A row may take 70% of the usable height, but the limit never falls below 60 px: 700
        // gives 490, 50 gives 60. The separate limit by usable then covers very low canvases.
        const int rowLimit = std::max (60, usable * 70 / 100);
        int top = y, bottom = y + usable;
        if (topOn)
        {
            // The row is no higher than its modules need. The extra 4 px make up for the gap
            // trimmed off its top further down: a need of 200 gives a row of 204, of which 200
            // remain.
            const int height = std::min ({ std::max (60, in.sizes[2]), in.topNeed + 4, rowLimit, usable });
            r.zones[1] = { left, y, right - left, std::max (0, height) };
            top = r.zones[1].getBottom();
            const int bar = std::min (edgeThickness, bottom - top);
            r.edges[2] = { left, top, right - left, bar };
            top += bar;
        }
        if (bottomOn)
        {
            // The bottom row is fitted into what the top row and its bar have left, so the top row
            // goes first when height is short.
            const int height = std::max (0, std::min ({ std::max (60, in.sizes[3]), in.bottomNeed + 4, rowLimit, bottom - top }));
            r.zones[7] = { left, bottom - height, right - left, height };
            const int bar = std::min (edgeThickness, r.zones[7].getY() - top);
            r.edges[3] = { left, r.zones[7].getY() - bar, right - left, bar };
            bottom = r.edges[3].getY();
        }

        // Outer zones keep clear of the canvas's sides and of the row above.
        for (int z : { 3, 5, 1, 7 })
        {
            // Trimming comes after the edge bars are placed, so these gaps shrink the zones
            // without moving the bars. A row touches a canvas side only where no column stands
            // there.
            auto& rect = r.zones[(size_t) z];
            if (rect.isEmpty())
                continue;
            const bool touchesLeft = rect.getX() == x, touchesRight = rect.getRight() == x + w;
            if (touchesLeft)
                rect.removeFromLeft (std::min (8, rect.getWidth()));
            if (touchesRight)
                rect.removeFromRight (std::min (8, rect.getWidth()));
            if (z != 7)
                rect.removeFromTop (std::min (4, rect.getHeight()));
        }
        for (int row = 0; row < 2; ++row)
        {
            auto& rect = r.zones[row == 0 ? 1 : 7];
            const int wanted = in.widths[(size_t) row];
            // A width of 0 or one that doesn't fit leaves the row at full width. The test uses the
            // trimmed width, so a centred row stays clear of the side gaps.
            if (wanted > 0 && wanted < rect.getWidth())
                rect = rect.withSizeKeepingCentre (wanted, rect.getHeight());
        }

        r.zones[middleZone] = { left, top, std::max (0, right - left), std::max (0, bottom - top) };
        // Without a bottom row, r.middle runs on to the canvas bottom, over the three pixels that
        // the middle zone leaves free.
        const int middleEnd = bottomOn ? r.edges[3].getY() : y + h;
        r.middle = { left, top, std::max (0, right - left), std::max (0, middleEnd - top) };
        return r;
    }

    // Needs 250, 100 and 500 in a height of 600 start with an even share of 200. Only 100 fits,
    // which leaves 500 for two, so on the next pass 250 fits its new share of 250. The last zone
    // gets the remaining 250. Serving a small need raises the share of the others, which is why
    // passes repeat until nothing changes.
    std::vector<int> waterFill (const std::vector<int>& needs, int height)
    {
        std::vector<int> shares (needs.size(), 0);
        std::vector<bool> served (needs.size(), false);
        int left = std::max (0, height), waiting = 0;
        for (size_t i = 0; i < needs.size(); ++i)
        {
            // A need of zero or less is settled at once with a share of 0 and doesn't lower the
            // even share of the others.
            served[i] = needs[i] <= 0;
            waiting += served[i] ? 0 : 1;
        }
        for (bool changed = true; changed && waiting > 0;)
        {
            changed = false;
            for (size_t i = 0; i < needs.size() && waiting > 0; ++i)
                if (! served[i] && needs[i] <= left / waiting)
                {
                    shares[i] = needs[i];
                    left -= needs[i];
                    served[i] = true;
                    --waiting;
                    changed = true;
                }
        }
        for (size_t i = 0; i < needs.size() && waiting > 0; ++i)
            if (! served[i])
            {
                // Dividing anew by the zones still waiting hands out the rounding remainder too:
                // 101 px for two zones gives 50 and 51.
                shares[i] = left / waiting;
                left -= shares[i];
                --waiting;
            }
        return shares;
    }

    int dropZone (juce::Rectangle<int> area, juce::Point<int> point)
    {
        if (area.getWidth() <= 2 || area.getHeight() <= 2 || ! area.contains (point))
            return -1;
        // In an area 300 px wide, offset 99 gives 0, 100 gives 1 and 299 gives 2. The product is
        // 64-bit, so large offsets don't overflow.
        const auto third = [] (int offset, int size) { return std::clamp ((int) (3LL * offset / size), 0, 2); };
        return third (point.x - area.getX(), area.getWidth()) + 3 * third (point.y - area.getY(), area.getHeight());
    }

    int dragSize (int edge, int startSize, int delta, int windowWidth, int windowHeight, int otherWidth)
    {
        // The right and bottom bars grow their zone when moved left or up, so their delta is
        // subtracted.
        const auto grown = (juce::int64) startSize + ((edge == 0 || edge == 2) ? delta : -(juce::int64) delta);
        if (edge >= 2)
            return (int) std::clamp<juce::int64> (grown, 60, std::max (60, windowHeight * 70 / 100));
        // In a window 1200 px wide a lone column may reach 827 px; beside another of 300 px it may
        // reach 514.
        const int upper = otherWidth < 0 ? windowWidth - 373 : windowWidth - otherWidth - 386;
        // std::clamp needs its lower bound not to exceed the upper one, so a window too narrow for
        // that returns the minimum directly.
        if (upper < 161)
            return 160;
        return (int) std::clamp<juce::int64> (grown, 160, upper);
    }
}

//==============================================================================
namespace
{
    const juce::Colour barColour (0xff26282c), barLitColour (0xff34373c), dotColour (0xff9197a1),
                       titleColour (0xffe7e9ea);
}

ModuleHandle::ModuleHandle (LayoutHost* owner, int section) : main (owner), index (section)
{
    setMouseCursor (makeHandCursor (false));
}

ModuleHandle::~ModuleHandle() = default;

juce::Rectangle<int> ModuleHandle::arrowBox() const
{
    const int w = std::min (getWidth(), 22);
    return { getWidth() - w, 0, w, getHeight() };
}

// Runs on each mouse move, so it returns early unless the pointer has crossed the arrow box's
// border; otherwise each move would set the cursor and repaint.
void ModuleHandle::setArrowHover (bool over)
{
    if (over == arrowHover)
        return;
    arrowHover = over;
    setMouseCursor (over ? juce::MouseCursor (juce::MouseCursor::PointingHandCursor) : makeHandCursor (false));
    repaint();
}

void ModuleHandle::mouseMove (const juce::MouseEvent& e)
{
    setArrowHover (arrowBox().contains (e.getPosition()));
}

void ModuleHandle::mouseEnter (const juce::MouseEvent& e)
{
    setArrowHover (arrowBox().contains (e.getPosition()));
    if (main->isDeviceSection (index))
        main->showHint ("Drag to move this device to another part of the window. The arrow folds it to just this bar. "
                        "Right-click for a list of places.");
    else
        main->showHint ("Drag to move the " + main->moduleTitle (index).toLowerCase()
                        + " to another part of the window. Drop it in the middle to bring it back.");
    repaint();
}

void ModuleHandle::mouseExit (const juce::MouseEvent&)
{
    setArrowHover (false);
    main->clearHint();
    repaint();
}

void ModuleHandle::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    // Remembered until the release, so that a right press that wanders neither starts a drag nor
    // folds the module.
    popupPress = e.mods.isPopupMenu();
    if (popupPress)
        main->showModuleMenu (index);
}

void ModuleHandle::mouseDrag (const juce::MouseEvent& e)
{
    // Under 5 px the press still counts as a click. Once a drag has begun, coming back near the
    // start doesn't cancel it.
    if (popupPress || (! dragging && e.getDistanceFromDragStart() < 5))
        return;
    if (! dragging)
    {
        dragging = true;
        setMouseCursor (makeHandCursor (true));
        repaint();
    }
    // The point is converted to the layout window's coordinates, and mouseUp() converts the same
    // way, so the zone shown and the zone dropped on come from the same kind of point.
    main->showZoneDrop (index, main->layoutWindow().getLocalPoint (this, e.getPosition()));
}

void ModuleHandle::mouseUp (const juce::MouseEvent& e)
{
    if (popupPress)
    {
        popupPress = false;
        return;
    }
    if (dragging)
    {
        dragging = false;
        setMouseCursor (makeHandCursor (false));
        const int target = main->zoneDropAt (main->layoutWindow().getLocalPoint (this, e.getPosition()));
        main->hideZoneDrop();
        repaint();
        // A negative target, or the zone the module is already in, stores nothing and just lays
        // the window out again.
        if (target >= 0 && target != zone)
            main->setModuleZone (index, target);
        else
            main->layOutAgain();
        return;
    }
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    // A single click counts only on the arrow, while a double click works anywhere on the bar. On
    // the arrow each release of a double click counts, so it toggles twice.
    if (! arrowBox().contains (e.getPosition()) && e.getNumberOfClicks() < 2)
        return;
    // In the middle zone, or with the modular layout off, the browser is hidden as a whole instead
    // of folded to its bar.
    if (main->isBrowserSection (index) && (! main->isModularLayout() || zone == ZoneLayout::middleZone))
    {
        main->setBrowserHidden (true);
        main->setStatus ("Browser hidden. The globe on the menu row shows it again.");
    }
    else
        main->toggleModuleFold (index);
}

void ModuleHandle::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (isMouseOver() || dragging ? barLitColour : barColour);
    g.fillRect (0, 0, w, h - 1);

    const int middle = (h - 1) / 2;
    g.setColour (dotColour);
    for (int dx : { 8, 12 })
        for (int dy : { -5, -1, 3 })
            g.fillRect (dx, middle + dy, 2, 2);

    const auto centre = arrowBox().toFloat().withHeight ((float) (h - 1)).getCentre();
    juce::Path arrow;
    // The arrow points left when folded and down when open.
    if (folded)
        arrow.addTriangle (centre.x + 4.0f, centre.y - 4.0f, centre.x + 4.0f, centre.y + 4.0f, centre.x - 4.0f, centre.y);
    else
        arrow.addTriangle (centre.x - 4.0f, centre.y - 4.0f, centre.x + 4.0f, centre.y - 4.0f, centre.x, centre.y + 4.0f);
    g.setColour (arrowHover ? titleColour : dotColour);
    g.fillPath (arrow);

    g.setColour (titleColour);
    g.setFont (juce::Font (12.0f));
    // The text starts right of the dots and ends at w - 28, 6 px short of the arrow box.
    g.drawText (main->moduleTitle (index), 22, 0, std::max (0, w - 50), std::max (0, h - 1),
                juce::Justification::centredLeft, true);
}

//==============================================================================
ZoneEdge::ZoneEdge (LayoutHost* owner, int edge) : main (owner), index (edge)
{
    setMouseCursor (edge < 2 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::UpDownResizeCursor);
    setRepaintsOnMouseActivity (true);
}

ZoneEdge::~ZoneEdge() = default;

void ZoneEdge::mouseDown (const juce::MouseEvent& e)
{
    // Screen coordinates, because the bar itself moves with each new layout during the drag and
    // its local coordinates would move along.
    startMouse = index < 2 ? e.getScreenX() : e.getScreenY();
    const auto& zone = main->zoneArea (index == 0 ? 3 : index == 1 ? 5 : index == 2 ? 1 : 7);
    // Starts from the size on screen, which may be less than the stored one. The 8 and 4 px put
    // back the gaps layout() trims from a side column and the top row: a column shown 412 px wide
    // starts at 420.
    startSize = index < 2 ? zone.getWidth() + 8 : zone.getHeight() + 4;
}

void ZoneEdge::mouseDrag (const juce::MouseEvent& e)
{
    const int delta = (index < 2 ? e.getScreenX() : e.getScreenY()) - startMouse;
    // For the rows this lookup has no effect, as otherWidth is then -1.
    const auto& other = main->zoneArea (index == 0 ? 5 : 3);
    const int otherWidth = index < 2 && ! other.isEmpty() ? other.getWidth() + 8 : -1;
    const int wanted = ZoneLayout::dragSize (index, startSize, delta, main->layoutWindow().getWidth(), main->layoutWindow().getHeight(), otherWidth);
    // Skips a new layout when the size, once held within 60 to 4000, equals the current one, as on
    // moves along the bar or past a limit.
    if (juce::jlimit (60, 4000, wanted) == size)
        return;
    main->setZoneSize (index, wanted, false);
    main->layOutAgain();
}

void ZoneEdge::mouseUp (const juce::MouseEvent&)
{
    main->setZoneSize (index, size, true);
}

void ZoneEdge::mouseDoubleClick (const juce::MouseEvent&)
{
    // The same sizes that ZoneLayout::Input starts with.
    main->setZoneSize (index, index < 2 ? 420 : 300, true);
    main->layOutAgain();
}

void ZoneEdge::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    if (! isMouseOverOrDragging())
        return;
    g.setColour (dotColour);
    if (index < 2)
        g.fillRect (getWidth() / 2, 0, 1, getHeight());
    else
        g.fillRect (0, getHeight() / 2, getWidth(), 1);
}

//==============================================================================
ZoneDrop::ZoneDrop()
{
    // The map is for display: mouse clicks pass through to what lies under it.
    setInterceptsMouseClicks (false, false);
}

ZoneDrop::~ZoneDrop() = default;

void ZoneDrop::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x8c000000));
    const float cellW = (float) getWidth() / 3.0f, cellH = (float) getHeight() / 3.0f;
    for (int z = 0; z < ZoneLayout::zoneCount; ++z)
    {
        const bool lit = z == highlighted;
        // Zone 5 lands in column 2, row 1, the same numbering dropZone() returns. The 6 px inset
        // is only drawn; dropZone() has no gaps between its thirds.
        const auto cell = juce::Rectangle<float> ((float) (z % 3) * cellW, (float) (z / 3) * cellH, cellW, cellH).reduced (6.0f);
        g.setColour (juce::Colours::white.withAlpha (lit ? 0.2f : 0.05f));
        g.fillRoundedRectangle (cell, 6.0f);
        const auto outline = juce::Colours::white.withAlpha (lit ? 0.85f : 0.3f);
        g.setColour (outline);
        g.drawRoundedRectangle (cell, 6.0f, lit ? 2.0f : 1.0f);
        g.setFont (juce::Font (lit ? 16.0f : 14.0f));
        g.drawText (ZoneLayout::zoneName (z), cell, juce::Justification::centred, true);
    }
    if (section >= 0)
    {
        g.setColour (titleColour);
        g.setFont (juce::Font (13.0f));
        g.drawText ("Move " + draggedTitle, 0, 0, getWidth(), 24, juce::Justification::centred, true);
    }
}
