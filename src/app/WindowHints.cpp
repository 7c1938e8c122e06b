#include "app/WindowHints.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <mutex>

namespace
{
    // A connection of our own, opened on first use and kept for the run.
    ::Display* hintDisplay()
    {
        static ::Display* display = nullptr;
        static std::once_flag once;
        std::call_once (once, [] { display = ::XOpenDisplay (nullptr); });
        return display;
    }
}

static void applyNow (juce::Component& window, int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return;
    auto* display = hintDisplay();
    if (display == nullptr)
        return;
    const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    if (handle == 0)
        return;

    // The limits are logical pixels; the peer's bounds already carry the
    // global (desktop) scale, the screen's own scale comes on top of both.
    const auto platform = peer->getPlatformScaleFactor();
    const auto scale = platform * juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto bounds = peer->getBounds();
    XSizeHints* hints = ::XAllocSizeHints();
    if (hints == nullptr)
        return;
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
    juce::Component::SafePointer<juce::Component> weak (&window);
    juce::Timer::callAfterDelay (100, [weak, minWidth, minHeight, maxWidth, maxHeight]
    {
        if (auto* w = weak.getComponent())
            applyNow (*w, minWidth, minHeight, maxWidth, maxHeight);
    });
}

void setWindowSizeLimits (juce::ResizableWindow& window, juce::ComponentBoundsConstrainer& limits,
                          int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    const double scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto scaled = [scale] (int size) { return juce::jmax (1, juce::roundToInt (size * scale)); };
    limits.setSizeLimits (scaled (minWidth), scaled (minHeight), scaled (maxWidth), scaled (maxHeight));
    window.setConstrainer (&limits);
}
