/*
 * Keeps an X server grabbed on a connection of its own and reads from /proc when the program under
 * test has stalled on it. A caller constructs the hold, polls programWaits until the program
 * blocks on a reply, sends input over the grabbing connection, then releases. Without a
 * connection, the input and release calls return without doing anything.
 */
#include "support/XServerHold.h"
#include "support/XWindowClose.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <sys/syscall.h>

namespace
{
    Display* asDisplay (void* d) { return static_cast<Display*> (d); }

    // Whether the /proc line of a thread's system call ("nr arg0 arg1 ...")
    // shows it waiting on one descriptor without a time limit, as Xlib waits
    // for the answer to a request: poll (fds, 1, -1), or ppoll with no time.
    bool waitsForAnswer (const juce::String& line)
    {
        juce::StringArray parts;
        parts.addTokens (line.trim(), " ", {});
        // A blocked poll reads like "7 0x7ffc10 0x1 0xffffffff ...": call number, descriptor
        // array, count, limit. A running thread gives a single word, and an unreadable file an
        // empty string; both end here.
        if (parts.size() < 4 || ! parts[0].containsOnly ("0123456789"))
            return false;
        const auto number = parts[0].getLargeIntValue();
        const auto count = parts[2].getHexValue64();
        const auto limit = parts[3].getHexValue64();
        if (count != 1)
            return false;
       #ifdef SYS_poll
        // The limit is a C int shown as a register, so the cast makes -1 of 0xffffffff with or
        // without sign extension.
        if (number == SYS_poll)
            return (int) limit == -1;
       #endif
       #ifdef SYS_ppoll
        // Here the third argument is a pointer to the time, and null means no limit.
        if (number == SYS_ppoll)
            return limit == 0;
       #endif
        return false;
    }
}

XServerHold::XServerHold (const juce::String& displayName, int programPid) : pid (programPid)
{
    auto* d = XOpenDisplay (displayName.toRawUTF8());
    if (d == nullptr)
        return;
    display = d;
    XGrabServer (d);
    // The grab is only queued until this round trip; without it the constructor could return
    // before the server is held.
    XSync (d, False);
    holding = true;
}

XServerHold::~XServerHold()
{
    release();
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

juce::String XServerHold::programState() const
{
    return juce::File ("/proc/" + juce::String (pid) + "/syscall").loadFileAsString().trim();
}

bool XServerHold::programWaits (int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    while (! waitsForAnswer (programState()))
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

void XServerHold::pressKey (const char* keysymName)
{
    if (display == nullptr)
        return;
    auto* d = asDisplay (display);
    const auto code = XKeysymToKeycode (d, XStringToKeysym (keysymName));
    XTestFakeKeyEvent (d, code, True, CurrentTime);
    XTestFakeKeyEvent (d, code, False, CurrentTime);
    XSync (d, False);
}

void XServerHold::askToClose (unsigned long windowId)
{
    if (display == nullptr)
        return;
    sendWindowClose (display, windowId);
    XSync (asDisplay (display), False);
}

void XServerHold::release()
{
    // Makes a second call harmless, as when the destructor follows an explicit release.
    if (display == nullptr || ! holding)
        return;
    holding = false;
    XUngrabServer (asDisplay (display));
    XSync (asDisplay (display), False);
}
