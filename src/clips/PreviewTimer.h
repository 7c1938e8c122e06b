#pragma once

// The main timer's periods while a clip plays in the preview.
namespace PreviewTimer
{
    // Moving the playhead itself: 60 ticks a second.
    constexpr int tickMs = 16;
    // Standing by while the display frames move the playhead.
    constexpr int standbyMs = 100;
}
