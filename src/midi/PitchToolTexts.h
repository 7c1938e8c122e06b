#pragma once

#include "audio/AutoTune.h"
#include "audio/XyFilter.h"

#include <juce_core/juce_core.h>

// The stored text forms of the Auto-Tune ("autoTune") and XY filter
// ("xyFilter") settings. Readers start from the record they are given, clamp
// every field and never produce a number that is not finite.

// Ten fields: on, key, scale, customMask, useMidiScale, speed, amount,
// humanize (four decimals), pitch, input (two decimals). concertA is not stored.
juce::String autoTuneToString (const AutoTuneSettings& settings);
// Fewer than ten fields change nothing; later fields are ignored.
void autoTuneFromString (AutoTuneSettings& settings, const juce::String& text);

// Fourteen fields: on, type, poles, cutoff, resonance, drive, mix, target,
// model, lfoRate, lfoDepth, lfoShape, lfoSync, lfoOn (floats with four
// decimals). The tempo is not stored.
juce::String xyFilterToString (const XyFilterSettings& settings);
// Fewer than eight fields change nothing; a stored target 4 reads as 6.
void xyFilterFromString (XyFilterSettings& settings, const juce::String& text);

// A field as a number: 0 when it is not one (or NaN), infinities kept so
// that clamps pin them to an end of the range.
double pitchToolNumber (const juce::String& field);
