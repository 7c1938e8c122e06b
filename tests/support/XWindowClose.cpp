/*
 * Talks to an X server through plain Xlib to close windows, keep the close protocol's atoms alive,
 * and read pixels and positions. Apart from sendWindowClose, which borrows its caller's
 * connection, the functions that need a server open a connection and close it before they return,
 * so they share no state. Window and screen pictures both go through imageOf, which turns the
 * server's pixels into a JUCE image. The colour search works on a saved picture and needs no
 * server.
 */
#include "support/XWindowClose.h"

#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

bool sendWindowClose (void* connection, unsigned long windowId)
{
    auto* display = static_cast<Display*> (connection);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) windowId;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // With format 32 the data is read as longs: the first names the protocol wanted, the second
    // carries the time.
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // An empty event mask sends the event to the client that created the window. A nonzero result
    // means only that the event could be encoded, not that the program received it or closed.
    const bool sent = XSendEvent (display, (Window) windowId, False, NoEventMask, &event) != 0;
    XFlush (display);
    return sent;
}

bool requestWindowClose (unsigned long windowId)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    const bool sent = sendWindowClose (display, windowId);
    XCloseDisplay (display);
    return sent;
}

WindowManagerAtoms::WindowManagerAtoms()
{
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;
    // False for only-if-exists makes the server create the atom when it is not there yet.
    XInternAtom (d, "WM_PROTOCOLS", False);
    XInternAtom (d, "WM_DELETE_WINDOW", False);
    XFlush (d);
    // The connection stays open because a server may reset when its last client leaves, and a
    // reset discards the atoms.
    display = d;
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

namespace
{
    // The pixels of an area of a window as the server holds them.
    juce::Image imageOf (Display* display, Window window, juce::Rectangle<int> area)
    {
        juce::Image image;
        // The null image returned here is what grabWindowPng recognises as invalid, so no file is
        // written for it.
        if (area.isEmpty())
            return image;
        if (auto* picture = XGetImage (display, window, area.getX(), area.getY(), (unsigned) area.getWidth(),
                                       (unsigned) area.getHeight(), AllPlanes, ZPixmap))
        {
            image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
            {
                const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
                for (int y = 0; y < area.getHeight(); ++y)
                    for (int x = 0; x < area.getWidth(); ++x)
                    {
                        const auto p = XGetPixel (picture, x, y);
                        // The shifts fit 8-bit channels with red on top: with masks 0xff0000,
                        // 0xff00 and 0xff, pixel 0x336699 gives 0x33, 0x66 and 0x99.
                        pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p & picture->red_mask) >> 16),
                                                                   (juce::uint8) ((p & picture->green_mask) >> 8),
                                                                   (juce::uint8) (p & picture->blue_mask)));
                    }
            }
            // Xlib allocated the picture, and the caller has to free it.
            XDestroyImage (picture);
        }
        return image;
    }
}

bool grabWindowPng (const char* displayName, unsigned long windowId, const char* pngPath)
{
    Display* display = XOpenDisplay (displayName);
    if (display == nullptr)
        return false;
    bool written = false;
    XWindowAttributes attributes {};
    // Reading the pixels of an unmapped window is an X error, which by default ends the process,
    // so the map state is checked first.
    if (XGetWindowAttributes (display, (Window) windowId, &attributes) != 0 && attributes.map_state == IsViewable)
    {
        const auto image = imageOf (display, (Window) windowId, { attributes.width, attributes.height });
        if (image.isValid())
        {
            const juce::File file (pngPath);
            // FileOutputStream continues at the end of an existing file, so an old picture would
            // otherwise stay in front of the new one.
            file.deleteFile();
            juce::FileOutputStream out (file);
            written = out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }
    XCloseDisplay (display);
    return written;
}

juce::Rectangle<int> screenAreaOf (const char* displayName, unsigned long windowId)
{
    Display* display = XOpenDisplay (displayName);
    if (display == nullptr)
        return {};
    juce::Rectangle<int> area;
    XWindowAttributes attributes {};
    Window child = 0;
    int x = 0, y = 0;
    // Translating the window's own corner (0, 0) to the root gives its screen position even when
    // it is nested in a frame window.
    if (XGetWindowAttributes (display, (Window) windowId, &attributes) != 0 && attributes.map_state == IsViewable
        && XTranslateCoordinates (display, (Window) windowId, DefaultRootWindow (display), 0, 0, &x, &y, &child))
        area = { x, y, attributes.width, attributes.height };
    XCloseDisplay (display);
    return area;
}

juce::Image grabScreenArea (const char* displayName, juce::Rectangle<int> area)
{
    Display* display = XOpenDisplay (displayName);
    if (display == nullptr)
        return {};
    // Asking for pixels beyond the root window is an X error, so the area is clipped first. The
    // image can thus be smaller than asked: 100 pixels from x = 1870 on a 1920 wide screen come
    // back 50 wide.
    const auto image = imageOf (display, DefaultRootWindow (display),
                                area.getIntersection ({ DisplayWidth (display, DefaultScreen (display)),
                                                        DisplayHeight (display, DefaultScreen (display)) }));
    XCloseDisplay (display);
    return image;
}

juce::Point<int> findColourInPicture (const juce::File& png, juce::Colour colour)
{
    const auto image = juce::ImageFileFormat::loadFrom (png);
    if (! image.isValid())
        return { -1, -1 };
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    // A solid patch of 4 x 4 pixels or more always covers a sampled point; smaller ones can slip
    // through.
    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4)
        {
            const auto c = pixels.getPixelColour (x, y);
            // The channels are promoted to int before subtracting, so differences can be negative:
            // a red of 200 accepts 192 to 208.
            if (std::abs (c.getRed() - colour.getRed()) <= 8 && std::abs (c.getGreen() - colour.getGreen()) <= 8
                && std::abs (c.getBlue() - colour.getBlue()) <= 8)
                return { x, y };
        }
    return { -1, -1 };
}
