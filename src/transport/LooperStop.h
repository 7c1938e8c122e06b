#pragma once

#include "audio/LooperEngine.h"

// Stops the looper's layers and drops a take that waits or records; the
// layers stay. Message thread. True when something played or waited.
inline bool stopLooperPlayback (LooperEngine& l)
{
    const juce::SpinLock::ScopedLockType hold (l.lock);
    const bool active = l.playing || l.armed || l.recording;
    l.playing = l.armed = l.recording = false;
    l.position = 0;
    l.state.store (l.layerCount > 0 ? LooperEngine::stopped : LooperEngine::empty);
    return active;
}
