#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Texts of tempo and key readings: pitch classes of key names, how two keys
// relate, and a tempo as shown.
namespace MainHelpers
{
    // Pitch class 0..11 of a key text ("C#m", "Eb"), -1 when it is no key;
    // minor tells whether it ended in "m".
    int keyPitchClass (const juce::String& text, bool& minor);
    // "its relative major" and the like, or "" when the keys do not relate.
    juce::String keyRelation (const juce::String& oldKey, const juce::String& newKey);
    // A tempo as shown: "" outside 40..240 BPM, the whole number within 0.15
    // of it, else one decimal.
    juce::String tempoText (double bpm);
}

// One finished reading of an analysis batch.
struct AnalysisResult
{
    juce::String name, oldKey, newKey;
    double oldTempo = 0, newTempo = 0;
    bool applied = false;
};

// The readings started together by one request, summed up in one note.
struct AnalysisBatch
{
    unsigned int number = 0;          // never 0 once started; wraps to 1
    int left = 0, applied = 0, total = 0;
    std::vector<AnalysisResult> results;
    juce::String note;
    int noteCounter = 0;              // grows with each new note
};
