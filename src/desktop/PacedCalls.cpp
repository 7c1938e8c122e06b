#include "desktop/PacedCalls.h"
#include "desktop/DesktopWindows.h"

#include <deque>
#include <mutex>

#if JUCE_LINUX
 #include <sys/eventfd.h>
 #include <unistd.h>
#endif

struct PacedCalls::State
{
    std::mutex lock;
    std::deque<std::function<void()>> calls;
    bool closed = false;
    bool registered = false;
    int fd = -1;   // a counting eventfd: one count per call waiting

    ~State()
    {
       #if JUCE_LINUX
        if (fd >= 0)
            ::close (fd);
       #endif
    }

    // The loop's callback: one call a round. The loop keeps its own copy of
    // the callback for the round, so this state outlives a lane destroyed by
    // an earlier callback of the same round.
    void runOne()
    {
       #if JUCE_LINUX
        uint64_t one = 0;
        if (::read (fd, &one, sizeof one) != (ssize_t) sizeof one)
            return;
       #endif
        std::function<void()> call;
        {
            const std::lock_guard<std::mutex> held (lock);
            if (closed || calls.empty())
                return;
            call = std::move (calls.front());
            calls.pop_front();
        }
        call();
        // What the call's own requests to the window system took off the
        // connection (a close, a click) is handled before the next call.
        DesktopWindows::readWaitingEvents();
    }
};

PacedCalls::PacedCalls() : state (std::make_shared<State>())
{
   #if JUCE_LINUX
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    state->fd = ::eventfd (0, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC);
    if (state->fd < 0)
        return;
    juce::LinuxEventLoop::registerFdCallback (state->fd, [s = state] (int) { s->runOne(); });
    state->registered = true;
   #endif
}

PacedCalls::~PacedCalls()
{
    close();
}

bool PacedCalls::post (std::function<void()> call)
{
    if (! state->registered)
        return ! state->closed && juce::MessageManager::callAsync (std::move (call));
   #if JUCE_LINUX
    {
        const std::lock_guard<std::mutex> held (state->lock);
        if (state->closed)
            return false;
        state->calls.push_back (std::move (call));
    }
    const uint64_t one = 1;
    return ::write (state->fd, &one, sizeof one) == (ssize_t) sizeof one;
   #else
    return false;
   #endif
}

void PacedCalls::close()
{
    std::deque<std::function<void()>> dropped;
    bool unregister = false;
    {
        const std::lock_guard<std::mutex> held (state->lock);
        if (state->closed)
            return;
        state->closed = true;
        dropped.swap (state->calls);
        unregister = state->registered;
    }
   #if JUCE_LINUX
    if (unregister)
        juce::LinuxEventLoop::unregisterFdCallback (state->fd);
   #endif
    // The dropped calls (and what they hold) go here, outside the lock.
}
