#pragma once

#include <juce_core/juce_core.h>

// One line of "Orvex.log": "YYYY-MM-DD HH:MM:SS  LEVEL  message", the level
// padded to five characters ("INFO " or "ERROR"). Safe to call before the
// log is open (the line is then dropped). Never call it on the audio thread.
void writeLogLine (const juce::String& level, const juce::String& message);
