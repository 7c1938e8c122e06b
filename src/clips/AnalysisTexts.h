#pragma once

#include <juce_core/juce_core.h>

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
