#pragma once

// The note grabber's reading thread apart from its panel: the worker's own
// code and the stopping and keeping of workers need only JUCE's core,
// events and audio buffers (the panel's header is read, its code not used).

#include "midi/NoteGrabberPanel.h"

#include <memory>

// Stops a reading: waits up to waitMs for its thread, then deletes the
// worker, or keeps it until its thread ends (never deleted while it reads).
void releaseNoteGrabberWorker (std::unique_ptr<NoteGrabberPanel::Worker> worker, int waitMs);
