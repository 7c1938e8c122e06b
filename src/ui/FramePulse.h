#pragma once

// The main window's display frames, handed to the timers that only draw.
//
// While the window's frame tick runs (something moves on screen), a drawing
// timer of TimerRest (ui/TimerRest.h) whose period spans two frames or more
// is ticked from these frames on its own schedule instead of waking the timer
// thread apart: its own timer only stands by at a slow period, and takes over
// again at its own period when the frames stop. Message thread only.
namespace FramePulse
{
    // One display frame at nowMs (the high-resolution millisecond clock).
    void frame (double nowMs);

    // How long a drawing timer's own timer waits while frames tick it.
    constexpr int standbyMs = 250;
}
