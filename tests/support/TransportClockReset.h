#pragma once

#include "audio/TransportClock.h"

// Clears the shared transport clock when a test starts and when it ends,
// so tests of the players never see each other's flags or position.
struct TransportClockReset
{
    TransportClockReset() { clear(); }
    ~TransportClockReset() { clear(); }
    static void clear()
    {
        TransportClock::runningPlayers.store (0);
        TransportClock::beatPosition.store (0.0);
    }
};
