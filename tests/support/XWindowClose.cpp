#include "support/XWindowClose.h"

#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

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

bool grabWindowPng (const char* displayName, unsigned long windowId, const char* pngPath)
{
    Display* display = XOpenDisplay (displayName);
    if (display == nullptr)
        return false;
    bool written = false;
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, (Window) windowId, &attributes) != 0 && attributes.map_state == IsViewable)
    {
        if (auto* picture = XGetImage (display, (Window) windowId, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                                       AllPlanes, ZPixmap))
        {
            juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
            {
                const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
                for (int y = 0; y < attributes.height; ++y)
                    for (int x = 0; x < attributes.width; ++x)
                    {
                        const auto p = XGetPixel (picture, x, y);
                        pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p & picture->red_mask) >> 16),
                                                                   (juce::uint8) ((p & picture->green_mask) >> 8),
                                                                   (juce::uint8) (p & picture->blue_mask)));
                    }
            }
            XDestroyImage (picture);
            const juce::File file (pngPath);
            file.deleteFile();
            juce::FileOutputStream out (file);
            written = out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }
    XCloseDisplay (display);
    return written;
}
