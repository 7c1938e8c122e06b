/*
 * Reports through a callback whether a component's window can be seen, using X11 events read on a
 * display connection of its own. attach picks the window and takes its starting state, the event
 * loop then calls readEvents, and both turn `mapped` and `obscured` into one answer for update,
 * which calls back only on a change. Parent and visibility changes run attach again, as the native
 * window may be a new one.
 */
#include "ui/WindowSight.h"

#include <X11/Xlib.h>

struct WindowSight::Connection
{
    ::Display* display = nullptr;
    int fd = -1;

    Connection()
    {
        display = ::XOpenDisplay (nullptr);
        if (display != nullptr)
            fd = ::XConnectionNumber (display);
    }

    ~Connection()
    {
        // Done before the display closes, as that also closes the descriptor the event loop
        // watches.
        if (fd >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (fd);
        if (display != nullptr)
            ::XCloseDisplay (display);
    }
};

WindowSight::WindowSight (juce::Component& c, std::function<void (bool)> callback)
    : component (&c), onChange (std::move (callback))
{
    c.addComponentListener (this);
    attach();
}

WindowSight::~WindowSight()
{
    if (auto* c = component.getComponent())
        c->removeComponentListener (this);
    connection.reset();
}

void WindowSight::componentParentHierarchyChanged (juce::Component&) { attach(); }
void WindowSight::componentVisibilityChanged (juce::Component&) { attach(); }

void WindowSight::attach()
{
    auto* c = component.getComponent();
    auto* peer = c != nullptr ? c->getPeer() : nullptr;
    const auto window = peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0ul;
    // With no window yet, or the same one, the state so far is kept.
    if (window == 0 || window == watchedWindow)
        return;

    if (connection == nullptr)
    {
        connection = std::make_unique<Connection>();
        // The failed connection is kept, so later calls return below without trying to open it
        // again.
        if (connection->display == nullptr)
            return;
        juce::LinuxEventLoop::registerFdCallback (connection->fd, [this] (int) { readEvents(); });
    }
    if (connection->display == nullptr)
        return;

    auto* display = connection->display;
    if (watchedWindow != 0)
        ::XSelectInput (display, (::Window) watchedWindow, NoEventMask);
    watchedWindow = window;
    ::XSelectInput (display, (::Window) window, VisibilityChangeMask | StructureNotifyMask);
    // Events tell only of changes, so the present map state has to be asked for.
    XWindowAttributes attributes {};
    mapped = ::XGetWindowAttributes (display, (::Window) window, &attributes) != 0 && attributes.map_state == IsViewable;
    obscured = false;
    ::XFlush (display);
    update (seenFrom (mapped, obscured));
}

void WindowSight::readEvents()
{
    if (connection == nullptr || connection->display == nullptr)
        return;
    auto* display = connection->display;
    while (::XPending (display) > 0)
    {
        XEvent event {};
        ::XNextEvent (display, &event);
        // Events of a window watched earlier may still be queued.
        if (event.xany.window != (::Window) watchedWindow)
            continue;
        switch (event.type)
        {
            case VisibilityNotify: obscured = event.xvisibility.state == VisibilityFullyObscured; break;
            case MapNotify:        mapped = true; break;
            case UnmapNotify:      mapped = false; break;
            // Zero lets attach take the next window, whatever its handle.
            case DestroyNotify:    watchedWindow = 0; mapped = true; obscured = false; break;
            default:               break;
        }
    }
    update (seenFrom (mapped, obscured));
}

void WindowSight::update (bool nowSeen)
{
    if (nowSeen == seen)
        return;
    // Set before the call, so a callback that leads back here finds the new value.
    seen = nowSeen;
    if (onChange)
        onChange (seen);
}
