#pragma once

#include "clips/Clip.h"
#include "instruments/DrumRack.h"

// The Edit values of a clip as the drum rack's edit panel carries them, the
// text that keeps them aside while Edit is off, and their limits.
//
// Stash text: thirteen numbers joined by "," with six decimals each, in the
// order volume, attack, decay, sustain, release, pitch, length, low, high,
// pan, width, reverse (1 or 0), fine. A text of the first twelve reads with
// fine 0; anything shorter reads as the defaults.

// The text of the values.
juce::String sampleEditToString (const DrumRack::SampleEdit& edit);

// The values of a stash text. Only fine is held to its range here; a part
// that is not a finite number reads as that value's default.
DrumRack::SampleEdit sampleEditFromString (const juce::String& text);

namespace EditSection
{
    // Every value held to its range (pitch -24..24, volume, sustain, low and
    // high 0..1, attack, decay and release 0..2, fine -100..100, length
    // 0.05..1, pan -1..1, width 0..2); a value that is not finite becomes
    // its default.
    DrumRack::SampleEdit clamped (const DrumRack::SampleEdit& edit);

    // The clip's thirteen values as they stand.
    DrumRack::SampleEdit ofClip (const Clip& clip);

    // What the panel shows of a clip: the set-aside values while Edit is
    // off with a stash, else the clip's own.
    DrumRack::SampleEdit shownOfClip (const Clip& clip);

    // Writes the thirteen values into the clip (no limits applied here).
    void storeInClip (Clip& clip, const DrumRack::SampleEdit& edit);

    // "Pitch +3 st.", "Pitch -2 st.", "Pitch 0 st."
    juce::String pitchText (int semitones);

    // 2^((pitch + fine/100)/12); 1 when that is not a positive finite number.
    double pitchRatio (int pitch, float fine);

    // The clip's resolved crop region: start = 0 when negative, else at most
    // n - 1; end = n when negative, else held to start + 1 .. n. Both 0
    // without audio.
    void cropRegion (const Clip& clip, int& start, int& end);

    // Samples of the region that play: max(1, round(max(1, end - start) x
    // length)) with length held to 0.05..1.
    int playedLength (int regionLength, float editLength);
}
