// The wheel over the main window, the work area's scroll bars and the
// scrolling that brings a clip row into view.

#include "app/MainComponent.h"
#include "instruments/KeyboardSynthPanels.h"
#include "ui/LayoutParts.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The last wheel event acted on, to act once on one that arrives twice.
    struct MouseWheelSeen
    {
        // The owner and component pointers are only compared, never followed, so it does no harm
        // if the component has since been deleted.
        const void* owner = nullptr;
        juce::Time time;
        const juce::Component* component = nullptr;
        float dx = 0, dy = 0;
    } mouseLastWheel;

    // d x 224 (14 rows of 16 px per wheel unit), halves to the even integer.
    int mouseWheelPixels (double delta)
    {
        // The limit comes before the cast because converting a double outside the int range is
        // undefined. A delta of 0.1 gives 22.4, which rounds to 22 pixels.
        return (int) std::nearbyint (juce::jlimit (-1.0e9, 1.0e9, delta * 224.0));
    }

    // The walk starts at the parent, so c itself is not tested, and it ends before stopAt. A null
    // c gives false.
    bool mouseHasParentOfType (juce::Component* c, juce::Component* stopAt, bool (*test) (juce::Component*))
    {
        for (auto* p = c != nullptr ? c->getParentComponent() : nullptr; p != nullptr && p != stopAt;
             p = p->getParentComponent())
            if (test (p))
                return true;
        return false;
    }
}

void MainComponent::setupMouseInput()
{
    workViewport.setScrollBarThickness (8);
    // The layout decides when the work area's own bars show.
    workVBar.setAutoHide (false);
    workHBar.setAutoHide (false);
    // The true asks for events from nested children as well, so mouseWheelMove hears the wheel
    // over any device in the work area.
    workContent.addMouseListener (this, true);
    for (auto* bar : { &zoneScrollBar, &workVBar, &workHBar, &workViewport.getVerticalScrollBar(),
                       &workViewport.getHorizontalScrollBar(), &clipSpareBar })
        bar->addListener (this);
    if (auto* tableView = clipTable.getViewport())
        tableView->getHorizontalScrollBar().addListener (this);
    // Added without being shown; syncListScroll fills in its range only while it is visible.
    addChildComponent (clipSpareBar);
}

void MainComponent::mouseDoubleClick (const juce::MouseEvent&) {}

void MainComponent::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    auto* c = event.eventComponent;
    if (c == nullptr || c == &workViewport || c == &workVBar || c == &clipSpareBar)
        return;
    // The table inside the work area reports its wheel twice (its own
    // listener and the work area's): act once.
    if (mouseLastWheel.owner == this && mouseLastWheel.time == event.eventTime && mouseLastWheel.component == c
        && mouseLastWheel.dx == wheel.deltaX && mouseLastWheel.dy == wheel.deltaY)
        return;
    // Stored before the checks below, so the second copy of an event is dropped even when the
    // first one was left to another component.
    mouseLastWheel = { this, event.eventTime, c, wheel.deltaX, wheel.deltaY };

    // A wheel over a part inside a combo box or text editor, such as the box's label, must not
    // move the work area.
    if (mouseHasParentOfType (c, nullptr, [] (juce::Component* p)
                              { return dynamic_cast<juce::ComboBox*> (p) != nullptr
                                    || dynamic_cast<juce::TextEditor*> (p) != nullptr; }))
        return;
    if (juce::Component* roll = keyboardSynth.getRollPanel(); roll != nullptr && (c == roll || roll->isParentOf (c)))
        return;
    // The table keeps the wheel only while it has rows to scroll. When they all fit, the event
    // goes on and scrolls the work area.
    if ((c == &clipTable || clipTable.isParentOf (c)) && clipTable.getViewport() != nullptr
        && clipTable.getViewport()->canScrollVertically())
        return;

    const double d = wheel.deltaY;
    if (modularMode && zoneScrollBar.isVisible() && ! event.mods.isCommandDown())
    {
        // Sliders use the wheel to change their value, so the zone must not scroll away under
        // them.
        bool overSlider = dynamic_cast<juce::Slider*> (c) != nullptr
                       || mouseHasParentOfType (c, this, [] (juce::Component* p)
                                                { return dynamic_cast<juce::Slider*> (p) != nullptr; });
        bool overScroller = false;
        // The work area's own viewport is left out of the search. Otherwise everything inside it
        // would count as being over a scroller, and the zone would never move from there.
        for (auto* p = c->getParentComponent(); p != nullptr && p != this && ! overSlider; p = p->getParentComponent())
            if (auto* view = dynamic_cast<juce::Viewport*> (p); view != nullptr && view != &workViewport
                                                                && view->canScrollVertically())
                overScroller = true;
        if (! overSlider && ! overScroller)
        {
            // A positive delta moves the view up, hence the minus: 0.25 gives 56 pixels, so the
            // zone scrolls by -56.
            scrollModularBy (-mouseWheelPixels (d));
            return;
        }
    }

    const bool sideGrip = std::any_of (sideGrips.begin(), sideGrips.end(),
                                       [c] (const juce::Component* grip) { return grip == c; });
    // With the browser hidden, the strips left and right of the work area scroll it too. The event
    // may come from a side grip, so its x is first converted to this window's coordinates.
    if ((c == this || sideGrip) && browserHidden)
    {
        const int x = event.getEventRelativeTo (this).x;
        if (x < workViewport.getX() || x > workViewport.getRight())
        {
            scrollWorkArea (event, wheel);
            return;
        }
    }
    if (c == &workContent || workContent.isParentOf (c))
        scrollWorkArea (event, wheel);
}

void MainComponent::scrollWorkArea (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const auto view = workViewport.getViewPosition();
    const double d = wheel.deltaY, dx = wheel.deltaX;
    if (workHBar.isVisible() && (event.mods.isShiftDown() || std::abs (dx) > std::abs (d)))
    {
        // Shift with a plain wheel has no sideways movement, so the vertical delta is used: dx 0
        // and d 0.5 move the view 112 pixels left.
        const int n = mouseWheelPixels (dx != 0.0 ? dx : d);
        workViewport.setViewPosition (view.x - n, view.y);
        syncWorkHorizontalBar();
        return;
    }
    if (! workVBar.isVisible())
        return;
    // For example, a delta of 0.002 gives 0.448 pixels, which would round to 0; it is raised to 1.
    // Dividing by 224 below cancels the factor in mouseWheelPixels.
    double s = d * 224.0;
    // A small step still moves one pixel; no step at all moves nothing.
    if (s > -1.0 && s < 0.0)
        s = -1.0;
    else if (s > 0.0 && s < 1.0)
        s = 1.0;
    workViewport.setViewPosition (view.x, view.y - mouseWheelPixels (s / 224.0));
    syncWorkVerticalBar();
    syncListScroll();
}

void MainComponent::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (bar == nullptr || syncingScroll || shuttingDown)
        return;
    const int p = (int) std::nearbyint (juce::jlimit (-1.0e9, 1.0e9, newRangeStart));
    const auto view = workViewport.getViewPosition();
    // While the flag is set, a nested scrollBarMoved or syncWorkVerticalBar returns at once, so a
    // move cannot answer itself and fight the bar being dragged.
    const auto moveSyncing = [this] (const std::function<void()>& move)
    {
        syncingScroll = true;
        move();
        syncingScroll = false;
    };
    // scrollModularBy takes a distance, not a position: a bar at 300 with modularScroll at 240
    // scrolls by 60.
    if (bar == &zoneScrollBar)
        scrollModularBy (p - modularScroll);
    else if (bar == &workHBar)
        moveSyncing ([&] { workViewport.setViewPosition (p, view.y); });
    else if (bar == &workViewport.getHorizontalScrollBar())
        syncWorkHorizontalBar();
    else if (bar == &workVBar)
    {
        moveSyncing ([&] { workViewport.setViewPosition (0, p); });
        syncListScroll();
    }
    else if (bar == &workViewport.getVerticalScrollBar())
        syncWorkVerticalBar();
    else if (bar == &clipSpareBar && clipTable.getViewport() != nullptr)
    {
        auto* tableView = clipTable.getViewport();
        moveSyncing ([&] { tableView->setViewPosition (p, tableView->getViewPositionY()); });
    }
}

void MainComponent::syncWorkVerticalBar()
{
    if (syncingScroll || ! workVBar.isVisible())
        return;
    // The view height is at least 1 and the total at least the view height, so total - h cannot be
    // negative. With a view of 600 and content of 1000 the position is held to 0..400; with
    // content of 400 it is 0.
    const int h = juce::jmax (workViewport.getViewHeight(), 1);
    const int total = juce::jmax (h, workContent.getHeight());
    syncingScroll = true;
    workVBar.setRangeLimits (0.0, (double) total, juce::dontSendNotification);
    workVBar.setCurrentRange ((double) juce::jlimit (0, total - h, workViewport.getViewPositionY()), (double) h,
                              juce::dontSendNotification);
    // A step is a tenth of the view but at least 16 pixels: 60 for a height of 600, and 16 for a
    // height of 100.
    workVBar.setSingleStepSize ((double) juce::jmax (h / 10, 16));
    syncingScroll = false;
}

void MainComponent::syncWorkHorizontalBar()
{
    if (! workHBar.isVisible())
        return;
    const int w = workViewport.getViewWidth();
    workHBar.setRangeLimits (0.0, (double) workContent.getWidth(), juce::dontSendNotification);
    workHBar.setCurrentRange ((double) workViewport.getViewPositionX(), (double) w, juce::dontSendNotification);
    workHBar.setSingleStepSize ((double) juce::jmax (w / 10, 16));
}

// Applies only while the table shows no scroll bars of its own. Its rows then scroll with the work
// area, so its vertical position is held at 0 and the spare bar stands in for the horizontal one.
void MainComponent::syncListScroll()
{
    auto* tableView = clipTable.getViewport();
    if (tableView == nullptr || tableView->isVerticalScrollBarShown() || tableView->isHorizontalScrollBarShown())
        return;
    const int w = juce::jmax (tableView->getMaximumVisibleWidth(), 1);
    const int total = clipTable.getHeader().getTotalWidth();
    // A narrower header can leave the old position out of range: with columns 900 wide in a view
    // of 600, x is limited to 300.
    const int x = juce::jlimit (0, juce::jmax (total - w, 0), tableView->getViewPositionX());
    syncingScroll = true;
    tableView->setViewPosition (x, 0);
    syncingScroll = false;
    if (clipSpareBar.isVisible())
    {
        clipSpareBar.setRangeLimits (0.0, (double) juce::jmax (total, w), juce::dontSendNotification);
        clipSpareBar.setCurrentRange ((double) x, (double) w, juce::dontSendNotification);
    }
}

bool MainComponent::clipRowSeen (int row)
{
    if (row < 0 || row >= (int) clips.size())
        return false;
    // Outside the work area, or in a zone other than 4, the row is reported as seen without being
    // measured.
    if (clipTable.getParentComponent() != &workContent || (modularMode && moduleZone (sectionClips) != 4))
        return true;
    auto* list = clipTable.getViewport();
    if (list == nullptr)
        return true;
    // Both areas are converted to this window's coordinates before they are compared. The row must
    // fit wholly inside the part of the list that the work area shows: a row from 480 to 504 fails
    // when that part ends at 500.
    const auto rowArea = getLocalArea (&clipTable, clipTable.getRowPosition (row, true));
    const auto seen = getLocalArea (list, list->getLocalBounds())
                          .getIntersection (getLocalArea (&workViewport, workViewport.getLocalBounds()));
    return rowArea.getY() >= seen.getY() && rowArea.getBottom() <= seen.getBottom();
}

void MainComponent::revealClipRow (int row)
{
    if (row < 0 || row >= (int) clips.size())
        return;
    if (clipTable.getParentComponent() != &workContent || (modularMode && moduleZone (sectionClips) != 4))
    {
        clipTable.scrollToEnsureRowIsOnscreen (row);
        return;
    }
    // A list longer than the table scrolls inside the table first; then the
    // work area scrolls to where that row now stands.
    clipTable.scrollToEnsureRowIsOnscreen (row);
    auto* list = clipTable.getViewport();
    // Worked out after the table has scrolled, since that can change its offset. With the table at
    // 100, the list 28 below it, an offset of 48 and rows of 24, row 5 starts at 100 + 28 - 48 +
    // 120 = 200.
    const int top = clipTable.getY() + (list != nullptr ? list->getY() - list->getViewPositionY() : clipTable.getHeader().getHeight())
                    + row * clipTable.getRowHeight();
    const int bottom = top + clipTable.getRowHeight();
    const auto view = workViewport.getViewArea();
    // Moves only as far as needed: a row above the view goes to its top edge, and one below goes
    // to its bottom edge. With a row ending at 224 and a view 150 high, the view moves to 74.
    if (top < view.getY())
        workViewport.setViewPosition (0, top);
    else if (bottom > view.getBottom())
        workViewport.setViewPosition (0, bottom - view.getHeight());
    syncWorkVerticalBar();
    syncListScroll();
}
