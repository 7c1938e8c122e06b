#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Field readers of the page messages: every wrong type, non-finite or
// out-of-range value reads as empty text, 0 or false, never a crash.
namespace PageMessages
{
    // The field when it is a text; empty otherwise.
    juce::String textField (const juce::var& message, const juce::Identifier& key);
    // A JSON number that is a whole number within the int range.
    bool wholeNumber (const juce::var& value, int& out);
    // A number as an int, saturated to the int range; 0 for anything else.
    int clampedInt (const juce::var& value);
    juce::int64 int64Field (const juce::var& message, const juce::Identifier& key);
    // A sample rate: a finite number up to 768 kHz, else 0.
    double rateField (const juce::var& message, const juce::Identifier& key);
    // A channel count: 0..1024, anything else 0.
    int channelField (const juce::var& message, const juce::Identifier& key);
    // Standard Base64 only; false for any other character or bad padding.
    bool decodeBase64 (const juce::String& text, juce::MemoryBlock& out);
    // Interleaved little-endian floats of `stride` channels into the first
    // `kept` channels of out (non-finite samples become 0).
    void deinterleaveFloats (const char* bytes, int stride, int kept, int frames, juce::AudioBuffer<float>& out);
    // Seconds with at most two decimals: "4", "2.5", "0.25".
    juce::String secondsText (double seconds);
    // An address the link fetch may take: http or https.
    bool isFetchableLink (const juce::String& address);
}
