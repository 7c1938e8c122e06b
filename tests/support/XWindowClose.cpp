#include "support/XWindowClose.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>

bool requestWindowClose (unsigned long windowId)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) windowId;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent (display, (Window) windowId, False, NoEventMask, &event) != 0;
    XFlush (display);
    XCloseDisplay (display);
    return sent;
}

WindowManagerAtoms::WindowManagerAtoms()
{
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;
    XInternAtom (d, "WM_PROTOCOLS", False);
    XInternAtom (d, "WM_DELETE_WINDOW", False);
    XFlush (d);
    display = d;
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}
