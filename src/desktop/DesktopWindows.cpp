// Compiled without the shared precompiled header: it needs JUCE's X11 view
// of the display, which that header leaves out.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/DesktopWindows.h"
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <algorithm>
#include <cstring>

namespace
{
    juce::Component::SafePointer<juce::Component>& registeredMain()
    {
        // The safe pointer turns null when the window is deleted, so mainWindow then returns null
        // instead of a dangling pointer.
        static juce::Component::SafePointer<juce::Component> main;
        return main;
    }

    // JUCE's own connection, so that our requests follow its window
    // creation in order; none without an X display.
    ::Display* jucesDisplay()
    {
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        return system != nullptr ? system->getDisplay() : nullptr;
    }

    ::Window windowOf (juce::Component& component)
    {
        // A component has a peer only while it, or a parent, is on the desktop. The callers take 0
        // as "no native window yet".
        auto* peer = component.getPeer();
        return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    }

    // The window property as 32-bit items (X hands them over as longs).
    std::vector<unsigned long> cardinals (::Display* display, ::Window window, const char* name, ::Atom type)
    {
        std::vector<unsigned long> values;
        ::Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        // The length of 4096 counts 32-bit units, so at most that many items are read. A missing
        // property or one of another type gives an empty vector.
        if (::XGetWindowProperty (display, window, ::XInternAtom (display, name, False), 0, 4096, False, type, &actualType,
                                  &format, &count, &remaining, &data) == Success
            && data != nullptr && format == 32)
            values.assign ((unsigned long*) data, (unsigned long*) data + count);
        // Xlib allocated the buffer, and it must be freed even when its format was refused.
        if (data != nullptr)
            ::XFree (data);
        return values;
    }

    // Format 8 counts bytes, hence strlen on the UTF-8 text and not the number of characters.
    void setUtf8Property (::Display* display, ::Window window, const char* name, const juce::String& text)
    {
        const auto property = ::XInternAtom (display, name, False);
        const auto utf8 = ::XInternAtom (display, "UTF8_STRING", False);
        const char* bytes = text.toRawUTF8();
        ::XChangeProperty (display, window, property, utf8, 8, PropModeReplace,
                           (const unsigned char*) bytes, (int) std::strlen (bytes));
    }
}

namespace DesktopWindows
{
    // Handles events that earlier Xlib calls have already moved from the socket into the queue.
    // They no longer make the descriptor readable, so a loop waiting on it could leave them lying
    // there.
    void readWaitingEvents()
    {
        auto* display = jucesDisplay();
        if (display == nullptr)
            return;
        int waiting = 0;
        {
            // The lock ends with this block, before JUCE's callback runs. QueuedAlready just
            // counts what is in the queue and does not read the connection.
            juce::XWindowSystemUtilities::ScopedXLock lock;
            waiting = ::XEventsQueued (display, QueuedAlready);
        }
        // JUCE's own reader of the connection takes them, as when bytes come.
        if (waiting > 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
    }

    void setMainWindow (juce::Component* window) { registeredMain() = window; }
    juce::Component* mainWindow() { return registeredMain().getComponent(); }

    unsigned long nativeWindowOf (juce::Component& component) { return (unsigned long) windowOf (component); }

    // Does nothing before the window has a native handle, so it has to be called after the window
    // is on the desktop.
    void setName (juce::Component& window, const juce::String& title)
    {
        auto* display = jucesDisplay();
        const auto handle = windowOf (window);
        if (display == nullptr || handle == 0)
            return;
        juce::XWindowSystemUtilities::ScopedXLock lock;
        setUtf8Property (display, handle, "_NET_WM_NAME", title);
        setUtf8Property (display, handle, "_NET_WM_ICON_NAME", title);
        ::XFlush (display);
    }

    void setIcons (juce::Component& window, const std::vector<juce::Image>& images)
    {
        auto* display = jucesDisplay();
        const auto handle = windowOf (window);
        if (display == nullptr || handle == 0)
            return;
        // Format 32 properties travel as longs on the client side.
        std::vector<unsigned long> data;
        // An icon is its width, its height and then its pixels row by row as ARGB, and several
        // icons simply follow one another. A 16 by 16 image takes 2 + 256 = 258 items.
        for (const auto& image : images)
        {
            if (! image.isValid())
                continue;
            data.push_back ((unsigned long) image.getWidth());
            data.push_back ((unsigned long) image.getHeight());
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    data.push_back ((unsigned long) pixels.getPixelColour (x, y).getARGB());
        }
        // Without a valid image the icon set before stays in place.
        if (data.empty())
            return;
        // The count passed below is in 32-bit items, not in bytes.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        ::XChangeProperty (display, handle, ::XInternAtom (display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                           PropModeReplace, (const unsigned char*) data.data(), (int) data.size());
        ::XFlush (display);
    }

    // Gives the dialog its title and ties it to its owner, so that the window manager treats it as
    // belonging to that window. The title is set even when no usable owner is found.
    void adoptDialog (juce::Component& dialog, juce::Component* owner)
    {
        auto* display = jucesDisplay();
        const auto handle = windowOf (dialog);
        if (display == nullptr || handle == 0)
            return;
        setName (dialog, dialog.getName());
        auto* ownerComponent = owner != nullptr ? owner : mainWindow();
        // A window must not become its own owner, which would happen when the main window itself
        // is passed without one.
        if (ownerComponent == nullptr || ownerComponent->getTopLevelComponent() == &dialog)
            return;
        const auto ownerHandle = windowOf (*ownerComponent);
        if (ownerHandle == 0 || ownerHandle == handle)
            return;
        juce::XWindowSystemUtilities::ScopedXLock lock;
        ::XSetTransientForHint (display, handle, ownerHandle);
        ::XFlush (display);
    }

    void showDialog (juce::TopLevelWindow& dialog, juce::Component* owner)
    {
        // Done before the window is shown, so that the window manager finds the owner when it maps
        // the window. It has an effect only if the dialog already has its native window.
        adoptDialog (dialog, owner);
        dialog.setVisible (true);
        dialog.toFront (true);
        // A field inside the dialog that already has the focus keeps it.
        if (! dialog.isParentOf (juce::Component::getCurrentlyFocusedComponent()))
            dialog.grabKeyboardFocus();
        // A focus asked for before the window manager has mapped the window
        // is lost: ask again while the window settles, unless it has it.
        juce::Component::SafePointer<juce::Component> safe (&dialog);
        // The three calls are independent of each other. The dialog may be closed and deleted in
        // the meantime, so they hold a safe pointer and check it first.
        for (const int delay : { 150, 500, 1500 })
            juce::Timer::callAfterDelay (delay, [safe]
            {
                if (safe == nullptr || ! safe->isShowing())
                    return;
                // The peer tells whether the native window has the focus; once it does, a later
                // call leaves everything alone.
                if (auto* peer = safe->getPeer(); peer != nullptr && peer->isFocused())
                    return;
                safe->toFront (true);
                if (! safe->isParentOf (juce::Component::getCurrentlyFocusedComponent()))
                    safe->grabKeyboardFocus();
            });
    }

    // For dialogs that other code shows. The watcher belongs to nobody: it is allocated here and
    // deletes itself when the dialog is deleted, so its plain reference to the dialog does not
    // outlive it.
    void adoptWhenShown (juce::Component& dialog, juce::Component* owner)
    {
        struct Watch : juce::ComponentListener
        {
            Watch (juce::Component& d, juce::Component* o) : dialog (d), owner (o) { dialog.addComponentListener (this); }
            void componentVisibilityChanged (juce::Component& c) override
            {
                // Also called on hiding, which is ignored. It acts at each showing, so a native
                // window created since the last one is tied as well. If the owner is gone,
                // adoptDialog falls back to the main window.
                if (c.isVisible())
                    adoptDialog (c, owner.getComponent());
            }
            void componentBeingDeleted (juce::Component& c) override
            {
                c.removeComponentListener (this);
                delete this;
            }
            juce::Component& dialog;
            juce::Component::SafePointer<juce::Component> owner;
        };
        new Watch (dialog, owner);
        // A dialog that is already visible sends no change, so it is handled at once.
        if (dialog.isVisible())
            adoptDialog (dialog, owner);
    }

    void adoptWindowsOf (int pid, juce::Component* owner, std::function<bool()> running)
    {
        // Polls the window manager's list of windows: the other program's
        // windows are not ours to be told about.
        struct Watch : juce::Timer
        {
            int pid = 0;
            juce::Component::SafePointer<juce::Component> owner;
            std::function<bool()> running;
            // Windows already dealt with, so that a later poll does not touch them again.
            std::vector<unsigned long> adopted;
            // Polling ends after 60 seconds, even if the program still runs.
            juce::uint32 until = juce::Time::getMillisecondCounter() + 60000;

            void timerCallback() override
            {
                auto* display = jucesDisplay();
                auto* ownerComponent = owner.getComponent();
                // `running` is called without a test, so the caller must pass a real function.
                // After deleting itself the timer has to return without touching a member.
                if (display == nullptr || ownerComponent == nullptr || ! running() || juce::Time::getMillisecondCounter() > until)
                {
                    delete this;
                    return;
                }
                const auto ownerHandle = windowOf (*ownerComponent);
                // The owner may be without a native window for now; the next tick tries again.
                if (ownerHandle == 0)
                    return;
                juce::XWindowSystemUtilities::ScopedXLock lock;
                const auto root = DefaultRootWindow (display);
                for (auto window : cardinals (display, root, "_NET_CLIENT_LIST", XA_WINDOW))
                {
                    if (std::find (adopted.begin(), adopted.end(), window) != adopted.end())
                        continue;
                    const auto owners = cardinals (display, (::Window) window, "_NET_WM_PID", XA_CARDINAL);
                    // A window without a process id is not recorded, so it is looked at again in
                    // case the property arrives later.
                    if (owners.empty() || (int) owners[0] != pid)
                        continue;
                    ::Window current = 0;
                    // Its own dialogs already belong to its first window.
                    if (! ::XGetTransientForHint (display, (::Window) window, &current) || current == 0)
                        ::XSetTransientForHint (display, (::Window) window, ownerHandle);
                    // Recorded whether or not the hint was set, so a window that already had an
                    // owner keeps it.
                    adopted.push_back (window);
                }
                ::XFlush (display);
            }
        };
        // The hint needs a native window, so a component inside a window stands for its top-level
        // window.
        auto* top = owner != nullptr ? owner->getTopLevelComponent() : mainWindow();
        if (pid <= 0 || top == nullptr || jucesDisplay() == nullptr)
            return;
        // The watch owns itself, like the one in adoptWhenShown, and ends in its own timer
        // callback. It is created after the checks above, so an unusable call leaves nothing
        // behind.
        auto* watch = new Watch();
        watch->pid = pid;
        watch->owner = top;
        watch->running = std::move (running);
        // The first look comes after 100 ms, not at once, and the program's windows may appear at
        // any tick after that.
        watch->startTimer (100);
    }
}
