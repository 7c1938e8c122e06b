/*
 * Keeps windows within size limits and on the screen under X11, converting between logical and
 * physical pixels on the way. applyWindowSizeLimits stores limits on the window and states them to
 * the window manager after a delay, while setWindowSizeLimits gives scaled limits to JUCE's
 * constrainer. For placement, frameOf and workArea read what the window manager publishes, and fit
 * does plain arithmetic on such values without touching X. Without an X display the hints are
 * skipped, frameOf is empty and workArea returns JUCE's own figure.
 */
#include "desktop/WindowHints.h"
#include "desktop/OwnDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cmath>
#include <vector>

static void applyNow (juce::Component& window, int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return;
    auto* display = OwnDisplay::get();
    if (display == nullptr)
        return;
    const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    if (handle == 0)
        return;

    // The limits are logical pixels; the peer's bounds already carry the
    // global (desktop) scale, the screen's own scale comes on top of both.
    const auto platform = peer->getPlatformScaleFactor();
    // With a platform scale of 2 and a desktop scale of 1.5, a minimum of 400 logical pixels is
    // stated as 1200. The bounds below are multiplied by 2 only, otherwise the desktop scale would
    // count twice.
    const auto scale = platform * juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto bounds = peer->getBounds();
    XSizeHints* hints = ::XAllocSizeHints();
    if (hints == nullptr)
        return;
    // XSetWMNormalHints replaces the whole set of hints, so position and size are stated along
    // with the limits. The US flags mark those two as chosen by the user.
    hints->flags = PMinSize | PMaxSize | USSize | USPosition;
    hints->min_width = juce::jmax (1, (int) (minWidth * scale));
    hints->min_height = juce::jmax (1, (int) (minHeight * scale));
    hints->max_width = juce::jmax (1, (int) (maxWidth * scale));
    hints->max_height = juce::jmax (1, (int) (maxHeight * scale));
    hints->x = (int) (bounds.getX() * platform);
    hints->y = (int) (bounds.getY() * platform);
    hints->width = (int) (bounds.getWidth() * platform);
    hints->height = (int) (bounds.getHeight() * platform);
    ::XSetWMNormalHints (display, handle, hints);
    ::XFree (hints);
    ::XFlush (display);
}

void applyWindowSizeLimits (juce::Component& window, int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    // JUCE's own connection may still hold its plain hints in its output
    // buffer; state ours a little later, once its event loop has sent them.
    // The limits last asked for are the ones stated, also by a call asked
    // for earlier: a window manager holds a window to the last limits it saw.
    auto& properties = window.getProperties();
    // Stored before the timer starts, since the callback reads the property when it runs. If a
    // smallest width of 400 is asked for and 600 follows 50 ms later, both callbacks state 600.
    properties.set ("sizeLimits", juce::Array<juce::var> { minWidth, minHeight, maxWidth, maxHeight });
    juce::Component::SafePointer<juce::Component> weak (&window);
    juce::Timer::callAfterDelay (100, [weak]
    {
        // The window may be deleted during the delay; the pointer is then null and nothing is
        // stated.
        if (auto* w = weak.getComponent())
            if (const auto* limits = w->getProperties()["sizeLimits"].getArray(); limits != nullptr && limits->size() == 4)
                applyNow (*w, (*limits)[0], (*limits)[1], (*limits)[2], (*limits)[3]);
    });
}

void setWindowSizeLimits (juce::ResizableWindow& window, juce::ComponentBoundsConstrainer& limits,
                          int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    const double scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    // At a desktop scale of 1.5 a limit of 400 is stored as 600; the result is at least 1.
    const auto scaled = [scale] (int size) { return juce::jmax (1, juce::roundToInt (size * scale)); };
    limits.setSizeLimits (scaled (minWidth), scaled (minHeight), scaled (maxWidth), scaled (maxHeight));
    // The window keeps a pointer to the constrainer, so limits must outlive its use there.
    window.setConstrainer (&limits);
}

// Takes the frame off the area, then keeps the content inside the room that is left. In an area of
// 1000 by 800 at 0,0 with only a 30 pixel title bar, the room is 1000 by 770 from y 30. A window
// wanted at 50,300 with 1200 by 600 becomes 1000 wide at x 0, and its y is held to 30 + 770 - 600
// = 200.
WindowFit::Placement WindowFit::fit (juce::Rectangle<int> wanted, juce::BorderSize<int> frame, juce::Rectangle<int> area,
                                     int minWidth, int minHeight)
{
    // At least 1, so that the lower bound of each jlimit below stays within the upper one even
    // when the frame is larger than the area.
    const int roomWidth = juce::jmax (1, area.getWidth() - frame.getLeftAndRight());
    const int roomHeight = juce::jmax (1, area.getHeight() - frame.getTopAndBottom());
    Placement p;
    p.minWidth = juce::jlimit (1, roomWidth, minWidth);
    p.minHeight = juce::jlimit (1, roomHeight, minHeight);
    const int w = juce::jlimit (p.minWidth, roomWidth, wanted.getWidth());
    const int h = juce::jlimit (p.minHeight, roomHeight, wanted.getHeight());
    const int left = area.getX() + frame.getLeft(), top = area.getY() + frame.getTop();
    int x = wanted.getX(), y = wanted.getY();
    if (w < wanted.getWidth())
        x = left + (roomWidth - w) / 2;
    if (h < wanted.getHeight())
        y = top + (roomHeight - h) / 2;
    p.bounds = { juce::jlimit (left, left + roomWidth - w, x), juce::jlimit (top, top + roomHeight - h, y), w, h };
    return p;
}

namespace
{
    // A window's CARDINAL property, at most `count` values.
    std::vector<long> cardinalsOf (::Display* display, ::Window window, const char* name, long count)
    {
        std::vector<long> values;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // True asks for an existing atom only; a name not yet known to the X server gives None and
        // an empty result.
        const auto atom = ::XInternAtom (display, name, True);
        // Xlib delivers items of format 32 as C longs, which take 8 bytes each on 64-bit Linux,
        // hence the cast to long and not to a 32-bit type.
        if (atom != None
            && ::XGetWindowProperty (display, window, atom, 0, count, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
            && data != nullptr && format == 32)
            values.assign (reinterpret_cast<long*> (data), reinterpret_cast<long*> (data) + items);
        // Xlib allocated the data, so it is freed even when its format was not the expected one.
        if (data != nullptr)
            ::XFree (data);
        return values;
    }
}

std::optional<juce::BorderSize<int>> WindowFit::frameOf (const juce::Component& window)
{
    auto* peer = window.getPeer();
    auto* display = OwnDisplay::get();
    if (peer == nullptr || display == nullptr)
        return {};
    const auto sides = cardinalsOf (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle(), "_NET_FRAME_EXTENTS", 4);
    // Four zeros are treated as nothing stated, so a window that really has no frame also gives an
    // empty result.
    if (sides.size() < 4 || (sides[0] == 0 && sides[1] == 0 && sides[2] == 0 && sides[3] == 0))
        return {};
    const auto* shown = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());
    const double scale = shown != nullptr && shown->scale > 0.0 ? shown->scale : 1.0;
    // At scale 2 a title bar of 37 physical pixels gives 19.
    const auto logical = [scale] (long physical) { return (int) std::ceil ((double) physical / scale); };
    // left, right, top, bottom
    return juce::BorderSize<int> (logical (sides[2]), logical (sides[0]), logical (sides[3]), logical (sides[1]));
}

juce::Rectangle<int> WindowFit::workArea (juce::Point<int> near)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* shown = displays.getDisplayForPoint (near);
    if (shown == nullptr)
        shown = displays.getPrimaryDisplay();
    if (shown == nullptr)
        return {};
    // Returned whenever the window manager's figures are missing, too short or leave too little of
    // this display.
    auto area = shown->userArea;

    auto* display = OwnDisplay::get();
    if (display == nullptr)
        return area;
    const auto root = DefaultRootWindow (display);
    // One rectangle per virtual desktop; the current desktop's counts.
    const auto cardinals = [display, root] (const char* name, long count) { return cardinalsOf (display, root, name, count); };
    const auto desktop = cardinals ("_NET_CURRENT_DESKTOP", 1);
    const long index = desktop.empty() ? 0 : desktop[0];
    // For desktop index 2 this asks for 12 values, and the wanted rectangle starts at value 8.
    const auto areas = cardinals ("_NET_WORKAREA", 4 * (index + 1));
    if ((long) areas.size() < 4 * (index + 1))
        return area;
    const auto* a = areas.data() + 4 * index;
    // Physical pixels to the display's logical ones, the desktop's scale
    // included, as window bounds are.
    const juce::Rectangle<double> physical ((double) a[0], (double) a[1], (double) a[2], (double) a[3]);
    const double scale = shown->scale > 0.0 ? shown->scale : 1.0;
    // Measures from the display's physical corner, scales, then moves to its logical corner. At
    // scale 1.5 on a display at 0,0, an area from y 40 to 1080 gives 26.67 to 720. Rounding
    // inwards makes that 27 to 720, so the result does not reach under a panel.
    const auto exact = (physical - shown->topLeftPhysical.toDouble()) / scale + shown->totalArea.getPosition().toDouble();
    const auto logical = juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (exact.getX()), (int) std::ceil (exact.getY()),
                                                                   (int) std::floor (exact.getRight()),
                                                                   (int) std::floor (exact.getBottom()));
    // The work area spans every screen: the part on this display counts.
    const auto onDisplay = logical.getIntersection (shown->totalArea);
    // An overlap of 100 pixels or less in either direction is not used as a work area.
    return onDisplay.getWidth() > 100 && onDisplay.getHeight() > 100 ? onDisplay : area;
}
