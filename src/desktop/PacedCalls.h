#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

// Functions handed to the message thread from other threads and run there
// one per round of the message loop, in the order they came.
//
// Calls posted with MessageManager::callAsync all run in one go while any
// are queued: a steady stream of them (AI clients calling tool after tool)
// keeps the loop from ever reading the window system's events, the quit
// signal's pipe or its timers, so the window neither draws nor hears its
// close button. A round of the loop reads all of those besides one call of
// this lane, and after each call the window events its requests took off
// the connection are handled (DesktopWindows::readWaitingEvents).
//
// Made and destroyed on the message thread. Without a message loop the
// calls go through callAsync.
class PacedCalls
{
public:
    PacedCalls();
    ~PacedCalls();

    // Any thread. False when the call was not taken (the lane is closed or
    // there is no message loop to run it); it then never runs.
    bool post (std::function<void()> call);

    // Calls not yet run are dropped (destroyed unrun, on the thread that
    // closes) and later posts are refused. Also done by the destructor.
    void close();

    PacedCalls (const PacedCalls&) = delete;
    PacedCalls& operator= (const PacedCalls&) = delete;

private:
    struct State;
    std::shared_ptr<State> state;
};
