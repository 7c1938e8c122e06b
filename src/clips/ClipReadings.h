#pragma once

// The note reading of a clip region and the note and key name helpers the
// tuner shows. Message thread only: readPitch uses the one process-wide
// pitch tracker.

#include "clips/Clip.h"
#include "clips/MainHelpersAnalysis.h"

namespace MainHelpers
{
    struct PitchReading
    {
        juce::String name; // note name with octave; empty when not valid
        int cents = 0;     // -50..50
        double midi = 0.0; // fractional MIDI note
        bool valid = false;
    };

    // "C", "Db", ... "B" followed by the octave (60 = "C4", 69 = "A4").
    juce::String noteName (int midiNote);

    // The note heard in samples [startSample, endSample) against the A4
    // reference in Hz; empty for silence, too short a region or no pitch.
    PitchReading readPitch (const juce::AudioBuffer<float>& buffer, int startSample, int endSample,
                            double sampleRate, double a4Hz);

    // The reading moved by whole semitones (an invalid one stays as it is).
    PitchReading transposeReading (const PitchReading& reading, int semitones);

    // One of the 24 key names moved by semitones in the same mode; other
    // texts come back unchanged.
    juce::String transposeKeyName (const juce::String& key, int semitones);

    // The end of the clip's crop region in samples (0 without audio).
    int cropEndSample (const Clip& clip);

    // The tracker readPitch uses (initialised on its first use).
    WaveletPitchTracker& tunerTracker();
}
